#pragma once

// Small text helpers shared by the call-log find, the archive's information scan and the list
// boxes' copy command.

#include <QString>

#include <cstddef>
#include <cstdint>

// Position of the first case-insensitive match of find in text (UTF-8, stepped by character), or
// null; an empty or null find never matches.
const char* StrFindNoCase(const char* text, const char* find);

// The count scaled to bytes, KB, MB, GB or TB with `figures` significant figures (-1 = 19, then
// 1..19; bytes show no decimals), optionally grouped by the locale's thousands separator (','
// when it has none). unitIndex gets 0..4. The text is cut to the buffer, which always ends in a
// terminator; returns buffer. Counts of 1024 TB and more stay in TB with more figures.
char* FormatNumberFit(int64_t count, char* buffer, size_t size, int figures, bool grouping,
                      int* unitIndex);
// FormatNumberFit followed by " bytes", "KB", "MB", "GB" or "TB", as far as the buffer holds.
char* FormatByteSize(int64_t count, char* buffer, size_t size, int figures, bool grouping);

// Puts the text on the clipboard as plain text; nothing when there is no clipboard.
void SetClipboardText(const QString& text);
