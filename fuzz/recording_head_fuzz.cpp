// The head of a recording opened for playing: the RIFF WAVE chunk walk with its repair rules,
// the FLAC and MP3 heads, the recording tag and the cipher tag. The first byte picks the file
// name (which decides the kind) and whether the source can seek.
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "playback/memory_source.h"
#include "playback/recording_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    talvo::fuzz::Input in{data, size};
    static const char* const kNames[] = {"a.wav", "a.flac", "a.mp3", "a.fla.tmp"};
    const uint8_t pick = in.TakeByte();
    const std::string name = kNames[pick % 4];
    const bool seekable = (pick & 4) == 0;
    std::vector<uint8_t> bytes(in.data, in.data + in.size);
    MemorySource source(bytes, seekable);
    if (!source.Open(name, kRiffAllocBuf)) return 0;
    RecordingHeader header;
    const bool ok = ReadRecordingHeader(source, name, "/p/" + name, int64_t(bytes.size()), header,
                                        [](const std::string&) {});
    TALVO_FUZZ_CHECK(ok || !header.errorText.empty());
    if (ok && header.dataFound)
        TALVO_FUZZ_CHECK(header.dataOffset >= 0 && header.dataOffset <= int64_t(bytes.size()));
    if (ok && header.hasTag) {
        RecordingTagTexts texts;
        DecodeRecordingTag(&header.tag, texts);
        (void)FormatRecordingInfo(header.tag);
    }
    return 0;
}
