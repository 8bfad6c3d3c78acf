// The pre-listen window playing through its own engine and sound output into a capture device:
// what it opens is what the device hears, its owner hears every mode change, and what it plays
// ends when its window closes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <cmath>
#include <memory>
#include <vector>

#include "playback/capture_device.h"
#include "playback/engine_fakes.h"
#include "playback/pre_listen_wnd.h"
#include "playback/wave_file.h"

namespace {

bool pumpUntil(const std::function<bool()>& done, int ms = 8000) {
    return WaitFor(
        [&] {
            QApplication::processEvents();
            return done();
        },
        ms);
}

// ms of a loud 400 Hz tone, 8 kHz 16-bit mono.
std::vector<uint8_t> tone(int ms) {
    WaveShape shape;
    shape.data.resize(size_t(16 * ms));
    for (size_t i = 0; i < shape.data.size() / 2; ++i) {
        const auto v = int16_t(20000 * std::sin(2 * M_PI * 400 * double(i) / 8000));
        shape.data[2 * i] = uint8_t(v & 0xFF);
        shape.data[2 * i + 1] = uint8_t(uint16_t(v) >> 8);
    }
    return BuildWave(shape);
}

struct Owner {
    talvo::MessageReceiver box;
    std::vector<int64_t> modes;
    Owner() {
        box.map().on(MCIWNDM_NOTIFYMODE, [this](talvo::Message& m) { modes.push_back(m.lParam); });
    }
};

constexpr uint32_t kDialogStyle = kPreListenChild | kPreListenNoMenu | kPreListenNotifyMode;

TEST(PreListen, PlaysIntoTheDeviceAndStopsWhenItsWindowCloses) {
    CaptureDevice cap("pre-listen");
    cap.device->SetPaced(true);
    TempFiles files;
    const auto bytes = tone(3000);
    const std::string path = files.write("tone.wav", bytes);
    Owner owner;
    QWidget dialog;
    auto wnd = std::make_unique<CPreListenWnd>();
    // Asked visible: placed first, then shown.
    ASSERT_TRUE(wnd->Create(&dialog, kDialogStyle | kPreListenVisible, QRect(10, 20, 300, 24)));
    QPointer<QWidget> media = wnd->GetWindow();
    ASSERT_FALSE(media.isNull());
    EXPECT_EQ(&dialog, media->parentWidget());
    EXPECT_EQ(QRect(10, 20, 300, 24), media->geometry());
    EXPECT_TRUE(media->isVisibleTo(&dialog));
    wnd->SetOwner(owner.box.target());
    wnd->SetDeviceSelector([&] { return cap.id; });
    dialog.show();

    ASSERT_EQ(0, wnd->Open(QString::fromStdString(path)));
    EXPECT_EQ(3000, wnd->GetLengthMs());
    wnd->Play();
    ASSERT_TRUE(pumpUntil([&] { return wnd->GetPositionMs() > 200; }));
    EXPECT_TRUE(cap.device->IsOpen());
    const auto heard = cap.device->Bytes();
    ASSERT_GE(heard.size(), 1600u);
    EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + 1600, bytes.end() - 48000));

    // The dialog closes: the window is hidden with it and its playback stops.
    dialog.hide();
    EXPECT_EQ(MCI_MODE_STOP, wnd->GetMode());
    EXPECT_TRUE(pumpUntil([&] { return !cap.device->IsOpen(); }));
    pumpUntil([&] { return owner.modes.size() >= 3; });
    EXPECT_EQ((std::vector<int64_t>{MCI_MODE_STOP, MCI_MODE_PLAY, MCI_MODE_STOP}), owner.modes);

    // Playing again, then the window destroyed with its dialog: the playback ends with it.
    dialog.show();
    cap.device->Clear();
    wnd->Play();
    ASSERT_TRUE(pumpUntil([&] { return cap.device->IsOpen() && !cap.device->Bytes().empty(); }));
    wnd.reset();
    EXPECT_TRUE(media.isNull());
    EXPECT_FALSE(cap.device->IsOpen());
}

TEST(PreListen, OpenCloseAndTheEndOfAFile) {
    CaptureDevice cap("pre-listen-2");
    TempFiles files;
    const auto shortBytes = tone(300);
    const std::string shortTone = files.write("short.wav", shortBytes);
    const std::string longTone = files.write("long.wav", tone(2000));
    const std::string broken = files.write("broken.wav", {'R', 'I', 'F', 'F', 0, 0});
    Owner owner;
    CPreListenWnd wnd;
    // Commands before Create reach no window.
    EXPECT_NE(0, wnd.Open(QString::fromStdString(shortTone)));
    wnd.Play();
    EXPECT_EQ(MCI_MODE_NOT_READY, wnd.GetMode());

    // Without a parent: a window of its own at the rectangle.
    ASSERT_TRUE(wnd.Create(nullptr, kPreListenNotifyMode, QRect(40, 50, 280, 26)));
    EXPECT_TRUE(wnd.GetWindow()->isWindow());
    EXPECT_FALSE(wnd.Create(nullptr, 0, QRect()));  // one window per object
    wnd.SetOwner(owner.box.target());
    wnd.SetDeviceSelector([&] { return cap.id; });

    // Another file replaces the open one; a file that does not open leaves none.
    ASSERT_EQ(0, wnd.Open(QString::fromStdString(longTone)));
    ASSERT_EQ(0, wnd.Open(QString::fromStdString(shortTone)));
    EXPECT_EQ(QString::fromStdString(shortTone), wnd.GetFileName());
    EXPECT_EQ(300, wnd.GetLengthMs());
    EXPECT_NE(0, wnd.Open(QString::fromStdString(broken)));
    EXPECT_EQ(MCI_MODE_NOT_READY, wnd.GetMode());
    wnd.Play();
    EXPECT_EQ(MCI_MODE_NOT_READY, wnd.GetMode());

    // Played to its end, it reports the stop by itself.
    ASSERT_EQ(0, wnd.Open(QString::fromStdString(shortTone)));
    wnd.Play();
    EXPECT_TRUE(pumpUntil([&] { return wnd.GetMode() == MCI_MODE_STOP; }));
    // The stop is told once the file is read; the output may still be handing the device its
    // last block.
    EXPECT_TRUE(pumpUntil([&] { return !cap.device->IsOpen(); }));
    const auto heard = cap.device->Bytes();  // the last block may be padded
    ASSERT_GE(heard.size(), 4800u);
    EXPECT_TRUE(std::equal(shortBytes.end() - 4800, shortBytes.end(), heard.begin()));

    // Close, then Play: nothing plays.
    cap.device->Clear();
    wnd.Close();
    EXPECT_EQ(MCI_MODE_NOT_READY, wnd.GetMode());
    wnd.Play();
    EXPECT_EQ(MCI_MODE_NOT_READY, wnd.GetMode());
    EXPECT_TRUE(cap.device->Bytes().empty());
    pumpUntil([&] { return owner.modes.size() >= 6; });
    EXPECT_EQ((std::vector<int64_t>{MCI_MODE_STOP, MCI_MODE_NOT_READY, MCI_MODE_STOP,
                                    MCI_MODE_PLAY, MCI_MODE_STOP, MCI_MODE_NOT_READY}),
              owner.modes);
}

}  // namespace
