/*
 * Takes the configuration program from start to exit and carries its messages and unit commands.
 * InitInstance must come first: it loads the settings, builds the UDP link from them and takes in
 * the command line. Run then drives an IConfigDialogs object through login, connection and sheet,
 * and ExitInstance saves the settings and releases what is held. Unit commands share one link,
 * whose ResultWord and Value are read after a Command that returned 0. A restart hands over
 * between two processes through a named lock. CUnitCheckDialogs stands in for the dialogs and
 * turns the same sequence into a short report.
 */
#include "config/config_app.h"

#include <QFileInfo>

#include <QCoreApplication>
#include <QSysInfo>

#include <sys/utsname.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "config/config_strings.h"
#include "controls/message_pump.h"
#include "platform/file_version.h"
#include "platform/named_lock.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/strings.h"
#include "platform/ui_translator.h"

namespace talvo::config {

namespace {

// How long a restarted instance waits for the old one to end.
constexpr std::chrono::milliseconds kRestartWait{30000};

// Wants exactly 2*n hex digits in either case. A bad digit stops it with the earlier bytes already
// written to out, so callers should parse into a scratch buffer.
bool ParseHexBytes(const std::string& text, uint8_t* out, size_t n) {
    if (text.size() != 2 * n) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < n; ++i) {
        const int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        // The first digit is the high half: "a3" gives hi 10 and lo 3, so 10 << 4 | 3 = 163.
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

// The stored port, or the environment's when it names one (tests and the demo reach units on
// other ports without editing the store). A malformed value is reported and ignored.
int PortSetting(const char* entry, const char* environment, int defaultValue) {
    int v = GetProfileInt(ConfigSettings::kSection, entry, defaultValue);
    // A stored number outside the port range counts as not stored.
    if (v < 0 || v > 65535) v = defaultValue;
    const char* text = std::getenv(environment);
    if (!text || !*text) return v;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old error would otherwise reject a
    // good value.
    errno = 0;
    const long port = std::strtol(text, &end, 10);
    // The end check refuses trailing text: "80x" stops at the x. "70000" parses but fails the
    // upper bound. Both fall through to the message and the stored value.
    if (errno == 0 && *end == '\0' && port >= 0 && port <= 65535) return static_cast<int>(port);
    std::fprintf(stderr, "talvoConfig: %s=%s is not a port number (0-65535); using %d\n",
                 environment, text, v);
    return v;
}

}  // namespace

// ---- settings -----------------------------------------------------------------------------

void ConfigSettings::Load() {
    // Entries read with the member itself as default keep its present value when the store has
    // none.
    language = GetProfileInt(kSection, "Language", 0);
    hostName = GetProfileString(kSection, "HostName", "");
    defaultHost = GetProfileString(kSection, "DefaultHost", defaultHost);
    localPort = PortSetting("LocalPort", "TALVO_CONFIG_LOCAL_PORT", localPort);
    unitPort = PortSetting("UnitPort", "TALVO_CONFIG_UNIT_PORT", unitPort);
    homePage = GetProfileString(kSection, "HomePage", homePage);
    const std::string guard = GetProfileString(kSection, "CrcUpdateGuard", "");
    std::array<uint8_t, 8> parsed{};
    // Parsed into a separate array first, so a missing or malformed entry leaves crcGuard as it
    // was, never half replaced.
    if (ParseHexBytes(guard, parsed.data(), parsed.size())) crcGuard = parsed;
}

// Writes back the language and host name only; ports, default host, home page and guard are read
// from the store but not written here. An empty host name leaves the stored one alone.
void ConfigSettings::Save() const {
    WriteProfileInt(kSection, "Language", language);
    if (!hostName.empty()) WriteProfileString(kSection, "HostName", hostName);
}

void ConfigSettings::SaveHostName(const std::string& host) const {
    WriteProfileString(kSection, "HostName", host);
}

// Sets the member as well as the store, because the Save at exit writes the member again and would
// otherwise bring the old language back.
void ConfigSettings::SaveLanguage(int value) {
    language = value;
    WriteProfileInt(kSection, "Language", value);
}

// ---- application --------------------------------------------------------------------------

CTalvoConfigApp::CTalvoConfigApp(IConfigUi* ui, std::unique_ptr<LinkClock> clock)
    : ui_(ui), clock_(std::move(clock)) {
    // Gives link_ an object from the start, so it is not null before InitInstance puts one with
    // the configured ports in its place. The clock passed in is kept for that second link.
    link_ = std::make_unique<CUdpCmdLink>(this);
    parser_.SetPause([this] { StrayLinePause(); });
}

CTalvoConfigApp::~CTalvoConfigApp() {
    // The handler set in InitInstance captures this, so it must not outlive the object.
    RegistryStore::setSaveFailureHandler(nullptr);
}

bool CTalvoConfigApp::InitInstance(const std::vector<std::string>& args, std::istream& in) {
    args_ = args;
    cmdInfo_ = CConfigCommandLineInfo();
    cmdInfo_.Parse(args);
    // Has to precede settings_.Load: the old instance saves its settings on the way out, and
    // reading earlier would pick up stale values.
    if (cmdInfo_.m_bRestart) WaitForPreviousInstance();

    RegisterConfigStrings();
    // A store that cannot be written loses the host name and the language: said once.
    RegistryStore::resetSaveFailureReport();
    RegistryStore::setSaveFailureHandler([this](const std::string& path, const std::string& why) {
        if (ui_)
            ui_->MessageBox(IConfigUi::Box::Error,
                            QStringLiteral("The settings could not be saved:\n\"%1\": %2")
                                .arg(QString::fromStdString(path), QString::fromStdString(why)));
    });
    // Key and profile name are set before settings_.Load, which reads through the profile
    // functions.
    SetRegistryKey(loadString(IDS_REGISTRY_KEY).toStdString());
    SetProfileName("talvoConfig");

    const QString self = QCoreApplication::applicationFilePath();
    GetFileVersion(self.toStdString(), &m_versionMs, &m_versionLs);
    settings_.Load();
    // From here on ExitInstance may save. Before the load the members hold only defaults, which
    // would overwrite the stored language.
    initialised_ = true;
    m_nLanguage = settings_.language;
    CmdLinkSettings linkSettings;
    linkSettings.localPort = static_cast<uint16_t>(settings_.localPort);
    linkSettings.unitPort = static_cast<uint16_t>(settings_.unitPort);
    // clock_ is empty after this move.
    link_ = std::make_unique<CUdpCmdLink>(
        this, linkSettings, clock_ ? std::move(clock_) : std::make_unique<LinkClock>());
    // Needs m_nLanguage from the settings, and may set it back to 0.
    LoadLanguage();

    // Description files and help pages: beside the program, or in the installed data folder.
    m_strProgramFolder = programDataDir();
    m_strHost = settings_.defaultHost;
    m_strCmdAddress = StripQuotes(cmdInfo_.m_strFileName);
    m_strCmdPassword = StripQuotes(cmdInfo_.m_strPrinterName);
    // Tests the argument before its quotes are stripped, so a dash still in quotes is an ordinary
    // password.
    if (cmdInfo_.m_strPrinterName == "-") {
        // The password comes on standard input so that it never shows in the process list.
        std::string line;
        std::getline(in, line);
        // getline removes the newline but leaves the carriage return of a CRLF line. At end of
        // input the line stays empty and so does the password.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        m_strCmdPassword = line;
        // Remembered for RestartSelf, which must feed the password to the new instance again.
        passwordFromStdin_ = true;
    }

    if (!GetOsText(m_strOsText)) m_strOsText = "unknown";
    if (m_strOsText.find("Windows 95") != std::string::npos) {
        ShowError("\nOS detected: %s\nVersion not supported", m_strOsText.c_str());
        return false;
    }
    return true;
}

void CTalvoConfigApp::WaitForPreviousInstance() {
    NamedLock lock(kRestartLock);
    // The lock is wanted only as a signal that the old instance has let go, so it is released at
    // once. After 30 seconds without it, startup goes on anyway.
    if (lock.lock(kRestartWait)) lock.unlock();
}

bool CTalvoConfigApp::LanguageBundleAvailable() const {
    return languageBundleAvailable(
        QString::fromStdString(programDataDir() + "/" + kLanguageBundle));
}

// Language 0 is the built-in one and needs no bundle. No outcome here stops the program.
void CTalvoConfigApp::LoadLanguage() {
    if (m_nLanguage == 0) return;
    const std::string path = programDataDir() + "/" + kLanguageBundle;
    switch (loadLanguageBundle(QString::fromStdString(path))) {
        case BundleStatus::Loaded:
            installUiTranslator();
            break;
        case BundleStatus::VersionMismatch:
            ShowError("Incorrect Language DLL version: %s\nUse Default Library", path.c_str());
            // Only the running language falls back; settings_.language keeps the user's choice,
            // which is saved again at exit.
            m_nLanguage = 0;
            break;
        case BundleStatus::Missing:
        case BundleStatus::Unreadable:
            // m_nLanguage stays as it is here, so Run still picks setupr.dat.
            ShowWarning("Language support %s not found", kLanguageBundle);
            break;
    }
}

// Returns 0 once the sheet has run, kExitLoginRefused when the unit refused the password, and 1
// for a login that was given up or a connection that failed. A retry goes back to the login step.
int CTalvoConfigApp::Run(IConfigDialogs& dialogs) {
    for (;;) {
        if (!dialogs.RunLogin(*this)) {
            link_->Cleanup();
            return 1;
        }
        m_strDescriptionFile = m_nLanguage != 0 ? "setupr.dat" : "setup.dat";
        SetSetupFile(m_strDescriptionFile);
        if (dialogs.RunConnection(*this)) break;
        // The link is cleaned up before a retry as well as before giving up, so the next
        // connection starts afresh.
        link_->Cleanup();
        // "Bad Password ... Try again": the user types another password.
        if (m_bTryPasswordAgain && dialogs.CanRetryLogin() && !g_bAppClosing) {
            m_bLoginRetry = true;
            continue;
        }
        // The unit answered and refused the password: the caller tells that apart.
        return m_bLoginRefused ? kExitLoginRefused : 1;
    }
    sheetRunning_ = true;
    dialogs.RunSheet(*this);
    return 0;
}

int CTalvoConfigApp::ExitInstance() {
    // The user's choices of this run (a signal's end included): the host logged into and the
    // language.
    if (initialised_) settings_.Save();
    if (languageBundleLoaded()) unloadLanguageBundle();
    if (link_) link_->Cleanup();
    // Must stay after Save and Cleanup: a waiting instance reads the settings as soon as the lock
    // is free.
    restartLock_.reset();  // lets a restarted instance go on
    return 0;
}

// ---- messages -----------------------------------------------------------------------------

QString CTalvoConfigApp::Format(const char* format, va_list args) const {
    // The arguments are filled in before the translation, so the bundle is asked for the finished
    // text, not for the format.
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);  // cut at 1023 characters
    return translated(QString::fromUtf8(text));       // the language bundle's text, when it has one
}

bool CTalvoConfigApp::ShowWarning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const QString text = Format(format, args);
    va_end(args);
    Beep();
    if (ui_) ui_->MessageBox(IConfigUi::Box::Warning, loadString(IDS_WARN_PREFIX) + text);
    return false;
}

