#include "platform/inet.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <set>

#include "platform/sync.h"

namespace talvo::inet {

namespace {

constexpr size_t kMaxResponse = 1024;
constexpr size_t kMaxListing = 16 * 1024 * 1024;
constexpr int64_t kDefaultReadAhead = 64 * 1024;
// A link without a configured time-out still gives up on a silent server after this long.
constexpr int kFallbackStallMs = 60000;
constexpr int kPollMs = 1000;
// The wait while libcurl has nothing to wait on but still has work to do.
constexpr int kIdlePollMs = 5;

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

int Seconds(int ms) {
    return ms <= 0 ? 0 : (ms + 999) / 1000;
}

bool HasControl(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return uint8_t(c) < 0x20 || c == 0x7F; });
}

InetError MakeError(int code, const std::string& extra = {}) {
    InetError e;
    e.code = code;
    e.message = InetErrorText(code);
    if (!extra.empty()) e.message += extra;
    return e;
}

void Fill(InetError* out, const InetError& e) {
    if (out) *out = e;
}

}  // namespace

std::string InetErrorText(int code) {
    switch (code) {
        case kInetOk:
            return "The operation completed successfully.\r\n";
        case kInetTimeout:
            return "The operation timed out\r\n";
        case kInetExtendedError:
            return "An extended error was returned from the server.\r\n";
        case kInetInternalError:
            return "An internal error occurred.\r\n";
        case kInetNameNotResolved:
            return "The server name or address could not be resolved\r\n";
        case kInetIncorrectUserName:
            return "The request to connect and log on to an FTP server "
                   "could not be completed because the supplied user "
                   "name is incorrect.\r\n";
        case kInetIncorrectPassword:
            return "The request to connect and log on to an FTP server "
                   "could not be completed because the supplied password "
                   "is incorrect.\r\n";
        case kInetLoginFailure:
            return "The request to connect to and log on to an FTP server "
                   "failed.\r\n";
        case kInetOperationCancelled:
            return "The operation was canceled\r\n";
        case kInetCannotConnect:
            return "A connection with the server could not be "
                   "established\r\n";
        case kInetConnectionAborted:
            return "The connection with the server was terminated "
                   "abnormally\r\n";
        case kInetConnectionReset:
            return "The connection with the server was reset\r\n";
        case kInetFtpDropped:
            return "The FTP operation was not completed because the session "
                   "was aborted.\r\n";
        default:
            return "Internet error " + std::to_string(code) + "\r\n";
    }
}

// ---- listing ----------------------------------------------------------------------------------

namespace {

// Eight bytes at a time, for the hot loops of a listing of tens of thousands of lines.
constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
uint64_t Load8(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}
// Non-zero when a byte of w is 0.
uint64_t ZeroBytes(uint64_t w) {
    return (w - kOnes) & ~w & kHighs;
}

bool PlainListedName(std::string_view n) {
    if (n.empty() || n == "." || n == "..") return false;
    // Printable ASCII without a separator, what nearly every listed name is, in one pass.
    size_t i = 0;
    bool ascii = true;
    for (; ascii && i + 8 <= n.size(); i += 8) {
        const uint64_t w = Load8(n.data() + i);
        const uint64_t below = (w - 0x20 * kOnes) & ~w & kHighs;  // a byte < 0x20
        const uint64_t above = (w | (w + kOnes)) & kHighs;        // a byte >= 0x7F
        if (below | above) ascii = false;
        else if (ZeroBytes(w ^ ('/' * kOnes)) | ZeroBytes(w ^ ('\\' * kOnes))) return false;
    }
    for (; i < n.size(); ++i) {
        const auto c = uint8_t(n[i]);
        if (c == '/' || c == '\\') return false;
        ascii &= c >= 0x20 && c < 0x7F;
    }
    return ascii || ShownAsItIs(n);
}

// The first count blank-separated fields of a line (at most 8); a listing has tens of
// thousands of lines, so nothing is allocated per line.
struct LineFields {
    std::string_view f[8];
    size_t n = 0;
    size_t size() const { return n; }
    std::string_view operator[](size_t i) const { return f[i]; }
};

LineFields Fields(std::string_view line, size_t count, size_t* restAt) {
    LineFields out;
    const char* p = line.data();
    const char* const end = p + line.size();
    while (out.n < count) {
        while (p < end && *p == ' ') ++p;
        if (p == end) break;
        const char* q = p;
        while (q < end && *q != ' ') ++q;
        out.f[out.n++] = std::string_view(p, size_t(q - p));
        p = q;
    }
    // The name is what follows the last field and one blank; names may hold blanks.
    if (p < end && *p == ' ') ++p;
    *restAt = size_t(p - line.data());
    return out;
}

// A decimal number of at most maxDigits figures; -1 when s is anything else.
int64_t Decimal(std::string_view s, size_t maxDigits) {
    if (s.empty() || s.size() > maxDigits) return -1;
    int64_t v = 0;
    for (char c : s) {
        const unsigned d = unsigned(uint8_t(c)) - '0';
        if (d > 9) return -1;
        v = v * 10 + d;
    }
    return v;
}

int64_t ParseSize(std::string_view s) {
    return Decimal(s, 18);
}

constexpr uint32_t Packed3(char a, char b, char c) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16;
}

