#pragma once

// The one byte-size formatter of the programs: a count scaled to bytes, KB, MB, GB or TB with
// a given number of significant figures. Qt-free: the tag texts, the archive's information
// scan and the lists all use it.

#include <cstddef>
#include <cstdint>
#include <string>

// The count scaled to bytes, KB, MB, GB or TB with `figures` significant figures (-1 = 19, then
// 1..19; bytes show no decimals), optionally grouped by the locale's thousands separator (','
// when it has none). unitIndex gets 0..4. The text is cut to the buffer, which always ends in a
// terminator; returns buffer. Counts of 1024 TB and more stay in TB with more figures.
char* FormatNumberFit(int64_t count, char* buffer, size_t size, int figures, bool grouping,
                      int* unitIndex);
// FormatNumberFit followed by " bytes", "KB", "MB", "GB" or "TB", as far as the buffer holds.
char* FormatByteSize(int64_t count, char* buffer, size_t size, int figures, bool grouping);

// The same into a string (an 80-character buffer, as the archive Info task gives it).
std::string FormatByteSizeText(int64_t count, int figures, bool grouping);
