#pragma once

// The configuration program's application object: start-up, command line, settings, language
// bundle, restart, the message and status functions, and the unit commands over its UDP link.

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "config/config_command_line.h"
#include "config/config_image.h"
#include "config/config_page.h"
#include "config/file_chooser.h"  // IDOK, IDCANCEL
#include "config/setup_loader.h"
#include "config/setup_parser.h"
#include "config/udp_cmd_link.h"
#include "platform/process.h"
#include "platform/sync.h"

namespace talvo {
class NamedLock;
}

namespace talvo::config {

// Exit code when the unit answered and refused the password (1 for every other failure).
inline constexpr int kExitLoginRefused = 3;


enum : int { IDYES = 6, IDNO = 7 };

// Where boxes, the error dialog and the beep go: widgets in the program, text in --check mode,
// a record in tests.
class IConfigUi {
public:
    enum class Box { Warning, Error, AskError, Info, AskErrorOkCancel, Question };
    virtual ~IConfigUi() = default;
    // Warning, Error and Info return IDOK; AskError and Question (information icon) IDYES or
    // IDNO; AskErrorOkCancel IDOK or IDCANCEL.
    virtual int MessageBox(Box kind, const QString& text) = 0;
    // The same under a caption of its own (the program's name otherwise).
    virtual int TitledBox(Box kind, const QString& /*title*/, const QString& text) {
        return MessageBox(kind, text);
    }
    virtual void ErrorDialog(const QString& text) = 0;
    virtual void Beep() = 0;
};

// The window that shows progress texts while the link works (the connection dialog, the sheet).
class IStatusWindow {
public:
    virtual ~IStatusWindow() = default;
    virtual void SetStatusText(const QString& text) = 0;  // shown at once
    // Whether a text given now is drawn now. A loop of thousands of quick steps that pumps no
    // messages makes a step's text only then: a text kept for later would be replaced unseen.
    virtual bool StatusDue() const { return true; }
};

class CTalvoConfigApp;

// The login and connection dialogs and the configuration sheet.
class IConfigDialogs {
public:
    virtual ~IConfigDialogs() = default;
    // Sets the app's host and password; false when cancelled.
    virtual bool RunLogin(CTalvoConfigApp& app) = 0;
    // Connects and loads; false when cancelled or failed.
    virtual bool RunConnection(CTalvoConfigApp& app) = 0;
    virtual void RunSheet(CTalvoConfigApp& app) = 0;
    // Whether a refused password brings the login back (a person can type another one).
    virtual bool CanRetryLogin() const { return false; }
};

// Settings of section "talvoConfig".
struct ConfigSettings {
    static constexpr const char* kSection = "talvoConfig";
    // What units answer to command 54 is the maker's value; this one only suits the simulator.
    static constexpr std::array<uint8_t, 8> kPlaceholderCrcGuard = {0x54, 0x4C, 0x56, 0x47,
                                                                    0x4F, 0x43, 0x46, 0x47};
    int language = 0;                           // "Language": 0 English, else Russian
    std::string hostName;                       // "HostName": the host last logged into
    std::string defaultHost = "192.168.0.100";  // "DefaultHost": shown when nothing was kept
    int localPort = 1002;  // "LocalPort" (0: any free port), or TALVO_CONFIG_LOCAL_PORT
    int unitPort = 1002;   // "UnitPort", or TALVO_CONFIG_UNIT_PORT
    std::array<uint8_t, 8> crcGuard = kPlaceholderCrcGuard;  // "CrcUpdateGuard", 16 hex digits
    std::string homePage = "https://talvolog.example/";  // "HomePage": the About boxes' link

    void Load();
    // At exit: the language and the host last logged into.
    void Save() const;
    void SaveHostName(const std::string& host) const;
    void SaveLanguage(int value);
};

class CTalvoConfigApp : public ICmdLinkHost, public ILoaderHost {
public:
    using Starter =
        std::function<StartResult(const QStringList& args, const QByteArray& stdinText)>;

    explicit CTalvoConfigApp(IConfigUi* ui, std::unique_ptr<LinkClock> clock = nullptr);
    ~CTalvoConfigApp() override;
    CTalvoConfigApp(const CTalvoConfigApp&) = delete;
    CTalvoConfigApp& operator=(const CTalvoConfigApp&) = delete;

