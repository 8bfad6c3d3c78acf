/*
 * Checks how output devices are listed and looked up, and how the volume control turns one volume
 * and a balance into a left and a right level. The volume tests build a control on a
 * CaptureDevice, which has no hardware control, so the levels land in the software volume. That
 * volume is shared and outlives a test, so the tests that change it set both channels back to
 * 0xFFFF at the end. Change notices wait in the event queue, and a test has to pump events before
 * it looks at what a callback received.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "playback/capture_device.h"
#include "playback/engine_fakes.h"
#include "playback/wave_device.h"
#include "playback/wave_output_volume.h"

namespace {

TEST(WaveDevices, ListNamesAndLookup) {
    // The default entry is put in front of the devices, an empty name gets a placeholder, and
    // equal names are both kept.
    const auto list = MakeWaveOutDeviceList({"", "X", "X"});
    EXPECT_EQ(list, (std::vector<std::string>{"Default Sound Device", "Noname device", "X", "X"}));
    // The first of two equal names wins, case matters, and a name that is not found falls back to
    // entry 0, the default.
    const std::pair<const char*, int> lookups[] = {{"X", 2}, {"", 0}, {"x", 0}, {"gone", 0}};
    for (const auto& [name, entry] : lookups)
        EXPECT_EQ(FindWaveOutDeviceIn(list, name), entry) << name;

    // The default entry shifts the list by one, so index 3 is device 2. Indexes 0 and -1 pass
    // through unchanged, so 0 and 1 both give device 0.
    const std::pair<int, int> ids[] = {{-1, -1}, {0, 0}, {3, 2}, {1, 0}};
    for (const auto& [index, id] : ids) EXPECT_EQ(CWaveDevice(index).GetWaveOutId(), id) << index;
}

// Runs queued events of this thread (the control's change notices).
void Pump() {
    QCoreApplication::processEvents();
}

TEST(WaveVolume, SoftwareControlSetsVolumeAndBalance) {
    CaptureDevice cap("volume-test");
    CWaveOutputVolume vol(cap.id);
    ASSERT_TRUE(vol.IsAvailable());
    EXPECT_EQ(vol.GetStatus(), 0);
    EXPECT_FALSE(vol.IsHardware());
    EXPECT_EQ(vol.GetMinimum(), 0u);
    EXPECT_EQ(vol.GetMaximum(), 65535u);

    struct Case {
        int balance;
        uint32_t value, left, right, read;
    };
    // Balance runs from -20 to 20 and only lowers the side it moves away from: 10 halves the left
    // level, 60000 to 30000, and 20 silences it. The value read back is the louder side, so it
    // does not move with the balance.
    const Case cases[] = {
        {0, 60000, 60000, 60000, 60000}, {10, 60000, 30000, 60000, 60000},
        {20, 60000, 0, 60000, 60000},    {-20, 40000, 40000, 0, 40000},
        {-35, 40000, 40000, 0, 40000},  // clamped to -20
    };
    for (const auto& c : cases) {
        vol.SetBalance(c.balance);
        vol.SetValue(c.value);
        uint32_t l, r;
        talvo::GetSoftwareVolume(l, r);
        EXPECT_EQ(l, c.left) << c.balance;
        EXPECT_EQ(r, c.right) << c.balance;
        EXPECT_EQ(vol.GetValue(), c.read);
    }
    EXPECT_EQ(vol.GetBalance(), -20);
    vol.SetBalance(0);
    vol.SetValue(70000);  // above the maximum: nothing changes
    // 40000 is left from the last case. A volume out of range is dropped, while a balance out of
    // range is clamped.
    EXPECT_EQ(vol.GetValue(), 40000u);
    talvo::SetSoftwareVolume(0xFFFF, 0xFFFF);
}

TEST(WaveVolume, ChangesReachOnlyTheLastControl) {
    CaptureDevice cap("volume-notify");
    std::vector<std::pair<int, uint32_t>> seen;
    // This control is on the heap so that it can be released below while the newer one is still in
    // use.
    auto first = std::make_unique<CWaveOutputVolume>(cap.id);
    first->SetCallback([&](uint32_t v, uint64_t user) { seen.push_back({int(user), v}); }, 1);
    first->SetValue(1000);
    Pump();
    ASSERT_EQ(seen, (std::vector<std::pair<int, uint32_t>>{{1, 1000}}));

    CWaveOutputVolume second(cap.id);
    second.SetCallback([&](uint32_t v, uint64_t user) { seen.push_back({int(user), v}); }, 2);
    first->SetValue(2000);
    second.SetValue(3000);
    Pump();
    // Both changes are reported by the newer control. Both notices were still queued when the
    // second value was set, so each shows 3000 and 2000 is never seen.
    EXPECT_EQ(seen, (std::vector<std::pair<int, uint32_t>>{{1, 1000}, {2, 3000}, {2, 3000}}));
    first.reset();  // releasing the older one leaves the newer one reporting
    second.SetValue(4000);
    Pump();
    EXPECT_EQ(seen.back(), (std::pair<int, uint32_t>{2, 4000}));
    talvo::SetSoftwareVolume(0xFFFF, 0xFFFF);
}

TEST(WaveVolume, DeviceThatCannotOpenLeavesTheControlUnavailable) {
    CaptureDevice cap("volume-refuse");
    // The device must refuse before the control is built, as the control tries to open it in its
    // constructor.
    cap.device->SetRefuseOpen(true);
    std::vector<std::string> lines;
    CWaveOutputVolume vol(cap.id, [&](const std::string& s) { lines.push_back(s); });
    EXPECT_FALSE(vol.IsAvailable());
    EXPECT_EQ(vol.GetStatus(), 2);
    EXPECT_EQ(vol.GetValue(), 0xFFFFFFFFu);
    EXPECT_EQ(vol.GetMaximum(), 0xFFFFFFFFu);
    vol.SetValue(100);  // ignored
    ASSERT_EQ(lines.size(), 1u);
    // rfind from position 0 matches only at the start of the line, so the text behind this prefix
    // is free to vary.
    EXPECT_EQ(lines[0].rfind(".WaveOutputVolume: FAILURE: Could not open WaveOut Mapper.", 0), 0u);
}

}  // namespace
