#pragma once

// The archive task worker: one long operation over a local archive folder on a thread of its
// own (Clear, Log Recreate, Decrypt, Info), with the lifecycle of every worker.
//
// Archive layout (as on a unit): TOTAL.LOG and COMMENT/COMMENT.LOG at the root, channel folders
// (names beginning "CHANNE"), day folders of 8 figures inside them, recordings (.WAV, .MP3,
// .FLAC, .FLA) inside those. Walks never follow a symbolic link below the root; links and
// entries that cannot be read are reported as status lines and left alone.

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

#include "archive/total_log_record.h"
#include "controls/worker_thread.h"
#include "ftp/transfer_messages.h"
#include "playback/recording_header.h"

class IArchiveAppServices;
class CDiskFileOps;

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

// The archive tasks' header reader: FLAC by its first 256 bytes (only the tag is used), WAVE and
// MP3 as the player reads them. `name` decides the kind by its extension.
bool ReadArchiveRecordingHeader(CBaseIO& source, const std::string& name, RecordingHeader& out);

class CEraseThread : public CWorkerThread {
public:
    enum Mode { kClear = 0, kLogRecreate = 1, kDecrypt = 2, kInfo = 3 };

    CEraseThread();
    ~CEraseThread() override;

    void PostStatusString(uint32_t id);

    // Parameters, filled by the owner before ResumeThread.
    IArchiveAppServices* m_pApp = nullptr;  // not owned; Decrypt needs it
    int m_nMode = 0;
    QString m_strTitle;
    QString m_strRoot;
    bool m_bNoRequeue = false;

    // Counts, read by the owner after UM_TASK_DONE.
    uint32_t m_nDirs = 0, m_nFiles = 0, m_nAudio = 0;
    uint32_t m_nClearedDirs = 0, m_nClearedFiles = 0, m_nCrypto = 0;
    // Recordings and folders a walk could not handle (Decrypt's result counts them).
    uint32_t m_nFailed = 0;
    // Log Recreate: recordings left out by their name, and for want of a readable tag; whether
    // the rebuilt log was set aside as TOTAL.LOG.recreated because it holds fewer records than
    // the log it would replace.
    uint32_t m_nSkippedNames = 0, m_nSkippedTags = 0;
    bool m_bLogHeld = false;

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

    uint32_t StatusMessage() const final { return UM_TASK_STATUS; }
    uint32_t DoneMessage() const final { return UM_TASK_DONE; }
    QString InitializingText() const final;
    QString StartError() const final;
    int AnimationId() const final;
    QString RunJob() final;
    QString CancelledText() const final { return m_strTitle + QStringLiteral(": Cancelled."); }
    QString SuccessText() const final {
        return m_strTitle + QStringLiteral(": Successful.") + m_strDetail;
    }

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
    // The rebuilt log (part) takes the place of TOTAL.LOG, the old one kept as TOTAL.LOG.bak, or
    // is set aside when records would be lost; the counts go into the result.
    void PutRecreatedLog(const std::string& root, const std::string& target,
                         const std::string& part);
    QString m_strDetail;  // said after the result (Log Recreate's counts)
    void BeginMode(const char* captionWord, const std::string& root);
    void ShowStatus(const QString& text);
    void ShowFile(const std::string& path);
    void ReportSkipped(const char* why, const std::string& path);
    // A status line for something that should have been done and was not; counted.
    void ReportFailed(const QString& why, const std::string& path);
    // Decrypt's steps for one recording: opened with its key found, the copy's format checked,
    // the plain copy written in the recording's place. False: left alone (the status says why).
    bool OpenEncipheredRecording(const std::string& path, CMultimediaIO& source,
                                 RecordingHeader& h, uint8_t key[8]);
    bool PrepareDecryptedFormat(const std::string& path, CMultimediaIO& source,
                                const RecordingHeader& h, WaveFormat& fmt);
    bool WriteDecryptedCopy(const std::string& path, CMultimediaIO& source,
                            const RecordingHeader& h, const WaveFormat& fmt, const uint8_t key[8]);
    // The task that the mode names, on a checked root folder; raises its error.
    void RunMode(const std::string& root);

    QString m_szMessage;  // last status line
    uint8_t m_record[kTotalLogRecordBytes] = {};
};

// Keeps a path's bytes in a display text (names that are not valid text still show).
QString DisplayPath(const std::string& path);