    // Start-up up to the login: restart hand-over, settings, language bundle, command line (a
    // password "-" is read as one line from in), OS text. False when the program must end.
    bool InitInstance(const std::vector<std::string>& args, std::istream& in);
    // Login, connection and sheet; the exit code.
    int Run(IConfigDialogs& dialogs);
    int ExitInstance();
    // The sheet has been shown: a signal from now on runs its Exit and ends the program as
    // Exit does (exit code 0), not as an interrupted start.
    bool SheetRunning() const { return sheetRunning_; }

    // Message functions: beep, box with the stop icon; texts cut at 1023 characters.
    bool ShowWarning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool ShowError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int AskError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void ShowStatus(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A status text would be drawn now (see IStatusWindow::StatusDue).
    bool StatusDue() const { return statusWindow_ && statusWindow_->StatusDue(); }
    // Boxes of the sheet: a Yes/No question and a notice, each under its own caption.
    int AskQuestion(const QString& title, const QString& text);
    void ShowInfo(const QString& title, const QString& text);
    void ShowTitledWarning(const QString& title, const QString& text);

    // The link's host.
    void ShowStatus(const std::string& text) override;
    bool PumpStatusWindow() override;
    void Beep() override;
    void ShowErrorDialog(const std::string& text) override;

    // The loader's host.
    bool PumpEvents() override { return PumpStatusWindow(); }
    void ReportLoaderError(const std::string& text, const std::string& systemText) override;

    // The description file: its address, the loading loop and the Russian fallback.
    void SetSetupFile(const std::string& fileName);
    bool LoadSetupFile();
    bool RetryDefaultSetup();
    // Russian is asked for and the file is not the English one: a missing file falls back.
    bool CanFallBackToEnglish() const;
    bool ParseSetupLine(const std::string& line) { return parser_.ParseSetupLine(line); }
    CSetupParser& SetupParser() { return parser_; }
    CSetupLoader& SetupLoader() { return loader_; }
    // Skipped stray lines pause for 100 ms (StrayLinePause); tests pass an empty pause.
    void SetSetupPause(std::function<void()> pause) { parser_.SetPause(std::move(pause)); }
    // Stops a description load at its next line (the connection dialog's Cancel).
    void CancelLoad();
    bool LoadCancelled() const;

    // Fields of the unit or of the image.
    bool ReadField(const FieldAddress& record, void* destination, int* size, bool fromImage);
    bool WriteField(int fieldNumber, int length, int channel, const void* source, int size,
                    bool toImage);
    bool WriteField(const FieldAddress& record, const void* source, int size, bool toImage) {
        return WriteField(record.field, record.length, record.channel, source, size, toImage);
    }
    // Identify, description address, password and CRC; false when the unit cannot be used.
    bool ConnectUnit();
    bool CheckPassword(bool keepFlags);
    // Logs in again; a link that failed (the unit was lost) is opened and identified first.
    bool Reauthenticate();
    bool LoadAllPages(bool force, bool fromImage);
    bool WriteAllPages(bool force, bool toImage);
    bool NeedsFullWrite() const {
        return m_bDefaultsRequested || m_bBadItemsDefaulted || m_bFieldDefaulted;
    }
    void ClearWriteAllFlags() { m_bDefaultsRequested = m_bBadItemsDefaulted = m_bFieldDefaulted = false; }
    // *.tvf files.
    bool SaveConfigFile(const std::string& path);
    bool OpenConfigFile(const std::string& path);
    CConfigImage* Image() { return image_.get(); }

    void SetSheet(IConfigSheet* sheet) { sheet_ = sheet; }

    void SetStatusWindow(IStatusWindow* window) { statusWindow_ = window; }
    IStatusWindow* StatusWindow() const { return statusWindow_; }

    // Starts a new instance with this one's arguments plus "--Restart"; the caller then ends.
    bool RestartSelf();
    void SetStarter(Starter starter) { starter_ = std::move(starter); }

    bool GetOsText(std::string& text) const;

    // Unit commands: true when the command ran and its result word is 0.
    bool CommandOk(int code, const void* payload = nullptr, int length = 0);
    bool SetPassword(const std::string& newPassword);
    bool UpdateCrc();
    bool RestartUnit() { return CommandOk(kCmdRestartUnit); }
    bool UnitCommand60() { return CommandOk(kCmdUnitOperation60); }
    bool UnitCommand61() { return CommandOk(kCmdUnitOperation61); }
    bool FormatDisk() { return CommandOk(kCmdFormatDisk); }
    bool FormatFlash() { return CommandOk(kCmdFormatFlash); }
    bool EnterUpgradeMode() { return CommandOk(kCmdUpgradeMode); }
    bool SyncLogFile() { return CommandOk(kCmdSyncLogFile); }
    // Opens the link to the host and reads the firmware version (59) and the unit information
    // (62); false when any of it failed (reported).
    bool ConnectAndIdentify();
    // Command 51 with the current password; adopts the session words. Sets *accepted.
    bool Login(bool* accepted);

    CUdpCmdLink& Link() { return *link_; }
    const CConfigCommandLineInfo& CommandLine() const { return cmdInfo_; }
    ConfigSettings& Settings() { return settings_; }

    // Program state.
    std::string m_strPassword;    // current password
    std::string m_strCmdAddress;  // from the command line, quotes removed
    std::string m_strCmdPassword;
    std::string m_strHost;  // the unit's host
    std::string m_strOsText;
    std::string m_strProgramFolder;
    std::string m_strDescriptionFile;  // "setup.dat" or "setupr.dat"
    int m_nLanguage = 0;
    uint32_t m_versionMs = 0, m_versionLs = 0;
    uint16_t m_firmwareVersion = 0;
    uint16_t m_unitFlags = 0;
    uint16_t m_httpPort = 80;
    bool m_bDiskUtilityPermitted = false;  // the unit grants the extended menu
    bool m_bDiskUtilityEnabled = false;    // the administrator page switched it on
    char m_passwordChar = '*';
    bool m_bDefaultsRequested = false;
    bool m_bBadItemsDefaulted = false;
    bool m_bFieldDefaulted = false;
    bool m_bRebootSuppressed = false;
    bool m_bAbort = false;
    bool m_bLoginRefused = false;  // the last password check was refused by the unit
    // The unit refused the password and its configuration is intact: the box said "Try again",
    // so the login dialog comes back (without confirming itself with the refused password).
    bool m_bTryPasswordAgain = false;
    bool m_bLoginRetry = false;  // the login dialog runs again after a refused password
    // Field and password writes sent to the unit during this run: a failed write that sent
    // nothing leaves the unit's CRC as it was.
    long unitWritesSent_ = 0;

    static constexpr const char* kLanguageBundle = "talvoConfigRus.lang";
    bool LanguageBundleAvailable() const;
    static constexpr const char* kRestartLock = "TALVOCONFIG_RESTART";

private:
    QString Format(const char* format, va_list args) const;
    void WaitForPreviousInstance();
    void LoadLanguage();
    int Ask(IConfigUi::Box kind, const char* text);
    bool FieldRecordOk(const FieldAddress& record);
    bool StorePage(IConfigPage* page, bool writeAll, bool toImage, bool* changed, bool* reboot);
    bool FinishWrite(bool toImage, bool reboot, bool rememberedSuppressed);
    void StrayLinePause();
    // One warning naming the control lines the load skipped after HTML pages.
    void ReportStrayControlLines(const std::string& displayName);

    IConfigUi* ui_;
    ConfigSettings settings_;
    CConfigCommandLineInfo cmdInfo_;
    std::vector<std::string> args_;
    std::unique_ptr<LinkClock> clock_;
    std::unique_ptr<CUdpCmdLink> link_;
    IStatusWindow* statusWindow_ = nullptr;
    std::unique_ptr<NamedLock> restartLock_;
    Starter starter_;
    bool passwordFromStdin_ = false;
    bool initialised_ = false;
    bool sheetRunning_ = false;
    talvo::Event loadCancel_{true, false};
    CSetupParser parser_;
    CSetupLoader loader_;
    std::unique_ptr<CConfigImage> image_;
    IConfigSheet* sheet_ = nullptr;
};

// Until the login and connection dialogs exist: the address from the command line (else the
// remembered or default host), connect, identify, log in with the command-line password, and
// show what the unit said (a box, or standard output with --check).
class CUnitCheckDialogs : public IConfigDialogs, public IStatusWindow {
public:
    CUnitCheckDialogs(IConfigUi* ui, bool toStdout) : ui_(ui), toStdout_(toStdout) {}
    bool RunLogin(CTalvoConfigApp& app) override;
    bool RunConnection(CTalvoConfigApp& app) override;
    void RunSheet(CTalvoConfigApp& app) override;
    void SetStatusText(const QString& text) override { lastStatus_ = text; }
    const QString& Report() const { return report_; }
    // The unit answered and refused the password.
    bool LoginRefused() const { return loginRefused_; }

private:
    IConfigUi* ui_;
    bool toStdout_;
    bool loginRefused_ = false;
    QString lastStatus_;
    QString report_;
};

}  // namespace talvo::config
