/*
 * Puts the flashing link behind a dialog: a host and an image are chosen, and buttons connect,
 * update, reboot and leave. The link runs in the dialog's own thread of calls and, through the
 * owner methods at the end, writes to the log, moves the pie, shows errors and has events handled.
 * Handlers can therefore run in the middle of an operation; a busy flag, a count of nested
 * operations and a pending close result keep them from disturbing it. A profile entry for each
 * host marks an update under way and outlives the program, so that rebooting or leaving after an
 * incomplete update asks first.
 */
#include "flasher/flasher_dlg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "controls/error_dlg.h"
#include "controls/history_combo.h"
#include "controls/st_button.h"
#include "controls/static_text.h"
#include "flasher/flasher_icons.h"
#include "flasher/flasher_strings.h"
#include "flasher/log_edit.h"
#include "flasher/pie_progress.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/strings.h"
#include "platform/text_format.h"

namespace talvo::flasher {
namespace {

constexpr int kIconSize = 24;
const QString kHistorySection = QStringLiteral("HostHistory");
// Stands for "no image chosen" in m_strPath. It is also what goes into the profile's FileName
// then, and reads back as the same state at the next start.
const QString kNoImage = QStringLiteral("none");

// Hosts that differ only in case compare as equal here, so the stable sort keeps them in the order
// they had.
bool LessNoCase(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

bool ContainsNoCase(const QStringList& list, const QString& text) {
    return list.contains(text, Qt::CaseInsensitive);
}

}  // namespace

// ---- host history -------------------------------------------------------------------------

void HostHistory::Sort(QStringList& list) {
    std::stable_sort(list.begin(), list.end(), LessNoCase);
}

// The limit counts only the stored hosts that were taken over: presets, empty values and repeats
// use up none of it, so the result can hold kMaxEntries hosts beside the presets. Of a stored
// value only the part before the first '|' counts: "unit7|x" gives "unit7".
QStringList HostHistory::Load(const QStringList& presets, const QStringList& stored) {
    QStringList list = presets;
    int added = 0;
    for (const QString& value : stored) {
        if (added >= kMaxEntries) break;
        const QString host = value.section(QLatin1Char('|'), 0, 0);
        if (host.isEmpty() || ContainsNoCase(list, host)) continue;
        list.append(host);
        ++added;
    }
    Sort(list);
    return list;
}

// Works on its own copy, so that SaveHostHistory can compare the result with the list it passed
// in. An empty or known host, whatever its case, gives the list back unchanged.
QStringList HostHistory::Add(QStringList list, const QString& host) {
    if (host.isEmpty() || ContainsNoCase(list, host)) return list;
    if (list.size() >= kMaxEntries) list.removeFirst();
    list.append(host);
    Sort(list);
    return list;
}

// The first entry is also the host selected when the profile remembers none, so its place matters
// although the list shown is sorted.
QStringList DefaultHostPresets() {
    return {QStringLiteral("talvolog"), QStringLiteral("10.0.0.100"),
            QStringLiteral("172.16.0.100"), QStringLiteral("192.168.0.100")};
}

// Only the upper 16 bits of versionMs are shown, while versionLs is shown whole: 0x00020005 and 17
// give the numbers 2 and 17. The strings are registered here as well, so that the text does not
// depend on a wizard having been built before.
QString AboutVersionText(uint32_t versionMs, uint32_t versionLs) {
    RegisterFlasherStrings();
    // The two byte arrays must be named variables: FormatText gets bare pointers into them.
    const QByteArray format = loadString(IDS_VERSION_FORMAT).toUtf8();
    const QByteArray build = loadString(IDS_VERSION_BUILD).toUtf8();
    return QString::fromStdString(
        talvo::FormatText<255>(format.constData(), versionMs >> 16, versionLs, build.constData()));
}

// ---- the wizard ---------------------------------------------------------------------------

CFlasherDlg::CFlasherDlg(FlasherSettings settings, std::unique_ptr<FlasherClock> clock,
                         uint32_t versionMs, uint32_t versionLs, QWidget* parent)
    : QDialog(parent), m_versionMs(versionMs), m_versionLs(versionLs) {
    // The order counts: BuildControls loads its tool tips from the registered strings, and
    // OnInitDialog fills the controls that BuildControls made.
    RegisterFlasherStrings();
    m_link = std::make_unique<CFlasherLink>(this, settings, std::move(clock));
    BuildControls();
    OnInitDialog();
}

CFlasherDlg::~CFlasherDlg() {
    // The link says goodbye through the console: it goes while the controls still exist.
    m_link.reset();
}

void CFlasherDlg::BuildControls() {
    setObjectName(QStringLiteral("FlasherDlg"));
    auto makeButton = [this](const char* text, int icon, uint32_t tip) {
        auto* button = new talvo::CButtonST(this);
        button->setText(QString::fromLatin1(text));
        button->SetIcon(FlasherIcon(icon, kIconSize));
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(loadString(tip));
        button->setFocusPolicy(Qt::StrongFocus);
        button->SetAlwaysBorder(true);
        button->setMinimumSize(112, kIconSize + 12);
        return button;
    };
    m_connect = makeButton("Connect", IDI_CONNECT, IDS_TIP_CONNECT);
    m_select = makeButton("Select..", IDI_SELECT, IDS_TIP_SELECT);
    m_update = makeButton("Update", IDI_UPDATE, IDS_TIP_UPDATE);
    m_reboot = makeButton("Reboot", IDI_REBOOT, IDS_TIP_REBOOT);
    m_exit = makeButton("Exit", IDI_EXIT, IDS_TIP_EXIT);
    m_about = makeButton("", IDI_ABOUT, IDS_TIP_ABOUT);
    m_about->setMinimumSize(kIconSize + 12, kIconSize + 12);
    m_about->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The button has no text, so a screen reader needs a name from here.
    m_about->setAccessibleName(QStringLiteral("About"));

    m_host = new CHistoryCombo(this);
    m_host->setEditable(true);
    m_host->setInsertPolicy(QComboBox::NoInsert);  // the list changes on Exit only
    m_host->setToolTip(loadString(IDS_TIP_HOST));
    m_host->setMinimumWidth(260);
    auto* urlLabel = new QLabel(QStringLiteral("URL:"), this);
    urlLabel->setBuddy(m_host);
    auto* fileLabel = new QLabel(QStringLiteral("File:"), this);

    m_path = new CStaticFilespec(false, this);
    m_path->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_log = new CLogEdit(this);
    m_log->setToolTip(loadString(IDS_TIP_LOG));
    m_log->setMinimumSize(440, 300);
    m_pie = new CPieProgress(this);
    m_pie->setFixedSize(110, 110);
    m_pie->setAccessibleName(QStringLiteral("Progress"));

    auto* top = new QGridLayout;
    top->addWidget(m_about, 0, 0, 2, 1, Qt::AlignTop);
    top->addWidget(urlLabel, 0, 1);
    top->addWidget(m_host, 0, 2);
    top->addWidget(fileLabel, 1, 1);
    top->addWidget(m_path, 1, 2);
    top->setColumnStretch(2, 1);

    auto* steps = new QVBoxLayout;
    for (auto* b : {m_connect, m_select, m_update, m_reboot, m_exit}) steps->addWidget(b);
    steps->addStretch(1);
    steps->addWidget(m_pie, 0, Qt::AlignHCenter);

    auto* body = new QHBoxLayout;
    body->addLayout(steps);
    body->addWidget(m_log, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(body, 1);

    // Each call places its second widget directly after its first, so the pairs have to run from
    // the start of the chain to its end.
    setTabOrder(m_host, m_connect);
    setTabOrder(m_connect, m_select);
    setTabOrder(m_select, m_update);
    setTabOrder(m_update, m_reboot);
    setTabOrder(m_reboot, m_exit);
    setTabOrder(m_exit, m_about);
    setTabOrder(m_about, m_log);

    connect(m_connect, &QAbstractButton::clicked, this, [this] { OnConnect(); });
    connect(m_select, &QAbstractButton::clicked, this, [this] { OnSelect(); });
    connect(m_update, &QAbstractButton::clicked, this, [this] { OnUpdate(); });
    connect(m_reboot, &QAbstractButton::clicked, this, [this] { OnReboot(); });
    // The lambda also drops the checked flag of the signal. Connected directly, its false would
    // arrive as askFirst and leave without a question.
    connect(m_exit, &QAbstractButton::clicked, this, [this] { OnOK(); });
    connect(m_about, &QAbstractButton::clicked, this, [this] { OnAbout(); });
    // Connected last, since RefreshSteps needs the buttons as well as the combo box. It fires for
    // typed text and for a choice from the list, also while OnInitDialog fills the list.
    connect(m_host, &QComboBox::editTextChanged, this, [this] { RefreshSteps(); });
}

// Restores the last session from the profile. RefreshSteps has to follow once the host and
// m_strPath are both set, because the calls made while the list was filled still saw an empty
// path.
void CFlasherDlg::OnInitDialog() {
    // The window's own menu stands in for the system menu's About item.
    auto* about = new QAction(loadString(IDS_ABOUTBOX), this);
    connect(about, &QAction::triggered, this, [this] { OnAbout(); });
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    const QString hostName = QString::fromStdString(GetProfileString(kSection, "HostName", ""));
    const QString fileName = QString::fromStdString(GetProfileString(kSection, "FileName", ""));
    LoadHostHistory(hostName);

    setWindowIcon(FlasherAppIcon());
    m_pie->SetBackColour(palette().color(QPalette::Button));
    m_pie->SetTextColour(Qt::black);
    m_pie->SetFillColour(Qt::red);
    m_pie->SetPenColour(Qt::red);
    m_pie->SetDoneColour(QColor(0x00, 0xA0, 0x00));  // "OK" must not look like "Error"
    m_pie->SetRange(0, 100);

    m_strPath = fileName.isEmpty() ? kNoImage : fileName;
    // The space is for display only: m_strPath, which goes to the link and to the profile, stays
    // without it.
    m_path->setText(m_strPath + QLatin1Char(' '));
    m_path->SetPathEllipsis(true);

    m_log->SetReadOnlyColours(true);
    m_log->SetTextColour(QColor(0x00, 0x00, 0x7F));  // dark blue
    m_log->SetBackColour(QColor(0xC0, 0xC0, 0xC0));
    UpdateCaption();
    RefreshSteps();
    // Taken from the combo box and not from the stored HostName, because with none stored the
    // first preset has been selected, and its mark counts too.
    const QString host = HostText().trimmed();
    if (!IncompleteImage(host).isEmpty())
        Log(QStringLiteral("The last update of %1 did not complete: write the image again before "
                           "the unit is rebooted.\r\n")
                .arg(host));
}

void CFlasherDlg::LoadHostHistory(const QString& hostName) {
    // The combo box reads its stored entries (and keeps its key for saving); the list is then
    // rebuilt with the presets, without repeats, sorted.
    m_host->LoadHistory(kHistorySection);
    QStringList stored;
    for (int i = 0; i < m_host->count(); ++i) stored.append(m_host->itemText(i));
    m_host->clear();
    m_host->addItems(HostHistory::Load(DefaultHostPresets(), stored));
    if (hostName.isEmpty()) {
        // Looked up by its text because sorting has moved it: with no stored hosts the three
        // addresses come first and "talvolog" is at index 3.
        m_host->setCurrentIndex(m_host->findText(DefaultHostPresets().front()));
        return;
    }
    // MatchFixedString ignores case here, in step with the lists, so "TALVOLOG" finds "talvolog"
    // and is not entered twice.
    int index = m_host->findText(hostName, Qt::MatchFixedString);
    if (index < 0) {
        m_host->insertItem(0, hostName);
        index = 0;
    }
    m_host->setCurrentIndex(index);
}

// Expects a trimmed host. The combo box is rebuilt only if the list changed, but the history is
// saved either way.
void CFlasherDlg::SaveHostHistory(const QString& host) {
    QStringList list;
    for (int i = 0; i < m_host->count(); ++i) list.append(m_host->itemText(i));
    const QStringList updated = HostHistory::Add(list, host);
    if (updated != list) {
        m_host->clear();
        m_host->addItems(updated);
        // Refilling the combo box loses the selection, so the host is chosen again.
        m_host->setCurrentIndex(m_host->findText(host, Qt::MatchFixedString));
    }
    m_host->SaveHistory();
}

// Returns the text as typed; callers trim it before they use or compare it.
QString CFlasherDlg::HostText() const {
    return m_host->currentText();
}

// Gives null for an id that is none of the wizard's buttons, so a caller with an arbitrary id must
// check.
QAbstractButton* CFlasherDlg::StepButton(int id) const {
    switch (id) {
        case IDC_CONNECT:
            return m_connect;
        case IDC_SELECT:
            return m_select;
        case IDC_UPDATE:
            return m_update;
        case IDC_REBOOT:
            return m_reboot;
        case IDOK:
            return m_exit;
        case IDC_ABOUT:
            return m_about;
        default:
            return nullptr;
    }
}

void CFlasherDlg::UpdateCaption() {
    // Either kind of separator may occur, and the later one wins. For "/fw/unit.img" the positions
    // are -1 and 3, so the title takes the text from 4, "unit.img". Without a separator both are
    // -1 and the whole text is taken, as for "none".
    const int cut =
        std::max(m_strPath.lastIndexOf(QLatin1Char('\\')), m_strPath.lastIndexOf(QLatin1Char('/')));
    setWindowTitle(loadString(IDS_WIZARD_CAPTION) + QStringLiteral(" - [ ") +
                   m_strPath.mid(cut + 1) + QStringLiteral(" ]"));
    m_path->setToolTip(loadString(IDS_TIP_IMAGE) + QStringLiteral(":\"") + m_strPath +
                       QLatin1Char('"'));
}

// Changes only the display and the state in memory; the profile gets the path when the wizard is
// left through OnOK. Callers make sure that no operation is running.
void CFlasherDlg::SetImagePath(const QString& path) {
    m_strPath = path;
    m_path->setText(m_strPath + QLatin1Char(' '));
    UpdateCaption();
    RefreshSteps();
}

// The state is kept in m_busy and not just applied to the buttons, so that a later RefreshSteps,
// say after a change of the host text, comes to the same result.
void CFlasherDlg::EnableSteps(bool busy) {
    m_busy = busy;
    RefreshSteps();
}

void CFlasherDlg::RefreshSteps() {
    if (!m_connect) return;
    // Update and Reboot connect first when needed, so a host is all they need of the unit;
    // Update also needs an image ("none" is no file).
    const bool host = !HostText().trimmed().isEmpty();
    const bool image = !m_strPath.isEmpty() && m_strPath != kNoImage;
    // While a unit is written nothing that says what is written, or where, may change: the
    // image shown and remembered must be the one the unit got.
    m_select->setEnabled(!m_busy);
    m_host->setEnabled(!m_busy);
    // Exit and About are left out on purpose: they stay usable during an operation, and Exit is
    // the way to stop one.
    for (auto* b : {m_connect, m_update, m_reboot}) {
        // The last condition holds Update alone to having an image; for the other two it is true
        // at once.
        const bool on = !m_busy && host && (b != m_update || image);
        b->setEnabled(on);
        b->SetIcon(FlasherIcon(b == m_connect  ? IDI_CONNECT
                               : b == m_update ? IDI_UPDATE
                                               : IDI_REBOOT,
                               kIconSize, on));
    }
}

void CFlasherDlg::Log(const QString& text) {
    m_log->Append(text);
}

// ---- steps --------------------------------------------------------------------------------

void CFlasherDlg::RunOperation(const std::function<void()>& step) {
    // Operations nest: an update that has to connect first comes back here through
    // ConnectForOperation, so the count goes 1, 2, 1, 0. Only the outermost return, at 0, may
    // close the window. A pending close is any m_closeResult from 0 up, as QDialog::Rejected is 0
    // and Accepted is 1.
    ++m_operations;
    step();
    --m_operations;
    if (m_operations == 0 && m_closeResult >= 0) QDialog::done(m_closeResult);
}

// Serves the button and, through ConnectForOperation, an operation that needs a connection. Once a
// close is pending it does nothing, so no new connection is begun while the wizard is ending.
void CFlasherDlg::OnConnect() {
    if (m_closeResult >= 0) return;
    RunOperation([this] {
        const std::string host = HostText().trimmed().toStdString();
        EnableSteps(true);
        // Connecting starts afresh: an earlier step's "Error" goes (a failure here says its own).
        if (!m_updating) {
            m_pie->ShowText(false);
            SetProgress(0);
        }
        m_link->Start(host);
        EnableSteps(false);
    });
}

void CFlasherDlg::OnSelect() {
    if (Busy()) return;  // the image of a running operation stays what it is
    QString chosen;
    // A chooser that has been set replaces the file box; an empty answer from either means
    // cancelled and keeps the present image.
    if (m_fileChooser) {
        chosen = m_fileChooser();
    } else {
        QFileDialog dialog(this);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setDefaultSuffix(QStringLiteral("img"));
        dialog.setNameFilters(
            {QStringLiteral("Firmware Image Files (*.img)"), QStringLiteral("Rom Files (*.rom)"),
             QStringLiteral("Bin Files (*.bin)"), QStringLiteral("All Files (*)")});
        if (m_strPath != kNoImage) dialog.setDirectory(QFileInfo(m_strPath).absolutePath());
        // Registered for CloseWhenIdle, which dismisses the open box when the wizard has to end.
        // The other boxes do the same.
        m_box = &dialog;
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().front();
    }
    // Busy is asked again because the box ran an event loop of its own, in which the state may
    // have changed.
    if (!chosen.isEmpty() && !Busy()) SetImagePath(chosen);
}

// Runs the update to its end before it returns, which ConfirmIncomplete relies on. If the wizard
// is closed meanwhile, the mark is still settled here, since the window waits for RunOperation.
void CFlasherDlg::OnUpdate() {
    if (m_closeResult >= 0) return;
    RunOperation([this] {
        m_pie->ShowText(false);
        SetProgress(0);  // clears the failure mark
        m_pie->ShowText(true);
        EnableSteps(true);
        const QString host = HostText().trimmed();
        // Kept because the new mark overwrites the old one. If an earlier update left "old.img"
        // and this one with "new.img" fails before it touches the flash, the mark goes back to
        // "old.img". If it fails later, "new.img" stays marked. With no earlier mark and an
        // untouched flash the mark is removed.
        const QString before = IncompleteImage(host);
        // Marked before anything goes out: a run that ends half-way (killed, crashed) leaves
        // the mark for the next one.
        MarkIncomplete(host, m_strPath);
        // Remembered so that leaving the wizard can still ask about this unit after another host
        // has been entered.
        if (!m_updatedHosts.contains(host, Qt::CaseInsensitive)) m_updatedHosts << host;
        // Set only around the call into the link. Handlers that run inside it use the flag:
        // OnConnect leaves the pie alone, ShowError adds the phase, and leaving asks for
        // confirmation.
        m_updating = true;
        const bool result = m_link->OpenImage(m_strPath.toStdString());
        m_updating = false;
        // Complete: verified (an END that went unanswered after it changes nothing written).
        if (result || (m_link->FlashTouched() && m_link->FailedPhase() == FlasherPhase::End))
            ClearIncomplete(host);
        else if (!m_link->FlashTouched() && before.isEmpty())
            ClearIncomplete(host);
        else if (!m_link->FlashTouched())
            MarkIncomplete(host, before);
        if (result) {
            SetProgress(100);
        } else {
            // The pie keeps how far the update came and shows "Error".
            MarkFailed();
            Log(QStringLiteral("\r\n") + UpdateFailureText() + QStringLiteral("\r\n"));
        }
        EnableSteps(false);
    });
}

void CFlasherDlg::OnReboot() {
    if (m_closeResult >= 0) return;
    // A unit whose flash an update left incomplete (in this run or an earlier one) may not
    // start again.
    const QString host = HostText().trimmed();
    // A true answer covers two cases, the image has just been written whole or the user insists,
    // and the reboot follows in both.
    if (!IncompleteImage(host).isEmpty() && !ConfirmIncomplete(host, QStringLiteral("Reboot")))
        return;
    RunOperation([this] {
        EnableSteps(true);
        // A new step: the pie no longer speaks of an earlier failure.
        m_pie->ShowText(false);
        SetProgress(0);
        m_link->Reboot();
        EnableSteps(false);
    });
}

// ---- units left with an incomplete flash --------------------------------------------------

namespace {
// Trimming and lower case make "Talvolog " and "talvolog" share one mark; reading, writing and
// deleting must all build the key here.
std::string IncompleteKey(const QString& host) {
    return host.trimmed().toLower().toStdString();
}
}  // namespace

// Empty means that there is no mark. That works because an update marks the host with m_strPath,
// which holds "none" and not an empty text when no image is chosen.
QString CFlasherDlg::IncompleteImage(const QString& host) {
    if (host.trimmed().isEmpty()) return {};
    return QString::fromStdString(GetProfileString(kIncompleteSection, IncompleteKey(host), ""));
}

void CFlasherDlg::MarkIncomplete(const QString& host, const QString& image) {
    if (host.trimmed().isEmpty()) return;
    WriteProfileString(kIncompleteSection, IncompleteKey(host), image.toStdString());
}

void CFlasherDlg::ClearIncomplete(const QString& host) {
    if (host.trimmed().isEmpty()) return;
    DeleteProfileEntry(kIncompleteSection, IncompleteKey(host));
}

// The host on display comes first, then the hosts updated in this run, in the order of their first
// update. A mark that an earlier run left on some other host is not looked for.
QString CFlasherDlg::IncompleteUnit() const {
    const QString host = HostText().trimmed();
    if (!IncompleteImage(host).isEmpty()) return host;
    for (const QString& updated : m_updatedHosts)
        if (!IncompleteImage(updated).isEmpty()) return updated;
    return {};
}

// Returns true if the caller may go on with the action. The presenter, when set, answers in place
// of the box.
bool CFlasherDlg::ConfirmIncomplete(const QString& host, const QString& action) {
    const QString image = IncompleteImage(host);
    // All three values go into one arg call, which fills the places in a single pass: a "%3"
    // inside an image path stays as it is.
    const QString text = QStringLiteral(
                             "The last update of %1 did not complete (image %2): the unit's flash "
                             "holds no complete firmware, and the unit may not start again.\n\n"
                             "Write the image again now, or %3 anyway?")
                             .arg(host, image, action.toLower());
    IncompleteChoice choice = IncompleteChoice::Cancel;
    if (m_incompletePresenter) {
        choice = m_incompletePresenter(text);
    } else {
        QMessageBox box(QMessageBox::Warning, loadString(IDS_WIZARD_CAPTION), text,
                        QMessageBox::NoButton, this);
        QPushButton* again =
            box.addButton(QStringLiteral("Write Image Again"), QMessageBox::AcceptRole);
        QPushButton* anyway =
            box.addButton(action + QStringLiteral(" Anyway"), QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(again);
        box.setEscapeButton(cancel);
        m_box = &box;
        box.exec();
        // Whatever closes the box without one of the first two buttons counts as Cancel, also a
        // reject from CloseWhenIdle.
        choice = box.clickedButton() == again    ? IncompleteChoice::WriteAgain
                 : box.clickedButton() == anyway ? IncompleteChoice::Proceed
                                                 : IncompleteChoice::Cancel;
    }
    if (choice == IncompleteChoice::WriteAgain) {
        // Never under a running operation: its host and image stay as they are.
        if (Busy()) return false;
        // OnUpdate takes host and image from the wizard, so both are set first. The unit asked
        // about may be one updated earlier in this run and not the one in the field.
        if (HostText().trimmed().compare(host, Qt::CaseInsensitive) != 0) m_host->setEditText(host);
        // With "none" recorded there is no image to return to, and the present choice stays.
        if (!image.isEmpty() && image != kNoImage) SetImagePath(image);
        OnUpdate();
        // Written whole: what the user asked for (reboot, exit) follows.
        return IncompleteImage(host).isEmpty();
    }
    return choice == IncompleteChoice::Proceed;
}

// Used both inside the running update, by ShowError, and after it, so it relies only on what the
// link reports about its last failure.
QString CFlasherDlg::UpdateFailureText() const {
    const char* what = m_link->WasCancelled() ? "was cancelled" : "failed";
    return QStringLiteral("The update %1 in the %2 phase.\n%3")
        .arg(QLatin1String(what), QLatin1String(FlasherPhaseName(m_link->FailedPhase())),
             QString::fromStdString(
                 DescribeFlashAfterUpdate(m_link->FailedPhase(), m_link->FlashTouched())));
}

bool CFlasherDlg::Ask(const QString& text) {
    if (m_questionPresenter) return m_questionPresenter(text);
    QMessageBox box(QMessageBox::Warning, loadString(IDS_WIZARD_CAPTION), text,
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    m_box = &box;
    // Only Yes agrees; a box that is dismissed, by Escape or by CloseWhenIdle, counts as No.
    return box.exec() == QMessageBox::Yes;
}

// Asks only during an update. Connecting or rebooting alone is stopped without a question.
bool CFlasherDlg::ConfirmStop() {
    if (!m_updating) return true;
    // Read once, so that the phase named and the description of the flash belong together.
    const FlasherPhase phase = m_link->Phase();
    return Ask(QStringLiteral("An update is running. Stop it now?\n\nStopping ends the update in "
                              "the %1 phase.\n%2")
                   .arg(QLatin1String(FlasherPhaseName(phase)),
                        QString::fromStdString(
                            DescribeFlashAfterUpdate(phase, m_link->FlashTouched()))));
}

// With askFirst false both questions are skipped and the wizard ends at once or as soon as the
// running operation has returned. The check of m_closeResult makes a second Exit harmless while
// the first one is waiting.
void CFlasherDlg::OnOK(bool askFirst) {
    if (m_closeResult >= 0) return;
    if (askFirst && !ConfirmStop()) return;
    // During an update ConfirmStop has already told what stopping does to the flash, so the mark,
    // which is set at that time anyway, is not asked about again.
    if (askFirst && !m_updating) {
        const QString unit = IncompleteUnit();
        if (!unit.isEmpty() && !ConfirmIncomplete(unit, QStringLiteral("Exit"))) return;
    }
    m_link->Cleanup();  // ends a running operation and tells the unit
    // Copied before SaveHostHistory, which may clear the combo box that the text comes from.
    const QString host = HostText().trimmed();
    if (!host.isEmpty()) {
        WriteProfileString(kSection, "HostName", host.toStdString());
        SaveHostHistory(host);
    }
    WriteProfileString(kSection, "FileName", m_strPath.toStdString());
    CloseWhenIdle(QDialog::Accepted);
}

// Taken for Escape and for closing the window. It asks the same questions as OnOK but stores
// neither host, history nor image; the marks of incomplete updates are in the profile already.
void CFlasherDlg::reject() {
    if (m_closeResult >= 0) return;
    if (!ConfirmStop()) return;
    if (!m_updating) {
        const QString unit = IncompleteUnit();
        if (!unit.isEmpty() && !ConfirmIncomplete(unit, QStringLiteral("Exit"))) return;
    }
    m_link->Cleanup();
    CloseWhenIdle(QDialog::Rejected);
}

void CFlasherDlg::CloseWhenIdle(int result) {
    // Exit may come from a signal while a box is open: the box goes first.
    if (m_box) m_box->reject();
    // The operation's frames are still on the stack: the window closes once it has returned.
    if (m_operations > 0) {
        // RunOperation finds this value when the outermost operation returns and closes the window
        // with it.
        m_closeResult = result;
        return;
    }
    QDialog::done(result);
}

// After reject the window is still visible if the user said no or if an operation has yet to
// return. The event is ignored then, as accepting it would hide the window too early.
void CFlasherDlg::closeEvent(QCloseEvent* event) {
    reject();
    if (isVisible()) event->ignore();
}

void CFlasherDlg::OnAbout() {
    CAboutDlg about(m_versionMs, m_versionLs, this);
    m_box = &about;
    about.exec();
}

// ---- what the link asks of the wizard -----------------------------------------------------

void CFlasherDlg::AppendLog(std::string_view text) {
    // The view need not end in a zero byte, so its length is passed along.
    Log(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void CFlasherDlg::SetProgress(int value) {
    // Only 0 takes the failure mark away; any other value moves the pie and leaves the mark, so
    // late progress cannot hide an error.
    if (value == 0) m_pie->m_failed = false;
    m_pie->SetPos(value);
}

void CFlasherDlg::MarkFailed() {
    m_pie->m_failed = true;
    m_pie->ShowText(true);  // the failure is said whatever step failed
    // Setting the field alone draws nothing, so a repaint is asked for.
    m_pie->update();
}

// Called by the link while its operation is still running, so m_updating tells whether the error
// belongs to an update. A set presenter takes the text in place of the box.
void CFlasherDlg::ShowError(const std::string& text) {
    QString shown = QString::fromStdString(text);
    // A failed update also says where it stopped and what the unit's flash now holds.
    if (m_updating) shown += QStringLiteral("\n\n") + UpdateFailureText();
    if (m_errorPresenter) return m_errorPresenter(shown);
    config::CErrorDlg dialog(shown, this);
    m_box = &dialog;
    dialog.DoModal();
}

void CFlasherDlg::Beep() {
    QApplication::beep();
}

// User input is let through as well, so any handler of the wizard may run inside this call; that
// is why they check Busy or m_closeResult. The answer is always true because the wizard stops an
// operation through the link's Cleanup, not through this result.
bool CFlasherDlg::PumpMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return true;
}

// OnConnect ends by releasing the controls, but the operation that asked for the connection goes
// on, so they are locked again. The host is the same one, as its field was locked before.
void CFlasherDlg::ConnectForOperation() {
    OnConnect();
    EnableSteps(true);
}

// ---- About --------------------------------------------------------------------------------

CAboutDlg::CAboutDlg(uint32_t versionMs, uint32_t versionLs, QWidget* parent)
    : QDialog(parent), m_version(AboutVersionText(versionMs, versionLs)) {
    setObjectName(QStringLiteral("FlasherAboutDlg"));
    setWindowTitle(QStringLiteral("About Flasher"));
    auto* icon = new QLabel(this);
    icon->setPixmap(FlasherIcon(IDI_ABOUT, 32));
    icon->setAlignment(Qt::AlignTop);
    auto* version = new QLabel(m_version, this);
    version->setObjectName(QStringLiteral("version"));
    auto* link = new QLabel(this);
    // The single argument fills both places of %1, the target and the visible text.
    link->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(QLatin1String(kHomePage)));
    link->setToolTip(loadString(IDS_HOME_PAGE_TIP));
    link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    link->setCursor(Qt::PointingHandCursor);
    // A QLabel opens no links by itself unless told to, so the click is passed on to the desktop
    // here.
    connect(link, &QLabel::linkActivated, this,
            [](const QString& url) { talvo::openWithDesktop(url); });
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setCursor(Qt::PointingHandCursor);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(version);
    texts->addWidget(link);
    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addLayout(texts, 1);
    row->addWidget(ok, 0, Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    // Ties the dialog to the size its layout asks for, so it fits the version text and cannot be
    // resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace talvo::flasher
