// Recording tags as the file-manager extensions and the archive read them: whole WAVE and FLAC
// files in memory, the FLAC head, and the 512-byte ID3 head of an MP3 recording.
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "playback/recording_tag.h"
#include "shellext/tag_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    talvo::fuzz::Input in{data, size};
    const uint8_t pick = in.TakeByte();
    talvo::shellext::TagInfo info;
    (void)talvo::shellext::ReadTagFromBytes(in.data, in.size, pick & 1, pick & 2, info);

    FlacHead flac;
    if (ParseFlacHead(in.data, int64_t(in.size), flac) && flac.hasTag) {
        RecordingTagTexts texts;
        DecodeRecordingTag(&flac.tag, texts);
    }

    uint8_t head[kMp3HeaderBytes] = {};
    std::memcpy(head, in.data, in.size < sizeof head ? in.size : sizeof head);
    WaveFormat base;
    WaveFormatExt ext;
    RecordingTag tag{};
    int64_t samples = 0;
    if (ParseMp3RecordingHeader(head, &base, &ext, &tag, int64_t(in.size), &samples) == 0) {
        RecordingTagTexts texts;
        DecodeRecordingTag(&tag, texts);
        (void)FormatRecordingInfoShort(tag);
    }
    return 0;
}
