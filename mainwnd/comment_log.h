#pragma once

// COMMENT.LOG, the notes of a unit's calls: one line per note, "channel:path:flag:note" and CR
// LF, appended to and never rewritten; a later line for a path overrides an earlier one. Flag 1
// marks a note enciphered with the unit's key and written as letters.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

using NoteKey = std::array<uint8_t, 8>;

// A note's letter form: blanks pad it to whole cipher blocks (an empty note is one blank); each
// byte becomes two capitals, 'A' + low four bits, then 'A' + high four bits.
std::string EncodeNoteLetters(const NoteKey& key, std::string_view text);
// False for a form that cannot be one (empty, not whole blocks, a letter past 'P').
bool DecodeNoteLetters(const NoteKey& key, std::string_view letters, std::string* text);

struct CommentLine {
    int channel = -1;  // 0-based
    std::string path;
    bool enciphered = false;
    std::string note;  // as written: plain text or letters
};

// One line without its line end; false for a line that is skipped (empty, no channel of one or
// two figures, missing separators, a flag other than 0 and 1).
bool ParseCommentLine(std::string_view line, CommentLine* out);

// The line of a note, CR LF included. A plain note's CR and LF become blanks so that it stays
// one line.
std::string CommentLineText(int channel1Based, const std::string& path, bool enciphered,
                            const std::string& note);

// Lines longer than this are not notes anyone typed: they are skipped.
inline constexpr size_t kMaxCommentLine = 64 * 1024;
// COMMENT.LOG comes from the unit or the archive folder: no more than this is read of it (some
// hundred thousand notes); the rest is left and the trace says so.
inline constexpr int64_t kMaxCommentFile = int64_t(64) << 20;

// A note without control characters other than tab: NUL, ESC and the like would travel into
// COMMENT.LOG and the exports. CR and LF go too (a note is one line).
std::string NoteWithoutControls(std::string_view note);

// The longest note the Notes editor takes, in characters. Its line must fit the reader's bound
// whatever it holds: a character takes up to 4 bytes, enciphering doubles them (plus a block of
// padding), and the channel, a path of up to kMaxCommentPath bytes, the separators, the flag and
// CR LF come with it. Raise one and the check below says whether the other must follow.
inline constexpr int kMaxNoteChars = 8000;
inline constexpr size_t kMaxCommentPath = 1024;
static_assert(2 + 1 + kMaxCommentPath + 3 + 2 * (4 * size_t(kMaxNoteChars) + 8) + 2 <=
                  kMaxCommentLine,
              "a note of the longest length must be read back");
