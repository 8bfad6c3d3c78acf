// 64-bit block cipher of the recorder units: 8-byte blocks, 8-byte key, a two-cycle Feistel
// network of the TEA family. Used to decipher protected recordings and stored strings.
#pragma once

#include <cstdint>

inline constexpr int kCipherBlockBytes = 8;
inline constexpr int kCipherKeyBytes = 8;

// Returns the value with its two 16-bit halves exchanged.
uint32_t SwapHalfWords(uint32_t value);

// One 8-byte block; source and destination may be the same.
void CryptoEncryptBlock(const uint8_t* key, const uint8_t* src, uint8_t* dst);
void CryptoDecryptBlock(const uint8_t* key, const uint8_t* src, uint8_t* dst);

// length / 8 whole blocks from the start of src; the last length % 8 bytes are neither
// processed nor copied. src and dst may be the same buffer.
void CryptoEncrypt(const uint8_t* key, const uint8_t* src, uint8_t* dst, uint32_t length);
void CryptoDecrypt(const uint8_t* key, const uint8_t* src, uint8_t* dst, uint32_t length);
