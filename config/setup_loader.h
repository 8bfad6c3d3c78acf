#pragma once

// Reads the description file as text lines from the unit's web server (http://, over libcurl)
// or from a local file (file://), reporting the client's progress as status texts.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "platform/inet.h"

namespace talvo::config {

// What the loader needs of the program around it.
class ILoaderHost {
public:
    virtual ~ILoaderHost() = default;
    virtual void ShowStatus(const std::string& text) = 0;
    // Dispatches pending user-interface events; true when the program is quitting.
    virtual bool PumpEvents() = 0;
    // Beep and the box "%s\nERROR: %s" (loader text, system text).
    virtual void ReportLoaderError(const std::string& text, const std::string& systemText) = 0;
};

// The internet client's progress events are the FTP layer's status numbers.
using inet::InetStatus;
using inet::kStatusResolvingName;
using inet::kStatusNameResolved;
using inet::kStatusConnectingToServer;
using inet::kStatusConnectedToServer;
using inet::kStatusSendingRequest;
using inet::kStatusRequestSent;
using inet::kStatusReceivingResponse;
using inet::kStatusResponseReceived;
using inet::kStatusClosingConnection;
using inet::kStatusConnectionClosed;
using inet::kStatusHandleCreated;
using inet::kStatusHandleClosing;
using inet::kStatusRequestComplete;

// The status line for one event; false when the event shows nothing. info is the name for
// the name events; a request-complete event with result words shows them.
bool InternetStatusText(int status, const std::string& info, const uint32_t* resultWords,
                        std::string* text);

// The session: time-outs, agent, and the status texts it shows.
class CConfigInternetSession {
public:
    CConfigInternetSession(std::string agent, ILoaderHost* host) : agent_(std::move(agent)), host_(host) {}
    const std::string& Agent() const { return agent_; }
    const std::string& StatusText() const { return status_; }
    void OnStatus(int status, const std::string& info = {}, const uint32_t* resultWords = nullptr);
    ILoaderHost* Host() const { return host_; }

private:
    std::string agent_;
    ILoaderHost* host_;
    std::string status_;
};

class CUrlLineReader {
public:
    virtual ~CUrlLineReader();
    bool OpenSession(const std::string& agent, ILoaderHost* host);
    void CloseSession();

    int dataReceiveTimeoutMs = 10000;
    int connectTimeoutMs = 10000;
    int receiveTimeoutMs = 10000;
    int sendTimeoutMs = 10000;
    // The whole download, however slowly the server keeps sending.
    int totalTimeoutMs = 60000;
    // Milliseconds of a monotonic clock (tests inject one); empty: the steady clock.
    std::function<int64_t()> nowMs;

protected:
    // Fetches an http:// address into body. False with the client's text on failure, or with
    // "HTTP <status> <reason>" when the server answered with anything but success (the body
    // is then dropped); *httpStatus is the server's status, 0 when none came.
    bool Fetch(const std::string& address, std::string* body, std::string* systemText,
               int* httpStatus = nullptr);
    virtual void ReportError(const std::string& text, const std::string& systemText) = 0;
    CConfigInternetSession* Session() const { return session_.get(); }

private:
    std::unique_ptr<CConfigInternetSession> session_;
};

class CSetupLoader : public CUrlLineReader {
public:
    // The largest description accepted; a peer cannot make us hold more.
    static constexpr std::size_t kMaxFileSize = 16u << 20;

    // Builds the address and display name: from the program's folder when fromProgramFolder,
    // else from the unit's web server (the port written only when it is neither 0 nor 80).
    void SetFile(const std::string& fileName, bool fromProgramFolder, const std::string& folder,
                 const std::string& host, uint16_t httpPort);
    bool Open();
    bool ReadLine(std::string* line);
    void Close();

    bool IsOpen() const { return open_; }
    // The server's status of the last Open (0: none, or a local file).
    int HttpStatus() const { return httpStatus_; }
    // The last Open found no such file on the server.
    bool NotFound() const { return httpStatus_ == 404 || httpStatus_ == 410; }
    // A file that is not there is left to the caller to report (a fallback follows).
    void SetQuietWhenMissing(bool quiet) { quietWhenMissing_ = quiet; }
    bool Ok() const { return ok_; }
    void SetOk() { ok_ = true; }
    const std::string& Address() const { return address_; }
    const std::string& DisplayName() const { return displayName_; }
    const std::string& FileName() const { return fileName_; }

protected:
    void ReportError(const std::string& text, const std::string& systemText) override;

private:
    bool open_ = false;
    bool ok_ = true;
    bool quietWhenMissing_ = false;
    int httpStatus_ = 0;
    std::string displayName_;
    std::string address_;
    std::string fileName_;
    std::string content_;
    std::size_t readPos_ = 0;
};

}  // namespace talvo::config