int MonthOf(std::string_view m) {
    if (m.size() != 3) return 0;
    // The three letters folded to lower case (only A-Z fold), packed, against the names packed.
    const auto lower = [](char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    const uint32_t key = Packed3(lower(m[0]), lower(m[1]), lower(m[2]));
    static constexpr uint32_t names[] = {
        Packed3('j', 'a', 'n'), Packed3('f', 'e', 'b'), Packed3('m', 'a', 'r'), Packed3('a', 'p', 'r'),
        Packed3('m', 'a', 'y'), Packed3('j', 'u', 'n'), Packed3('j', 'u', 'l'), Packed3('a', 'u', 'g'),
        Packed3('s', 'e', 'p'), Packed3('o', 'c', 't'), Packed3('n', 'o', 'v'), Packed3('d', 'e', 'c')};
    for (int i = 0; i < 12; ++i)
        if (key == names[i]) return i + 1;
    return 0;
}

int SmallNumber(std::string_view s) {
    return int(Decimal(s, 4));
}

int64_t UtcSeconds(int year, int month, int day, int hour, int minute) {
    if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 ||
        hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return 0;
    // Days since 1970-01-01 of the month's first day (proleptic Gregorian), plus the day: a day
    // past the month's end runs on into the next month, as timegm counts it.
    const int y = month <= 2 ? year - 1 : year;
    const int era = y / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = int64_t(era) * 146097 + doe - 719468 + (day - 1);
    return days * 86400 + hour * 3600 + minute * 60;
}

// "Mon dd hh:mm" (within the last year: the year before now's when the date would lie more
// than a day ahead) or "Mon dd yyyy".
int64_t UnixTime(std::string_view mon, std::string_view day, std::string_view timeOrYear,
                 int64_t now, int nowYear) {
    const int month = MonthOf(mon);
    const int d = SmallNumber(day);
    if (month == 0 || d < 1) return 0;
    const size_t colon = timeOrYear.find(':');
    if (colon == std::string_view::npos) return UtcSeconds(SmallNumber(timeOrYear), month, d, 0, 0);
    const int h = SmallNumber(timeOrYear.substr(0, colon));
    const int m = SmallNumber(timeOrYear.substr(colon + 1));
    int64_t v = UtcSeconds(nowYear, month, d, h, m);
    if (v > now + 86400) v = UtcSeconds(nowYear - 1, month, d, h, m);
    return v;
}

// "MM-DD-YY" and "hh:mmAM".
int64_t DosTime(std::string_view date, std::string_view clock) {
    if (date.size() != 8 || clock.size() != 7 || clock[2] != ':') return 0;
    const int mo = SmallNumber(date.substr(0, 2)), d = SmallNumber(date.substr(3, 2)),
              y = SmallNumber(date.substr(6, 2));
    int h = SmallNumber(clock.substr(0, 2));
    const int mi = SmallNumber(clock.substr(3, 2));
    const char ap = char(std::toupper(uint8_t(clock[5])));
    if (y < 0 || h < 1 || h > 12 || (ap != 'A' && ap != 'P')) return 0;
    h = h % 12 + (ap == 'P' ? 12 : 0);
    return UtcSeconds(y < 70 ? 2000 + y : 1900 + y, mo, d, h, mi);
}

bool ParseUnixLine(std::string_view line, FtpFindData* out, int64_t now, int nowYear) {
    // perms links owner group size month day time|year name
    size_t rest = 0;
    auto f = Fields(line, 8, &rest);
    if (f.size() < 8 || f[0].size() < 10) return false;
    const char type = f[0][0];
    if (type != '-' && type != 'd' && type != 'l') return false;
    const int64_t size = ParseSize(f[4]);
    if (size < 0) return false;
    std::string_view name = line.substr(std::min(rest, line.size()));
    if (type == 'l') {
        const size_t arrow = name.find(" -> ");
        if (arrow != std::string_view::npos) name = name.substr(0, arrow);
    }
    if (!PlainListedName(name)) return false;
    out->name.assign(name.data(), name.size());
    out->size = size;
    out->isFolder = type == 'd';
    out->isLink = type == 'l';
    out->modified = UnixTime(f[5], f[6], f[7], now, nowYear);
    return true;
}

bool ParseDosLine(std::string_view line, FtpFindData* out) {
    // 01-16-26  02:15PM       <DIR>          name    |    01-16-26  02:15PM  1234 name
    size_t rest = 0;
    auto f = Fields(line, 3, &rest);
    if (f.size() < 3 || f[0].size() != 8 || f[0][2] != '-') return false;
    while (rest < line.size() && line[rest] == ' ') ++rest;
    const std::string_view name = line.substr(std::min(rest, line.size()));
    if (!PlainListedName(name)) return false;
    if (f[2] == "<DIR>") {
        out->isFolder = true;
        out->size = 0;
    } else {
        const int64_t size = ParseSize(f[2]);
        if (size < 0) return false;
        out->isFolder = false;
        out->size = size;
    }
    out->isLink = false;
    out->name.assign(name.data(), name.size());
    out->modified = DosTime(f[0], f[1]);
    return true;
}

}  // namespace

FtpListingParser::FtpListingParser(int64_t now) : now_(now ? now : int64_t(time(nullptr))) {
    const time_t n = time_t(now_);
    std::tm t{};
    gmtime_r(&n, &t);
    nowYear_ = t.tm_year + 1900;
}

void FtpListingParser::Line(std::string_view line, std::vector<FtpFindData>* out) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return;
    // Parsed in place at the end of the list: a listing has tens of thousands of lines.
    FtpFindData& d = out->emplace_back();
    if (line.size() > kMaxListLine || !(ParseUnixLine(line, &d, now_, nowYear_) || ParseDosLine(line, &d))) {
        out->pop_back();
        ++skipped_;
    }
}

void FtpListingParser::Feed(std::string_view bytes, std::vector<FtpFindData>* out) {
    while (!bytes.empty()) {
        const size_t nl = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, nl);
        bytes = nl == std::string_view::npos ? std::string_view() : bytes.substr(nl + 1);
        // A whole line within this piece of the reply is parsed where it lies.
        if (nl != std::string_view::npos && partial_.empty() && !overlong_) {
            if (piece.size() > kMaxListLine + 1) ++skipped_;
            else Line(piece, out);
            continue;
        }
        // A line longer than any entry is dropped as it comes, never held whole.
        if (!overlong_) {
            if (partial_.size() + piece.size() > kMaxListLine + 1) {
                overlong_ = true;
                partial_.clear();
            } else {
                partial_.append(piece);
            }
        }
        if (nl == std::string_view::npos) break;
        if (overlong_) ++skipped_;
        else Line(partial_, out);
        partial_.clear();
        overlong_ = false;
    }
}

void FtpListingParser::Finish(std::vector<FtpFindData>* out) {
    if (overlong_) ++skipped_;
    else Line(partial_, out);
    partial_.clear();
    overlong_ = false;
}

std::vector<FtpFindData> ParseFtpListing(std::string_view text, int64_t now) {
    std::vector<FtpFindData> out;
    FtpListingParser parser(now);
    parser.Feed(text, &out);
    parser.Finish(&out);
    return out;
}

