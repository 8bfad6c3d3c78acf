#pragma once

// The media sources the engine can open without the application's links: recordings from files
// and the signal generator. The FTP and live-channel sources are added by the application.

#include <functional>

#include "playback/playback_seams.h"

struct SignalGenSettings;

class CPlaybackSources : public ISourceFactory {
public:
    std::unique_ptr<CBaseIO> CreateSource(int sourceType) override;
    // The generator's settings and the report of its rate changes; without them a generator
    // request finds no source.
    void SetSignalGen(const SignalGenSettings* settings, std::function<void(int)> onRate) {
        m_signalGen = settings;
        m_onSignalGenRate = std::move(onRate);
    }

private:
    const SignalGenSettings* m_signalGen = nullptr;
    std::function<void(int)> m_onSignalGenRate;
};
