/*
 * Makes a new source object for a source type: the file types need nothing more, a generator
 * request needs its settings beforehand, and other types give null.
 */
#include "playback/source_factory.h"

#include "playback/base_io.h"
#include "playback/multimedia_signal_gen_io.h"
#include "playback/play_messages.h"

std::unique_ptr<CBaseIO> CPlaybackSources::CreateSource(int sourceType) {
    switch (sourceType) {
        case kSourceFile:
        case kSourceFile1:
            return std::make_unique<CMultimediaIO>();
        case kSourceSignalGen:
            if (!m_signalGen) return nullptr;
            return std::make_unique<CMultimediaSignalGenIO>(*m_signalGen, m_onSignalGenRate);
        default:
            return nullptr;
    }
}
