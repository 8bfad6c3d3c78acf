#pragma once

// Recording requests of the call log: a row's recording on a unit (over FTP, through the local
// FTPS proxy, or in the unit's local log copy) turned into an FtpFileRequest, and the names of
// the cache files of buffered play. Pure functions: the grid and the frame supply what they know.

#include <QString>

#include <cstdint>
#include <functional>

#include "ftp/ftp_file_request.h"

// What the builder needs of the row's unit.
struct RequestUnit {
    QString address;  // host name, dotted address or URL
    QString login, password;  // the pair of the current user mode
    int ftpsMode = 0;         // 0 none; 1 and 2 the proxy modes ("%", "#"), others plain
    bool passive = true;
    QString localFolder;      // the unit's local archive copy, empty when none
    bool localSource = false; // not monitored and its log is read from the local copy
    int reportedFtpPort = 21; // the FTP port the unit reported (21 when none)
};

// Settings copied into every request.
struct RequestSettings {
    QString archiveDir;
    int transferType = 2;
    int retries = 3;
    int retryDelay = 5;
    int ftpsProxyPort = 7000;
};

// The unit's path of a file below its storage root ("/CHANNEL1/20260101/120000.WAV"), by
// storage kind (5 an MP3 recording, else 4).
using StoragePathFn = std::function<QString(const QString& unitPath, int kind)>;

struct BuiltRequest {
    FtpFileRequest request;
    bool startProxy = false;  // the unit is reached through the FTPS proxy: start it
    QString error;            // why no request was made; empty on success
    QString archiveFolder;    // the unit's folder of the archive (named by the unit's host)
    bool ok() const { return error.isEmpty(); }
};

// rowPath: the recording's path below the storage root as the log lists it ("\CHANNEL1\...").
// Every component must be a plain name, and so must the host that names the archive folder:
// the local path then cannot leave the archive folder.
BuiltRequest BuildFileRequest(const RequestUnit& unit, const RequestSettings& settings,
                              const QString& rowPath, bool mp3, uint32_t size, bool play,
                              bool samePathAllowed, const StoragePathFn& storagePath);

// The cache file of a buffered play: the remote file name, ".r", a key of user, host, port and
// remote folder, ".tmp.wav". Two units, or two folders, never share a cache file. The error
// is set (and the name empty) when the remote name cannot be a local file name.
QString CacheFileFor(const FtpFileRequest& request, QString* name);
QString MakeCacheFileName(const QString& name, const QString& user, const QString& host, int port,
                          const QString& folder);

struct CallLogRow;

// The row's TOTAL.LOG record, as it is added to (and its key deleted from) the archive copy's
// log. channel: the 1-based channel of the row.
void BuildRowLogRecord(const CallLogRow& row, int channel, uint8_t out[128]);
// Adds the record to the log unless a record with its key is there already; creates the log.
// An error text when the log cannot be read or written.
QString AppendRowToLocalLog(const QString& logPath, const uint8_t record[128]);
// Deletes a recording of the archive: only a regular file below the archive folder, never a
// folder or what a link points to. An error text when it is not deleted.
QString DeleteArchiveFile(const QString& path, const QString& archiveRoot);

// The call-log grid's recording commands (its row popup).
enum : int {
    ID_GRID_PLAY = 32934,
    ID_GRID_PLAY_TO_FILE = 32935,
    ID_GRID_DOWNLOAD = 32937,
    ID_GRID_DOWNLOAD_TO = 32938,
    ID_GRID_DELETE_ARCHIVE_FILE = 33872,
    ID_GRID_DESELECT = 32936,
    ID_GRID_COPY_FIELD = 32942,
    ID_GRID_COPY_ROW = 32941,
    ID_GRID_DELETE_ROW = 32940,
    ID_GRID_EDIT_NOTES = 32939,
    // The popup for several rows.
    ID_GRID_PLAY_SELECTED = 32988,
    ID_GRID_DOWNLOADS_TO_ARCHIVE = 32989,
    ID_GRID_DOWNLOAD_SELECTED_TO = 34939,
    ID_GRID_DELETE_ROWS = 34947,
    ID_GRID_DELETE_ARCHIVE_FILES = 34938,
    // Exports: the selected rows (row popup) or all rows (Monitor menu).
    ID_GRID_EXPORT_SELECTED_EXCEL = 33810,
    ID_GRID_EXPORT_SELECTED_ACCESS = 33808,
    ID_GRID_EXPORT_EXCEL = 33809,
    ID_GRID_EXPORT_ACCESS = 33807,
    ID_GRID_EXPORT_SELECTED_XML = 34950,
    ID_GRID_EXPORT_XML = 34949,
    // The Edit menu's commands, routed to the grid of the current page.
    ID_EDIT_COPY = 57634,
    ID_EDIT_DELETE_ROW = 32823,  // "&Delete Row\tF8"
    ID_EDIT_ROW = 32843,         // "&Edit Row\tF2"
    ID_GRID_RENUMBER = 32943,    // "Re&num CurLog"
    ID_EDIT_FIND = 32820,        // "&Find...\tCtrl+F"
    ID_EDIT_FIND_NEXT = 32845,   // "Find &Next\tF3"
};
// The "Menu..." settings that allow the commands.
struct RowMenuRules {
    bool play = true, playTo = true, download = true, downloadTo = true, localOp = true;
};
struct RowCommandState {
    bool play = false, playToFile = false, download = false, downloadTo = false;
    bool deleteArchiveFile = false;
    bool playIsDefault = false;  // Play is the bold item (else the first item is)
};
// recording: the row names a recording; live: a call in progress; selectedRows: how many rows
// the selection spans.
RowCommandState RowPopupState(bool recording, bool live, bool localArchiveRow, int selectedRows,
                              const RowMenuRules& menus);
