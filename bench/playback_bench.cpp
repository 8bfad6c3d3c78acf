// Plays PCM recordings through the engine, its worker and the sound-device output into an
// in-process capture device (as fast as the pipeline goes) and into ALSA's "null" device, and
// reports:
//  - the time from the play request to the first block written to the device: median, 90th
//    percentile and worst of 200 plays (the worst shows the thread switches a busy machine
//    delays);
//  - the processor time of the whole process per second of audio (16-bit 8 kHz mono and
//    44.1 kHz stereo, no DSP), as a share of one core per real-time second; once as fast as
//    the pipeline goes and once in real time (a capture device that takes as long as the audio).
// Usage: bench_playback [seconds of audio per run, default 120; the real-time run at most 30]
#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "dsp/audio_dsp.h"
#include "platform/wave.h"
#include "playback/play_pipeline.h"
#include "playback/play_sound.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

class Host : public IPlayPipelineHost {
public:
    int GetWaveDeviceIndex() const override { return device; }
    bool ShowLevelBefore() const override { return false; }
    bool RMSLevel() const override { return false; }
    bool DCLevelRemove() const override { return false; }
    bool LimiterOn() const override { return false; }
    bool DspActive() const override { return false; }
    void PanelSeekTo(int64_t) override {}
    std::atomic<int> device{-1};
};

class Services : public IPlaybackServices {
public:
    std::string GetZazavaRadPassword() const override { return {}; }
    std::array<uint16_t, 4> GetWavCheckBlock() const override { return kDefaultWavCheckBlock; }
    int GetAudioCache() const override { return 1; }
    int GetPackHardWare() const override { return 0; }
    int GetLiveUnit() const override { return 0; }
    int GetLiveChannel() const override { return 0; }
    int GetTimePitchSlider() const override { return 0; }
    void SetTimePitch(int, bool, bool) override {}
    void SetTimeBase(bool, int64_t, int64_t) override {}
    void ShowDspCpuLoad(int) override {}
    void ShowLimiterLevel(int) override {}
    void DspSetSpeed(float) override {}
    void DspSetSampleRate(int) override {}
    void DspEndOfRecording() override {}
    void TraceDebug(const std::string&) override {}
};

class Files : public ISourceFactory {
public:
    std::unique_ptr<CBaseIO> CreateSource(int) override {
        return std::make_unique<CMultimediaIO>();
    }
};