namespace {

// Characters that show as nothing or change how the rest of a name shows: C0 and C1 controls,
// the invisible format characters (soft hyphen, zero-width ones, the bidirectional marks,
// embeddings, overrides and isolates, the byte-order mark, tags) and the line separators.
bool InvisibleCodePoint(uint32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
    if (cp == 0xAD || cp == 0x61C || cp == 0x180E || cp == 0xFEFF) return true;
    if ((cp >= 0x600 && cp <= 0x605) || cp == 0x6DD || cp == 0x70F || cp == 0x8E2) return true;
    if (cp >= 0x200B && cp <= 0x200F) return true;
    if (cp >= 0x2028 && cp <= 0x202E) return true;
    if (cp >= 0x2060 && cp <= 0x206F) return true;
    if (cp >= 0xFFF9 && cp <= 0xFFFB) return true;
    if (cp == 0x110BD || cp == 0x110CD || (cp >= 0x1BCA0 && cp <= 0x1BCA3)) return true;
    if (cp >= 0x1D173 && cp <= 0x1D17A) return true;
    return cp >= 0xE0000 && cp <= 0xE0FFF;
}

}  // namespace

bool ShownAsItIs(std::string_view name) {
    const auto* p = reinterpret_cast<const uint8_t*>(name.data());
    const size_t n = name.size();
    // Printable ASCII, what nearly every listed name is, shows as it is without decoding.
    size_t ascii = 0;
    while (ascii < n && p[ascii] >= 0x20 && p[ascii] < 0x7F) ++ascii;
    if (ascii == n) return true;
    for (size_t i = 0; i < n;) {
        const uint8_t b = p[i];
        int len = 0;
        uint32_t cp = 0, min = 0;
        if (b < 0x80)
            len = 1, cp = b;
        else if (b >= 0xC2 && b <= 0xDF)
            len = 2, cp = b & 0x1F, min = 0x80;
        else if (b >= 0xE0 && b <= 0xEF)
            len = 3, cp = b & 0x0F, min = 0x800;
        else if (b >= 0xF0 && b <= 0xF4)
            len = 4, cp = b & 0x07, min = 0x10000;
        else
            return false;  // not UTF-8: it could only be shown as another name
        if (i + size_t(len) > n) return false;
        for (int k = 1; k < len; ++k) {
            if ((p[i + size_t(k)] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (p[i + size_t(k)] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (InvisibleCodePoint(cp)) return false;
        i += size_t(len);
    }
    return true;
}

std::string EncodeFtpPath(std::string_view path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char ch : path) {
        const auto c = uint8_t(ch);
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string JoinFtpPath(std::string_view folder, std::string_view path) {
    if (HasControl(folder) || HasControl(path)) return {};
    std::string joined = !path.empty() && path[0] == '/'
                             ? std::string(path)
                             : std::string(folder) + "/" + std::string(path);
    // Normalise separators; refuse a climb.
    std::string out = "/";
    size_t at = 0;
    while (at <= joined.size()) {
        size_t end = joined.find('/', at);
        if (end == std::string::npos) end = joined.size();
        const std::string_view part(joined.data() + at, end - at);
        at = end + 1;
        if (part.empty()) continue;
        if (part == "." || part == "..") return {};
        if (out.size() > 1) out += '/';
        out += part;
    }
    return out;
}

// ---- connection -------------------------------------------------------------------------------

struct FtpConnection::Impl {
    CURLM* multi = nullptr;
    std::string host;
    int port = 21;
    std::string user, password;
    bool passive = true;
    SessionTimeouts timeouts;
    std::unique_ptr<WakeHook> cancelHook;
    std::atomic<bool> aborted{false};
    std::atomic<bool> cancelArmed{true};
    // Grows with every reply line and every data byte: a wait without growth is a stall.
    int64_t activity = 0;
    std::string peerIp;  // the control connection's peer: the only accepted data peer

    // Status reports (null: none); the sockets of control connections, and whether one has
    // started connecting and not yet been heard from.
    std::shared_ptr<const StatusCallback> status;
    std::set<curl_socket_t> controlSockets;
    bool connectPending = false;
    // A listing's bytes as the server sent them. libcurl lists in ASCII mode and, on this
    // system, turns a lone CR into a line feed before its write callback: a CR inside a name
    // would split the line in two. Its debug stream still carries the bytes unchanged.
    std::function<void(std::string_view)> listingBytes;
    void Status(int code, const std::string& info = {}) const {
        if (status && *status) (*status)(code, info);
    }

    mutable std::mutex responseLock;
    std::string response;  // the last complete reply
    std::string partial;   // lines of a reply still coming
    int lastCode = 0;
    bool preliminary = false;  // a 1xx reply came since the last reset
    std::string pwdReply;
    std::string sizeReply;  // the last "213" (a SIZE command's answer)

    ~Impl() {
        cancelHook.reset();
        if (multi) curl_multi_cleanup(multi);  // closes the cached control connection
        Status(kStatusHandleClosing);
    }

    std::string BaseUrl() const {
        const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
        return "ftp://" + h + ":" + std::to_string(port) + "/";
    }
    std::string UrlFor(const std::string& absolute, bool folder) const {
        std::string rel = absolute.size() > 1 ? absolute.substr(1) : std::string();
        std::string url = BaseUrl() + "%2F" + EncodeFtpPath(rel);
        if (folder && !rel.empty()) url += '/';
        return url;
    }

    int64_t replyBytes = 0;  // of the reply coming or last completed

    // True when the line completes a reply.
    bool OnReplyLine(std::string_view line) {
        ++activity;
        replyBytes = partial.empty() ? int64_t(line.size()) : replyBytes + int64_t(line.size());
        std::lock_guard lock(responseLock);
        if (partial.size() < kMaxResponse)
            partial.append(line.substr(0, kMaxResponse - partial.size()));
        // A reply ends with a line "ddd " (a "ddd-" line continues it).
        if (line.size() >= 4 && std::isdigit(uint8_t(line[0])) && std::isdigit(uint8_t(line[1])) &&
            std::isdigit(uint8_t(line[2])) && line[3] == ' ') {
            response = std::move(partial);
            partial.clear();
            lastCode = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
            if (lastCode >= 100 && lastCode < 200) preliminary = true;
            if (lastCode == 257 && pwdReply.empty()) pwdReply = response;
            if (lastCode == 213) sizeReply = response;
            return true;
        }
        return false;
    }
    void ResetPreliminary() {
        std::lock_guard lock(responseLock);
        preliminary = false;
    }
    bool Preliminary() const {
        std::lock_guard lock(responseLock);
        return preliminary;
    }

    static int Debug(CURL* easy, curl_infotype type, char* data, size_t size, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (type == CURLINFO_HEADER_IN) {
            // The greeting is the first sign that a new control connection stands.
            if (self->connectPending) {
                self->connectPending = false;
                char* ip = nullptr;
                curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip);
                self->Status(kStatusConnectedToServer, ip ? ip : "");
            }
            if (self->OnReplyLine({data, size})) {
                const std::string bytes = std::to_string(self->replyBytes);
                self->Status(kStatusReceivingResponse, bytes);
                self->Status(kStatusResponseReceived, bytes);
            }
        } else if (type == CURLINFO_DATA_IN && self->listingBytes) {
            self->listingBytes({data, size});
        } else if (type == CURLINFO_HEADER_OUT && self->status) {
            const std::string bytes = std::to_string(size);
            self->Status(kStatusSendingRequest, bytes);
            self->Status(kStatusRequestSent, bytes);
        }
        return 0;
    }

    static std::string AddressText(const sockaddr* sa) {
        char ip[INET6_ADDRSTRLEN] = {};
        if (sa->sa_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, ip, sizeof ip);
        else if (sa->sa_family == AF_INET6)
            inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, ip,
                      sizeof ip);
        return ip;
    }
    static int AddressPort(const sockaddr* sa) {
        if (sa->sa_family == AF_INET)
            return ntohs(reinterpret_cast<const sockaddr_in*>(sa)->sin_port);
        if (sa->sa_family == AF_INET6)
            return ntohs(reinterpret_cast<const sockaddr_in6*>(sa)->sin6_port);
        return 0;
    }

    // Sockets are opened here only while status is reported: a socket to the server's own port is
    // a control connection (data connections and active-mode listeners use other ports).
    static curl_socket_t OpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
        auto* self = static_cast<Impl*>(user);
        const auto* sa = &address->addr;
        const bool control = purpose == CURLSOCKTYPE_IPCXN && AddressPort(sa) == self->port;
        const curl_socket_t fd =
            ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (fd == CURL_SOCKET_BAD || !control) return fd;
        const std::string ip = AddressText(sa);
        self->controlSockets.insert(fd);
        self->connectPending = true;
        self->Status(kStatusResolvingName, self->host);
        self->Status(kStatusNameResolved, ip);
        self->Status(kStatusConnectingToServer, ip);
        return fd;
    }
    static int CloseSocket(void* user, curl_socket_t fd) {
        auto* self = static_cast<Impl*>(user);
        if (self->controlSockets.erase(fd) == 0) return ::close(fd);
        self->Status(kStatusClosingConnection);
        const int r = ::close(fd);
        self->Status(kStatusConnectionClosed);
        return r;
    }

    // Data connections of active mode are accepted only from the control connection's peer.
    static int SockOpt(void* user, curl_socket_t fd, curlsocktype purpose) {
        if (purpose != CURLSOCKTYPE_ACCEPT) return CURL_SOCKOPT_OK;
        auto* self = static_cast<Impl*>(user);
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return CURL_SOCKOPT_ERROR;
        char ip[INET6_ADDRSTRLEN] = {};
        if (ss.ss_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&ss)->sin_addr, ip, sizeof ip);
        else if (ss.ss_family == AF_INET6)
            inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&ss)->sin6_addr, ip, sizeof ip);
        return !self->peerIp.empty() && self->peerIp == ip ? CURL_SOCKOPT_OK : CURL_SOCKOPT_ERROR;
    }

    CURL* NewEasy(const std::string& url) {
        CURL* e = curl_easy_init();
        if (!e) return nullptr;
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());
        curl_easy_setopt(e, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, password.c_str());
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(e, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
        // Data connections go to the control connection's peer, whatever PASV names.
        curl_easy_setopt(e, CURLOPT_FTP_SKIP_PASV_IP, 1L);
        if (!passive) curl_easy_setopt(e, CURLOPT_FTPPORT, "-");
        curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &Impl::SockOpt);
        curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, this);
        curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &Impl::Debug);
        curl_easy_setopt(e, CURLOPT_DEBUGDATA, this);
        if (status) {
            curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &Impl::OpenSocket);
            curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, this);
            curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &Impl::CloseSocket);
            curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, this);
        }
        const int connectMs = timeouts.connectMs > 0 ? timeouts.connectMs : kFallbackStallMs;
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(connectMs));
        const int replyMs = timeouts.receiveMs > 0 ? timeouts.receiveMs : kFallbackStallMs;
        curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(Seconds(replyMs)));
        const int dataMs = timeouts.dataReceiveMs > 0 ? timeouts.dataReceiveMs : kFallbackStallMs;
        curl_easy_setopt(e, CURLOPT_ACCEPTTIMEOUT_MS, long(dataMs));
        // A data connection that moves nothing for that long is dead (paused transfers are not
        // counted).
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, long(Seconds(dataMs)));
        return e;
    }

    // Drives the multi handle until pred() holds or the easy handle ended. Returns false when the
    // transfer ended (its result in *result). With stallMs, a wait in which neither a reply line
    // nor a data byte comes for that long ends the transfer as timed out.
    template <class Pred>
    bool Drive(CURL* easy, Pred pred, CURLcode* result, bool* done, int stallMs = 0) {
        int64_t seen = activity;
        uint64_t since = tickCount64();
        const auto end = [&](CURLcode code) {
            *result = code;
            *done = true;
            curl_multi_remove_handle(multi, easy);
            return false;
        };
        for (;;) {
            if (pred()) return true;
            if (*done) return false;
            if (aborted.load()) return end(CURLE_ABORTED_BY_CALLBACK);
            const uint64_t now = tickCount64();
            if (activity != seen) {
                seen = activity;
                since = now;
            } else if (stallMs > 0 && now - since >= uint64_t(stallMs)) {
                return end(CURLE_OPERATION_TIMEDOUT);
            }
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
                if (m->msg == CURLMSG_DONE && m->easy_handle == easy) {
                    *result = m->data.result;
                    *done = true;
                    curl_multi_remove_handle(multi, easy);
                }
            }
            if (pred()) return true;
            if (*done) return false;
            int waitMs = kPollMs;
            if (stallMs > 0)
                waitMs = int(std::clamp<int64_t>(int64_t(stallMs) - int64_t(tickCount64() - since),
                                                 1, kPollMs));
            // Between the passive reply and the data connection's connect, libcurl may offer no
            // socket and no timer to wait on: a full poll interval would then pass for nothing.
            fd_set r, w, x;
            FD_ZERO(&r);
            FD_ZERO(&w);
            FD_ZERO(&x);
            int maxFd = -1;
            curl_multi_fdset(multi, &r, &w, &x, &maxFd);
            if (maxFd < 0) waitMs = std::min(waitMs, kIdlePollMs);
            curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
        }
    }

    CURLcode RunToEnd(CURL* easy) {
        if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
        CURLcode result = CURLE_OK;
        bool done = false;
        Drive(
            easy, [] { return false; }, &result, &done);
        return result;
    }

    InetError Map(CURLcode code, CURL* easy) const {
        switch (code) {
            case CURLE_OK:
                return {};
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_URL_MALFORMAT:
                return MakeError(kInetNameNotResolved);
            case CURLE_COULDNT_CONNECT:
                return MakeError(kInetCannotConnect);
            case CURLE_OPERATION_TIMEDOUT:
            case CURLE_FTP_ACCEPT_TIMEOUT:
                return MakeError(kInetTimeout);
            case CURLE_LOGIN_DENIED:
                return MakeError(kInetIncorrectPassword);
            case CURLE_ABORTED_BY_CALLBACK:
                return MakeError(kInetOperationCancelled);
            case CURLE_RECV_ERROR:
            case CURLE_GOT_NOTHING:
                return MakeError(kInetConnectionAborted);
            case CURLE_SEND_ERROR:
                return MakeError(kInetConnectionReset);
            case CURLE_PARTIAL_FILE:
            case CURLE_FTP_ACCEPT_FAILED:
            case CURLE_FTP_CANT_GET_HOST:
            case CURLE_FTP_PORT_FAILED:
                return MakeError(kInetFtpDropped);
            case CURLE_REMOTE_ACCESS_DENIED:
            case CURLE_REMOTE_FILE_NOT_FOUND:
            case CURLE_FTP_COULDNT_RETR_FILE:
            case CURLE_UPLOAD_FAILED:
            case CURLE_QUOTE_ERROR:
            case CURLE_FTP_WEIRD_PASV_REPLY:
            case CURLE_WEIRD_SERVER_REPLY:
            case CURLE_FTP_COULDNT_SET_TYPE:
            case CURLE_FTP_COULDNT_USE_REST:
            case CURLE_REMOTE_DISK_FULL:
                return MakeError(kInetExtendedError);
            default: {
                (void)easy;
                InetError e = MakeError(kInetInternalError);
                e.message = std::string(curl_easy_strerror(code)) + "\r\n";
                return e;
            }
        }
    }

    // A whole operation without a body: log on (and change folders or send commands).
    InetError Simple(const std::string& url, struct curl_slist* quote) {
        CURL* e = NewEasy(url);
        if (!e) return MakeError(kInetInternalError);
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        if (quote) curl_easy_setopt(e, CURLOPT_QUOTE, quote);
        const CURLcode r = RunToEnd(e);
        InetError err = Map(r, e);
        if (!err.failed() && peerIp.empty()) {
            char* ip = nullptr;
            if (curl_easy_getinfo(e, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip) peerIp = ip;
        }
        curl_easy_cleanup(e);
        return err;
    }
};

