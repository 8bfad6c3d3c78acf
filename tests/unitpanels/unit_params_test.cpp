// The Unit Parameters dialog: layout by channel count, the model names, the value texts, and the
// once-a-second refresh from the unit's parameter blocks.

#include <gtest/gtest.h>

#include <QCheckBox>

#include <vector>

#include "unitpanels/unit_params_dlg.h"
#include "unitpanels/unit_params_rules.h"
#include "unitpanels/unit_params_source.h"

using namespace talvo;

namespace {

TEST(UnitParamsRules, LayoutByChannelCount) {
    // The layout is the largest one that does not exceed the channel count, so 11 channels get the
    // 8 channel dialog and 31 the one for 24. Counts below 4, zero included, use the dialog for 2.
    struct Case {
        int channels;
        int dialogId;
        int shown;
    };
    const Case cases[] = {{0, 20656, 2},   {2, 20656, 2},   {3, 20656, 2},   {4, 20651, 4},
                          {5, 20651, 4},   {6, 20655, 6},   {7, 20655, 6},   {8, 362, 8},
                          {11, 362, 8},    {12, 20654, 12}, {15, 20654, 12}, {16, 20652, 16},
                          {23, 20652, 16}, {24, 20657, 24}, {31, 20657, 24}, {32, 20653, 32}};
    for (const Case& c : cases) {
        const UnitParamsLayout& l = ChooseUnitParamsLayout(c.channels);
        EXPECT_EQ(l.dialogId, c.dialogId) << c.channels;
        EXPECT_EQ(l.channelsShown, c.shown) << c.channels;
    }
    EXPECT_STREQ(ChooseUnitParamsLayout(4).className, "CUnitParamsDlg");
    EXPECT_STREQ(ChooseUnitParamsLayout(9).className, "CUnitParamsDlg8");
}

TEST(UnitParamsRules, ModelNames) {
    // c = 0 gives the bare name. When c is half of n, the layouts up to 16 channels print it
    // twice, so 4 of 8 becomes "44", while 24 and 32 print it once. Model 166 multiplies it by
    // 100, 12 giving "1200". The "A" and "-SD" endings depend on the layout's rule as well as on
    // the model, so the same values can read differently in another layout. An unlisted code such
    // as 170 gives an empty text.
    struct Case {
        int channels;  // picks the layout's rule
        int code, sub, c;
        bool aFlag;
        int n;
        const char* text;
    };
    const Case cases[] = {
        {4, 161, 3, 0, false, 4, "VXN-4NET- 3"},
        {4, 162, 1, 0, false, 4, "KESTRO-4A-SD2"},
        {4, 162, 2, 0, false, 4, "KESTRO-4A"},
        {4, 163, 0, 0, false, 4, "KESTRO5"},
        {4, 164, 0, 0, false, 4, "VXN2"},
        {4, 165, 0, 0, false, 4, "VXN3"},
        {4, 166, 0, 12, false, 4, "ZUL - 1200"},
        {4, 164, 0, 3, false, 4, "VXN2 - 3"},
        {4, 165, 0, 3, false, 4, "VXN3 - 3-SD"},
        {8, 164, 0, 4, false, 8, "VXN2 - 44"},  // half split
        {8, 164, 0, 2, true, 8, "VXN2 - 2A"},
        {8, 164, 0, 2, false, 8, "VXN2 - 2"},
        {8, 165, 0, 2, true, 8, "VXN3 - 2"},
        {6, 165, 0, 2, false, 6, "VXN3 - 2"},
        {6, 165, 0, 2, true, 6, "VXN3 - 2A"},
        {6, 165, 0, 3, false, 6, "VXN3 - 33"},
        {2, 165, 0, 1, false, 2, "VXN3 - 11"},
        {2, 165, 0, 2, false, 2, "VXN3 - 2-SD"},
        {2, 164, 0, 2, true, 2, "VXN2 - 2A"},
        {16, 164, 0, 8, false, 16, "VXN2 - 88"},
        {16, 165, 0, 4, true, 16, "VXN3 - 4"},
        {12, 164, 0, 6, false, 12, "VXN2 - 66"},
        {24, 164, 0, 12, false, 24, "VXN2 - 12"},
        {32, 165, 0, 16, false, 32, "VXN3 - 16"},
        {4, 170, 0, 0, false, 4, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnitModelName(ChooseUnitParamsLayout(c.channels).rule, c.code, c.sub, c.c,
                                c.aFlag, c.n),
                  c.text)
            << c.code << " c=" << c.c << " n=" << c.n;
    }
}

TEST(UnitParamsRules, ValueTexts) {
    EXPECT_EQ(CpuLoadText(7), "  7");
    EXPECT_EQ(CpuLoadText(100), "100");
    // The level is halved and rounded down, 97 to 48 and 255 to 127, then padded to three places
    // like the load.
    EXPECT_EQ(DcLevelText(97), " 48");
    EXPECT_EQ(DcLevelText(255), "127");
    EXPECT_EQ(DcLevelText(0), "  0");
}

// A unit link with one parameter block; each new block raises the sequence.
class FakeParams : public IUnitParams {
public:
    int GetChannelCount() const override { return channels; }
    int GetUnitModel() const override { return model; }
    bool CanLimitBitrate() const override { return blockReceived; }
    int GetModelNumber() const override { return second; }
    int GetCpuLoad() const override { return load; }
    // Each channel differs by one, so a mixed-up channel shows: with dc 97, channel 0 reads 48 and
    // channel 7 reads 104 / 2 = 52.
    int GetDcLevel(int channel) const override { return dc + channel; }
    uint32_t GetParamsSequence() const override { return sequence; }
    bool IsConnected() const override { return connected; }
    void RequestTime() override { ++requests; }
    // The sequence is raised along with the values, since it is what tells the dialog that there
    // is something new to show.
    void newBlock(int newLoad, int newDc) {
        load = newLoad;
        dc = newDc;
        ++sequence;
    }

