#include "codecs/recording_texts.h"

#include <cstdio>

namespace {

// One row per activation code. nullptr: the reader has no text for the code (its "none").
struct ActivationRow {
    int code;
    const char* player;
    const char* columns;
    const char* propertyPage;
};
constexpr ActivationRow kActivations[] = {
    {0, "tape", "tape", "Tape"},
    {1, "incoming", "incoming", "Incoming"},
    {2, "outgoing", "outgoing", "Outgoing"},
    {3, "line", "line", "Line"},
    {4, "VOX", "VOX", "VOX"},
    // The extension's own words for three codes.
    {5, "ring", "unanswered", "Unanswered"},
    {6, "operator", "operator", "Operator"},
    {7, "fax/data", "fax/data", "Fax/Data"},
    {10, "scheduler", "scheduler", "Scheduler"},
    {11, "alarm sensor", "alarm", "Alarm"},
    {12, "fax/data", "fax/data", "Fax/Data"},
    {13, "continue", "continue", "Continue"},
    // The column handler has no text for power-on; the property page has.
    {17, "pwr on", nullptr, "PowerOn"},
};
constexpr ActivationRow kOtherActivation = {-1, "none", "none", "None"};

const char* Column(const ActivationRow& row, RecordingTextReader reader) {
    switch (reader) {
        case RecordingTextReader::Columns:
            return row.columns;
        case RecordingTextReader::PropertyPage:
            return row.propertyPage;
        case RecordingTextReader::Player:
            break;
    }
    return row.player;
}

// One row per format tag the readers name. extension: the extension's own name where it differs
// (nullptr: the player's; "": it names none).
struct FormatRow {
    uint32_t tag;
    const char* player;
    const char* extension = nullptr;
};
constexpr FormatRow kFormats[] = {
    {0, "INVALID TAG"},
    {1, "PCM"},
    {2, "Microsoft ADPCM"},
    {3, "*UNREGISTERED* ADPCM"},
    {5, "IBM CVSD"},
    {6, "A-Law"},
    {7, "u-Law"},
    {16, "OKI ADPCM"},
    {17, "IMA/DVI ADPCM"},
    {18, "Media Space ADPCM"},
    {19, "Sierra ADPCM"},
    {20, "CCITT G.723 ADPCM"},
    // The player writes the registered names whole, the extension splits off their common word.
    {21, "DIGISTD", "DIGI STD"},
    {22, "DIGIFIX", "DIGI FIX"},
    {32, "Yamaha ADPCM"},
    {33, "Sonarc"},
    {34, "DSP Group TrueSpeech"},
    {35, "Echo SC1"},
    {36, "Audiofile AF36"},
    {37, "APTX"},
    {38, "Audiofile AF10"},
    {48, "Dolby AC2"},
    {49, "GSM 6.10"},
    {64, "CCITT G.721 ADPCM"},
    // The extension shows .wav and FLAC recordings only; MPEG audio has no name there.
    {80, "MPEG", ""},
    {83, "M2400"},
    {85, "MP3", ""},
    {101, "CCITT G.722 SB-ADPCM"},
    {512, "Creative Labs ADPCM"},
    {0xFFFF, "DEVELOPMENT TAG"},
};

}  // namespace

std::string ActivationTypeText(int code, RecordingTextReader reader) {
    for (const ActivationRow& row : kActivations)
        if (row.code == code) {
            if (const char* text = Column(row, reader)) return text;
            break;
        }
    return Column(kOtherActivation, reader);
}

std::string FormatTagName(uint32_t formatTag, RecordingTextReader reader) {
    for (const FormatRow& row : kFormats) {
        if (row.tag != formatTag) continue;
        if (reader == RecordingTextReader::Player || !row.extension) return row.player;
        if (*row.extension) return row.extension;
        break;
    }
    char text[32];
    std::snprintf(text, sizeof text, "[%u] (unknown)", unsigned(formatTag));
    return text;
}
