#include "ftp/ftp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include <QStringList>

#include "platform/strings.h"

namespace {

constexpr int kBlock = 4096;
constexpr int kRecvChunk = 256 * 1024;
// Uploads send this much a pass, and the data socket queues no more: with 4 KiB a pass the
// read, the send, the cancel check and the progress call cost four times curl's processor time,
// and a 256 KiB queue left the sender waking often enough to stay behind curl's wall time. A
// slow link's send still waits in cancellable slices.
constexpr int kSendBlock = 1024 * 1024;
// A reply line longer than this is not FTP; it ends the session instead of growing without end.
constexpr size_t kMaxLine = 64 * 1024;
// One reply, however many lines it has, is read against one deadline and within these bounds: a
// server that never ends a multi-line reply must not hold the session.
constexpr int kMaxReplyLines = 1000;
constexpr size_t kMaxReplyBytes = 256 * 1024;
// Waits are cut into slices so that the cancel check is asked often enough.
constexpr int kSliceMs = 50;
// Bound of the wait for the final reply of a transfer when no time-out is set.
constexpr int kFinalReplyMs = 30000;
// Least time between two progress lines while the percentage stands still.
constexpr int kProgressMs = 100;

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

int NewStreamSocket() {
    return ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

void SetNoDelay(int fd) {
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Leading decimal number of a text, or -1 when it does not begin with a figure.
int LeadingNumber(const QString& s) {
    int n = 0, i = 0;
    for (; i < s.size() && s[i].isDigit() && i < 9; ++i) n = n * 10 + s[i].digitValue();
    return i == 0 ? -1 : n;
}

QString AfterLast(const QString& path, QChar sep) {
    const qsizetype p = path.lastIndexOf(sep);
    return p < 0 ? path : path.mid(p + 1);
}

struct LogonStep {
    int command;
    int onClass2;  // next step, or kDone / kFail
    int onClass3;
};
constexpr int kDone = -1;
constexpr int kFail = -2;

// One row per logon type; a step never leads back, so every sequence ends.
const LogonStep kSequences[9][6] = {
    {{0, kDone, 1}, {1, kDone, 2}, {2, kDone, kFail}},
    {{3, 2, 1}, {4, 2, kFail}, {5, kFail, 3}, {0, kDone, 4}, {1, kDone, 5}, {2, kDone, kFail}},
    {{3, 2, 1}, {4, 2, kFail}, {6, kDone, 3}, {1, kDone, 4}, {2, kDone, kFail}},
    {{7, 1, 1}, {0, kDone, 2}, {1, kDone, 3}, {2, kDone, kFail}},
    {{3, 2, 1}, {4, 2, kFail}, {0, kDone, 3}, {1, kDone, 4}, {2, kDone, kFail}},
    {{6, kDone, 1}, {1, kDone, 2}, {2, kDone, kFail}},
    {{8, 2, 1}, {4, 2, kFail}, {0, kDone, 3}, {1, kDone, 4}, {2, kDone, kFail}},
    {{9, kFail, 1}, {1, kDone, 2}, {2, kDone, kFail}},
    {{10, kDone, 1}, {11, kDone, 2}, {2, kDone, kFail}},
};

}  // namespace

bool ParsePasvReply(const QString& reply, QString& host, int& port) {
    const qsizetype open = reply.indexOf('(');
    const qsizetype close = reply.indexOf(')');
    if (open < 0 || close < 0 || close < open) return false;
    const QStringList parts = reply.mid(open + 1, close - open - 1).split(',');
    if (parts.size() != 6) return false;
    int v[6];
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok || v[i] < 0 || v[i] > 255) return false;
    }
    host = QStringLiteral("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
    port = v[4] * 256 + v[5];
    return port > 0;
}

CFTPclient::CFTPclient() = default;

CFTPclient::~CFTPclient() {
    CloseControlChannel();
    CloseFd(m_localFd);
}

namespace ftptext {

namespace {
constexpr talvo::StringEntry kStrings[] = {
    {113, "Unable to create socket"},
    {114, "Unable to connect to server"},
    {115, "Unable to open file on local machine"},
    {116, "File error"},
    {118, "Network error"},
    {120, "Logon failed"},
    {60557, "ERROR: Incorrect Login Name"},
};
}  // namespace

QString Text(uint32_t id) {
    static std::once_flag once;
    std::call_once(once, [] { talvo::registerStrings(kStrings); });
    return talvo::loadString(id);
}

}  // namespace ftptext

int64_t CFTPclient::Deadline() const {
    return m_nTimeout > 0 ? NowMs() + m_nTimeout : -1;
}

bool CFTPclient::IsCancelled() {
    if (m_cancelCheck && m_cancelCheck()) m_bCancelled = true;
    return m_bCancelled;
}

CFTPclient::Wait CFTPclient::WaitFd(int fd, short events, int64_t deadline) {
    for (;;) {
        if (IsCancelled()) return Wait::Cancelled;
        int slice = kSliceMs;
        if (deadline >= 0) {
            const int64_t left = deadline - NowMs();
            if (left <= 0) return Wait::TimedOut;
            slice = static_cast<int>(std::min<int64_t>(left, kSliceMs));
        }
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, slice);
        if (r > 0) return Wait::Ready;
        if (r < 0 && errno != EINTR) return Wait::Failed;
    }
}

