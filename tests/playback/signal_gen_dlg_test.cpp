// The Signal Generation dialog and its settings, and the generator as a media source.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <cstdlib>
#include <cstring>

#include "platform/registry.h"
#include "playback/multimedia_signal_gen_io.h"
#include "playback/signal_gen_dlg.h"
#include "support/temp_dir.h"

namespace {

// Each test gets its own registry file in its own temporary folder, so a setting saved by one test
// can't turn up in the next.
class SignalGenDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // The path has to be in the environment before the store is reopened, and the last
        // argument of 1 replaces the path left by an earlier test.
        setenv("TALVO_REGISTRY", dir.file("registry.dat").c_str(), 1);
        talvo::RegistryStore::reopenInstance();
        talvo::SetRegistryKey("Omrax\\Talvolog");
        talvo::SetProfileName("talvoView");
    }
    TempDir dir;
};

TEST_F(SignalGenDialog, FreshProfileShowsTheDefaults) {
    SignalGenSettings s;
    LoadSignalGenSettings(s, "AppSetting");
    CSignalGenDlg dlg(s, {});
    EXPECT_FALSE(dlg.NoiseCheck()->isChecked());
    EXPECT_FALSE(dlg.Tone1Check()->isChecked());
    EXPECT_FALSE(dlg.Tone2Check()->isChecked());
    EXPECT_TRUE(dlg.WhiteRadio()->isChecked());
    EXPECT_EQ(dlg.RateList()->currentText(), "44100 samples/sec");
    EXPECT_EQ(dlg.BitsList()->currentText(), "16 bit");
    // The texts for positions 0 (-117 dB) and 117 (+0 dB) in the next test show the level as
    // position minus 117, so +3 dB is position 120.
    for (QSlider* level : {dlg.TotalLevel(), dlg.NoiseLevel(), dlg.Tone1Level(), dlg.Tone2Level()})
        EXPECT_EQ(dlg.ValueText(level), "+3 dB");
    EXPECT_EQ(dlg.ValueText(dlg.Tone1Freq()), "1000 Hz");
    EXPECT_EQ(dlg.ValueText(dlg.Tone2Freq()), "5000 Hz");
    EXPECT_FALSE(dlg.ConfigureButton()->isEnabled());
}

TEST_F(SignalGenDialog, ChangesAreStoredAtOnceAndSavedAndLoaded) {
    SignalGenSettings s;
    LoadSignalGenSettings(s, "AppSetting");
    {
        // The dialog works on s itself, so a change can be read from s while the dialog is still
        // open.
        CSignalGenDlg dlg(s, {});
        EXPECT_EQ(g_bSignalGenModified, 0);
        dlg.TotalLevel()->setValue(0);
        EXPECT_EQ(dlg.ValueText(dlg.TotalLevel()), "-117 dB");
        dlg.NoiseLevel()->setValue(117);
        EXPECT_EQ(dlg.ValueText(dlg.NoiseLevel()), "+0 dB");
        const struct {
            int pos;
            const char* text;
        } freqs[] = {{18, "125 Hz"}, {17, "100 Hz"}};
        // Neighbouring positions give uneven steps, 125 Hz at 18 and 100 Hz at 17. Position 17
        // comes last because it is the value expected in the settings below.
        for (const auto& f : freqs) {
            dlg.Tone1Freq()->setValue(f.pos);
            EXPECT_EQ(dlg.ValueText(dlg.Tone1Freq()), f.text);
        }
        dlg.PinkRadio()->click();
        EXPECT_EQ(s.SGNoiseType, 1);
        dlg.Tone2Check()->click();
        EXPECT_EQ(s.SGTone2, 1);
        dlg.BitsList()->setCurrentIndex(4);
        // Qt sends activated only for a choice by the user, not for setCurrentIndex, so the test
        // has to send it for the dialog to store the choice.
        emit dlg.BitsList()->activated(4);
        EXPECT_EQ(s.SGBits, 4);
        EXPECT_EQ(s.SGMainGainDB, 0);
        EXPECT_EQ(s.SGTone1Fr, 17);
        EXPECT_EQ(g_bSignalGenModified, 1);
    }
    SaveSignalGenSettings(s, "AppSetting");
    EXPECT_EQ(g_bSignalGenModified, 0);
    // The store is reopened between saving and loading, so the checks below cover what was written
    // out and not just values still held in s.
    talvo::RegistryStore::reopenInstance();
    SignalGenSettings back;
    LoadSignalGenSettings(back, "AppSetting");
    EXPECT_EQ(back.SGNoiseType, 1);
    EXPECT_EQ(back.SGTone2, 1);
    EXPECT_EQ(back.SGBits, 4);
    EXPECT_EQ(back.SGMainGainDB, 0);
    EXPECT_EQ(back.SGTone1Fr, 17);
    // Nothing above edits this string, so it shows that an untouched setting also survives the
    // round trip.
    EXPECT_EQ(back.SGDTMFStr, "55501239876");
    // A stored position outside the slider reads as 10 Hz.
    talvo::WriteProfileInt("AppSetting", "SGTone2Fr", 101);
    LoadSignalGenSettings(back, "AppSetting");
    CSignalGenDlg dlg(back, {});
    EXPECT_EQ(dlg.ValueText(dlg.Tone2Freq()), "10 Hz");
}

