#pragma once

// What the FTP workers need of the application object. Worker threads never read the
// application's members: the GUI thread copies the settings into a request or a worker before it
// starts, and the login-failed mark goes through this interface (an atomic in the application).

#include <QString>

// FTP settings (registry section "FTPSettings") with their defaults.
struct FtpSettings {
    int transferType = 2;  // "TransferType": 1 ASCII, 2 binary
    bool showTransferManager = false;
    int transferMax = 1;
    int connectionTimeout = 5;  // seconds
    bool removeFailed = false;
    int defaultRetries = 3;
    int defaultRetryDelay = 5;  // seconds
    int port = 21;
    int ftpsProxyPort = 7000;
    bool defaultUsePasvMode = true;
    bool showFolder = true;
    bool useOwnClient = true;  // the inverse of "UseMFCFTP"
    QString emailAddress;
};

class IFtpAppServices {
public:
    virtual ~IFtpAppServices() = default;
    // A copy of the FTP settings, taken on the GUI thread.
    virtual FtpSettings GetFtpSettings() const = 0;
    // Marks that a unit refused the logon; thread-safe (called from download workers).
    virtual void SetBusy() = 0;
};