bool CFTPclient::OpenControlChannel(const QString& host, int port) {
    Fail(ftptext::kCreateSocket);
    CloseControlChannel();
    m_controlFd = NewStreamSocket();
    if (m_controlFd < 0) return false;
    if (m_nTimeout != 0) SetNoDelay(m_controlFd);

    Fail(ftptext::kConnect);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const QByteArray name = host.toUtf8();
    if (port <= 0 || port > 65535 || ::getaddrinfo(name.constData(), nullptr, &hints, &res) != 0 ||
        !res)
        return false;
    sockaddr_in addr = *reinterpret_cast<sockaddr_in*>(res->ai_addr);
    ::freeaddrinfo(res);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(m_controlFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) return false;
        if (WaitFd(m_controlFd, POLLOUT, Deadline()) != Wait::Ready) return false;
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(m_controlFd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
            return false;
    }
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::getsockname(m_controlFd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return false;
    m_peerAddr = addr.sin_addr.s_addr;
    m_localAddr = local.sin_addr.s_addr;
    m_rxBuf.clear();
    m_rxPos = 0;
    m_bConnected = true;
    return true;
}

void CFTPclient::CloseControlChannel() {
    CloseFd(m_controlFd);
    m_rxBuf.clear();
    m_rxPos = 0;
    m_bConnected = false;
}

CFTPclient::Wait CFTPclient::WaitWritable(int fd) {
    // The time-out bounds a stall, not a full send queue on a slow link: a socket becomes
    // writable only once a good part of its queue is gone, which at a unit's pace can take longer
    // than the time-out while the peer takes data all along.
    int64_t deadline = Deadline();
    int queued = -1;
    if (deadline >= 0) ::ioctl(fd, SIOCOUTQ, &queued);
    for (;;) {
        const int64_t step = deadline >= 0 ? std::min(deadline, NowMs() + 4 * kSliceMs) : -1;
        const Wait w = WaitFd(fd, POLLOUT, step);
        if (w != Wait::TimedOut) return w;
        int now = -1;
        if (::ioctl(fd, SIOCOUTQ, &now) == 0 && now < queued) {
            queued = now;
            deadline = Deadline();
        } else if (NowMs() >= deadline) {
            return Wait::TimedOut;
        }
    }
}

bool CFTPclient::SendAll(int fd, const char* data, size_t len) {
    while (len > 0) {
        const ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            len -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        if (WaitWritable(fd) != Wait::Ready) return false;
    }
    return true;
}

bool CFTPclient::WriteLine(const QString& text) {
    Fail(ftptext::kNetworkError);
    if (m_controlFd < 0) return false;
    // A name with a line break would smuggle a second command onto the control connection.
    if (text.contains('\r') || text.contains('\n') || text.contains(QChar(0))) {
        Fail(ftptext::kBadCommand);
        return false;
    }
    const QByteArray line = text.toUtf8() + "\r\n";
    if (!SendAll(m_controlFd, line.constData(), static_cast<size_t>(line.size()))) {
        FailIo();
        return false;
    }
    return true;
}

bool CFTPclient::ReadReplyLine(int64_t deadline) {
    if (m_controlFd < 0) {
        Fail(ftptext::kNetworkError);
        return false;
    }
    for (;;) {
        const size_t eol = m_rxBuf.find('\n', m_rxPos);
        if (eol != std::string::npos) {
            size_t end = eol;
            if (end > m_rxPos && m_rxBuf[end - 1] == '\r') --end;
            m_strReply =
                QString::fromUtf8(m_rxBuf.data() + m_rxPos, static_cast<qsizetype>(end - m_rxPos));
            m_rxPos = eol + 1;
            if (m_rxPos == m_rxBuf.size()) {
                m_rxBuf.clear();
                m_rxPos = 0;
            }
            if (!m_strReply.isEmpty()) m_nReplyClass = m_strReply[0].unicode() - '0';
            return true;
        }
        if (m_rxBuf.size() - m_rxPos > kMaxLine) break;
        char buf[kBlock];
        const ssize_t n = ::recv(m_controlFd, buf, sizeof buf, 0);
        if (n > 0) {
            if (m_rxPos > 0) {
                m_rxBuf.erase(0, m_rxPos);
                m_rxPos = 0;
            }
            m_rxBuf.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) break;
        if (WaitFd(m_controlFd, POLLIN, deadline) != Wait::Ready) break;
    }
    FailIo();
    return false;
}

bool CFTPclient::ReadReply() {
    const int64_t deadline = Deadline();
    if (!ReadReplyLine(deadline)) return false;
    if (m_strReply.size() >= 4 && m_strReply[3] == '-') {
        const int code = LeadingNumber(m_strReply);
        int lines = 1;
        size_t bytes = size_t(m_strReply.size());
        for (;;) {
            if (m_strReply.size() >= 4 && m_strReply[3] == ' ' && LeadingNumber(m_strReply) == code)
                break;
            // Lines already received are taken without a wait, so the cancel check and the
            // deadline are asked here as well.
            const bool late = deadline >= 0 && NowMs() >= deadline;
            if (IsCancelled() || late || ++lines > kMaxReplyLines || bytes > kMaxReplyBytes) {
                FailIo();
                return false;
            }
            if (!ReadReplyLine(deadline)) return false;
            bytes += size_t(m_strReply.size());
        }
    }
    return true;
}

bool CFTPclient::SendCommand(const QString& command) {
    if (!command.isEmpty() && !WriteLine(command)) return false;
    if (!ReadReply()) return false;
    return m_nReplyClass == 2;
}

bool CFTPclient::Logon(const QString& host, int port, const QString& user, const QString& password,
                       const QString& account, const QString& fwHost, const QString& fwUser,
                       const QString& fwPassword, int fwPort, int logonType) {
    m_nReplyCode = -1;
    m_bCancelled = false;
    if (logonType < 0 || logonType > 8) return false;
    const bool direct = logonType == 0;
    QString hostText = host;
    if (port != 21) hostText += QLatin1Char(':') + QString::number(port);

    if (!OpenControlChannel(direct ? host : fwHost, direct ? port : fwPort)) return false;
    if (!SendCommand(QString())) return false;

    const QString commands[12] = {
        "USER " + user,
        "PASS " + password,
        "ACCT " + account,
        "USER " + fwUser,
        "PASS " + fwPassword,
        "SITE " + hostText,
        "USER " + user + "@" + hostText,
        "OPEN " + hostText,
        "USER " + fwUser + "@" + hostText,
        "USER " + user + "@" + hostText + " " + fwUser,
        "USER " + user + "@" + fwUser + "@" + hostText,
        "PASS " + password + "@" + fwPassword,
    };
    int step = 0;
    for (;;) {
        const LogonStep& s = kSequences[logonType][step];
        if (!WriteLine(commands[s.command])) return false;
        if (!ReadReply()) return false;
        if (m_strReply.size() >= 3 && m_strReply[0].isDigit()) {
            m_nReplyCode = LeadingNumber(m_strReply);
            if (m_nReplyCode == 530) {
                Fail(ftptext::kLogonFailed);
                return false;
            }
        }
        int next;
        if (m_nReplyClass == 2)
            next = s.onClass2;
        else if (m_nReplyClass == 3)
            next = s.onClass3;
        else
            return false;
        if (next == kDone) return true;
        if (next == kFail) {
            Fail(ftptext::kLogonFailed);
            return false;
        }
        step = next;
    }
}

void CFTPclient::Logoff() {
    if (m_bConnected && m_controlFd >= 0) {
        static const char quit[] = "QUIT\r\n";
        ::send(m_controlFd, quit, sizeof quit - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    CloseControlChannel();
    CloseFd(m_localFd);
}

int64_t CFTPclient::GetFileSize(const QString& remote) {
    if (!SendCommand("SIZE " + remote)) return -1;
    // Only a size answer holds a size; a refusal's words may begin with a figure too.
    if (m_strReply.size() <= 4 || !m_strReply.startsWith(QLatin1String("213"))) return -1;
    const QString rest = m_strReply.mid(4).trimmed();
    // A size that does not fit 64 bits is no size: it is refused, never cut to its first figures.
    int64_t n = 0;
    int i = 0;
    for (; i < rest.size() && rest[i] >= QLatin1Char('0') && rest[i] <= QLatin1Char('9'); ++i) {
        const int digit = rest[i].unicode() - '0';
        if (n > (INT64_MAX - digit) / 10) return -1;
        n = n * 10 + digit;
    }
    return i == 0 ? -1 : n;
}

bool CFTPclient::ConnectData(int fd, uint16_t port) {
    if (fd < 0 || port == 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = m_peerAddr;  // never the address the PASV reply names
    addr.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
    return errno == EINPROGRESS;
}

int CFTPclient::AcceptFromPeer(int listenFd) {
    const int64_t deadline = Deadline();
    for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&from), &len,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            // Only the server we talk to may open the data connection.
            if (from.sin_family == AF_INET && from.sin_addr.s_addr == m_peerAddr) return fd;
            ::close(fd);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        if (WaitFd(listenFd, POLLIN, deadline) != Wait::Ready) return -1;
    }
}

void CFTPclient::ShowProgress(const QString& name, int64_t done, int64_t size, int& lastPercent,
                              bool final) {
    if (!m_progress) return;
    const int percent =
        size > 0 ? static_cast<int>(std::clamp<int64_t>((done * 100 + size / 2) / size, 0, 100))
                 : 0;
    const bool percentChanged = size > 0 && percent != lastPercent;
    // A window shows at most a few updates a second; formatting the line after every 4 KiB
    // block would cost a fast transfer a third of its speed.
    const int64_t now = NowMs();
    if (!final && !percentChanged && now - m_lastProgressMs < kProgressMs) return;
    m_lastProgressMs = now;
    FtpProgress report;
    report.line = QStringLiteral("%1 (%2 of %3  bytes transferred)")
                      .arg(name)
                      .arg(done)
                      .arg(std::max<int64_t>(size, 0));
    if (percentChanged) lastPercent = percent;
    report.percent = lastPercent;
    m_progress(report);
}

bool CFTPclient::RunBlocks(int dataFd, int fileFd, bool download, int64_t size, const QString& name,
                           int64_t& done) {
    // Uploads go out in blocks of up to 1 MiB; downloads take what the socket holds, up to
    // 256 KiB a call: receiving 4 KiB at a time kept a loopback download at three quarters of
    // curl's speed.
    std::vector<char> storage(download ? kRecvChunk : kSendBlock);
    char* const buf = storage.data();
    const size_t bufSize = storage.size();
    int lastPercent = 0;
    int64_t quietSince = -1;
    done = 0;
    m_lastProgressMs = NowMs();
    const auto finish = [&] {
        ShowProgress(name, done, size, lastPercent, true);
        return true;
    };
    for (;;) {
        ssize_t n;
        if (download) {
            if (IsCancelled()) {
                Fail(ftptext::kCancelled);
                return false;
            }
            // The socket blocks for at most one slice (see TransferFile), so a quiet
            // connection comes back here to look at the cancel check and the time-out.
            n = ::recv(dataFd, buf, bufSize, 0);
            if (n == 0) return finish();
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    if (quietSince < 0) quietSince = NowMs();
                    if (m_nTimeout > 0 && NowMs() - quietSince >= m_nTimeout) {
                        Fail(ftptext::kNetworkError);
                        return false;
                    }
                    continue;
                }
                Fail(ftptext::kNetworkError);  // a broken receive is never a complete file
                return false;
            }
            quietSince = -1;
            for (ssize_t off = 0; off < n;) {
                const ssize_t w = ::write(fileFd, buf + off, static_cast<size_t>(n - off));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    m_localErrno = w < 0 ? errno : ENOSPC;
                    Fail(ftptext::kFileError);
                    return false;
                }
                off += w;
            }
        } else {
            n = SendBlock(dataFd, fileFd, buf, bufSize);
            if (n < 0) return false;
            if (n == 0) return finish();
        }
        done += n;
        ShowProgress(name, done, size, lastPercent, false);
    }
}

