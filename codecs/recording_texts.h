// The texts of a recording's activation code and format tag, in one table for every reader: the
// player (play line, status window, call texts) and the file-manager extension's column handler
// and property page, which show a few rows in their own words. Standard library only: the
// extension loads into the file manager.
#pragma once

#include <cstdint>
#include <string>

// Who shows the text.
enum class RecordingTextReader { Player, Columns, PropertyPage };

// "tape", "incoming", ...; "none" (or "None") for a code the reader has no text for.
std::string ActivationTypeText(int code, RecordingTextReader reader = RecordingTextReader::Player);
// "PCM", "GSM 6.10", ...; "[<tag>] (unknown)" for a tag the reader has no name for.
std::string FormatTagName(uint32_t formatTag,
                          RecordingTextReader reader = RecordingTextReader::Player);
