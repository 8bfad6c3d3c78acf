// The application and frame as the playback panel sees them: every call is logged, answers are
// set by the test, and the panel's posted reports arrive at a receiver on the test's thread.
#pragma once

#include <QCoreApplication>

#include <functional>
#include <string>
#include <vector>

#include "playback/play_messages.h"
#include "playback/win_amp.h"

// Commands append a line to log in call order, so a test can compare both sequence and arguments.
// Queries return the public fields or constants and leave no entry. Nothing plays: SeekPlay(), for
// instance, does not move position.
class FakePanelHost : public IWinAmpHost {
public:
    FakePanelHost() {
        // Keeps reports from the WM_USER range as they are delivered. A message without a string
        // payload is stored with empty text, so Post cannot tell it from one that carried an empty
        // string.
        receiver.map().onRange(WM_USER, WM_USER + 0x7FF, [this](talvo::Message& m) {
            const std::string* text = m.payload.get<std::string>();
            posted.push_back({m.id, m.wParam, text ? *text : std::string()});
        });
    }

    struct Post {
        uint32_t id;
        uint64_t wParam;
        std::string text;
    };

    bool PlayFile(const std::string& path, int type, bool toFile, bool feedBoth,
                  bool option) override {
        // Flags appear only when set: path a.wav, type 2 and toFile alone give "PlayFile a.wav 2
        // file".
        log.push_back("PlayFile " + path + " " + std::to_string(type) + (toFile ? " file" : "") +
                      (feedBoth ? " both" : "") + (option ? " option" : ""));
        return true;
    }
    bool WaitPlayEngineIdle() override { return starts; }
    void StopPlay() override { log.push_back("StopPlay"); }
    void SignalPlayStop() override { log.push_back("SignalPlayStop"); }
    void PausePlay() override { log.push_back("PausePlay"); }
    void ResumePlay() override { log.push_back("ResumePlay"); }
    void SeekPlay(int64_t ms) override { log.push_back("SeekPlay " + std::to_string(ms)); }
    void SkipToNextSpeech() override { log.push_back("SkipToNextSpeech"); }
    int64_t GetPlayPosition() override { return position; }
    int64_t GetPlayLength() override { return length; }
    bool IsPlaySeekable() override { return seekable; }
    void ResetPlayLevels() override { log.push_back("ResetPlayLevels"); }
    uint16_t GetPlayLevel() override { return level; }
    int GetPlaySampleRate() override { return 8000; }
    bool IsPlayCompressed() override { return true; }
    int64_t GetPlayBitRate() override { return 128000; }
    int GetPlayChannels() override { return 1; }
    int GetPlayCodecInfo() override { return 0; }
    int GetPlayBitsPerSample() override { return 16; }

    bool HasVolume() override { return mixer; }
    uint32_t GetVolumeMinimum() override { return volumeMin; }
    uint32_t GetVolumeMaximum() override { return volumeMax; }
    uint32_t GetVolumeValue() override { return volume; }
    // The new value is stored for GetVolumeValue() and logged as given; it is not limited to
    // volumeMin and volumeMax.
    void SetVolumeValue(uint32_t v) override {
        volume = v;
        log.push_back("SetVolume " + std::to_string(v));
    }
    int GetBalance() override { return balance; }
    void SetBalance(int b) override {
        balance = b;
        log.push_back("SetBalance " + std::to_string(b));
    }

    int GetSoundApi() override { return soundApi; }
    bool GetAbsTime() override { return absTime; }
    std::string GetPlayerBuff() override { return playerBuff; }
    std::string GetPlayerRT() override { return playerRT; }
    int GetTimePitchSlider() override { return pitch; }
    // The value reads back through GetTimePitchSlider(). The two flags are not recorded.
    void SetTimePitch(int value, bool, bool) override {
        pitch = value;
        log.push_back("SetTimePitch " + std::to_string(value));
    }
    // Writes through all three pointers without checking, so none may be null.
    void GetFtpPlayParams(std::string* h, std::string* u, std::string* p) override {
        *h = "10.0.0.21";
        *u = "op";
        *p = "/USB_DISK/a.wav";
    }

    talvo::MessageTarget MainWindow() override { return receiver.target(); }
    void TraceSound(int level, const QString& text) override {
        traces.push_back(std::to_string(level) + " " + text.toStdString());
    }
    void SetPlayTexts(const QString& s, const QString& p, const QString& f,
                      const QString& l) override {
        // The four texts are joined with bars, empty ones included: a, nothing, b, nothing becomes
        // "a||b|". The entry is made before the texts go on to frameTexts.
        texts.push_back((s + "|" + p + "|" + f + "|" + l).toStdString());
        if (frameTexts) frameTexts(s, p, f, l);
    }
    void SetPositionRealTime(bool rt) override { realTime = rt; }
    // Lets a test make something happen in the middle of a wait by the panel. The check matters
    // because calling an empty std::function throws.
    void PumpMessages() override {
        if (onPump) onPump();
    }
    void ErrorBox(const QString& text) override { errors.push_back(text.toStdString()); }
    void DebugTrace(const std::string& line) override { debug.push_back(line); }
    bool StartProgram(const QString& program, const QStringList& args, const QString& folder,
                      QString* error) override {
        // Recorded even when the start is set to fail. Program p with arguments a and b in folder
        // /tmp gives "p [a][b] /tmp", and no arguments give "[]".
        started.push_back((program + " [" + args.join("][") + "] " + folder).toStdString());
        // The error text is filled in only on failure, and only if the caller passed somewhere to
        // put it.
        if (!startOk && error) *error = QStringLiteral("No such program");
        return startOk;
    }

    // The reports posted so far (delivers what is queued).
    std::vector<Post> reports() {
        // Posted reports wait in Qt's queue, and this call delivers those for objects of the
        // calling thread, so use it from the thread that owns the receiver. The list is not
        // emptied: a later call returns the earlier reports again.
        QCoreApplication::sendPostedEvents();
        return posted;
    }
    std::vector<uint32_t> reportIds() {
        std::vector<uint32_t> ids;
        for (const Post& p : reports()) ids.push_back(p.id);
        return ids;
    }

    // Where the texts go on (the main frame, when one is attached).
    std::function<void(const QString&, const QString&, const QString&, const QString&)> frameTexts;
    talvo::MessageReceiver receiver;
    std::vector<Post> posted;
    // Separate lists per kind of call, so order is kept within a list but not between two of them.
    std::vector<std::string> log, traces, texts, errors, debug, started;
    // What arrives while the panel pumps its queue (an engine's report, say).
    std::function<void()> onPump;
    // The defaults describe a host where things work: the engine becomes idle, the recording can
    // seek, a mixer exists and programs start. A test changes only the answer it is about.
    bool starts = true, seekable = true, mixer = true, absTime = false, startOk = true,
         realTime = false;
    int64_t position = 0, length = 5000;
    uint16_t level = 0;
    uint32_t volumeMin = 0, volumeMax = 65535, volume = 0;
    int balance = 0, soundApi = 1, pitch = 0;
    std::string playerBuff = "xdg-open %1", playerRT = "xdg-open %1";
};
