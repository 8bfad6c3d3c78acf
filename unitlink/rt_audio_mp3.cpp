#include "unitlink/rt_audio_mp3.h"

#include "codecs/mp3_decoder.h"

namespace {

class LiveMp3 final : public RTAudioMp3Decoder {
public:
    bool Decode(const uint8_t* payload, int16_t* out) override {
        const int status = decoder_.Decode(payload, out);
        // Damaged frames were replaced by silence of their length: still the stream's pace.
        return status == talvo::kMp3Ok || status == talvo::kMp3Recoverable;
    }
    void Finish() override { decoder_.Finish(); }

private:
    talvo::Mp3LiveDecoder decoder_;
};

}  // namespace

void InstallRTAudioMp3Decoder() {
    SetRTAudioMp3DecoderFactory([] { return std::make_unique<LiveMp3>(); });
}
