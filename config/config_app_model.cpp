// The application's model side: the description file, field access, the connection check, and
// loading and writing all pages, to the unit or to a *.tvf file.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "config/config_app.h"
#include "config/config_strings.h"
#include "config/unit_code_page.h"
#include "controls/message_pump.h"
#include "platform/atomic_file.h"
#include "platform/strings.h"

namespace talvo::config {

namespace {

constexpr int kMaxFieldData = 100;  // bytes of source a field write carries at most
constexpr mode_t kTvfMode = 0644;
constexpr uint32_t kStrayLinePauseMs = 100;

}  // namespace

int CTalvoConfigApp::Ask(IConfigUi::Box kind, const char* text) {
    Beep();
    if (!ui_) return kind == IConfigUi::Box::AskError ? int{IDNO} : int{IDCANCEL};
    return ui_->MessageBox(kind, QString::fromUtf8(text));
}

void CTalvoConfigApp::ReportLoaderError(const std::string& text, const std::string& systemText) {
    Beep();
    char buf[1024];
    std::snprintf(buf, sizeof buf, "%s\nERROR: %s", text.c_str(), systemText.c_str());
    if (ui_) ui_->MessageBox(IConfigUi::Box::Error, translated(QString::fromUtf8(buf)));
}

// ---- description file ---------------------------------------------------------------------

void CTalvoConfigApp::SetSetupFile(const std::string& fileName) {
    loader_.SetFile(fileName, cmdInfo_.m_bF, m_strProgramFolder, m_strHost, m_httpPort);
}

void CTalvoConfigApp::CancelLoad() {
    loadCancel_.set();
}

bool CTalvoConfigApp::LoadCancelled() const {
    return loadCancel_.isSet() || g_bAppClosing != 0;
}

void CTalvoConfigApp::StrayLinePause() {
    // The window keeps working meanwhile, so that Cancel ends the wait at once.
    if (!LoadCancelled()) WaitWithMessageLoopEx(&loadCancel_, kStrayLinePauseMs, nullptr, nullptr);
}

bool CTalvoConfigApp::LoadSetupFile() {
    loadCancel_.reset();
    parser_.ClearEndSeen();
    ShowStatus(" Http initialise");
    loader_.connectTimeoutMs = loader_.receiveTimeoutMs = loader_.sendTimeoutMs =
        loader_.dataReceiveTimeoutMs = 10000;
    if (!loader_.OpenSession("talvoConfig", this)) return false;
    const std::string& name = loader_.DisplayName();
    ShowStatus(" load: %s", name.c_str());
    // A unit without the Russian description is met with the English one, not an error box.
    loader_.SetQuietWhenMissing(CanFallBackToEnglish());
    if (!loader_.Open()) return false;
    parser_.SetUnitFlags(m_unitFlags);
    parser_.BeginLoad(name);
    ShowStatus(" line#%4.4d: %s", parser_.LineNumber(), name.c_str());
    bool failed = false, cancelled = false;
    std::string line, utf8;
    // The unit writes its description in its own code page; the pages work in UTF-8.
    const UnitCodePage codePage = CodePageForLanguage(m_nLanguage);
    while (loader_.ReadLine(&line)) {
        // Cancel (or the end of the program) stops the load between two lines; the user
        // asked for it, so no box follows.
        if (LoadCancelled()) {
            cancelled = true;
            break;
        }
        Utf8FromUnit(line, codePage, &utf8);
        if (!parser_.ParseSetupLine(utf8)) {
            failed = !parser_.EndSeen();
            break;
        }
        parser_.SetLineNumber(parser_.LineNumber() + 1);
        // Lines take microseconds and nothing is pumped meanwhile: only a drawn text is made.
        if (StatusDue()) ShowStatus(" line#%4.4d: %s", parser_.LineNumber(), name.c_str());
    }
    parser_.EndLoad();
    ShowStatus(" close: %s", name.c_str());
    loader_.Close();
    if (cancelled || (failed && LoadCancelled())) return false;
    // The unit's own not-found answer to the Russian file: the English one follows.
    if (failed && parser_.FileMissing() && CanFallBackToEnglish()) return false;
    if (failed) return ShowError("%s", parser_.Error().c_str());
    if (parser_.EndSeen()) {
        ReportStrayControlLines(name);
        return loader_.Ok();
    }
    return ShowError("Unexpected End Setup File\n%s\nProcessed Lines: %2.2d", name.c_str(),
                     parser_.LineNumber());
}

bool CTalvoConfigApp::CanFallBackToEnglish() const {
    return m_nLanguage != 0 && loader_.FileName() != "setup.dat";
}

bool CTalvoConfigApp::RetryDefaultSetup() {
    if (!CanFallBackToEnglish() || !(parser_.FileMissing() || loader_.NotFound())) return false;
    const std::string missing = loader_.FileName();
    parser_.ClearFileMissing();
    loader_.SetOk();
    SetSetupFile("setup.dat");
    ShowInfo(loadString(IDS_PROGRAM_TITLE),
             translated(QStringLiteral("The unit has no Russian description (%1): its English "
                                       "pages are shown."))
                 .arg(QString::fromStdString(missing)));
    return true;
}

void CTalvoConfigApp::ReportStrayControlLines(const std::string& displayName) {
    const std::vector<int>& lines = parser_.StrayControlLines();
    if (lines.empty()) return;
    std::string list;
    for (const int line : lines) {
        if (!list.empty()) list += ", ";
        char number[16];
        std::snprintf(number, sizeof number, "%4.4d", line);
        list += number;
    }
    ShowWarning("Control lines after an HTML page belong to no page and were skipped: "
                "line#%s\nFile: %s",
                list.c_str(), displayName.c_str());
}

// ---- fields -------------------------------------------------------------------------------

bool CTalvoConfigApp::FieldRecordOk(const FieldAddress& record) {
    // The field header carries 16-bit numbers and one datagram the field's bytes: a record
    // outside would read or write another field than it names.
    if (record.field >= 1 && record.field <= kMaxFieldNumber && record.length >= 1 &&
        record.length <= kMaxFieldLength && record.Effective() <= kMaxFieldNumber)
        return true;
    return ShowError("Bad item cmos field(%d:%d)", record.field, record.length);
}

bool CTalvoConfigApp::ReadField(const FieldAddress& record, void* destination, int* size,
                                bool fromImage) {
    if (!destination || !size || *size <= 0) return false;
    if (!FieldRecordOk(record)) return false;
    if (fromImage) {
        // The caller's buffer must hold the whole field; a smaller one is refused.
        if (!image_ || *size < record.length) return false;
        std::memset(destination, 0, *size);
        return image_->GetField(static_cast<int>(record.Effective()), record.length,
                                destination) == 0;
    }
    const auto header = MakeFieldHeader(record.field, record.length, record.channel);
    if (link_->Command(kCmdReadField, header.data(), static_cast<int>(header.size())) != 0)
        return false;
    const auto payload = link_->ReplyPayload();
    const std::size_t want = std::min(record.length, *size);
    // A reply without the whole field is a failed read, not zeros.
    if (link_->ResultWord() != 0 || payload.size() < kFieldHeaderSize + want)
        return ShowError("Can't read cmos field(%d:%d:%d)", record.field, record.length,
                         record.channel);
    std::memset(destination, 0, *size);
    std::memcpy(destination, payload.data() + kFieldHeaderSize, want);
    *size = static_cast<int>(want);
    return true;
}

bool CTalvoConfigApp::WriteField(int fieldNumber, int length, int channel, const void* source,
                                 int size, bool toImage) {
    if (!source || size <= 0) return false;
    const FieldAddress address{fieldNumber, length, channel};
    if (!FieldRecordOk(address)) return false;
    // Never read past the caller's bytes: the field is zero-filled behind them.
    std::vector<uint8_t> data(length, 0);
    std::memcpy(data.data(), source, std::min({size, length, toImage ? length : kMaxFieldData}));
    if (toImage)
        return !image_ ||
               image_->SetField(static_cast<int>(address.Effective()), length, data.data()) == 0;
    const auto header = MakeFieldHeader(fieldNumber, length, channel);
    data.insert(data.begin(), header.begin(), header.end());
    ++unitWritesSent_;
    if (link_->Command(kCmdWriteField, data.data(), static_cast<int>(data.size())) != 0)
        return false;
    if (link_->ResultWord() != 0)
        return ShowError("Can't write cmos field(%d:%d:%d)", fieldNumber, length, channel);
    return true;
}

// ---- connection ---------------------------------------------------------------------------

bool CTalvoConfigApp::ConnectUnit() {
    ClearWriteAllFlags();
    if (!ConnectAndIdentify()) return false;
    if (m_httpPort != 0 && m_httpPort != 80)
        SetSetupFile(m_nLanguage != 0 ? "setupr.dat" : "setup.dat");
    if (!CheckPassword(true)) return false;
    if (m_unitFlags & 0x4000) m_bDiskUtilityPermitted = true;
    return true;
}

bool CTalvoConfigApp::CheckPassword(bool keepFlags) {
    if (!keepFlags) ClearWriteAllFlags();
    m_bLoginRefused = m_bTryPasswordAgain = false;
    ShowStatus(" Check password");
    bool accepted = false;
    if (!Login(&accepted)) return false;
    ShowStatus(" Check CRC summ");
    if (link_->Command(kCmdCheckCrc, nullptr, 0) != 0) return false;
    const bool crcBad = link_->ResultWord() != 0;
    static const char kCrcQuestion[] =
        "ERROR: CMOS CRC summ corrupted!         \nSet all Field to default state?";
    if (accepted) {
        if (crcBad && Ask(IConfigUi::Box::AskError, kCrcQuestion) == IDYES)
            m_bDefaultsRequested = true;
        ShowStatus(std::string());
        return true;
    }
    if (!crcBad) {
        m_bLoginRefused = m_bTryPasswordAgain = true;
        return ShowError("Bad Password detected                    \nTry again");
    }
    if (Ask(IConfigUi::Box::AskErrorOkCancel, kCrcQuestion) != IDOK) {
        m_bLoginRefused = true;
        return false;
    }
    m_bDefaultsRequested = true;
    ShowStatus(std::string());
    return true;
}

bool CTalvoConfigApp::Reauthenticate() {
    // A unit that stopped answering leaves the link in its error state: every later command
    // would fail at once, so the session starts over from the probe.
    if (link_->HasError() || !link_->IsConnected()) {
        if (!ConnectAndIdentify()) return false;
    }
    return CheckPassword(false);
}

// ---- all pages ----------------------------------------------------------------------------

bool CTalvoConfigApp::LoadAllPages(bool force, bool fromImage) {
    if (m_bDefaultsRequested && !force) return true;
    if (sheet_) {
        for (IConfigPage* page : sheet_->PageList()) {
            if (!page) continue;
            const std::string name = page->PageName();
            ShowStatus(" load for:\"%s\"", name.c_str());
            if (page->PageKind() == IConfigPage::Kind::Dynamic && !page->LoadFields(fromImage)) {
                ShowStatus(std::string());
                return false;
            }
            if (page->PageKind() == IConfigPage::Kind::AdminPassword && !fromImage)
                page->ResetControls();
        }
    }
    ShowStatus(std::string());
    return true;
}

bool CTalvoConfigApp::StorePage(IConfigPage* page, bool writeAll, bool toImage, bool* changed,
                                bool* reboot) {
    if (page->PageKind() == IConfigPage::Kind::Dynamic && (page->IsModified() || writeAll)) {
        *changed = true;
        return page->StoreFields(writeAll, toImage, reboot);
    }
    if (page->PageKind() == IConfigPage::Kind::AdminPassword && !toImage &&
        page->PasswordChanged()) {
        *changed = true;
        return page->StorePassword();
    }
    return true;
}

bool CTalvoConfigApp::WriteAllPages(bool force, bool toImage) {
    const bool writeAll = NeedsFullWrite() || force;
    const bool rememberedSuppressed = m_bRebootSuppressed;
    if (toImage) m_bRebootSuppressed = true;
    bool changed = false, reboot = false;
    const long sentBefore = unitWritesSent_;
    if (sheet_) sheet_->WriteBegins();
    const std::vector<IConfigPage*> pages = sheet_ ? sheet_->PageList() : std::vector<IConfigPage*>{};
    // A value no field can hold stops the write before anything goes out: the page that
    // holds it is shown with the field named.
    for (IConfigPage* page : pages) {
        if (!page || page->PageKind() != IConfigPage::Kind::Dynamic) continue;
        if (!(page->IsModified() || writeAll)) continue;
        const std::string problem = page->FieldProblem(writeAll);
        if (problem.empty()) continue;
        sheet_->WriteEnds();
        sheet_->SelectPage(page);
        ShowError("%s", problem.c_str());
        ShowStatus(std::string());
        if (toImage) m_bRebootSuppressed = rememberedSuppressed;
        return false;
    }
    for (IConfigPage* page : pages) {
        if (m_bAbort) {
            if (sheet_) sheet_->WriteEnds();
            if (toImage) m_bRebootSuppressed = rememberedSuppressed;
            return false;
        }
        if (!page) continue;
        const std::string name = page->PageName();
        ShowStatus(" write for:\"%s\"", name.c_str());
        if (StorePage(page, writeAll, toImage, &changed, &reboot)) continue;
        // The unit's CRC then matches what was already written. A page that refused its
        // values before anything was sent has said why: the unit is left alone.
        const bool sent = unitWritesSent_ != sentBefore;
        if (!toImage && sent) UpdateCrc();
        sheet_->WriteEnds();
        sheet_->SelectPage(page);
        if (sent || toImage)
            ShowError("While write CMOS for page: \"%s\"\nAll write operations aborted",
                      name.c_str());
        ShowStatus(std::string());
        if (toImage) m_bRebootSuppressed = rememberedSuppressed;
        return false;
    }
    if (toImage) {
        ShowStatus("Ready");
    } else {
        if ((writeAll || changed) && !UpdateCrc()) {
            if (sheet_) sheet_->WriteEnds();
            return ShowError("Update CRC summ");
        }
        ShowStatus(" update...");
    }
    return FinishWrite(toImage, reboot, rememberedSuppressed);
}

bool CTalvoConfigApp::FinishWrite(bool toImage, bool reboot, bool rememberedSuppressed) {
    if (sheet_) sheet_->WriteEnds();
    // Saving to a file sends nothing: whatever the unit still needs stays needed.
    if (!toImage) ClearWriteAllFlags();
    if (!m_bRebootSuppressed && reboot && sheet_) {
        Beep();
        m_bRebootSuppressed = sheet_->RebootWarning(m_bRebootSuppressed);
    }
    if (toImage) m_bRebootSuppressed = rememberedSuppressed;
    return true;
}

// ---- *.tvf files --------------------------------------------------------------------------

bool CTalvoConfigApp::SaveConfigFile(const std::string& path) {
    if (!image_) image_ = std::make_unique<CConfigImage>();
    if (image_->Reset() != 0) return ShowError("Out of Memory");
    if (!WriteAllPages(true, true)) return false;  // a page that cannot store is no saved file
    std::string data;
    // The texts' code page goes with them, so that the other language reads them back.
    const TvfCounts counts{parser_.Channels(), parser_.HifiChannels(), parser_.OutChannels(),
                           static_cast<uint16_t>(CodePageForLanguage(m_nLanguage))};
    if (image_->WriteTvf(&data, counts) != 0) return false;
    // Written beside the target and renamed over it: a failed save leaves the old file.
    errno = 0;
    if (!writeFileAtomically(path, data, kTvfMode)) {
        const unsigned cause = static_cast<unsigned>(errno);
        return ShowError("\nCan't open file %s\n, error = %u\n", path.c_str(), cause);
    }
    if (ui_) ui_->MessageBox(IConfigUi::Box::Info, QStringLiteral("Config File Saved Success."));
    return true;
}

bool CTalvoConfigApp::OpenConfigFile(const std::string& path) {
    std::error_code ec;
    // A folder opens as a stream that reads nothing: say so as for any file that cannot open.
    if (std::filesystem::is_directory(path, ec))
        return ShowError("\nCan't open file %s\n, error = %u\n", path.c_str(),
                         static_cast<unsigned>(EISDIR));
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const unsigned cause = static_cast<unsigned>(errno);
        return ShowError("\nCan't open file %s\n, error = %u\n", path.c_str(), cause);
    }
    if (!image_) image_ = std::make_unique<CConfigImage>();
    if (image_->Reset() != 0) return ShowError("Out of Memory");
    switch (image_->ReadTvf(in)) {
        case TvfResult::Ok: break;
        // Shorter than its header: no configuration file at all, which the user is told.
        case TvfResult::Unusable: return ShowError("Incorrect File Header");
        case TvfResult::BadHeader: return ShowError("Incorrect File Header");
        case TvfResult::SectionRead: return ShowError("TVF File Read");
    }
    const bool loaded = LoadAllPages(true, true);
    if (!loaded) return false;  // a failed page has reported why
    // Texts written in another code page were converted; one the unit cannot hold is said
    // here, stays marked on its page, and Apply refuses it.
    if (sheet_)
        for (IConfigPage* page : sheet_->PageList()) {
            if (!page || page->PageKind() != IConfigPage::Kind::Dynamic) continue;
            const std::string problem = page->FieldProblem(true);
            if (problem.empty()) continue;
            ShowWarning("Config File Loaded, but a text of it cannot be stored by this unit:\n%s",
                        problem.c_str());
            return true;
        }
    if (ui_)
        ui_->MessageBox(IConfigUi::Box::Info,
                        QStringLiteral("Config File Load Success.\nPress <Apply> for Setting."));
    return true;
}

}  // namespace talvo::config