std::unique_ptr<FtpConnection> InetSession::OpenFtp(const std::string& host, int port,
                                                    const std::string& user,
                                                    const std::string& password, bool passive,
                                                    InetError* error) {
    GlobalInit();
    // The host goes into a URL: anything that would change the URL's meaning is refused.
    if (host.empty() || HasControl(host) || host.find_first_of("/@?#\\ %") != std::string::npos ||
        port <= 0 || port > 65535) {
        Fill(error, MakeError(kInetNameNotResolved));
        return nullptr;
    }
    auto impl = std::make_unique<FtpConnection::Impl>();
    impl->multi = curl_multi_init();
    if (!impl->multi) {
        Fill(error, MakeError(kInetInternalError));
        return nullptr;
    }
    impl->host = host;
    impl->port = port;
    impl->user = user.empty() ? "anonymous" : user;
    impl->password = password;
    impl->passive = passive;
    impl->timeouts = timeouts_;
    impl->status = status_;
    impl->Status(kStatusHandleCreated);
    FtpConnection::Impl* raw = impl.get();
    if (cancel_) {
        impl->cancelHook = std::make_unique<WakeHook>(*cancel_, [raw] {
            if (!raw->cancelArmed.load()) return;
            raw->aborted = true;
            curl_multi_wakeup(raw->multi);
        });
        if (cancel_->isSet()) {
            Fill(error, MakeError(kInetOperationCancelled));
            return nullptr;
        }
    }
    InetError err;
    for (int attempt = 1;; ++attempt) {
        err = impl->Simple(impl->BaseUrl(), nullptr);
        // A host that took no connection is tried again at once, as often as the session's
        // connect retries allow.
        if (err.code != kInetCannotConnect || attempt >= timeouts_.connectRetries ||
            impl->aborted.load())
            break;
    }
    if (err.failed()) {
        Fill(error, err);
        return nullptr;
    }
    std::unique_ptr<FtpConnection> conn(new FtpConnection(std::move(impl)));
    // The login folder, from the PWD reply: 257 "<path>" (a doubled quote is one quote).
    std::string home = "/";
    {
        std::lock_guard lock(raw->responseLock);
        const std::string& r = raw->pwdReply;
        const size_t q = r.find('"');
        if (q != std::string::npos) {
            std::string path;
            for (size_t i = q + 1; i < r.size(); ++i) {
                if (r[i] == '"') {
                    if (i + 1 < r.size() && r[i + 1] == '"') {
                        path += '"';
                        ++i;
                        continue;
                    }
                    break;
                }
                path += r[i];
            }
            const std::string norm = JoinFtpPath("/", path);
            if (!norm.empty()) home = norm;
        }
    }
    conn->cwd_ = home;
    Fill(error, {});
    return conn;
}

