#pragma once

// The program's own blocking FTP client: one control connection, logon (directly or through one
// of eight firewall kinds), SIZE, and one file at a time over a passive or active data connection.
// It runs on a worker thread; every call blocks that thread, bounded by the time-out and by the
// cancel check.

#include <QString>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/inet.h"

// The client's failure texts: string-table ids (translatable), and two texts of its own.
namespace ftptext {
inline constexpr uint32_t kCreateSocket = 113;      // "Unable to create socket"
inline constexpr uint32_t kConnect = 114;           // "Unable to connect to server"
inline constexpr uint32_t kOpenLocal = 115;         // "Unable to open file on local machine"
inline constexpr uint32_t kFileError = 116;         // "File error"
inline constexpr uint32_t kNetworkError = 118;      // "Network error"
inline constexpr uint32_t kLogonFailed = 120;       // "Logon failed"
inline constexpr uint32_t kIncorrectLogin = 60557;  // "ERROR: Incorrect Login Name"
inline constexpr const char* kCancelled = "Transfer cancelled";
inline constexpr const char* kBadCommand = "Invalid character in command";
// The text of one of the ids above.
QString Text(uint32_t id);
}  // namespace ftptext

// One progress report of a transfer.
struct FtpProgress {
    bool starting = false;  // the transfer begins; nothing has moved yet and there is no line
    QString line;           // "<name> (<done> of <size>  bytes transferred)"
    int percent = 0;        // 0..100; stays 0 while the size is unknown
};
using FtpProgressFn = std::function<void(const FtpProgress&)>;

class CFTPclient {
public:
    CFTPclient();
    ~CFTPclient();
    CFTPclient(const CFTPclient&) = delete;
    CFTPclient& operator=(const CFTPclient&) = delete;

    // Time-out of every wait on a socket (connect, read, write, accept); 0 means none.
    void SetTimeout(int milliseconds) { m_nTimeout = milliseconds; }
    // Called on the client's thread as a transfer moves, at most a few times a second while the
    // percentage stands still; may be empty.
    void SetProgressCallback(FtpProgressFn fn) { m_progress = std::move(fn); }
    // Asked while waiting on a socket and between blocks; true ends the operation as cancelled.
    // An upload that failed or was cancelled after its STOR or APPE went out: the remote file
    // may now be cut or hold part of the data.
    bool RemoteFileTouched() const { return m_bRemoteWritten; }
    void SetCancelCheck(std::function<bool()> check) { m_cancelCheck = std::move(check); }
    // Numeric code of the reply to the last logon command; -1 when unknown.
    int GetReplyCode() const { return m_nReplyCode; }
    // True when the last failure came from the cancel check.
    bool WasCancelled() const { return m_bCancelled; }

    // logonType 0 connects to host:port; 1..8 connect to the firewall and log on through it.
    bool Logon(const QString& host, int port, const QString& user, const QString& password,
               const QString& account, const QString& fwHost, const QString& fwUser,
               const QString& fwPassword, int fwPort, int logonType);
    void Logoff();
    // Size reported by "SIZE", or -1.
    int64_t GetFileSize(const QString& remote);
    // The size a remote file has now: "SIZE", or its line of a listing ("LIST") where SIZE is
    // refused. -1 when neither tells; *missing is set when the listing holds no such file. Not
    // cancellable (it checks what a finished transfer left), bounded by the time-out.
    int64_t RemoteFileSize(const QString& remote, bool passive, bool* missing = nullptr);
    // RETR (download), STOR or APPE (upload). size is the expected byte count of a download
    // (0 or less: unknown); a download that ends short of it fails. target is the file a local
    // write error names when `local` is only its temporary file (empty: `local` itself).
    bool TransferFile(const QString& remote, const QString& local, bool passive, bool download,
                      int64_t size, bool append, const QString& target = QString());

    bool SendCommand(const QString& command);
    bool WriteLine(const QString& text);
    bool ReadReply();
    bool ReadReplyLine(int64_t deadline);
    bool OpenControlChannel(const QString& host, int port);
    void CloseControlChannel();

    QString m_strReply;     // last reply line, or the client's own message after a failure
    int m_nReplyClass = 0;  // first character of the last reply line minus '0'
    int m_nReplyCode = -1;
    bool m_bConnected = false;
    int m_nTimeout = 0;

private:
    enum class Wait { Ready, TimedOut, Cancelled, Failed };
    Wait WaitFd(int fd, short events, int64_t deadline);
    // Until fd takes data again; the time-out runs only while its send queue does not shrink.
    Wait WaitWritable(int fd);
    int64_t Deadline() const;
    bool IsCancelled();
    void Fail(uint32_t id) { m_strReply = ftptext::Text(id); }
    void Fail(const char* text) { m_strReply = QString::fromUtf8(text); }
    // A failed wait or transfer: cancelled when the cancel check said so, else a network error.
    void FailIo() { m_bCancelled ? Fail(ftptext::kCancelled) : Fail(ftptext::kNetworkError); }
    bool SendAll(int fd, const char* data, size_t len);
    int OpenDataSocket(bool passive, int& listenFd, uint16_t& dataPort);
    int AcceptFromPeer(int listenFd);
    bool ConnectData(int fd, uint16_t port);
    bool RunBlocks(int dataFd, int fileFd, bool download, int64_t size, const QString& name,
                   int64_t& done);
    // One block of an upload: bytes sent, 0 at the end of the file, -1 on failure (reply text
    // set).
    ssize_t SendBlock(int dataFd, int fileFd, char* buf, size_t bufSize);
    // The steps of a transfer, in order.
    struct DataChannel;
    bool OpenLocalFile(const QString& local, bool download, int64_t& size);
    bool OpenDataChannel(bool passive, DataChannel& ch);
    bool StartTransfer(const QString& command, bool passive, DataChannel& ch);
    bool EstablishDataConnection(bool passive, DataChannel& ch);
    bool UseSlicedReceives(int dataFd);
    bool AwaitFinalReply();
    // The text of "LIST <remote>", at most a bounded size; false with the reply text set.
    bool ListPath(const QString& remote, bool passive, std::string* text);
    void ShowProgress(const QString& name, int64_t done, int64_t size, int& lastPercent,
                      bool final);

    int m_controlFd = -1;
    int m_localFd = -1;
    int m_localErrno = 0;      // why the last write of a downloaded file failed
    uint32_t m_peerAddr = 0;   // control peer, IPv4, network order
    uint32_t m_localAddr = 0;  // control local address, network order
    std::string m_rxBuf;
    size_t m_rxPos = 0;
    std::function<bool()> m_cancelCheck;
    bool m_bRemoteWritten = false;
    FtpProgressFn m_progress;
    bool m_bCancelled = false;
    int64_t m_lastProgressMs = 0;
};

// The size of the file `name` in a listing; -1 with *found false when it holds no such file.
int64_t SizeInListing(const std::vector<talvo::inet::FtpFindData>& entries, const std::string& name,
                      bool* found);

// Parses the text between the parentheses of a PASV reply; false when it is not h1,..,h4,p1,p2.
bool ParsePasvReply(const QString& reply, QString& host, int& port);
