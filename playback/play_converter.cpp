#include "playback/play_converter.h"

#include <algorithm>

#include "codecs/block_cipher.h"
#include "codecs/g722_decoder.h"
#include "codecs/g726_decoder.h"
#include "codecs/melp_decoder.h"

struct CPlayConverter::States {
    talvo::G726DecoderState g726;
    talvo::G722DecoderState g722;
    MelpDecoderState melp;
};

CPlayConverter::CPlayConverter() : states_(std::make_unique<States>()) {}

CPlayConverter::~CPlayConverter() {
    talvo::G726CloseState(&states_->g726);
    talvo::G722CloseDecoder(&states_->g722);
    MelpCloseDecoder(&states_->melp);
}

int CPlayConverter::CodecTypeOf(uint16_t tag) {
    switch (tag) {
        case kWaveFormatG721:
            return kCodecG726;
        case kWaveFormatG722:
            return kCodecG722;
        case kWaveFormatM2400:
            return kCodecM2400;
        default:
            return 0;
    }
}

bool CPlayConverter::Open() {
    if (blockBytes <= 0) return false;
    switch (codecType) {
        case kCodecG726:
            talvo::G726InitState(&states_->g726);
            break;
        case kCodecG722:
            talvo::G722InitDecoder(&states_->g722);
            break;
        case kCodecM2400:
            MelpInitDecoder(&states_->melp);
            break;
        default:
            return false;
    }
    srcBuffer_.assign(size_t(blockBytes), 0);
    dstBuffer.assign(size_t(60 * blockBytes), 0);
    consumedBytes = producedBytes = takenBytes = 0;
    return true;
}

bool CPlayConverter::Convert(CBaseIO& source) {
    readError = false;
    if (consumedBytes >= totalBytes || srcBuffer_.empty()) return false;
    const int64_t want = std::min(blockBytes, totalBytes - consumedBytes);
    const int64_t got = source.Read(srcBuffer_.data(), want);
    if (got < 0) {
        readError = true;
        return false;
    }
    if (got == 0) return false;
    uint8_t* src = srcBuffer_.data();
    if (enciphered) {
        if (codecType == kCodecM2400) {
            // Each whole 27-byte record: its first 24 bytes; the last 3 stay.
            for (int64_t r = 0; r < got / kMelpBlockBytes; ++r)
                CryptoDecrypt(key.data(), src + r * kMelpBlockBytes, src + r * kMelpBlockBytes, 24);
        } else {
            CryptoDecrypt(key.data(), src, src, uint32_t(got));
        }
    }
    auto* out = reinterpret_cast<int16_t*>(dstBuffer.data());
    switch (codecType) {
        case kCodecG726:
            producedBytes = 2 * talvo::G726DecodeBlock(src, out, got, &states_->g726);
            break;
        case kCodecG722:
            producedBytes =
                2 * talvo::G722DecodeBlock(src, out, talvo::kG722Mode64k, got, &states_->g722);
            break;
        case kCodecM2400: {
            const int64_t records = got / kMelpBlockBytes;
            for (int64_t r = 0; r < records; ++r)
                MelpDecode(&states_->melp, src + r * kMelpBlockBytes, out + r * kMelpBlockSamples);
            producedBytes = records * kMelpBlockSamples * 2;
            break;
        }
        default:
            return false;
    }
    consumedBytes += got;
    return true;
}
