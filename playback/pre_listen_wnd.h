// The pre-listen window: a small media window (play/stop button, position bar, time) that lets
// the user hear a sound file before opening or replacing it. It plays through its own playback
// engine and sound output, never through the program's player, and reports its mode changes to
// an owner window.
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/messages.h"
#include "playback/play_messages.h"

class QWidget;
class CPreListenMedia;

// Style bits of Create (a visible bit is ignored: the window is shown once it is placed).
inline constexpr uint32_t kPreListenChild = 0x40000000;    // child of the parent
inline constexpr uint32_t kPreListenVisible = 0x10000000;  // ignored, see above
inline constexpr uint32_t kPreListenNoMenu = 0x0008;       // no menu button
inline constexpr uint32_t kPreListenNotifyMode = 0x0100;   // mode changes reach the owner

// MCIWNDM_NOTIFYMODE (play_messages.h) is posted to the owner on every mode change: wParam 0,
// lParam the new mode.
inline constexpr int64_t MCI_MODE_NOT_READY = 524;  // no file open
inline constexpr int64_t MCI_MODE_STOP = 525;
inline constexpr int64_t MCI_MODE_PLAY = 526;

// What every pre-listen window takes from the application: the wave-output device the program
// plays on (CWaveDevice::GetWaveOutId; -1 the default device), the WAV password held in memory
// and the check block of the password test. Unset entries: the default device, no password, the
// built-in check block.
struct PreListenHooks {
    std::function<int()> device;
    std::function<std::string()> password;
    std::function<std::array<uint16_t, 4>()> checkBlock;
};
void SetPreListenHooks(PreListenHooks hooks);

class CPreListenWnd {
public:
    CPreListenWnd();
    ~CPreListenWnd();  // destroys the media window (its playback ends first)
    CPreListenWnd(const CPreListenWnd&) = delete;
    CPreListenWnd& operator=(const CPreListenWnd&) = delete;

    // Makes the media window on parent (none: a top-level window) at rect and shows it there;
    // file, when given, is opened. False when there is no window.
    bool Create(QWidget* parent, uint32_t style, const QRect& rect, const QString& file = {});
    // 0 when the file was opened (what played before is stopped); else the file stays closed and
    // the window says why.
    int Open(const QString& file, uint32_t flags = 0);
    // Closes the file (the window stays); a later Play plays nothing.
    void Close();
    void Play();
    void Stop();
    // The window that gets MCIWNDM_NOTIFYMODE (when created with kPreListenNotifyMode).
    void SetOwner(const talvo::MessageTarget& owner);

    // The media window; null before Create or after it was destroyed.
    QWidget* GetWindow() const;
    // For the owner and tests: the mode, the open file and the position bar.
    int64_t GetMode() const;
    QString GetFileName() const;
    int64_t GetPositionMs() const;
    int64_t GetLengthMs() const;
    // The device of this window only (tests); set before the first Play.
    void SetDeviceSelector(std::function<int()> device);

private:
    QPointer<CPreListenMedia> m_wnd;
};