InetSession::InetSession() {
    GlobalInit();
}

InetSession::~InetSession() = default;

void InetSession::SetStatusCallback(StatusCallback callback) {
    status_ = callback ? std::make_shared<const StatusCallback>(std::move(callback)) : nullptr;
}

void InetSession::SetOption(int option, int value) {
    switch (option) {
        case kOptConnectTimeout:
            timeouts_.connectMs = value;
            break;
        case kOptConnectRetries:
            timeouts_.connectRetries = value;
            break;
        case kOptSendTimeout:
            timeouts_.sendMs = value;
            break;
        case kOptReceiveTimeout:
            timeouts_.receiveMs = value;
            break;
        case kOptDataSendTimeout:
            timeouts_.dataSendMs = value;
            break;
        case kOptDataReceiveTimeout:
            timeouts_.dataReceiveMs = value;
            break;
        default:
            break;
    }
}

FtpConnection::FtpConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FtpConnection::~FtpConnection() = default;

std::string FtpConnection::LastResponse() const {
    std::lock_guard lock(impl_->responseLock);
    return impl_->response;
}

void FtpConnection::Abort() {
    impl_->aborted = true;
    curl_multi_wakeup(impl_->multi);
}

void FtpConnection::SetCancelArmed(bool armed) {
    impl_->cancelArmed = armed;
}

