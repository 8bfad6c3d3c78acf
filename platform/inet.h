// The system FTP path on libcurl: an internet session with its time-outs, an FTP connection with a
// current folder, remote files opened for reading (blocks are pulled from the server as they are
// asked for, with a bounded read-ahead) or for writing, folder listings, and the mapping of
// failures to the internet error numbers and texts the user sees. Qt-free.
//
// Every wait inside is bounded by the session's time-outs and ends at once when the session's
// cancel object is signalled. Data connections go only to the control connection's peer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace talvo {
class Event;
}

namespace talvo::inet {

// Internet error numbers.
enum InetErrorCode : int {
    kInetOk = 0,
    kInetTimeout = 12002,
    kInetExtendedError = 12003,  // the server's last response says more
    kInetInternalError = 12004,
    kInetNameNotResolved = 12007,
    kInetIncorrectUserName = 12013,
    kInetIncorrectPassword = 12014,
    kInetLoginFailure = 12015,
    kInetOperationCancelled = 12017,
    kInetCannotConnect = 12029,
    kInetConnectionAborted = 12030,
    kInetConnectionReset = 12031,
    kInetFtpDropped = 12111,
};

// Session options by their internet option numbers.
enum InetOption : int {
    kOptConnectTimeout = 2,
    kOptConnectRetries = 3,
    kOptSendTimeout = 5,
    kOptReceiveTimeout = 6,
    kOptDataSendTimeout = 7,
    kOptDataReceiveTimeout = 8,
};

// Status changes a session reports to its status callback, by their internet status numbers.
enum InetStatus : int {
    kStatusResolvingName = 10,
    kStatusNameResolved = 11,
    kStatusConnectingToServer = 20,
    kStatusConnectedToServer = 21,
    kStatusSendingRequest = 30,
    kStatusRequestSent = 31,
    kStatusReceivingResponse = 40,
    kStatusResponseReceived = 41,
    kStatusClosingConnection = 50,
    kStatusConnectionClosed = 51,
    kStatusHandleCreated = 60,
    kStatusHandleClosing = 70,
    kStatusRequestComplete = 100,
    kStatusRedirect = 110,
    kStatusStateChange = 200,
};

// Called on the thread that runs the operation (or destroys the connection). info: the host name
// (10), the peer's address (11, 20, 21), the bytes of a command or reply (30, 31, 40, 41), else
// empty. Commands themselves are never passed: one of them carries the password.
using StatusCallback = std::function<void(int status, const std::string& info)>;

struct InetError {
    int code = kInetOk;
    std::string message;  // the error's text, as the system words it
    bool failed() const { return code != kInetOk; }
};

// The text of an internet error number (ends with CR LF, as the system's texts do).
std::string InetErrorText(int code);

// True when a name shows exactly as it is: valid UTF-8 without control characters (C0, DEL,
// C1) and without invisible format characters (bidirectional overrides and marks, zero-width
// characters, the byte-order mark, tags, line separators), which would make it show as another
// name ("rtl<U+202E>vaw.exe" shows as "rtlexe.wav").
bool ShownAsItIs(std::string_view name);

// One entry of a folder listing. Names are plain: entries whose name holds a separator, is "."
// or "..", or does not show as it is (ShownAsItIs), are left out by the parser and counted as
// skipped.
struct FtpFindData {
    std::string name;
    int64_t size = 0;
    bool isFolder = false;
    bool isLink = false;
    int64_t modified = 0;  // last change, seconds since 1970 UTC; 0: not given
};

// Parses a LIST reply (Unix "ls -l" lines, or DOS "MM-DD-YY hh:mmAM <DIR> name" lines). Lines
// longer than kMaxListLine and lines that do not parse are skipped. now: the time a Unix line
// without a year is placed before (seconds since 1970 UTC; 0: the clock's).
constexpr size_t kMaxListLine = 4096;
std::vector<FtpFindData> ParseFtpListing(std::string_view text, int64_t now = 0);

// The same parser fed as the reply arrives: every complete line becomes an entry or is counted
// as skipped; a line cut by the end of the reply is parsed by Finish.
class FtpListingParser {
public:
    explicit FtpListingParser(int64_t now = 0);
    void Feed(std::string_view bytes, std::vector<FtpFindData>* out);
    void Finish(std::vector<FtpFindData>* out);
    // Lines (not blank) that were too long, did not parse or named no plain entry.
    int64_t Skipped() const { return skipped_; }

private:
    void Line(std::string_view line, std::vector<FtpFindData>* out);
    std::string partial_;
    bool overlong_ = false;
    int64_t now_;
    int nowYear_;  // now's year (UTC): dates without a year lie within the last one
    int64_t skipped_ = 0;
};

// Percent-encodes a path for an ftp URL ('/' stays a separator).
std::string EncodeFtpPath(std::string_view path);

// Joins a folder and a name or path: an absolute path replaces the folder; "." and ".."
// components are refused (empty result).
std::string JoinFtpPath(std::string_view folder, std::string_view path);

class FtpConnection;

struct SessionTimeouts {
    int connectMs = 0;
    int receiveMs = 0;
    int sendMs = 0;
    int dataReceiveMs = 0;
    int dataSendMs = 0;
    int connectRetries = 0;  // attempts at a host that takes no connection (0, 1: one)
};

class InetSession {
public:
    InetSession();
    ~InetSession();
    InetSession(const InetSession&) = delete;
    InetSession& operator=(const InetSession&) = delete;

