/*
 * Loads a description file whole into memory, from the program folder or over HTTP, and hands it
 * out line by line. SetFile chooses the address, Open fills the buffer, ReadLine walks through it
 * and Close empties it. An HTTP load needs OpenSession first: Fetch then runs one blocking libcurl
 * transfer whose callbacks share a Transfer record, collect the body, enforce the size and time
 * limits and report each stage to the host through the session. A failure comes back as a text
 * that Open passes on to the host.
 */
#include "config/setup_loader.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string_view>

#include "platform/atomic_file.h"

namespace talvo::config {

namespace {

constexpr std::size_t kMaxSystemText = 255;

std::string Cut(std::string text) {
    if (text.size() > kMaxSystemText) text.resize(kMaxSystemText);
    return text;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// What the callbacks of one transfer share. timedOut and tooLarge record why a callback stopped
// it, since libcurl's own code says only that a callback did; sent and received limit their
// statuses to one report each.
struct Transfer {
    CConfigInternetSession* session;
    std::string* body;
    std::string statusLine;  // the reply's "HTTP/1.1 404 Not Found"
    std::function<int64_t()> nowMs;
    int64_t deadlineMs = 0;
    bool timedOut = false;
    bool tooLarge = false;
    bool sent = false;
    bool received = false;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const std::string_view line(data, n);
    // A reply can be preceded by an interim one with a status line of its own; the last one seen
    // is kept.
    if (line.substr(0, 5) == "HTTP/") {
        t->statusLine.assign(line);
        while (!t->statusLine.empty() && (t->statusLine.back() == '\r' || t->statusLine.back() == '\n'))
            t->statusLine.pop_back();
    }
    return n;
}

// "Not Found" of "HTTP/1.1 404 Not Found"; empty when the server sent no reason.
std::string ReasonOf(const std::string& statusLine) {
    // In "HTTP/1.1 404 Not Found" the blanks are at 8 and 12, so the reason starts at 13. Without
    // a second blank there is no reason.
    const std::size_t code = statusLine.find(' ');
    if (code == std::string::npos) return {};
    const std::size_t reason = statusLine.find(' ', code + 1);
    return reason == std::string::npos ? std::string() : Cut(statusLine.substr(reason + 1));
}

size_t OnData(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // The test comes before the append, so the body never grows past the limit; a file of exactly
    // that size still passes. Returning 0 for a block with data makes libcurl end the transfer.
    if (t->body->size() + n > CSetupLoader::kMaxFileSize) {
        t->tooLarge = true;
        return 0;
    }
    t->body->append(data, n);
    return n;
}

// libcurl calls this repeatedly during the transfer, even when no data arrives. It is the one
// place where the deadline is checked and the host can handle its events while Fetch blocks.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    // A server that keeps sending a byte now and then never trips the low-speed limit: the
    // whole transfer has a deadline of its own.
    if (t->nowMs() >= t->deadlineMs) {
        t->timedOut = true;
        return 1;
    }
    // A true result from PumpEvents ends the transfer; without a host there is nobody to ask.
    return t->session->Host() && t->session->Host()->PumpEvents() ? 1 : 0;
}

// libcurl asks for a socket once it has an address to try, so the name is resolved by now. With
// several addresses the two statuses can repeat. A failed socket() returns -1, which libcurl takes
// as a bad socket.
curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* t = static_cast<Transfer*>(user);
    t->session->OnStatus(kStatusNameResolved, "");
    t->session->OnStatus(kStatusConnectingToServer);
    return ::socket(address->family, address->socktype, address->protocol);
}

int OnDebug(CURL*, curl_infotype type, char*, size_t, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // The outgoing request header is the first event here that proves a connection, so three
    // stages are reported together.
    if (type == CURLINFO_HEADER_OUT && !t->sent) {
        t->sent = true;
        t->session->OnStatus(kStatusConnectedToServer);
        t->session->OnStatus(kStatusSendingRequest);
        t->session->OnStatus(kStatusRequestSent);
    } else if (type == CURLINFO_HEADER_IN && !t->received) {
        t->received = true;
        t->session->OnStatus(kStatusReceivingResponse);
    }
    return 0;
}

std::string HostOf(const std::string& address) {
    const std::size_t start = address.find("://");
    const std::size_t from = start == std::string::npos ? 0 : start + 3;
    // The host runs to the next ':' or '/'. If neither follows, the count becomes very large and
    // substr stops at the end of the text.
    return address.substr(from, address.find_first_of(":/", from) - from);
}

}  // namespace

