#pragma once

// One row of a call-log grid: everything about a call or a system message in one object, so
// that a million of them stay small (the texts of the number cells are made when shown).

#include <QString>

#include <cstdint>
#include <string_view>

class CMyGridCtrl;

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

struct CallLogRow {
    int64_t time = 0;  // Date and Time cells: local time, seconds since the epoch
    int32_t number = 0;  // N cell: the running number
    uint32_t ringMs = 0;
    uint32_t durationMs = 0;
    uint32_t fileSize = 0;  // kept with the Duration cell (the size of a download)
    uint32_t formatValue = 0;
    char incoming[20] = {};  // texts up to 20 characters, NUL padded
    char outgoing[20] = {};
    char path[40] = {};      // the recording's path below the storage root, or empty
    char fileText[13] = {};  // the File Name cell's text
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
    QString notes;
    // The copies of this row in the parent grid (up) and the child grid (down).
    CallLogRow* up = nullptr;
    CallLogRow* down = nullptr;
    CMyGridCtrl* grid = nullptr;

    CallLogRow() = default;
    CallLogRow(const CallLogRow&) = delete;
    CallLogRow& operator=(const CallLogRow&) = delete;
    // A row that goes closes its chain of copies over the gap.
    ~CallLogRow() { Unlink(); }

    bool IsSystem() const { return state & kSystemRow; }
    bool HasFile() const { return path[0] != 0; }
    bool IsMp3() const {
        const uint32_t code = (formatValue >> 16) & 0xFF;
        return code >= 7 && code <= 10;
    }
    // The first folder of the path (the channel folder); empty without a path.
    QString FolderName() const;

    // Chain of copies: up := above, and above's down := this.
    void LinkBelow(CallLogRow* above) {
        up = above;
        if (above) above->down = this;
    }
    void Unlink() {
        if (up) up->down = down;
        if (down) {
            down->LinkBelow(up);
            down = nullptr;
        }
        up = nullptr;
    }
};

// A fixed text field up to its first NUL.
inline std::string_view FieldText(const char* field, size_t width) {
    size_t n = 0;
    while (n < width && field[n]) ++n;
    return {field, n};
}