// The constant false lets a failing function report and leave in one statement, as
// ConnectAndIdentify does with "return ShowError(...)".
bool CTalvoConfigApp::ShowError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const QString text = Format(format, args);
    va_end(args);
    Beep();
    if (ui_) ui_->MessageBox(IConfigUi::Box::Error, loadString(IDS_ERROR_PREFIX) + text);
    return false;
}

// Without a user interface the answer is IDNO, so nothing goes ahead unasked.
int CTalvoConfigApp::AskError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const QString text = Format(format, args);
    va_end(args);
    return ui_ ? ui_->MessageBox(IConfigUi::Box::AskError, loadString(IDS_ERROR_PREFIX) + text)
               : IDNO;
}

void CTalvoConfigApp::ShowStatus(const char* format, ...) {
    if (!statusWindow_) return;
    va_list args;
    va_start(args, format);
    const QString text = Format(format, args);
    va_end(args);
    statusWindow_->SetStatusText(text);
}

int CTalvoConfigApp::AskQuestion(const QString& title, const QString& text) {
    return ui_ ? ui_->TitledBox(IConfigUi::Box::Question, title, text) : int{IDNO};
}

void CTalvoConfigApp::ShowInfo(const QString& title, const QString& text) {
    if (ui_) ui_->TitledBox(IConfigUi::Box::Info, title, text);
}