std::string WriteWave(const std::string& path, uint32_t rate, uint16_t channels, int seconds) {
    const uint32_t avg = rate * channels * 2;
    const uint32_t dataBytes = avg * uint32_t(seconds);
    std::vector<uint8_t> head(46);
    auto put16 = [&](size_t at, uint16_t v) {
        head[at] = uint8_t(v);
        head[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, uint16_t(v));
        put16(at + 2, uint16_t(v >> 16));
    };
    std::copy_n("RIFF", 4, head.begin());
    put32(4, 38 + dataBytes);
    std::copy_n("WAVEfmt ", 8, head.begin() + 8);
    put32(16, 18);
    put16(20, 1);
    put16(22, channels);
    put32(24, rate);
    put32(28, avg);
    put16(32, uint16_t(channels * 2));
    put16(34, 16);
    put16(36, 0);
    std::copy_n("data", 4, head.begin() + 38);
    put32(42, dataBytes);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(head.data(), 1, head.size(), f);
    std::vector<int16_t> samples(avg / 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t((i * 37) % 20000 - 10000);
    for (int s = 0; s < seconds; ++s) std::fwrite(samples.data(), 2, samples.size(), f);
    std::fclose(f);
    return path;
}

struct Rig {
    Host host;
    Services services;
    Files files;
    DspSettings settings;
    CAudioDSP dsp{settings};
    CPlayPipeline pipeline{host, dsp};
    std::shared_ptr<CPlaySound> sound;
    std::unique_ptr<CPlayMMSound> engine;

    explicit Rig(int device) {
        host.device = device;
        dsp.CreateModules();
        engine = std::make_unique<CPlayMMSound>(services, files, pipeline);
        engine->Start();
        sound = std::make_shared<CPlaySound>(8000, [this] { return host.device.load(); });
        sound->Start(QThread::HighestPriority);
    }
    ~Rig() {
        engine->target().post(WM_PLAYER_QUIT);
        engine->Join(5000);
    }
    void play(const std::string& path) {
        PostPlayFile(*engine, sound, nullptr, path, kSourceFile, false, false, false);
    }
    // Polls seldom, so that the bench's own waiting stays out of the processor time.
    void waitEnd(int pollMs) {
        const auto poll = std::chrono::microseconds(pollMs * 1000);
        while (!(engine->IsStopped() && engine->IsWorkerDone())) std::this_thread::sleep_for(poll);
        while (sound->IsDeviceOpen()) std::this_thread::sleep_for(poll);
    }
};

int DeviceId(const std::string& name) {
    const auto names = talvo::waveOutDeviceNames();
    return int(std::find(names.begin(), names.end(), name) - names.begin());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 120;
    // A second argument "realtime" runs only the real-time measurement (for a profiler).
    const bool onlyRealTime = argc > 2 && std::string(argv[2]) == "realtime";
    QTemporaryDir dir;
    auto capture = talvo::RegisterCaptureDevice("bench-capture");
    // Counted, not kept: a growing buffer per block would be the sink's cost, not ours.
    capture->SetKeepBytes(false);
    const int captureId = DeviceId("bench-capture");
    const int nullId = DeviceId("null");

    // First block: 200 plays of a 30-second 8 kHz recording.
    if (!onlyRealTime) {
        const std::string path = WriteWave(dir.filePath("first.wav").toStdString(), 8000, 1, 30);
        Rig rig(captureId);
        std::atomic<int64_t> firstNs{-1};
        Clock::time_point requested;
        capture->SetOnWrite([&](int64_t) {
            int64_t none = -1;
            firstNs.compare_exchange_strong(
                none, std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - requested)
                          .count());
        });
        std::vector<double> ms;
        for (int i = 0; i < 200; ++i) {
            firstNs = -1;
            requested = Clock::now();
            rig.play(path);
            while (firstNs < 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
            ms.push_back(double(firstNs) / 1e6);
            rig.engine->target().post(WM_PLAYER_STOP);
            rig.waitEnd(1);
        }
        capture->SetOnWrite({});
        std::sort(ms.begin(), ms.end());
        std::printf(
            "play request to first block on the device over %zu plays: best %.2f ms, median "
            "%.2f ms, 90th percentile %.2f ms, worst %.2f ms (target < 5 ms)\n",
            ms.size(), ms.front(), ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back());
    }

    // Processor time per second of audio.
    struct Format {
        const char* name;
        uint32_t rate;
        uint16_t channels;
    };
    const Format formats[] = {{"16-bit 8 kHz mono", 8000, 1}, {"16-bit 44.1 kHz stereo", 44100, 2}};
    struct Device {
        const char* name;
        int id;
    };
    const Device devices[] = {
        {"capture", captureId}, {"ALSA null", nullId}, {"real-time", captureId}};
    for (const auto& d : devices) {
        // The real-time run plays into a capture device that takes as long as the audio
        // lasts, so the waits and wake-ups of real playback are counted too.
        const bool paced = std::string(d.name) == "real-time";
        if (onlyRealTime && !paced) continue;
        const int length = paced ? std::min(seconds, 30) : seconds;
        capture->SetPaced(paced);
        for (const auto& f : formats) {
            const std::string path =
                WriteWave(dir.filePath("cpu.wav").toStdString(), f.rate, f.channels, length);
            capture->Clear();
            Rig rig(d.id);
            const double cpu0 = CpuSeconds();
            const auto t0 = Clock::now();
            rig.play(path);
            rig.waitEnd(paced ? 250 : 1);
            const double cpu = CpuSeconds() - cpu0;
            const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
            capture->Clear();
            std::printf(
                "%-10s %-24s %d s of audio in %.3f s: CPU %.4f s = %.4f%% of a core per "
                "real-time second%s\n",
                d.name, f.name, length, wall, cpu, cpu / length * 100.0,
                f.rate == 8000 ? " (target < 0.5%)" : "");
        }
    }
    return 0;
}