ssize_t CFTPclient::SendBlock(int dataFd, int fileFd, char* buf, size_t bufSize) {
    ssize_t n;
    do n = ::read(fileFd, buf, bufSize);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        Fail(ftptext::kFileError);
        return -1;
    }
    if (n == 0) return 0;
    // Only data still to send can be cancelled: once the last block is out, the upload's
    // outcome is the server's.
    if (IsCancelled()) {
        Fail(ftptext::kCancelled);
        return -1;
    }
    if (!SendAll(dataFd, buf, static_cast<size_t>(n))) {
        FailIo();
        return -1;
    }
    return n;
}

struct CFTPclient::DataChannel {
    int listenFd = -1;
    int dataFd = -1;
    uint16_t port = 0;  // the server's data port, passive mode
    DataChannel() = default;
    DataChannel(const DataChannel&) = delete;
    DataChannel& operator=(const DataChannel&) = delete;
    ~DataChannel() {
        CloseFd(listenFd);
        CloseFd(dataFd);
    }
};

bool CFTPclient::OpenLocalFile(const QString& local, bool download, int64_t& size) {
    CloseFd(m_localFd);
    const QByteArray localPath = local.toUtf8();
    m_localFd = download
                    ? ::open(localPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)
                    : ::open(localPath.constData(), O_RDONLY | O_CLOEXEC);
    if (m_localFd < 0) {
        Fail(ftptext::kOpenLocal);
        return false;
    }
    if (!download) {
        // A folder opens for reading too; only the first read would fail, after STOR had
        // already emptied the remote file.
        struct stat st {};
        if (::fstat(m_localFd, &st) != 0 || !S_ISREG(st.st_mode)) {
            CloseFd(m_localFd);
            Fail(ftptext::kOpenLocal);
            return false;
        }
        size = st.st_size;
    }
    return true;
}