void CTalvoConfigApp::ShowTitledWarning(const QString& title, const QString& text) {
    Beep();
    if (ui_) ui_->TitledBox(IConfigUi::Box::Warning, title, text);
}

// Takes a std::string as it stands, with no formatting or translation, so a percent sign in it is
// harmless. A plain literal goes to the variadic overload instead.
void CTalvoConfigApp::ShowStatus(const std::string& text) {
    if (statusWindow_) statusWindow_->SetStatusText(QString::fromStdString(text));
}

// The closing flag is read after the messages are handled, so a close among them is noticed at
// once. With no status window nothing is pumped and the result is true.
bool CTalvoConfigApp::PumpStatusWindow() {
    if (!statusWindow_) return true;
    PumpMessages();
    return g_bAppClosing != 0;
}

void CTalvoConfigApp::Beep() {
    if (ui_) ui_->Beep();
}

void CTalvoConfigApp::ShowErrorDialog(const std::string& text) {
    if (ui_) ui_->ErrorDialog(QString::fromStdString(text));
}

// ---- restart and system -------------------------------------------------------------------

bool CTalvoConfigApp::RestartSelf() {
    // Taken before the new process starts; otherwise that process could find the lock free and run
    // on while this one is still ending.
    auto lock = std::make_unique<NamedLock>(kRestartLock);
    if (!lock->tryLock()) {
        // Another restart is under way: let it finish.
        if (lock->lock(kRestartWait)) lock->unlock();
        return false;
    }
    QStringList args;
    for (const std::string& a : RestartArguments(args_)) args << QString::fromStdString(a);
    // A password that came on standard input goes to the new instance the same way.
    const QByteArray input =
        passwordFromStdin_ ? QByteArray::fromStdString(m_strCmdPassword + "\n") : QByteArray();
    const StartResult started =
        starter_ ? starter_(args, input)
                 : startProgram(QCoreApplication::applicationFilePath(), args, input);
    // On failure the local lock object is destroyed on return, so a later attempt can take it
    // again.
    if (!started.ok) return false;
    restartLock_ = std::move(lock);  // held until this instance ends
    return true;
}