// The result tells whether the status line changes: false leaves the old text alone, while true
// with an empty text clears it.
bool InternetStatusText(int status, const std::string& info, const uint32_t* resultWords,
                        std::string* text) {
    char buf[128];
    switch (status) {
        case kStatusResolvingName: *text = "Resolving name for " + info; return true;
        case kStatusNameResolved: *text = "Resolved name for " + info; return true;
        case kStatusConnectingToServer: *text = "Connecting to socket address"; return true;
        case kStatusConnectedToServer: *text = "Connected to socket address"; return true;
        case kStatusSendingRequest: *text = "Sending request..."; return true;
        case kStatusRequestSent: *text = "Request sent"; return true;
        case kStatusReceivingResponse:
        case kStatusHandleCreated: return false;
        case kStatusResponseReceived: *text = "Response received"; return true;
        case kStatusClosingConnection: *text = "Closing the connection"; return true;
        case kStatusConnectionClosed: *text = "Connection closed"; return true;
        case kStatusHandleClosing: text->clear(); return true;
        case kStatusRequestComplete:
            if (!resultWords) {
                *text = "Request complete";
                return true;
            }
            // resultWords must point to two words. Here {1, 0} prints as 00000001 and 00000000.
            std::snprintf(buf, sizeof buf, "Request complete, dwResult = %8.8X, dwError = %8.8X",
                          resultWords[0], resultWords[1]);
            *text = buf;
            return true;
        default:
            std::snprintf(buf, sizeof buf, "Unknown status: %d", status);
            *text = buf;
            return true;
    }
}

void CConfigInternetSession::OnStatus(int status, const std::string& info,
                                      const uint32_t* resultWords) {
    if (!InternetStatusText(status, info, resultWords, &status_)) return;
    if (host_) host_->ShowStatus(status_);
}

// ---- line reader --------------------------------------------------------------------------

CUrlLineReader::~CUrlLineReader() = default;

bool CUrlLineReader::OpenSession(const std::string& agent, ILoaderHost* host) {
    static std::once_flag once;
    // libcurl's global set-up must come before the first handle and runs once per process, even if
    // several threads open sessions.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CloseSession();
    session_ = std::make_unique<CConfigInternetSession>(agent, host);
    return session_ != nullptr;
}

void CUrlLineReader::CloseSession() { session_.reset(); }

// Succeeds only for a 2xx reply. The body is appended to, so the caller passes an empty one.
// httpStatus stays 0 when the transfer itself failed, which is how Open tells a refusal from a
// broken connection.
bool CUrlLineReader::Fetch(const std::string& address, std::string* body,
                           std::string* systemText, int* httpStatus) {
    if (httpStatus) *httpStatus = 0;
    if (!session_) {
        *systemText = "no internet session";
        return false;
    }
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        *systemText = "the internet client could not start";
        return false;
    }
    CURL* c = curl.get();
    Transfer t{session_.get(), body, {}, {}, 0};
    // A caller can supply its own clock. The default is the steady clock, so changing the system
    // time does not move the deadline.
    t.nowMs = nowMs ? nowMs : [] {
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
    };
    t.deadlineMs = t.nowMs() + totalTimeoutMs;
    char error[CURL_ERROR_SIZE] = {};
    const std::string name = HostOf(address);
    // libcurl takes this limit in whole seconds and 0 would switch it off, so anything under 1000
    // ms counts as 1; 2500 ms becomes 2.
    const auto seconds = [](int ms) { return static_cast<long>(ms < 1000 ? 1 : ms / 1000); };
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_USERAGENT, session_->Agent().c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    // Keeps libcurl from using signals for its time-outs, which would disturb a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeoutMs));
    // A server that sends nothing for the receive time-out ends the transfer.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // There is one idle limit for the whole transfer, so the longest of the three time-outs is
    // used.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                     seconds(std::max({receiveTimeoutMs, dataReceiveTimeoutMs, sendTimeoutMs})));
    // Never from a cache on the way.
    struct curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // libcurl calls OnProgress only when progress reporting is on; without this line neither the
    // deadline nor the host's events would be looked at.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &t);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);  // only for the debug callback's events
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, OnDebug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &t);

    session_->OnStatus(kStatusResolvingName, name);
    const CURLcode rc = curl_easy_perform(c);
    // libcurl does not copy the header list, so it can be freed only after the transfer.
    curl_slist_free_all(headers);
    if (rc == CURLE_OK) session_->OnStatus(kStatusResponseReceived);
    // The closing stages are reported after a failure as well. The handle status clears the line,
    // so the completion text is the one that remains.
    session_->OnStatus(kStatusClosingConnection);
    session_->OnStatus(kStatusConnectionClosed);
    session_->OnStatus(kStatusHandleClosing);
    // A transfer stopped by OnProgress ends with code 42, shown as dwResult 00000000 and dwError
    // 0000002A.
    const uint32_t words[2] = {rc == CURLE_OK ? 1u : 0u, static_cast<uint32_t>(rc)};
    session_->OnStatus(kStatusRequestComplete, {}, words);
    // This means only that a whole reply arrived, which a 404 is too; the status code decides.
    // Redirects are not followed, so a 301 counts as a refusal.
    if (rc == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        if (httpStatus) *httpStatus = static_cast<int>(status);
        if (status >= 200 && status < 300) return true;
        // A refusal's body is the server's error page, never a description.
        body->clear();
        const std::string reason = ReasonOf(t.statusLine);
        *systemText = "HTTP " + std::to_string(status) + (reason.empty() ? "" : " " + reason);
        return false;
    }
    // The flags are looked at first because they give the real reason. A stop asked for by the
    // host sets neither and gets libcurl's text.
    if (t.tooLarge)
        *systemText = "The file is larger than a description file can be";
    else if (t.timedOut)
        *systemText = "The unit did not deliver the file within " +
                      std::to_string(totalTimeoutMs / 1000) + " seconds";
    else
        *systemText = Cut(error[0] ? error : curl_easy_strerror(rc));
    return false;
}