bool FtpConnection::Aborted() const {
    return impl_->aborted.load();
}

void FtpConnection::Resume() {
    impl_->cancelArmed = false;
    impl_->aborted = false;
}

bool FtpConnection::SetCurrentDirectory(const std::string& folder, InetError* error) {
    const std::string target = JoinFtpPath(cwd_, folder);
    if (target.empty()) {
        Fill(error, MakeError(kInetExtendedError));
        return false;
    }
    // The CWD goes out as a command of its own: for the folder libcurl believes it is already in
    // it would send nothing, and then fail at once as timed out once the reply time-out,
    // counted from the last command, has passed (LastResponse still the listing's 226); nor
    // would it notice a folder removed meanwhile.
    const std::string cwd = "CWD " + target;
    curl_slist* quote = curl_slist_append(nullptr, cwd.c_str());
    const InetError err = impl_->Simple(impl_->UrlFor(target, true), quote);
    curl_slist_free_all(quote);
    Fill(error, err);
    if (err.failed()) return false;
    cwd_ = target;
    return true;
}

bool FtpConnection::PathCommand(const char* verb, const std::string& name, InetError* error) {
    // A command on an entry of the current folder; the root itself is never its target.
    const std::string target = JoinFtpPath(cwd_, name);
    if (target.empty() || target == "/") {
        Fill(error, MakeError(kInetExtendedError));
        return false;
    }
    const std::string cmd = std::string(verb) + " " + target;
    curl_slist* quote = curl_slist_append(nullptr, cmd.c_str());
    const InetError err = impl_->Simple(impl_->UrlFor("/", true), quote);
    curl_slist_free_all(quote);
    Fill(error, err);
    return !err.failed();
}

bool FtpConnection::CreateDirectory(const std::string& folder, InetError* error) {
    return PathCommand("MKD", folder, error);
}

bool FtpConnection::RemoveFile(const std::string& name, InetError* error) {
    return PathCommand("DELE", name, error);
}

bool FtpConnection::RemoveDirectory(const std::string& folder, InetError* error) {
    return PathCommand("RMD", folder, error);
}

int64_t FtpConnection::FileSize(const std::string& name, InetError* error) {
    const std::string target = JoinFtpPath(cwd_, name);
    if (target.empty() || target == "/") {
        Fill(error, MakeError(kInetExtendedError));
        return -1;
    }
    const std::string cmd = "SIZE " + target;
    curl_slist* quote = curl_slist_append(nullptr, cmd.c_str());
    {
        std::lock_guard lock(impl_->responseLock);
        impl_->sizeReply.clear();
    }
    InetError err = impl_->Simple(impl_->UrlFor("/", true), quote);
    curl_slist_free_all(quote);
    int64_t size = -1;
    if (!err.failed()) {
        // Its answer, "213 <bytes>", need not be the operation's last reply.
        std::string r;
        {
            std::lock_guard lock(impl_->responseLock);
            r = impl_->sizeReply;
        }
        size_t i = 4;
        while (i < r.size() && r[i] == ' ') ++i;
        const size_t digits = i;
        int64_t n = 0;
        for (; i < r.size() && std::isdigit(uint8_t(r[i])); ++i) {
            if (n > (INT64_MAX - (r[i] - '0')) / 10) break;
            n = n * 10 + (r[i] - '0');
        }
        if (r.compare(0, 4, "213 ") == 0 && i > digits && (i == r.size() || !std::isdigit(uint8_t(r[i]))))
            size = n;
        else
            err = MakeError(kInetExtendedError);
    }
    Fill(error, err);
    return size;
}

bool FtpConnection::Rename(const std::string& from, const std::string& to, InetError* error) {
    const std::string source = JoinFtpPath(cwd_, from);
    const std::string target = JoinFtpPath(cwd_, to);
    if (source.empty() || target.empty() || source == "/" || target == "/") {
        Fill(error, MakeError(kInetExtendedError));
        return false;
    }
    const std::string rnfr = "RNFR " + source;
    const std::string rnto = "RNTO " + target;
    curl_slist* quote = curl_slist_append(nullptr, rnfr.c_str());
    quote = curl_slist_append(quote, rnto.c_str());
    const InetError err = impl_->Simple(impl_->UrlFor("/", true), quote);
    curl_slist_free_all(quote);
    Fill(error, err);
    return !err.failed();
}

