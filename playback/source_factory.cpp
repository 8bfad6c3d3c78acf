#include "playback/source_factory.h"

#include "playback/base_io.h"
#include "playback/play_messages.h"

std::unique_ptr<CBaseIO> CPlaybackSources::CreateSource(int sourceType) {
    switch (sourceType) {
        case kSourceFile:
        case kSourceFile1:
            return std::make_unique<CMultimediaIO>();
        default:
            return nullptr;
    }
}
