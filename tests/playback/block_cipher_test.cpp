/*
 * Checks a cipher that works on 8-byte blocks with an 8-byte key. The single-block functions are
 * compared with fixed answers, and the buffer functions are then checked by round trips and
 * against the single-block ones. Buffers are handled block by block with no chaining between
 * blocks, and a tail shorter than 8 bytes is not processed.
 */
#include "codecs/block_cipher.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Block = std::array<uint8_t, 8>;

// Expects 16 hex digits, two per byte: for i = 3 it reads the characters at 6 and 7. The order of
// the text is the order of the bytes in memory.
Block Hex(const char* s) {
    Block b{};
    for (int i = 0; i < 8; ++i) {
        unsigned v = 0;
        std::sscanf(s + 2 * i, "%2x", &v);
        b[i] = uint8_t(v);
    }
    return b;
}

// Expected values were computed by a separate script written from the algorithm description
// (word load with exchanged halves, two cycles, DELTA 0x9E3779B9).
struct KnownAnswer {
    const char* key;
    const char* plain;
    const char* cipher;
};
const KnownAnswer kKnown[] = {
    {"0000000000000000", "0000000000000000", "86e75d207ef9ba81"},
    {"0102030405060708", "4142434445464748", "d71facabcd1e68aa"},
    {"7365637265740000", "ffffffffffffffff", "0e3333f443c31bc3"},
};

TEST(BlockCipher, KnownAnswersBothWays) {
    for (const auto& k : kKnown) {
        const Block key = Hex(k.key), plain = Hex(k.plain), cipher = Hex(k.cipher);
        Block out{};
        CryptoEncryptBlock(key.data(), plain.data(), out.data());
        EXPECT_EQ(out, cipher) << k.key;
        CryptoDecryptBlock(key.data(), cipher.data(), out.data());
        EXPECT_EQ(out, plain) << k.key;
    }
}

TEST(BlockCipher, RoundTripInPlaceForRandomKeysAndLengths) {
    // A fixed seed gives the same keys and data on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        Block key;
        for (auto& b : key) b = uint8_t(rng());
        // Gives 1 to 40 whole blocks, 8 to 320 bytes, so there is no tail and the round trip
        // covers every byte.
        std::vector<uint8_t> data(8 * (1 + rng() % 40));
        for (auto& b : data) b = uint8_t(rng());
        const auto original = data;
        // Source and destination are the same buffer, so each block has to be read completely
        // before it is written.
        CryptoEncrypt(key.data(), data.data(), data.data(), uint32_t(data.size()));
        EXPECT_NE(data, original);
        CryptoDecrypt(key.data(), data.data(), data.data(), uint32_t(data.size()));
        EXPECT_EQ(data, original);
    }
}

TEST(BlockCipher, PartialTailIsLeftAlone) {
    const Block key = Hex("0102030405060708");
    // Less than one block: nothing is enciphered. For length 0 the vector's data() may be null,
    // and the call still has to be harmless.
    for (uint32_t len : {0u, 1u, 7u}) {
        std::vector<uint8_t> buf(len, 0x5A);
        CryptoEncrypt(key.data(), buf.data(), buf.data(), len);
        EXPECT_EQ(buf, std::vector<uint8_t>(len, 0x5A)) << len;
    }
    // 27 bytes: three blocks enciphered in place, the last three bytes untouched.
    std::vector<uint8_t> buf(27);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = uint8_t(i);
    // Kept because the call below overwrites buf, and the expected blocks are computed from the
    // plain bytes.
    const auto original = buf;
    CryptoEncrypt(key.data(), buf.data(), buf.data(), 27);
    for (int blk = 0; blk < 3; ++blk) {
        Block expect{};
        // Enciphering each block separately has to give the same bytes as the buffer call; a block
        // that depended on the one before would differ from the second block on.
        CryptoEncryptBlock(key.data(), original.data() + 8 * blk, expect.data());
        EXPECT_EQ(0, std::memcmp(buf.data() + 8 * blk, expect.data(), 8));
    }
    EXPECT_EQ(0, std::memcmp(buf.data() + 24, original.data() + 24, 3));
    // With a separate destination the tail of the destination is not written.
    std::vector<uint8_t> dst(27, 0xEE);
    CryptoDecrypt(key.data(), buf.data(), dst.data(), 27);
    EXPECT_EQ(0, std::memcmp(dst.data(), original.data(), 24));
    // Bytes 24 to 26 keep the fill value 0xEE, so the tail is not even copied across.
    EXPECT_EQ(dst[24], 0xEE);
    EXPECT_EQ(dst[26], 0xEE);
}

TEST(BlockCipher, KeyWordOrderAndHalfWordOrderMatter) {
    // swappedKey exchanges the two 4-byte halves of the key. plainHalves exchanges the 2-byte
    // halves within each 4-byte word: 11223344 becomes 33441122.
    const Block key = Hex("0102030405060708"), swappedKey = Hex("0506070801020304");
    const Block plain = Hex("1122334455667788"), plainHalves = Hex("3344112277885566");
    Block a{}, b{}, c{};
    CryptoEncryptBlock(key.data(), plain.data(), a.data());
    CryptoEncryptBlock(swappedKey.data(), plain.data(), b.data());
    CryptoEncryptBlock(key.data(), plainHalves.data(), c.data());
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(SwapHalfWords(0x12345678u), 0x56781234u);
}

}  // namespace