namespace {
// Both take the listing's raw bytes (Impl::listingBytes); libcurl's own write callback only
// stops the transfer when they want it stopped.
struct ListStream {
    FtpListingParser parser;
    const FtpConnection::ListBatch* batch = nullptr;
    std::vector<FtpFindData> entries;
    bool stopped = false;
    void Bytes(std::string_view bytes) {
        if (stopped) return;
        parser.Feed(bytes, &entries);
        if (!entries.empty()) {
            const bool more = (*batch)(entries);
            entries.clear();
            stopped = !more;
        }
    }
    static size_t Write(char*, size_t, size_t n, void* user) {
        return static_cast<ListStream*>(user)->stopped ? 0 : n;
    }
};

struct ListSink {
    std::string text;
    bool tooLong = false;
    void Bytes(std::string_view bytes) {
        if (tooLong || text.size() + bytes.size() > kMaxListing) {
            tooLong = true;
            return;
        }
        text.append(bytes);
    }
    static size_t Write(char*, size_t, size_t n, void* user) {
        return static_cast<ListSink*>(user)->tooLong ? 0 : n;
    }
};

// Hands the connection's raw listing bytes (its listingBytes slot) to a sink while it lives.
class RawListing {
public:
    using Slot = std::function<void(std::string_view)>;
    template <class Sink>
    RawListing(Slot& slot, Sink& sink) : m_slot(slot) {
        m_slot = [&sink](std::string_view bytes) { sink.Bytes(bytes); };
    }
    ~RawListing() { m_slot = nullptr; }
    RawListing(const RawListing&) = delete;
    RawListing& operator=(const RawListing&) = delete;

private:
    Slot& m_slot;
};
}  // namespace

void* FtpConnection::NewListing(const std::string& folder, InetError* error) {
    const std::string target = folder.empty() ? cwd_ : JoinFtpPath(cwd_, folder);
    if (target.empty()) {
        Fill(error, MakeError(kInetExtendedError));
        return nullptr;
    }
    CURL* e = impl_->NewEasy(impl_->UrlFor(target, true));
    if (!e) Fill(error, MakeError(kInetInternalError));
    return e;
}

bool FtpConnection::List(const std::string& folder, std::vector<FtpFindData>* out,
                         InetError* error) {
    CURL* e = static_cast<CURL*>(NewListing(folder, error));
    if (!e) return false;
    ListSink sink;
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &ListSink::Write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
    CURLcode r;
    {
        const RawListing raw(impl_->listingBytes, sink);
        r = impl_->RunToEnd(e);
    }
    InetError err = impl_->Map(r, e);
    curl_easy_cleanup(e);
    if (sink.tooLong) err = MakeError(kInetFtpDropped);
    Fill(error, err);
    if (err.failed()) return false;
    if (out) *out = ParseFtpListing(sink.text);
    return true;
}

bool FtpConnection::ListEach(const std::string& folder, const ListBatch& batch, int64_t* skipped,
                             InetError* error) {
    CURL* e = static_cast<CURL*>(NewListing(folder, error));
    if (!e) return false;
    ListStream stream;
    stream.batch = &batch;
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &ListStream::Write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &stream);
    CURLcode r;
    {
        const RawListing raw(impl_->listingBytes, stream);
        r = impl_->RunToEnd(e);
    }
    InetError err = impl_->Map(r, e);
    curl_easy_cleanup(e);
    if (stream.stopped) err = MakeError(kInetOperationCancelled);
    if (!err.failed()) {
        stream.parser.Finish(&stream.entries);
        if (!stream.entries.empty()) batch(stream.entries);
    }
    if (skipped) *skipped = stream.parser.Skipped();
    Fill(error, err);
    return !err.failed();
}

// ---- files ------------------------------------------------------------------------------------

struct InetFile::Impl {
    FtpConnection::Impl* conn = nullptr;
    CURL* easy = nullptr;
    bool write = false;
    bool added = false;
    bool done = false;
    bool paused = false;
    bool eof = false;  // writing: no more data will come
    CURLcode result = CURLE_OK;
    std::vector<uint8_t> buf;
    size_t head = 0;
    // Writing: the caller's source, asked for the bytes while WriteFrom runs.
    const InetFile::Source* source = nullptr;
    bool writeFailed = false;  // bytes were lost: the file must not close as complete
    int64_t capacity = kDefaultReadAhead;
    int64_t transferred = 0;

    ~Impl() {
        if (easy) {
            if (added && !done) curl_multi_remove_handle(conn->multi, easy);
            curl_easy_cleanup(easy);
        }
        conn->Status(kStatusHandleClosing);
    }

    size_t Buffered() const { return buf.size() - head; }
    void Compact() {
        if (head > 0 && head * 2 >= buf.size()) {
            buf.erase(buf.begin(), buf.begin() + ptrdiff_t(head));
            head = 0;
        }
    }

