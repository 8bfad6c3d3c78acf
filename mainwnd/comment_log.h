#pragma once

// COMMENT.LOG, the notes of a unit's calls: one line per note, "channel:path:flag:note" and CR
// LF, appended to and never rewritten; a later line for a path overrides an earlier one. Flag 1
// marks a note enciphered with the unit's key and written as letters.

#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

using NoteKey = std::array<uint8_t, 8>;

// A note's letter form, enciphered with the unit's key: blanks pad it to whole cipher blocks (an
// empty note is one blank); each byte becomes two capitals, 'A' + low four bits, then 'A' + high
// four bits.
std::string EncodeComment(const NoteKey& key, std::string_view text);
// Any number of letters that is a multiple of 8 is a letter form: whole 8-byte blocks are
// deciphered, and a shorter tail that another writer left (it was never enciphered) is taken as
// it stands; trailing blanks go. False for a form that cannot be one (empty, a length that is no
// multiple of 8, a letter past 'P').
bool DecodeComment(const NoteKey& key, std::string_view letters, std::string* text);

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

// Appends lines to COMMENT/COMMENT.LOG in a unit's folder, all or nothing. Only a regular file in
// the unit's own folder is written: a COMMENT or COMMENT.LOG that is a link (symbolic or hard), a
// FIFO, a device, a folder or read-only is refused, and nothing is opened in a way that can block.
// A write that fails (a full disk) cuts the file back to the size it had, so no half line is left
// to be read as a whole note. A line that an earlier crash left unended is ended first.
struct CommentLogWrite {
    bool written = false;
    std::string file;    // what was refused or failed
    std::string reason;  // why: our words for a refusal, the system's for a failed call
    bool systemReason = false;
};
CommentLogWrite AppendCommentLog(const std::string& unitFolder, std::string_view lines);

// Lines longer than this are not notes anyone typed: they are skipped.
inline constexpr size_t kMaxCommentLine = 64 * 1024;
// COMMENT.LOG comes from the unit or the archive folder: no more than this is read of it (some
// hundred thousand notes); the rest is left and the trace says so.
inline constexpr int64_t kMaxCommentFile = int64_t(64) << 20;

// A note as the grid keeps it, typed or read from COMMENT.LOG alike: no control character but tab
// (NUL, ESC, C1 controls), no invisible format character (right-to-left override, zero-width
// characters, byte-order mark) and no line or paragraph separator, any of which would travel into
// the cells and the exports unseen. CR and LF become blanks: a note is one line.
QString NoteWithoutControls(const QString& note);

// The longest note the Notes editor takes, in characters. Its line must fit the reader's bound
// whatever it holds: a character takes up to 4 bytes, enciphering doubles them (plus a block of
// padding), and the channel, a path of up to kMaxCommentPath bytes, the separators, the flag and
// CR LF come with it. Raise one and the check below says whether the other must follow.
inline constexpr int kMaxNoteChars = 8000;
inline constexpr size_t kMaxCommentPath = 1024;
static_assert(2 + 1 + kMaxCommentPath + 3 + 2 * (4 * size_t(kMaxNoteChars) + 8) + 2 <=
                  kMaxCommentLine,
              "a note of the longest length must be read back");