    // Sets an option (InetOption); unknown options are ignored. 0 leaves the default.
    void SetOption(int option, int value);
    const SessionTimeouts& Timeouts() const { return timeouts_; }

    // The object whose signal cancels every wait of this session's connections (the worker's
    // kill or stop event). It must outlive the session's connections.
    void SetCancelObject(Event* cancel) { cancel_ = cancel; }
    Event* CancelObject() const { return cancel_; }

    // Connections opened from now on report their status changes to `callback` (empty: none).
    // Resolving and connecting are reported for control connections; a control connection's
    // handle is created before it connects and closes after it, a file's handle likewise.
    void SetStatusCallback(StatusCallback callback);

    // Connects and logs on. Null with *error filled when that fails.
    std::unique_ptr<FtpConnection> OpenFtp(const std::string& host, int port,
                                           const std::string& user, const std::string& password,
                                           bool passive, InetError* error);

    // Closes nothing by itself: connections close when they are destroyed.
    void Close() {}

private:
    SessionTimeouts timeouts_;
    Event* cancel_ = nullptr;
    std::shared_ptr<const StatusCallback> status_;
};

class InetFile;

class FtpConnection {
public:
    ~FtpConnection();
    FtpConnection(const FtpConnection&) = delete;
    FtpConnection& operator=(const FtpConnection&) = delete;

    // Changes the current folder (relative to the current one, or absolute). False when the
    // server refused it; LastResponse then holds its words.
    bool SetCurrentDirectory(const std::string& folder, InetError* error = nullptr);
    std::string GetCurrentDirectory() const { return cwd_; }
    bool CreateDirectory(const std::string& folder, InetError* error = nullptr);
    bool RemoveFile(const std::string& name, InetError* error = nullptr);
    bool RemoveDirectory(const std::string& folder, InetError* error = nullptr);
    // The size the server reports for a file (SIZE); -1 with *error when it refused or failed.
    int64_t FileSize(const std::string& name, InetError* error = nullptr);
    // Renames (or moves) an entry; both paths relative to the current folder or absolute.
    bool Rename(const std::string& from, const std::string& to, InetError* error = nullptr);
    // Lists a folder (empty: the current one).
    bool List(const std::string& folder, std::vector<FtpFindData>* out, InetError* error = nullptr);
    // Lists a folder as the reply arrives: `batch` gets the entries of each piece received and
    // returns false to stop (the listing then fails as cancelled). skipped: lines left out.
    using ListBatch = std::function<bool(std::vector<FtpFindData>& entries)>;
    bool ListEach(const std::string& folder, const ListBatch& batch, int64_t* skipped = nullptr,
                  InetError* error = nullptr);

    // Opens a remote file. Null with *error when the server refused it or the link failed.
    // append: a file written is added to (APPE) rather than replaced.
    std::unique_ptr<InetFile> OpenFile(const std::string& name, bool write, InetError* error,
                                       bool append = false);

    // The server's last reply (all its lines, CR LF kept), at most 1024 characters.
    std::string LastResponse() const;

    // Ends every wait of this connection from any thread; operations fail from then on.
    void Abort();
    // While disarmed, the session's cancel object no longer aborts this connection (the last
    // confirmation of a transfer whose data is all sent). Armed at the start.
    void SetCancelArmed(bool armed);
    bool Aborted() const;
    // After a cancel: disarms the cancel and lets operations run again (cleaning up what the
    // cancelled one left, such as a partial upload).
    void Resume();

private:
    friend class InetSession;
    friend class InetFile;
    struct Impl;
    explicit FtpConnection(std::unique_ptr<Impl> impl);
    // MKD, DELE or RMD on an entry of the current folder.
    bool PathCommand(const char* verb, const std::string& name, InetError* error);
    // A transfer that lists a folder (empty: the current one); null, with the error filled,
    // when the path or the transfer cannot be made.
    void* NewListing(const std::string& folder, InetError* error);
    std::unique_ptr<Impl> impl_;
    std::string cwd_;
};

class InetFile {
public:
    ~InetFile();
    InetFile(const InetFile&) = delete;
    InetFile& operator=(const InetFile&) = delete;

    // Reads up to count bytes; waits until count bytes or the end of the file have come. Bytes
    // read (fewer than count only at the end of the file, 0 after it), or -1 with *error when
    // the transfer failed before count bytes came.
    int64_t Read(uint8_t* buffer, int64_t count, InetError* error = nullptr);
    // Writes what source puts straight into the library's send buffer (no copy between), until
    // it returns 0 (the end: Close then waits for the server's word). Source returns the bytes
    // put (at most room), 0 at the end, or -1 to stop the transfer (its own error or a cancel:
    // the call then fails as cancelled). True when source reached its end.
    using Source = std::function<int64_t(uint8_t* buffer, int64_t room)>;
    bool WriteFrom(const Source& source, InetError* error = nullptr);
    // Read-ahead of a file opened for reading (bytes held before the server is paused).
    void SetReadBufferSize(int64_t bytes);
    // Ends the transfer. A file written is complete only when Close returns true. A file read
    // before its end is cut off (the connection opens afresh for the next operation).
    bool Close(InetError* error = nullptr);
    int64_t BytesTransferred() const;

private:
    friend class FtpConnection;
    struct Impl;
    explicit InetFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace talvo::inet