// ---- description file ---------------------------------------------------------------------

void CSetupLoader::SetFile(const std::string& fileName, bool fromProgramFolder,
                           const std::string& folder, const std::string& host, uint16_t httpPort) {
    fileName_ = fileName;
    // The prefix chosen here later tells Open which way to load. The display name shows ".." in
    // place of the folder or host.
    if (fromProgramFolder) {
        address_ = "file://" + folder + "/" + fileName;
        displayName_ = "file://../" + fileName;
        return;
    }
    address_ = "http://" + host;
    // Port 0 means none given and 80 is HTTP's default, so neither is written; 8080 adds ":8080".
    if (httpPort != 0 && httpPort != 80) {
        address_ += ':';
        address_ += std::to_string(httpPort);
    }
    address_ += "/" + fileName;
    displayName_ = "http://../" + fileName;
}

bool CSetupLoader::Open() {
    Close();
    ok_ = true;  // a new attempt: an earlier failure must not fail this one
    httpStatus_ = 0;
    content_.clear();
    readPos_ = 0;
    std::string systemText;
    bool opened = false;
    // True only when the address starts with the prefix; substr(7) then drops its seven characters
    // and leaves the path.
    if (address_.rfind("file://", 0) == 0) {
        opened = readWholeFile(address_.substr(7), &content_, nullptr, &systemText,
                               int64_t(kMaxFileSize));
    } else {
        opened = Fetch(address_, &content_, &systemText, &httpStatus_);
        // The server answered and refused: say which file and what it answered.
        if (!opened && httpStatus_ != 0)
            systemText = "The unit refused " + displayName_ + ": " + systemText;
    }
    if (!opened) {
        ok_ = false;
        // A transfer that broke off may have left part of the file here; none of it may be read as
        // a description.
        content_.clear();
        if (Session() && Session()->Host()) Session()->Host()->ShowStatus(Cut(systemText));
        // A missing file that may be absent gets only the status line above; every other failure
        // is also reported as an error.
        if (!(quietWhenMissing_ && NotFound()))
            ReportError("File could not be opened", Cut(systemText));
        return false;
    }
    open_ = true;
    return true;
}

bool CSetupLoader::ReadLine(std::string* line) {
    // "a\r\nb" gives "a" and moves to 3, then "b" and moves to 5, past the size of 4, which ends
    // the reading. An empty line is still a line and returns true; a final newline adds none.
    if (!open_ || readPos_ >= content_.size()) return false;
    std::size_t end = content_.find('\n', readPos_);
    if (end == std::string::npos) end = content_.size();
    line->assign(content_, readPos_, end - readPos_);
    if (!line->empty() && line->back() == '\r') line->pop_back();
    readPos_ = end + 1;
    return true;
}

// The address, ok_ and the HTTP status stay, so the last result can still be asked for and Open
// can be called again.
void CSetupLoader::Close() {
    open_ = false;
    content_.clear();
    readPos_ = 0;
}

void CSetupLoader::ReportError(const std::string& text, const std::string& systemText) {
    if (Session() && Session()->Host()) Session()->Host()->ReportLoaderError(text, systemText);
}

}  // namespace talvo::config
