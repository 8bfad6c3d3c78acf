#pragma once

// The archive task worker: one long operation over a local archive folder on a thread of its
// own (Clear, Log Recreate, Decrypt, Info). It follows the transfer workers' pattern: created idle
// by the transfer manager, filled, resumed, stopped through its kill event; it shows its progress
// window through the GUI thread, posts its status texts, and always posts exactly one done
// message.
//
// Archive layout (as on a unit): TOTAL.LOG and COMMENT/COMMENT.LOG at the root, channel folders
// (names beginning "CHANNE"), day folders of 8 figures inside them, recordings (.WAV, .MP3,
// .FLAC, .FLA) inside those. Walks never follow a symbolic link below the root; links and
// entries that cannot be read are reported as status lines and left alone.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/progress_dlg.h"
#include "platform/messages.h"
#include "platform/sync.h"
#include "playback/recording_header.h"

class IArchiveAppServices;
class CDiskFileOps;

// Messages to the owner; wParam is the worker's Id(), texts travel as a QString payload.
constexpr uint32_t UM_TASK_STATUS = WM_USER + 0x9A;
constexpr uint32_t UM_TASK_DONE = WM_USER + 0x9B;
constexpr uint32_t UM_TASK_INFO = WM_USER + 0xA1;

// String ids of the task texts.
enum : uint32_t {
    IDS_TASK_INFO_BOX = 33883,
    IDS_TASK_INITIALIZING = 33885,
    IDS_TASK_STARTING = 33886,
    IDS_TASK_SCANNING = 33887,
    IDS_TASK_FINISHED = 33888,
    IDS_TASK_CLEANING = 33889,
    IDS_TASK_DECRYPTING = 33894,
    IDS_TASK_RECREATE = 33895,
    IDS_TASK_INFO_LINE = 33896,
};

// The 128-byte call-log record rebuilt for one recording: type 6, the tag's fields, and the
// recording's path below the archive root in fixed 8.3 fields.
inline constexpr int kTotalLogRecordBytes = 128;
void BuildTotalLogRecord(const RecordingTag& tag, const std::string& channelFolder,
                         const std::string& dayFolder, const std::string& fileName,
                         uint8_t record[kTotalLogRecordBytes]);

// The archive tasks' header reader: FLAC by its first 256 bytes (only the tag is used), WAVE and
// MP3 as the player reads them. `name` decides the kind by its extension.
bool ReadArchiveRecordingHeader(CBaseIO& source, const std::string& name, RecordingHeader& out);

class CEraseThread : public talvo::CMsgThread {
public:
    enum Mode { kClear = 0, kLogRecreate = 1, kDecrypt = 2, kInfo = 3 };

    CEraseThread();
    ~CEraseThread() override;

    // Owner side, as for the transfer workers: ResumeThread starts the task once; KillThread sets
    // the kill event, lets a task that never ran post its cancelled done, and returns when the
    // thread has ended. The owner deletes the object afterwards.
    bool ResumeThread();
    void KillThread();
    QString GetResultText() const { return m_strResult; }
    uint64_t Id() const { return reinterpret_cast<uintptr_t>(this); }
    void PostStatus(const QString& text);
    void PostStatusString(uint32_t id);

    // Parameters, filled by the owner before ResumeThread.
    talvo::MessageTarget m_pOwner;
    IArchiveAppServices* m_pApp = nullptr;  // not owned; Decrypt needs it
    int m_nMode = 0;
    QString m_strTitle;
    QString m_strRoot;
    bool m_bNoRequeue = false;

    // Results, read by the owner after UM_TASK_DONE.
    QString m_strResult;
    bool m_bFailed = false;
    bool m_bCancelled = false;
    uint32_t m_nDirs = 0, m_nFiles = 0, m_nAudio = 0;
    uint32_t m_nClearedDirs = 0, m_nClearedFiles = 0, m_nCrypto = 0;

    // Shared with the progress window's Cancel button, which may outlive the worker.
    const std::shared_ptr<talvo::Event> m_hKillEvent = std::make_shared<talvo::Event>(true, false);
    talvo::Event m_hDeadEvent{true, false};
    CProgressDlg m_progressDlg;

    // Task procedures; they raise their error texts (caught by the task frame).
    void ClearArchive(const std::string& root);
    void RecreateLog(const std::string& root);
    void DecryptArchive(const std::string& root);
    void InfoArchive(const std::string& root);
    // One recording: true when its log record is in m_record.
    bool BuildLogRecord(const std::string& path, const std::string& channelFolder,
                        const std::string& dayFolder, const std::string& fileName);
    // One recording: true when it was replaced by its deciphered copy.
    bool DecryptFile(const std::string& path);

protected:
    // A task procedure ends with an error by raising its text.
    struct TaskError {
        QString text;
    };
    [[noreturn]] static void Raise(const QString& text) { throw TaskError{text}; }

    // Called by the walks before each folder entry is taken (before the kill test).
    virtual void BeforeEntry(const std::string& /*path*/) {}

    bool InitInstance() override;
    int ExitInstance(int loopExitCode) override;

private:
    struct Recording {
        std::string path, channel, day, file;
    };
    // The channel / day / recording walk. onRecording gets each recording (a regular file);
    // afterDay each day folder's path once its files are done.
    void WalkRecordings(const std::string& root,
                        const std::function<void(const Recording&)>& onRecording,
                        const std::function<void(const std::string& dayPath)>& afterDay);
    // Info's scan of a folder; returns the bytes of the files below it.
    int64_t ScanFolder(int dirFd, const std::string& path);
    uint32_t CountLogRecords(const std::string& root);
    void BeginMode(const char* captionWord, const std::string& root);
    void ShowStatus(const QString& text);
    void ShowFile(const std::string& path);
    void ReportSkipped(const char* why, const std::string& path);
    bool KillRequested() const { return m_hKillEvent->isSet(); }
    void PostDone();

    bool m_bStarted = false;
    QString m_szMessage;  // last status line
    uint8_t m_record[kTotalLogRecordBytes] = {};
};

// Keeps a path's bytes in a display text (names that are not valid text still show).
QString DisplayPath(const std::string& path);
