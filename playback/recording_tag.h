// The 128-byte tag that the recorder units write into every recording, the 32-byte tag of an
// enciphered recording, the texts and file names derived from them, the MP3 (ID3v2) form of the
// tag and the WAV password check. Qt-free: also used by the Explorer-side readers.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <ctime>
#include <string>

#include "platform/riff.h"
#include "codecs/recording_texts.h"

static_assert(std::endian::native == std::endian::little, "the tag layouts are little-endian");

// Packed: read members by value (no references or pointers to multi-byte members).
#pragma pack(push, 1)
struct RecordingTag {
    uint16_t tagType;
    uint16_t serial[3];
    uint8_t reserved8[16];
    char channelDescription[20];  // blank padded, not terminated when full
    uint16_t channel;             // low byte used
    char startTime[16];           // "YYYYMMDDhhmmss" and two blanks
    uint8_t activation;
    uint8_t activation2;
    uint16_t auxWord;
    char incomingNumber[20];  // NUL padded, not terminated when full
    char outgoingNumber[20];
    uint32_t ringMs;
    uint32_t recordMs;
    uint32_t fileSize;
    uint8_t reserved118[2];
    uint32_t sampleRate;  // MP3 form: u16 rate, byte 122 the bitrate code
    int8_t timeZone;
    uint8_t reserved125[3];
};

struct ZazavaRadTag {
    uint8_t passwordType[2];
    uint8_t reserved2[2];
    uint8_t keyBlock[8];
    uint8_t reserved12[8];
    uint16_t checkValue;
    uint8_t reserved22[10];
};
#pragma pack(pop)

static_assert(sizeof(RecordingTag) == 128);
static_assert(sizeof(ZazavaRadTag) == 32);

inline constexpr int kRecordingTagBytes = 128;
inline constexpr int kZazavaRadTagBytes = 32;
inline constexpr uint32_t kFourccTalv = MakeFourCC('t', 'a', 'l', 'v');
inline constexpr uint32_t kFourccCrwv = MakeFourCC('c', 'r', 'w', 'v');

// A wave format followed by up to 32 extra format bytes.
struct WaveFormatExt {
    WaveFormat fmt;
    std::array<uint8_t, 32> extra{};
};

// Display texts of a tag.
struct RecordingTagTexts {
    unsigned channel = 0;
    std::string description, serial, date, time, duration, numbers, activation, size, timeZone;
};

// Does nothing for a null tag.
void DecodeRecordingTag(const RecordingTag* tag, RecordingTagTexts& out);
// The File Info text shown by the play status window.
std::string FormatRecordingInfo(const RecordingTag& tag);
// The same without header line and serial (sound-file dialog).
std::string FormatRecordingInfoShort(const RecordingTag& tag);

std::string ChannelEventName(int eventCode);
int ChannelEventToActivation(int eventCode);
int EventNameToActivation(const char* text);
// Validated start date of a tag (1 January 2038 when out of range) and its text.
void TagStartDate(const RecordingTag& tag, int& year, int& month, int& day);
// True when bytes 54-59 of the start time are six figures.
bool TagHasStartClock(const RecordingTag& tag);

std::string MakeRecordingFileName(unsigned channel, const std::tm& start, int eventCode,
                                  int64_t durationMs, const std::string& first,
                                  const std::string& second);
std::string MakePlayToFileName(unsigned channel, const std::tm& time);

// ID3v2.3 head of an MP3 recording: 512 bytes, audio from byte 512.
inline constexpr int kMp3HeaderBytes = 512;
uint32_t SynchsafeToInt(const uint8_t* bytes);
uint32_t BigEndianToInt(const uint8_t* bytes, int count);
// Decimal number of a text of the given length; 0 for 20 characters or more.
int64_t ParseDecimal(const char* text, int length);
// Text of a frame of the 512-byte header, or null; *outLength its length.
const char* FindId3Frame(const uint8_t* header, const char* id, int* outLength);
// 0 when the title was understood, -1 on failure (then nothing is written). Out pointers may
// be null.
int ParseMp3RecordingHeader(const uint8_t* header, WaveFormat* base, WaveFormatExt* ext,
                            RecordingTag* tag, int64_t fileSize, int64_t* sampleCount);

// Fixed offsets of a FLAC recording's head.
inline constexpr int kFlacHeadBytes = 258;
struct FlacHead {
    uint32_t sampleRate = 0;
    uint16_t channels = 0;       // from the stream info
    uint16_t bitsPerSample = 0;
    uint32_t totalSamples = 0;  // low 32 bits of the 36-bit count
    bool hasTag = false;
    bool enciphered = false;
    RecordingTag tag{};
};
// False when the bytes are too few (less than 222) or do not begin with "fLaC".
bool ParseFlacHead(const uint8_t* head, int64_t length, FlacHead& out);

// WAV password check of an enciphered recording.
enum class WavPasswordResult { Ok, UnknownType, NotDefined, Incorrect };
// The fixed check block is a setting (the units' value is the maker's); this is the default.
inline constexpr std::array<uint16_t, 4> kDefaultWavCheckBlock = {0x5441, 0x4C56, 0x4F4C, 0x4F47};
// On Ok, key holds the recording key. Nothing of the password or keys is traced or kept.
WavPasswordResult CheckWavPassword(const ZazavaRadTag& tag, const std::string& password,
                                   const std::array<uint16_t, 4>& checkBlock, uint8_t key[8]);
const char* WavPasswordText(WavPasswordResult r);
