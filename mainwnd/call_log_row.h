#pragma once

// One row of a call-log grid: everything about a call or a system message in one object, so
// that a million of them stay small (the texts of the cells are made when shown).

#include <QString>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

class CMyGridCtrl;
struct CallLogRow;

// Columns of the "All" grid, in order; unit and channel grids leave some out.
enum class LogColumn : uint8_t {
    N,
    Date,
    Time,
    Unit,
    Ch,
    Act,
    Outgoing,
    Incoming,
    Ring,
    Duration,
    FileName,
    Notes,
};
inline constexpr int kLogColumnCount = 12;

// Row state bits, as the grid kit names them for the row's cells.
inline constexpr uint16_t kNotesReadOnly = 0x08;  // a live call: the note cannot be edited
inline constexpr uint16_t kNotesModified = 0x80;  // edited since the notes were last written
inline constexpr uint16_t kSystemRow = 0x100;     // a system-message row (N cell)

// File cell flags.
inline constexpr uint8_t kFileOnDevice1 = 0x01;  // the recording lies on device 1
inline constexpr uint8_t kFileStruckOut = 0x02;  // a row that Clear Logs with Shift removes

// Images of the grid's image list used by the rows.
inline constexpr int8_t kImageNoteMark = 36;
inline constexpr int8_t kImageCallOpen = 37;
inline constexpr int8_t kImageEvent = 38;
inline constexpr int8_t kImageEventError = 39;

// What few rows have: notes, copies in the other grids, a File Name text of its own. Kept
// beside the rows so that a million rows from a log carry none of it.
struct CallLogRowExtras {
    QString notes;
    // The copies of this row in the parent grid (up) and the child grid (down).
    CallLogRow* up = nullptr;
    CallLogRow* down = nullptr;
    bool hasFileText = false;
    char fileText[13] = {};
};

// Written with a log load in mind: a row is a small fixed record, its texts as the log gives
// them; the cell texts that derive from them (the path, the File Name) are made when asked.
struct CallLogRow {
    int64_t time = 0;  // Date and Time cells: local time, seconds since the epoch
    CMyGridCtrl* grid = nullptr;
    int32_t number = 0;  // N cell: the running number
    uint32_t ringMs = 0;
    uint32_t durationMs = 0;
    uint32_t fileSize = 0;  // kept with the Duration cell (the size of a download)
    uint32_t formatValue = 0;
    char incoming[20] = {};  // texts up to 20 characters, NUL padded
    char outgoing[20] = {};
    // The recording's location: three 8.3 names (names at 0, 12 and 24, extensions at 8, 20
    // and 32) as a record gives them, NUL when none.
    uint8_t location[35] = {};
    uint8_t fileFlags = 0;
    uint8_t channel = 0;    // Ch cell: 1-based channel, 0 none
    int16_t unitData = 0;   // Ch cell item data: unit + 1, 0 none
    int8_t actImage = -1;   // Act cell image, -1 none
    int8_t nImage = -1;     // N cell image
    int8_t notesImage = -1;
    uint16_t state = 0;     // kNotesReadOnly, kNotesModified, kSystemRow
    bool hasRing : 1 = false;
    bool hasDuration : 1 = false;
    bool openColours : 1 = false;  // coloured as a call in progress
    bool highlighted : 1 = false;  // N text in the flash-memory colour
    bool struckOut : 1 = false;    // N text struck out
    bool hidden : 1 = false;       // height 0: filtered out by message kind
    bool unitText : 1 = false;     // the Unit cell shows the unit of unitData
    bool edited : 1 = false;       // edited mark of the notes
    bool chFileRef : 1 = false;    // the Ch cell may name the channel by the path's folder
    bool fileFromLocation : 1 = false;  // File Name shows the location's file name
    bool hasExtras : 1 = false;
    // Where the grid's list holds the row (see NewestFirstList): its index in constant time.
    uint32_t place = 0;

    CallLogRow() = default;
    CallLogRow(const CallLogRow&) = delete;
    CallLogRow& operator=(const CallLogRow&) = delete;
    // A row that goes closes its chain of copies over the gap.
    ~CallLogRow();

    bool IsSystem() const { return state & kSystemRow; }
    // The recording's path below the storage root ("\folder\day\file.ext"); empty without a
    // location or when a name is not a plain name, so that it never reaches outside the root.
    std::string Path() const;
    bool HasFile() const;
    bool IsMp3() const {
        const uint32_t code = (formatValue >> 16) & 0xFF;
        return code >= 7 && code <= 10;
    }
    // The first folder of the path (the channel folder); empty without a path.
    QString FolderName() const;
    // The File Name cell's text, in out (at most 12 characters).
    std::string_view FileText(char (&out)[13]) const;
    // A new location; the File Name text, once set, stays as it was.
    void SetLocation(const uint8_t names[35]);
    // The File Name text of a separate file name field.
    void SetFileText(std::string_view text);

    const QString& Notes() const { return hasExtras ? extrasNotes() : NoNotes(); }
    void SetNotes(const QString& text);
    void AppendNotes(const QString& text);

    // The rows of a grid that carry notes, links or a File Name text of their own: all that a
    // row holds outside itself.
    static std::vector<CallLogRow*> RowsWithExtras(const CMyGridCtrl* grid);

    CallLogRow* Up() const { return hasExtras ? extrasUp() : nullptr; }
    CallLogRow* Down() const { return hasExtras ? extrasDown() : nullptr; }
    // Chain of copies: up := above, and above's down := this.
    void LinkBelow(CallLogRow* above);
    void Unlink();

private:
    static const QString& NoNotes();
    const QString& extrasNotes() const;
    CallLogRow* extrasUp() const;
    CallLogRow* extrasDown() const;
    CallLogRowExtras& extras();
    const CallLogRowExtras* findExtras() const;
    void dropExtrasIfEmpty();
};

// A fixed text field up to its first NUL.
inline std::string_view FieldText(const char* field, size_t width) {
    const void* nul = std::memchr(field, 0, width);
    return {field, nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : width};
}

// A fixed field up to its first NUL, trimmed of blanks on both ends.
std::string_view TrimmedText(const uint8_t* field, size_t width);
// "name.ext" of an 8.3 field in out, the dot written only when asked or when the extension is
// set.
std::string_view NameWithExt(const uint8_t* name, const uint8_t* ext, bool alwaysDot,
                             char (&out)[13]);
