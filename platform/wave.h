// Sound output: wave-output devices on ALSA (listed by name, "null" always present), blocks
// queued on an open device and handed back when played, pause, position in bytes, a per-device
// volume; the mixer of a device with a software fallback; in-process capture devices for tests.
//
// A device is a plain ALSA PCM name ("default", "null", "hw:CARD=x,DEV=0", ...). Ids count
// from 0 in the order of waveOutDeviceNames(); -1 is the wave mapper: the device named by
// TALVO_WAVE_DEVICE, else "default", else (when that cannot open) "null".
// TALVO_WAVE_DEVICE=paced adds the device "paced": it plays nothing but takes audio at the
// format's real rate, so playback runs its true length without a sound card.
// TALVO_BEEP_DEVICE names the device beeps go to (the default device otherwise).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/riff.h"

namespace talvo {

// Results, with the numbers of the multimedia calls the callers were written for.
enum WaveResult : int {
    kWaveOk = 0,
    kWaveErrError = 1,
    kWaveErrBadDeviceId = 2,
    kWaveErrInvalidHandle = 5,
    kWaveErrNoDriver = 6,
    kWaveErrNoMem = 7,
    kWaveErrInvalidParam = 11,
    kWaveErrBadFormat = 32,
    kWaveErrUnprepared = 34,
};
// Text of a result, as shown after "WAVEOUT:%x:".
std::string WaveOutErrorText(int result);

inline constexpr int kWaveMapper = -1;
inline constexpr const char* kPacedWaveDevice = "paced";

// One audio block (the wave header): its samples and the flags the device keeps in it.
struct WaveHeader {
    std::unique_ptr<uint8_t[]> data;
    uint32_t dwBufferLength = 0;
    uint32_t dwFlags = 0;

    static constexpr uint32_t kDone = 0x1;
    static constexpr uint32_t kPrepared = 0x2;
    static constexpr uint32_t kInQueue = 0x10;

    static std::unique_ptr<WaveHeader> make(uint32_t bytes);
};

// Names of the PCM devices that can play, as ALSA lists them (built once per process, "null"
// always among them), followed by the capture devices registered so far.
std::vector<std::string> waveOutDeviceNames();
// The device that stands for the system default.
std::string defaultWaveOutDevice();

// An output device. Blocks come back once each through the done function (on the device's
// own feeder thread, seldom on the writer's): when they have been heard, or when dropped by
// Reset or by closing. A block written while the device is idle has its first chunk handed to
// the device at once, on the writer's thread, when the device takes it without waiting.
class WaveOut {
public:
    using DoneFn = std::function<void(std::unique_ptr<WaveHeader>)>;

    WaveOut();
    ~WaveOut();
    WaveOut(const WaveOut&) = delete;
    WaveOut& operator=(const WaveOut&) = delete;

    // By name, for 16-bit samples; false with error() on failure.
    bool open(const std::string& name, int rate = 8000, int channels = 1);
    void close();
    bool isOpen() const { return m_device != nullptr; }
    const std::string& name() const { return m_name; }
    const std::string& error() const { return m_error; }

    // 0 when the device plays the format; kWaveErrBadFormat when not (only 8/16-bit PCM with
    // 1 or 2 channels is played); kWaveErrBadDeviceId for an unknown id.
    static int Query(int deviceId, const WaveFormat& format);
    // By id (-1 the wave mapper), for the format, handing blocks back through done.
    static int Open(std::unique_ptr<WaveOut>& out, int deviceId, const WaveFormat& format,
                    DoneFn done);

