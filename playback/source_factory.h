#pragma once

// The media sources the engine can open in this build: recordings from files. The FTP, live
// channel and signal generator sources join here when they are built; until then a request of
// those kinds finds no source and the engine reports it as stopped.

#include "playback/playback_seams.h"

class CPlaybackSources : public ISourceFactory {
public:
    std::unique_ptr<CBaseIO> CreateSource(int sourceType) override;
};