    int channels = 8, model = 164, second = 4, load = 7, dc = 97;
    bool blockReceived = true, connected = true;
    uint32_t sequence = 5;
    int requests = 0;
};

struct Dialog {
    explicit Dialog(FakeParams* unit, bool autoRefresh = true)
        : dlg(unit->channels, autoRefresh, [this](bool on) { saved.push_back(on); }) {
        // The connection has to be there before OnInitDialog, which fills the first values from
        // it. The dialog keeps using the unit on each tick, so the tests declare the unit before
        // the Dialog.
        dlg.SetConnection(unit);
        dlg.OnInitDialog();
    }
    void ticks(int n) {
        // Ticks are called by hand, so a second of refreshing is four calls and no waiting.
        for (int i = 0; i < n; ++i) dlg.OnTimerTick();
    }
    // Stands before dlg, so it exists before the dialog's callback can write into it and is
    // destroyed after the dialog.
    std::vector<bool> saved;
    CUnitParamsDlg dlg;
};

TEST(UnitParamsDialog, OpensWithTheLastBlockAndRefreshesOnceASecond) {
    FakeParams unit;
    Dialog d(&unit);
    EXPECT_EQ(d.dlg.windowTitle(), "Unit Parameters");
    EXPECT_EQ(d.dlg.ModelText(), "VXN2 - 44");
    EXPECT_EQ(d.dlg.CpuLoadTextShown(), "  7");
    EXPECT_EQ(d.dlg.ChannelText(0), " 48");
    EXPECT_EQ(d.dlg.ChannelText(7), " 52");
    EXPECT_TRUE(d.dlg.IsRefreshRunning());

    // A request every fourth 250 ms tick.
    d.ticks(3);
    EXPECT_EQ(unit.requests, 0);
    d.ticks(1);
    EXPECT_EQ(unit.requests, 1);
    d.ticks(4);
    EXPECT_EQ(unit.requests, 2);

    // A new block shows at the next tick; the model text is not rebuilt.
    unit.second = 2;
    unit.newBlock(33, 255);
    d.ticks(1);
    EXPECT_EQ(d.dlg.CpuLoadTextShown(), " 33");
    EXPECT_EQ(d.dlg.ChannelText(0), "127");
    EXPECT_EQ(d.dlg.ModelText(), "VXN2 - 44");

    // A link that is down gets no requests; the values stay.
    unit.connected = false;
    // Eight ticks would have made two requests on a live link.
    d.ticks(8);
    EXPECT_EQ(unit.requests, 2);
    EXPECT_EQ(d.dlg.CpuLoadTextShown(), " 33");

    // Closing stops the refresh.
    d.dlg.reject();
    EXPECT_FALSE(d.dlg.IsRefreshRunning());
}

TEST(UnitParamsDialog, AutoRefreshOffAndTheCheckBox) {
    FakeParams unit;
    Dialog d(&unit, false);
    EXPECT_FALSE(d.dlg.AutoRefreshBox()->isChecked());
    unit.newBlock(50, 10);
    // With the refresh off, the ticks neither ask for data nor show the block that has already
    // arrived.
    d.ticks(8);
    EXPECT_EQ(unit.requests, 0);
    EXPECT_EQ(d.dlg.CpuLoadTextShown(), "  7");  // as at opening

    // Ticking the box: stored at once, and the first request follows four ticks later.
    d.dlg.AutoRefreshBox()->click();
    EXPECT_EQ(d.saved, std::vector<bool>{true});
    d.ticks(3);
    EXPECT_EQ(unit.requests, 0);
    // The block that came in while the box was off is shown as soon as ticks count again, before
    // any new request is made.
    EXPECT_EQ(d.dlg.CpuLoadTextShown(), " 50");
    d.ticks(1);
    EXPECT_EQ(unit.requests, 1);
    d.dlg.AutoRefreshBox()->click();
    EXPECT_EQ(d.saved, (std::vector<bool>{true, false}));
}

TEST(UnitParamsDialog, UnknownModelKeepsTheTemplateTexts) {
    struct Case {
        bool blockReceived;
        int model;
    };
    // Two ways to an unknown model: no block received yet, and a block with a code that has no
    // name. In the second the values stay "none" as well, although the block is there.
    for (const Case c : {Case{false, 164}, Case{true, 170}}) {
        FakeParams unit;
        unit.blockReceived = c.blockReceived;
        unit.model = c.model;
        Dialog d(&unit);
        EXPECT_EQ(d.dlg.ModelText(), "unknown");
        EXPECT_EQ(d.dlg.CpuLoadTextShown(), "none");
        EXPECT_EQ(d.dlg.ChannelText(3), "none");
    }
    // A known model's block arriving later fills the values, never the model.
    FakeParams unit;
    // Model 164 is known, but without a block at opening its name is not built. The block arriving
    // later raises the sequence, and that updates only the load and the levels.
    unit.blockReceived = false;
    Dialog d(&unit);
    unit.blockReceived = true;
    unit.newBlock(9, 20);
    d.ticks(1);
    EXPECT_EQ(d.dlg.CpuLoadTextShown(), "  9");
    EXPECT_EQ(d.dlg.ModelText(), "unknown");
    // Without a connection the dialog opens empty and asks nothing.
    CUnitParamsDlg alone(16, true, {});
    alone.OnInitDialog();
    alone.OnTimerTick();
    EXPECT_EQ(alone.ModelText(), "unknown");
    EXPECT_EQ(alone.ChannelText(15), "none");
    // Index 15 is the last of 16 channels. One past it gives an empty text, which differs from the
    // "none" of a channel without a value.
    EXPECT_EQ(alone.ChannelText(16), "");
}

}  // namespace