bool CFTPclient::OpenDataChannel(bool passive, DataChannel& ch) {
    if (passive) {
        if (!SendCommand("PASV")) return false;
        QString host;
        int port = 0;
        if (m_strReply.indexOf('(') < 0 || m_strReply.indexOf(')') < 0) return false;
        if (!ParsePasvReply(m_strReply, host, port)) return false;
        ch.port = static_cast<uint16_t>(port);
        return true;
    }
    Fail(ftptext::kNetworkError);
    ch.listenFd = NewStreamSocket();
    if (ch.listenFd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = m_localAddr;
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(ch.listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(ch.listenFd, 5) != 0 ||
        ::getsockname(ch.listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return false;
    const uint32_t a = ntohl(m_localAddr);
    const int port = ntohs(addr.sin_port);
    const QString cmd = QStringLiteral("PORT %1,%2,%3,%4,%5,%6")
                            .arg(a >> 24)
                            .arg((a >> 16) & 255)
                            .arg((a >> 8) & 255)
                            .arg(a & 255)
                            .arg(port / 256)
                            .arg(port % 256);
    return SendCommand(cmd);
}

bool CFTPclient::StartTransfer(const QString& command, bool passive, DataChannel& ch) {
    if (!WriteLine(command)) return false;
    if (passive) {
        ch.dataFd = NewStreamSocket();
        if (ch.dataFd < 0) {
            Fail(ftptext::kNetworkError);
            return false;
        }
        if (m_nTimeout != 0) SetNoDelay(ch.dataFd);
        ConnectData(ch.dataFd, ch.port);  // still in progress is normal; checked later
    }
    if (!ReadReply()) return false;
    return m_nReplyClass == 1;
}

bool CFTPclient::EstablishDataConnection(bool passive, DataChannel& ch) {
    if (passive) {
        const Wait w = WaitFd(ch.dataFd, POLLOUT, Deadline());
        int err = 0;
        socklen_t len = sizeof err;
        if (w != Wait::Ready || ::getsockopt(ch.dataFd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 ||
            err != 0) {
            FailIo();
            return false;
        }
        return true;
    }
    ch.dataFd = AcceptFromPeer(ch.listenFd);
    CloseFd(ch.listenFd);
    if (ch.dataFd < 0) {
        FailIo();
        return false;
    }
    if (m_nTimeout != 0) SetNoDelay(ch.dataFd);
    return true;
}

bool CFTPclient::UseSlicedReceives(int dataFd) {
    // Blocking receives, each bounded by one slice: no poll per block on the hot path.
    const int flags = ::fcntl(dataFd, F_GETFL);
    timeval slice{0, kSliceMs * 1000};
    if (flags < 0 || ::fcntl(dataFd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        ::setsockopt(dataFd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice) != 0) {
        Fail(ftptext::kNetworkError);
        return false;
    }
    return true;
}

bool CFTPclient::AwaitFinalReply() {
    // Every byte has moved: the server's verdict is awaited without the cancel check, so that a
    // late Cancel cannot hide a stored upload, but never without a bound.
    auto check = std::move(m_cancelCheck);
    m_cancelCheck = nullptr;
    const int timeout = m_nTimeout;
    if (m_nTimeout <= 0) m_nTimeout = kFinalReplyMs;
    const bool ok = SendCommand(QString());
    m_nTimeout = timeout;
    m_cancelCheck = std::move(check);
    return ok;
}

int64_t SizeInListing(const std::vector<talvo::inet::FtpFindData>& entries, const std::string& name,
                      bool* found) {
    for (const talvo::inet::FtpFindData& d : entries) {
        if (d.isFolder || d.name != name) continue;
        *found = true;
        return d.size;
    }
    *found = false;
    return -1;
}

bool CFTPclient::ListPath(const QString& remote, bool passive, std::string* text) {
    // One file's listing is a line; a folder's would be cut here.
    constexpr size_t kMaxText = 256 * 1024;
    text->clear();
    DataChannel ch;
    if (!OpenDataChannel(passive, ch)) return false;
    if (!StartTransfer(QStringLiteral("LIST ") + remote, passive, ch)) return false;
    if (!EstablishDataConnection(passive, ch)) return false;
    char buf[4096];
    for (;;) {
        if (WaitFd(ch.dataFd, POLLIN, Deadline()) != Wait::Ready) {
            FailIo();
            return false;
        }
        const ssize_t n = ::recv(ch.dataFd, buf, sizeof buf, 0);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            Fail(ftptext::kNetworkError);
            return false;
        }
        if (text->size() + size_t(n) > kMaxText) {
            Fail(ftptext::kNetworkError);
            return false;
        }
        text->append(buf, size_t(n));
    }
    CloseFd(ch.dataFd);
    return AwaitFinalReply();
}

int64_t CFTPclient::RemoteFileSize(const QString& remote, bool passive, bool* missing) {
    if (missing) *missing = false;
    // What the transfer left is checked also after a Cancel, but never without a bound.
    auto check = std::move(m_cancelCheck);
    m_cancelCheck = nullptr;
    const int timeout = m_nTimeout;
    if (m_nTimeout <= 0) m_nTimeout = kFinalReplyMs;
    int64_t size = GetFileSize(remote);
    std::string text;
    if (size < 0 && ListPath(remote, passive, &text)) {
        bool found = false;
        size = SizeInListing(talvo::inet::ParseFtpListing(text), AfterLast(remote, '/').toStdString(),
                             &found);
        if (missing) *missing = !found;
    }
    m_nTimeout = timeout;
    m_cancelCheck = std::move(check);
    return size;
}

bool CFTPclient::TransferFile(const QString& remote, const QString& local, bool passive,
                              bool download, int64_t size, bool append, const QString& target) {
    m_bCancelled = false;
    m_bRemoteWritten = false;
    if (!OpenLocalFile(local, download, size)) return false;
    if (!SendCommand("TYPE I")) return false;

    DataChannel ch;
    if (!OpenDataChannel(passive, ch)) return false;
    const QString verb = download ? QStringLiteral("RETR ")
                         : append ? QStringLiteral("APPE ")
                                  : QStringLiteral("STOR ");
    if (!StartTransfer(verb + remote, passive, ch)) return false;
    // The server took STOR or APPE: from here on the remote file may be cut or half appended.
    m_bRemoteWritten = !download;
    if (!EstablishDataConnection(passive, ch)) return false;

    const QString name = download ? AfterLast(remote, '/') : AfterLast(local, '/');
    if (m_progress) {
        FtpProgress start;
        start.starting = true;
        m_progress(start);
    }
    if (download && !UseSlicedReceives(ch.dataFd)) return false;
    if (!download) {
        // A bounded send queue: on loopback the kernel would otherwise take megabytes ahead of
        // a slow peer, the progress would show them sent and Cancel could no longer stop them.
        int queue = kSendBlock;
        ::setsockopt(ch.dataFd, SOL_SOCKET, SO_SNDBUF, &queue, sizeof queue);
    }
    int64_t done = 0;
    m_localErrno = 0;
    const bool blocksOk = RunBlocks(ch.dataFd, m_localFd, download, size, name, done);
    CloseFd(ch.dataFd);
    const bool fileClosed = ::close(m_localFd) == 0 || !download;
    if (!fileClosed) m_localErrno = errno;
    m_localFd = -1;
    // A local file that could not be written (a full disk): say why and which file, by the
    // name the user knows rather than that of a temporary file.
    const auto failLocal = [&] {
        Fail(ftptext::kFileError);
        m_strReply += QStringLiteral(": %1: %2")
                          .arg(target.isEmpty() ? local : target,
                               QString::fromLocal8Bit(std::strerror(m_localErrno)));
    };
    if (!blocksOk) {
        if (download && m_localErrno) failLocal();
        return false;
    }
    if (!fileClosed) {
        failLocal();
        return false;
    }
    if (!AwaitFinalReply()) return false;
    if (download && size > 0 && done < size) {
        m_strReply =
            QStringLiteral("Transfer incomplete (%1 of %2 bytes received)").arg(done).arg(size);
        return false;
    }
    return true;
}
