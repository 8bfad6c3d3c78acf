// Real-time audio datagrams of a unit, walked frame by frame into the audio ring (PCM, MELP and
// MP3 frames, rate and coding switches). The input is a run of datagrams: a byte choosing the
// datagram's length (a frame size times a count) and then its bytes.
#include "fuzz/fuzz_input.h"
#include "unitlink/rt_audio_frame.h"
#include "unitlink/rt_audio_mp3.h"
#include "unitlink/rt_audio_ring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = (InstallRTAudioMp3Decoder(), true);
    (void)installed;
    talvo::fuzz::Input in{data, size};
    CRTAudioRing ring;
    CRTAudioStream stream(ring);
    static constexpr int64_t kSizes[] = {RTAudioFrame::kMelpSize, RTAudioFrame::kMp3Size,
                                         RTAudioFrame::kPcmSize};
    while (in.size) {
        const uint8_t pick = in.TakeByte();
        // Mostly lengths the walk accepts; 255 takes the rest as it stands.
        int64_t length = kSizes[pick % 3] * (1 + (pick / 3) % 4);
        if (pick == 255 || length > static_cast<int64_t>(in.size)) length = in.size;
        const auto result = stream.Process(in.data, length);
        TALVO_FUZZ_CHECK(result != CRTAudioStream::Result::Handled ||
                         RTAudioFrame::IsDatagramLength(length));
        in.data += length;
        in.size -= length;
    }
    TALVO_FUZZ_CHECK(stream.counters().bytesCut >= 0);
    return 0;
}