    static size_t OnData(char* data, size_t, size_t n, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (int64_t(self->Buffered()) >= self->capacity) {
            self->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        self->Compact();
        self->buf.insert(self->buf.end(), data, data + n);
        self->conn->activity += int64_t(n);
        return n;
    }
    static size_t OnSend(char* data, size_t size, size_t n, void* user) {
        auto* self = static_cast<Impl*>(user);
        const size_t want = size * n;
        if (self->source) {
            const int64_t put = (*self->source)(reinterpret_cast<uint8_t*>(data), int64_t(want));
            if (put < 0) return CURL_READFUNC_ABORT;
            if (put == 0) {
                self->eof = true;
                return 0;
            }
            const size_t take = std::min(size_t(put), want);
            self->transferred += int64_t(take);
            self->conn->activity += int64_t(take);
            return take;
        }
        // Asked before WriteFrom runs: wait for it, or end an upload that never had data.
        if (self->eof) return 0;
        self->paused = true;
        return CURL_READFUNC_PAUSE;
    }

    void Resume() {
        if (!paused) return;
        paused = false;
        curl_easy_pause(easy, CURLPAUSE_CONT);
    }

    template <class Pred>
    bool Drive(Pred pred) {
        const SessionTimeouts& t = conn->timeouts;
        const int ms = write ? t.dataSendMs : t.dataReceiveMs;
        return conn->Drive(easy, pred, &result, &done, ms > 0 ? ms : kFallbackStallMs);
    }
};

std::unique_ptr<InetFile> FtpConnection::OpenFile(const std::string& name, bool write,
                                                  InetError* error, bool append) {
    const std::string target = JoinFtpPath(cwd_, name);
    if (target.empty() || target == "/") {
        Fill(error, MakeError(kInetExtendedError));
        return nullptr;
    }
    auto f = std::make_unique<InetFile::Impl>();
    f->conn = impl_.get();
    impl_->Status(kStatusHandleCreated);
    f->write = write;
    f->easy = impl_->NewEasy(impl_->UrlFor(target, false));
    if (!f->easy) {
        Fill(error, MakeError(kInetInternalError));
        return nullptr;
    }
    if (write) {
        curl_easy_setopt(f->easy, CURLOPT_UPLOAD, 1L);
        // Room for blocks of up to 1 MiB per send: fewer rounds through the library (the upload
        // worker sizes its blocks to the link within that).
        curl_easy_setopt(f->easy, CURLOPT_UPLOAD_BUFFERSIZE, 1024L * 1024);
        if (append) curl_easy_setopt(f->easy, CURLOPT_APPEND, 1L);
        curl_easy_setopt(f->easy, CURLOPT_READFUNCTION, &InetFile::Impl::OnSend);
        curl_easy_setopt(f->easy, CURLOPT_READDATA, f.get());
    } else {
        // Large receive chunks: fewer calls per byte, as the command-line tool does.
        curl_easy_setopt(f->easy, CURLOPT_BUFFERSIZE, 102400L);
        curl_easy_setopt(f->easy, CURLOPT_WRITEFUNCTION, &InetFile::Impl::OnData);
        curl_easy_setopt(f->easy, CURLOPT_WRITEDATA, f.get());
    }
    impl_->ResetPreliminary();
    if (curl_multi_add_handle(impl_->multi, f->easy) != CURLM_OK) {
        Fill(error, MakeError(kInetInternalError));
        return nullptr;
    }
    f->added = true;
    // Open once the server has accepted the transfer (its 1xx reply), or data came, or it ended.
    Impl* conn = impl_.get();
    InetFile::Impl* raw = f.get();
    raw->Drive([conn, raw] { return conn->Preliminary() || raw->Buffered() > 0 || raw->paused; });
    // Failing after the server accepted the transfer is a failure of the reads, not of the open.
    if (raw->done && raw->result != CURLE_OK && !conn->Preliminary() && raw->Buffered() == 0) {
        Fill(error, impl_->Map(raw->result, raw->easy));
        return nullptr;
    }
    Fill(error, {});
    return std::unique_ptr<InetFile>(new InetFile(std::move(f)));
}

InetFile::InetFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InetFile::~InetFile() = default;

void InetFile::SetReadBufferSize(int64_t bytes) {
    impl_->capacity = std::max<int64_t>(bytes, 4096);
}

int64_t InetFile::BytesTransferred() const {
    return impl_->transferred;
}

int64_t InetFile::Read(uint8_t* buffer, int64_t count, InetError* error) {
    Impl& f = *impl_;
    if (f.write || !buffer || count < 0) {
        Fill(error, MakeError(kInetInternalError));
        return -1;
    }
    int64_t got = 0;
    while (got < count) {
        const size_t take = std::min<size_t>(f.Buffered(), size_t(count - got));
        if (take > 0) {
            std::memcpy(buffer + got, f.buf.data() + f.head, take);
            f.head += take;
            got += int64_t(take);
            if (f.head == f.buf.size()) {
                f.buf.clear();
                f.head = 0;
            }
            // The server sends again once half the read-ahead is taken: lifting the pause on
            // every small read would cost a round through the library per block, lifting it
            // only when empty would drain the pipe.
            if (f.paused && int64_t(f.Buffered()) <= f.capacity / 2) f.Resume();
            continue;
        }
        if (f.done) break;
        f.Resume();
        f.Drive([&f] { return f.Buffered() > 0; });
    }
    f.transferred += got;
    // A short read means the end of the file only when the transfer ended well; otherwise the
    // transfer failed, whatever came before.
    if (f.done && f.result != CURLE_OK && got < count) {
        Fill(error, f.conn->Map(f.result, f.easy));
        return -1;
    }
    Fill(error, {});
    return got;
}

bool InetFile::WriteFrom(const Source& source, InetError* error) {
    Impl& f = *impl_;
    if (!f.write || !source || f.eof || f.writeFailed) {
        Fill(error, MakeError(kInetInternalError));
        return false;
    }
    f.source = &source;
    f.Resume();
    f.Drive([&f] { return f.eof; });
    f.source = nullptr;
    if (!f.eof || f.result != CURLE_OK) {
        f.writeFailed = true;
        Fill(error, f.conn->Map(f.result != CURLE_OK ? f.result : CURLE_SEND_ERROR, f.easy));
        return false;
    }
    Fill(error, {});
    return true;
}

bool InetFile::Close(InetError* error) {
    Impl& f = *impl_;
    if (!f.easy) {
        Fill(error, {});
        return true;
    }
    bool ok = true;
    if (f.write && f.writeFailed) {
        ok = false;
        Fill(error, f.conn->Map(f.result != CURLE_OK ? f.result : CURLE_SEND_ERROR, f.easy));
        if (!f.done) curl_multi_remove_handle(f.conn->multi, f.easy);
        f.done = true;
    } else if (f.write) {
        f.eof = true;
        f.Resume();
        f.Drive([] { return false; });
        ok = f.result == CURLE_OK;
        if (!ok) Fill(error, f.conn->Map(f.result, f.easy));
    } else if (!f.done) {
        // A read cut short: the data connection goes; the next operation logs on afresh.
        curl_multi_remove_handle(f.conn->multi, f.easy);
        f.done = true;
    }
    curl_easy_cleanup(f.easy);
    f.easy = nullptr;
    if (ok) Fill(error, {});
    return ok;
}

}  // namespace talvo::inet