bool CTalvoConfigApp::GetOsText(std::string& text) const {
    utsname u{};
    if (::uname(&u) != 0) return false;
    text = QSysInfo::prettyProductName().toStdString() + " (" + u.sysname + " " + u.release + " " +
           u.machine + ")";
    return true;
}

// ---- unit commands ------------------------------------------------------------------------

bool CTalvoConfigApp::CommandOk(int code, const void* payload, int length) {
    // Two separate tests: Command returns 0 when the exchange worked, and a result word of 0 means
    // the unit accepted it. The result word is looked at only after a successful exchange.
    return link_->Command(code, payload, length) == 0 && link_->ResultWord() == 0;
}

bool CTalvoConfigApp::SetPassword(const std::string& newPassword) {
    const auto field = MakePasswordField(newPassword);
    // Counted before sending, so a write whose reply is lost or negative counts too.
    ++unitWritesSent_;
    if (!CommandOk(kCmdSetPassword, field.data(), static_cast<int>(field.size()))) return false;
    // Changed only once the unit has accepted the new password; until then the old one remains in
    // use.
    m_strPassword = newPassword;
    return true;
}

bool CTalvoConfigApp::UpdateCrc() {
    const auto& guard = settings_.crcGuard;
    return CommandOk(kCmdUpdateCrc, guard.data(), static_cast<int>(guard.size()));
}