TEST_F(SignalGenDialog, PlayAndStopAskTheMainWindow) {
    talvo::MessageReceiver frame;
    std::vector<uint64_t> asked;
    frame.map().on(WM_SIGNALGEN_PLAY, [&](talvo::Message& m) { asked.push_back(m.wParam); });
    SignalGenSettings s;
    CSignalGenDlg dlg(s, frame.target());
    dlg.PlayButton()->click();
    dlg.StopButton()->click();
    // The requests are queued messages, and none is in the list until the posted events have been
    // delivered. Play arrives with wParam 0 and Stop with 1.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(asked, (std::vector<uint64_t>{0, 1}));
}

// The source: endless float samples from the settings as they are now, the rate reported when
// the settings change it.
TEST(SignalGenSource, ReadsFloatsAndFollowsTheSettings) {
    SignalGenSettings s;
    s.SGSampleRate = 6;
    std::vector<int> rates;
    CMultimediaSignalGenIO io(s, [&](int r) { rates.push_back(r); });
    // The source reports a float format only once it has been opened.
    EXPECT_FALSE(io.IsFloat());
    EXPECT_FALSE(io.CanSeek());
    EXPECT_EQ(io.GetSize(), -1);
    EXPECT_TRUE(io.IsRealTime());
    ASSERT_TRUE(io.Open("Signal Generator", kRiffRead));
    EXPECT_TRUE(io.IsFloat());
    EXPECT_EQ(io.GetFormat()->nSamplesPerSec, 48000u);

    // The 0xAB fill makes the zero check meaningful: with noise and tones off, Read must itself
    // write 4000 bytes of silence.
    std::vector<uint8_t> block(4000, 0xAB);
    EXPECT_EQ(io.Read(block.data(), int64_t(block.size())), 4000);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0; }));

    s.SGTone1 = 1;
    // Entry 0 is 8000 Hz and entry 6 was 48000 Hz. The source is not reopened, so the next Read
    // has to notice the change and report the new rate once.
    s.SGSampleRate = 0;
    EXPECT_EQ(io.Read(block.data(), int64_t(block.size())), 4000);
    EXPECT_EQ(rates, std::vector<int>{8000});
    float peak = 0;
    for (size_t i = 0; i + 4 <= block.size(); i += 4) {
        float v;
        std::memcpy(&v, block.data() + i, 4);
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_GT(peak, 0.5f);
    // An odd byte count: the whole samples, the rest zeroed.
    std::vector<uint8_t> odd(7, 0xAB);
    // Seven bytes hold one 4-byte float, so 4 is returned and the 0xAB in the remaining three
    // bytes is cleared.
    EXPECT_EQ(io.FillBuffer(odd.data(), 7), 4);
    EXPECT_EQ(odd[4], 0);
    EXPECT_EQ(odd[6], 0);
}

}  // namespace