    // Marks a header prepared; kWaveErrInvalidParam for an empty one.
    static int Prepare(WaveHeader& header);
    // kWaveErrInvalidParam while queued.
    static int Unprepare(WaveHeader& header);
    // Queues a prepared block; on failure the block is handed back in `header`.
    int Write(std::unique_ptr<WaveHeader>& header);
    // Hands back every queued block and restarts the position at 0 (a pause stays).
    int Reset();
    int Pause();
    int Restart();
    // Bytes heard since the open or the last reset.
    int GetPosition(uint64_t& bytes);
    // Low word left, high word right, 0xFFFF = full.
    int SetVolume(uint32_t leftRight);
    int GetVolume(uint32_t& leftRight);

private:
    class Device;
    std::unique_ptr<Device> m_device;
    std::string m_name;
    std::string m_error;
};

// A sine tone of frequency Hz for durationMs milliseconds; returns when it has played (at once
// when no device can be opened).
void waveBeep(int frequency, int durationMs);

// The program's beeps, all at 1000 Hz: the click of a refused command (20 ms), the error box's
// (100 ms), and the alarm of a unit link lost in monitoring (1000 ms). The alarm plays beside
// its caller, so a window losing many links at once does not freeze; one alarm at a time.
void BeepClick();
void BeepError();
void BeepAlarm();
// Tests hear the beeps here (frequency, length) instead of on a sound device; {} restores.
void SetBeepSink(std::function<void(int frequency, int durationMs)> sink);

// A device that keeps what it is given (tests, benchmarks). Registered devices join the list
// under their name and stay for the life of the process.
class WaveCapture {
public:
    virtual ~WaveCapture() = default;
    // Every byte written since the last Clear (after volume, before nothing else).
    virtual std::vector<uint8_t> Bytes() const = 0;
    virtual void Clear() = 0;
    virtual WaveFormat Format() const = 0;  // of the last open
    virtual int Opens() const = 0;
    virtual bool IsOpen() const = 0;
    // Called after each write (bytes written), on the device's feeder thread, or on the
    // writer's own when a block found the device idle and its first chunk went in at once.
    virtual void SetOnWrite(std::function<void(int64_t)> fn) = 0;
    // Paced: writes take as long as the audio lasts (default: at once).
    virtual void SetPaced(bool paced) = 0;
    // Refuse the next opens (tests of a device that cannot open).
    virtual void SetRefuseOpen(bool refuse) = 0;
    // Keep the bytes (default) or only count them: a benchmark's sink must not cost more than a
    // real device does, so it stops growing a buffer per block.
    virtual void SetKeepBytes(bool keep) = 0;
    // Bytes written since the last Clear, kept or not.
    virtual int64_t BytesWritten() const = 0;
};
std::shared_ptr<WaveCapture> RegisterCaptureDevice(const std::string& name);

// The volume that applies when a device has no mixer control: one value per channel, applied
// to the samples of every open device. 0..65535; full by default.
void SetSoftwareVolume(uint32_t left, uint32_t right);
void GetSoftwareVolume(uint32_t& left, uint32_t& right);

// The playback volume control of the mixer that serves a device: the ALSA simple-mixer element
// of the device's card ("Master", then "PCM", then the first with a playback volume), or, when
// the card has none, the software volume above.
class WaveMixer {
public:
    // Never null. `hardware` tells which kind it is.
    static std::unique_ptr<WaveMixer> Open(int deviceId);

    virtual ~WaveMixer() = default;
    virtual bool IsHardware() const = 0;
    virtual std::string ShortName() const = 0;
    virtual uint32_t ControlId() const = 0;
    virtual int Channels() const = 0;
    virtual uint32_t Minimum() const = 0;
    virtual uint32_t Maximum() const = 0;
    virtual uint32_t Steps() const = 0;
    // One value per channel.
    virtual bool GetValues(std::vector<uint32_t>& values) = 0;
    virtual bool SetValues(const std::vector<uint32_t>& values) = 0;
    // The line's switches (mute off for on); false when it has none.
    virtual bool SetLineSwitch(bool on) = 0;
    // Called with ControlId after every change made through any control of this kind (own
    // changes included), on the thread that made it.
    virtual void SetChangeHandler(std::function<void(uint32_t controlId)> handler) = 0;
};

}  // namespace talvo