// Stops at the first step that fails. Each result word is copied before the next command, whose
// reply takes its place.
bool CTalvoConfigApp::ConnectAndIdentify() {
    if (link_->Start(m_strHost) != 0) return false;
    if (link_->Command(kCmdFirmwareVersion, nullptr, 0) != 0) return false;
    m_firmwareVersion = link_->ResultWord();
    if (m_firmwareVersion < 0x0102) return ShowError("Incorrect Firmware Version Detected");
    if (link_->Command(kCmdUnitInformation, nullptr, 0) != 0) return false;
    m_unitFlags = link_->ResultWord();
    // The upper half of the value is the HTTP port, with 0 meaning 80: 0x1F900000 >> 16 is 0x1F90,
    // port 8080.
    const uint16_t http = static_cast<uint16_t>(link_->Value() >> 16);
    m_httpPort = http ? http : 80;
    return true;
}

// The return value tells whether the exchange worked, and *accepted whether the password was
// right. When it returns false, *accepted is left untouched.
bool CTalvoConfigApp::Login(bool* accepted) {
    const auto field = MakePasswordField(m_strPassword);
    if (link_->Command(kCmdCheckPassword, field.data(), static_cast<int>(field.size())) != 0)
        return false;
    *accepted = link_->ResultWord() == 0;
    // The session words of the reply are taken over for a refused password too.
    link_->SetSessionWords(link_->ReplySessionWord1(), link_->ReplySessionWord2());
    return true;
}

// ---- the unit check in place of the dialogs -----------------------------------------------

bool CUnitCheckDialogs::RunLogin(CTalvoConfigApp& app) {
    // The address on the command line wins, then the stored host name; with neither, m_strHost
    // keeps the default host from InitInstance. An empty host ends the run.
    const CConfigCommandLineInfo& cmd = app.CommandLine();
    if (cmd.m_bA && !app.m_strCmdAddress.empty())
        app.m_strHost = app.m_strCmdAddress;
    else if (!app.Settings().hostName.empty())
        app.m_strHost = app.Settings().hostName;
    // No dialog to fill here: a password on the command line is the one to check, with or
    // without /w.
    if (cmd.m_bW || cmd.m_bPrintTo) app.m_strPassword = app.m_strCmdPassword;
    return !app.m_strHost.empty();
}

bool CUnitCheckDialogs::RunConnection(CTalvoConfigApp& app) {
    // The application keeps a plain pointer to this object, so it is taken back below before
    // either return.
    app.SetStatusWindow(this);
    app.ShowStatus(" connect: %s", app.m_strHost.c_str());
    bool accepted = false;
    const bool ok = app.ConnectAndIdentify() && app.Login(&accepted);
    app.SetStatusWindow(nullptr);
    if (!ok) return false;
    // The two words are padded to four hex digits: 258 is shown as 0x0102.
    report_ = QStringLiteral("unit %1\nfirmware 0x%2\nflags 0x%3\nhttp port %4\npassword %5\n")
                  .arg(QString::fromStdString(app.m_strHost))
                  .arg(app.m_firmwareVersion, 4, 16, QLatin1Char('0'))
                  .arg(app.m_unitFlags, 4, 16, QLatin1Char('0'))
                  .arg(app.m_httpPort)
                  .arg(accepted ? QStringLiteral("accepted") : QStringLiteral("rejected"));
    // A refused password still returns true, so that Run goes on to RunSheet and the report is
    // shown; the refusal is kept in loginRefused_.
    loginRefused_ = !accepted;
    return true;
}

void CUnitCheckDialogs::RunSheet(CTalvoConfigApp& app) {
    // Standard output needs no user interface. Otherwise the report goes to an information box,
    // and is dropped when there is no ui_.
    if (toStdout_) {
        std::cout << report_.toStdString() << std::flush;
        return;
    }
    (void)app;
    if (ui_) ui_->MessageBox(IConfigUi::Box::Info, report_);
}

}  // namespace talvo::config
