/*
 * Enciphers and deciphers 8-byte blocks by two cycles in which each half of the block is changed
 * by a mix of the other half, a running sum and a key word. Key and data pass through the same
 * word loading, and results are stored in the matching order. The buffer functions repeat the
 * block functions at 8-byte steps, and no state passes from one block to the next.
 */
#include "codecs/block_cipher.h"

namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;
constexpr int kCycles = 2;
constexpr uint32_t kDecipherSum = kDelta * kCycles;  // 0x3C6EF372 modulo 2^32

// Little-endian word with its halves exchanged: b1 b0 b3 b2 from the most significant byte.
uint32_t LoadWord(const uint8_t* p) {
    // Bytes 01 02 03 04 give 0x04030201 here and 0x02010403 after the exchange.
    const uint32_t le =
        uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return SwapHalfWords(le);
}

void StoreWord(uint32_t w, uint8_t* p) {
    const uint32_t le = SwapHalfWords(w);
    p[0] = uint8_t(le);
    p[1] = uint8_t(le >> 8);
    p[2] = uint8_t(le >> 16);
    p[3] = uint8_t(le >> 24);
}

uint32_t Mix(uint32_t v, uint32_t s, uint32_t k) {
    return ((v << 4) ^ (v >> 5)) + (v ^ s) + k;
}

}  // namespace

uint32_t SwapHalfWords(uint32_t value) {
    return (value << 16) | (value >> 16);
}

void CryptoEncryptBlock(const uint8_t* key, const uint8_t* src, uint8_t* dst) {
    const uint32_t k0 = LoadWord(key), k1 = LoadWord(key + 4);
    // Both data words are held in locals before anything is stored, which is what lets dst equal
    // src.
    uint32_t y = LoadWord(src), z = LoadWord(src + 4), s = 0;
    for (int i = 0; i < kCycles; ++i) {
        y += Mix(z, s, k1);
        s += kDelta;
        z += Mix(y, s, k0);
    }
    StoreWord(y, dst);
    StoreWord(z, dst + 4);
}

void CryptoDecryptBlock(const uint8_t* key, const uint8_t* src, uint8_t* dst) {
    const uint32_t k0 = LoadWord(key), k1 = LoadWord(key + 4);
    uint32_t y = LoadWord(src), z = LoadWord(src + 4), s = kDecipherSum;
    for (int i = 0; i < kCycles; ++i) {
        // Runs a cycle backwards: z is undone first with the sum it was made with, then y with the
        // sum one delta lower. After the last cycle s is back at 0.
        z -= Mix(y, s, k0);
        s -= kDelta;
        y -= Mix(z, s, k1);
    }
    StoreWord(y, dst);
    StoreWord(z, dst + 4);
}

void CryptoEncrypt(const uint8_t* key, const uint8_t* src, uint8_t* dst, uint32_t length) {
    // For a length of 20 the offsets are 0 and 8; at 16 the next block would end at 24, so the
    // loop stops.
    for (uint32_t off = 0; off + kCipherBlockBytes <= length; off += kCipherBlockBytes)
        CryptoEncryptBlock(key, src + off, dst + off);
}

void CryptoDecrypt(const uint8_t* key, const uint8_t* src, uint8_t* dst, uint32_t length) {
    for (uint32_t off = 0; off + kCipherBlockBytes <= length; off += kCipherBlockBytes)
        CryptoDecryptBlock(key, src + off, dst + off);
}
