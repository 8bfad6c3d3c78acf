/*
 * Builds the tab pages of the settings dialog and moves values between their widgets and an
 * OptionsValues. On each page Load fills the widgets and remembers what they can't show, the user
 * edits, Validate runs the page's check and displays its message, and Store writes back the
 * members that page handles and leaves the others alone. Store keeps the old value for a number
 * that can't be read or a radio group with no choice, so Validate has to pass first if the user is
 * to hear of it. Rules about what is enabled live outside the pages: UpdateEnabling gathers the
 * current boxes into a temporary OptionsValues and asks a rule function. Folder, colour and log
 * query dialogs are reached through replaceable function members.
 */
#include "app/options_pages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/vornex_app.h"
#include "archive/cj_shell.h"
#include "controls/dlg_color.h"
#include "mainwnd/log_query_dialog.h"
#include "mainwnd/my_grid_ctrl.h"
#include "platform/setting_keys.h"
#include "platform/strings.h"

namespace {

// The layout constructor installs itself on the box, so the box owns it. add() and the casts of
// layout() to QVBoxLayout further down depend on each group being made here.
QGroupBox* group(const QString& title, QWidget* parent) {
    auto* g = new QGroupBox(title, parent);
    new QVBoxLayout(g);
    return g;
}

// Works only on a box that already has a layout, as group() gives it. Widgets appear from top to
// bottom in the order of the calls.
void add(QGroupBox* g, QWidget* w) {
    g->layout()->addWidget(w);
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

QPushButton* browseButton(QWidget* parent, const char* name) {
    auto* b = new QPushButton(QStringLiteral("&Browse..."), parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// Gives -1 when no button of the group is checked; callers test for that before they overwrite a
// stored value.
int checked(const QButtonGroup* g) {
    return g->checkedId();
}

// Selects the button with this id, or clears the group when a stored value matches none. With ids
// 0 to 3, a stored 7 leaves the group empty, checked() then gives -1, and Store keeps the 7
// instead of replacing it by a choice the user never made.
void choose(QButtonGroup* g, int id) {
    if (QAbstractButton* b = g->button(id))
        b->setChecked(true);
    else if (QAbstractButton* any = g->checkedButton()) {
        // No button of that index: none is chosen.
        g->setExclusive(false);
        // An exclusive group refuses to uncheck its checked button, so exclusivity has to be off
        // around this call and on again afterwards.
        any->setChecked(false);
        g->setExclusive(true);
    }
}

}  // namespace

// An empty result means that nothing was chosen. Both Browse methods test for it and then leave
// their edit as it was.
QString PickFolderWithDialog(QWidget* parent, const QString& title, const QString& start) {
    CCJShell shell;
    shell.m_strTitle = title;
    shell.m_strInitialFolder = start;
    return shell.BrowseForFolder(parent, true) ? shell.m_strPath : QString();
}

// ---- Page base.

COptionsPage::COptionsPage(const QString& caption, QWidget* parent)
    : QWidget(parent), m_caption(caption) {
    // The derived page lays out its own controls inside m_body. The stretch between body and error
    // label keeps the controls together at the top and the message at the bottom, however tall the
    // dialog is.
    auto* box = new QVBoxLayout(this);
    m_body = new QWidget(this);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("error"));
    // Messages can hold a label and a whole sentence; wrapping lets the label grow downwards
    // instead of widening the page.
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #b00000;"));
    m_error->hide();
    box->addWidget(m_body);
    box->addStretch();
    box->addWidget(m_error);
}

// Runs the page's own check() and mirrors the result in the error label. An empty string means
// valid and also hides a message left from an earlier attempt, so this must be called again after
// the user corrects the input.
QString COptionsPage::Validate() {
    const QString error = check();
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
    return error;
}

QString COptionsPage::ErrorText() const {
    // isHidden() reports only the label's own hide flag. isVisible() would also be false while the
    // page itself is not on screen, for example behind another tab, and the message would seem to
    // be gone.
    return m_error->isHidden() ? QString() : m_error->text();
}

// Records that the page has been on screen. The flag is set here on each show and is not cleared
// when the page is hidden again.
void COptionsPage::showEvent(QShowEvent* e) {
    m_shown = true;
    QWidget::showEvent(e);
}

QCheckBox* COptionsPage::Check(const QString& label, const char* name, QWidget* parent) {
    auto* c = new QCheckBox(label, parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

// The id given to the group is the number that Load and Store exchange with OptionsValues, so
// changing an id changes the meaning of values already stored.
QRadioButton* COptionsPage::Radio(const QString& label, const char* name, QWidget* parent,
                                  QButtonGroup* group, int id) {
    auto* r = new QRadioButton(label, parent);
    r->setObjectName(QLatin1String(name));
    group->addButton(r, id);
    return r;
}

QLineEdit* COptionsPage::Edit(const char* name, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

// Returns an empty string on success and a message otherwise; *value is written only on success,
// so callers can keep their old number. Spaces around the number are accepted, while empty text,
// letters and numbers too large for 64 bits all give the integer message. With the label
// "Retries:" and the text "abc" the result is "Retries: Please enter an integer."
QString ReadNumber(const QLineEdit* edit, const char* key, const QString& label, int* value) {
    bool ok = false;
    const qlonglong n = edit->text().trimmed().toLongLong(&ok);
    if (!ok) return QStringLiteral("%1 Please enter an integer.").arg(label);
    // The range is tested on the 64-bit number, before the cast to int below. Casting first could
    // wrap a huge entry into a small number that passes the test.
    const QString range = CheckRange(key, n);
    // The space makes the message non-empty even for an empty label, so a caller that only wants
    // to know whether the number is good can pass no label.
    if (!range.isEmpty()) return label + QLatin1Char(' ') + range;
    *value = int(n);
    return {};
}

// ---- General.

CPropProgSart::CPropProgSart(QWidget* parent) : COptionsPage(QStringLiteral("General"), parent) {
    QWidget* b = Body();
    auto* grid = new QGridLayout(b);

    QGroupBox* pass = group(QStringLiteral("Program Settings Password"), b);
    m_usePass = Check(QStringLiteral("Use Access Password"), "usePassword", pass);
    m_password = Edit("newPassword", pass);
    m_password->setEchoMode(QLineEdit::Password);
    add(pass, m_usePass);
    add(pass, new QLabel(QStringLiteral("New Password:"), pass));
    add(pass, m_password);

    QGroupBox* autostart = group(QStringLiteral("AutoStart"), b);
    m_startup =
        Check(QStringLiteral("AutoRun when the Desktop Session Starts"), "startup", autostart);
    m_startupUser = Check(QStringLiteral("Only for current user"), "startupUser", autostart);
    m_showMain = Check(QStringLiteral("Open Main Window"), "showMainWin", autostart);
    add(autostart, m_startup);
    add(autostart, m_startupUser);
    add(autostart, m_showMain);

    QGroupBox* language = group(QStringLiteral("Interface Language"), b);
    // The group belongs to the page and only manages exclusivity; the buttons themselves are
    // children of the group box.
    m_language = new QButtonGroup(this);
    add(language, Radio(QStringLiteral("English"), "english", language, m_language, 0));
    QRadioButton* russian = Radio(QStringLiteral("Russian"), "russian", language, m_language, 1);
    // Offered only with its language bundle beside the program, as talvoConfig does.
    russian->setEnabled(
        talvo::languageBundleAvailable(talvo::languageBundlePath(QStringLiteral("ru"))));
    add(language, russian);
    // Offered by the layout but not by this program.
    for (auto [label, id] : {std::pair{"German", 2}, std::pair{"France", 3}}) {
        // The disabled, hidden buttons still own ids 2 and 3. A stored Language of 2 therefore
        // checks the invisible German button and is stored back as 2 when the user picks nothing
        // else.
        QRadioButton* r = Radio(QString::fromLatin1(label), label, language, m_language, id);
        r->setEnabled(false);
        r->hide();
    }

    QGroupBox* config = group(QStringLiteral("TalvoConfig/Unit Settings"), b);
    m_adminPassw = Check(QStringLiteral("Use FTP password for access"), "adminPassw", config);
    add(config, m_adminPassw);

    // The file browser's options are kept but not offered.
    QGroupBox* browser = group(QStringLiteral("File Browser Option"), b);
    // These two boxes take part in Load and Store like visible ones, which is how their settings
    // get through the page unchanged.
    m_browserColor = Check(QStringLiteral("Colored File Types"), "browserColor", browser);
    m_browserRefresh = Check(QStringLiteral("AutoRefresh"), "browserRefresh", browser);
    add(browser, m_browserColor);
    add(browser, m_browserRefresh);
    m_browserColor->setEnabled(false);
    m_browserRefresh->setEnabled(false);
    browser->hide();

    m_shellExt = Check(QStringLiteral("File Manager Shell Integration"), "shellExt", b);
    auto* colours = new QPushButton(QStringLiteral("Adjust &Colors..."), b);
    colours->setObjectName(QStringLiteral("adjustColors"));
    // Passing this as the context ends the connection together with the page, so the lambda can't
    // run on a destroyed object.
    connect(colours, &QPushButton::clicked, this, [this] { OnAdjustColors(); });

    grid->addWidget(pass, 0, 0);
    grid->addWidget(autostart, 0, 1);
    grid->addWidget(language, 1, 0);
    grid->addWidget(config, 1, 1);
    grid->addWidget(m_shellExt, 2, 0);
    grid->addWidget(colours, 2, 1, Qt::AlignRight);

    // The dialog receives pointers to the page's working tables, so what it writes lands there
    // directly. OnAdjustColors therefore has to put the tables back when this returns false.
    // Assigning another function replaces the dialog without touching that logic.
    m_runColourDialog = [this](AppColourTable* table, CustomColourTable* custom) {
        CDlgColor dlg(table, custom, this);
        return dlg.DoModal() == QDialog::Accepted;
    };
}

// The colour tables have no widgets on the page; they are copied into m_colours and m_custom,
// which the colour dialog edits and Store copies out.
void CPropProgSart::Load(const OptionsValues& v) {
    m_usePass->setChecked(v.bPropPass);
    m_password->setText(text(v.newPassword));
    m_startup->setChecked(v.Startup);
    m_startupUser->setChecked(v.StartupUser);
    m_showMain->setChecked(v.ShowMainWin);
    choose(m_language, v.Language);
    m_adminPassw->setChecked(v.AdminPassw);
    m_browserColor->setChecked(v.BrowserColor);
    m_browserRefresh->setChecked(v.BrowserRefresh);
    m_shellExt->setChecked(v.shellExtensions);
    m_colours = v.colours;
    m_custom = v.customColours;
}

void CPropProgSart::Store(OptionsValues* v) const {
    v->bPropPass = m_usePass->isChecked();
    v->newPassword = m_password->text().toStdString();
    v->Startup = m_startup->isChecked();
    v->StartupUser = m_startupUser->isChecked();
    v->ShowMainWin = m_showMain->isChecked();
    // No checked button means that the stored language matched none of the ids; the old value then
    // stays in place.
    if (checked(m_language) >= 0) v->Language = checked(m_language);
    v->AdminPassw = m_adminPassw->isChecked();
    v->BrowserColor = m_browserColor->isChecked();
    v->BrowserRefresh = m_browserRefresh->isChecked();
    v->shellExtensions = m_shellExt->isChecked();
    v->colours = m_colours;
    v->customColours = m_custom;
}

// Only the box's availability changes, not its check mark, so Store still hands back the loaded
// value while the box is disabled.
void CPropProgSart::SetShellIntegrationAvailable(bool available) {
    m_shellExt->setEnabled(available);
}

// Keeps the tables that OnAdjustColors returns to when its dialog is not accepted. They must be
// set before the user can open that dialog, or a cancel would bring back whatever the members held
// initially.
void CPropProgSart::SetColoursInUse(const AppColourTable& colours,
                                    const CustomColourTable& custom) {
    m_coloursInUse = colours;
    m_customInUse = custom;
}

// An accepted dialog leaves its result in the working tables until Store. Otherwise the tables
// return to the colours in use, not to their state when the dialog opened, so a choice accepted
// earlier in the same sheet is dropped as well. A missing dialog function counts as not accepted.
void CPropProgSart::OnAdjustColors() {
    if (!m_runColourDialog || !m_runColourDialog(&m_colours, &m_custom)) {
        // Not OK: the dialog's changes are dropped.
        m_colours = m_coloursInUse;
        m_custom = m_customInUse;
    }
}

// Only the check box and the password text come from the widgets. The rule also gets
// m_passwordStored, because ticking the box with an empty password is a different case when a
// password already exists.
QString CPropProgSart::check() const {
    OptionsValues v;
    v.bPropPass = m_usePass->isChecked();
    v.newPassword = m_password->text().toStdString();
    return CheckAccessPasswordChoice(v, m_passwordStored);
}

// ---- Directories.

namespace {
// Ties one folder row together: label, title of the folder dialog, object name of the edit, and
// the OptionsValues member it edits. The member pointer lets Load and Store run over the rows in a
// loop.
struct FolderField {
    const char* label;
    const char* title;
    const char* name;
    std::string OptionsValues::*member;
};
// The position in this table is also the index into m_fields and the number passed to Browse, so
// the three must stay in step. The loops on this page run over exactly four entries.
const FolderField kFolderFields[4] = {
    {"&Archive Path:", "Select a Archive directory:", "archiveDir", &OptionsValues::ArchiveDir},
    {"&Plugin Path:", "Select a Plugin directory:", "plugDir", &OptionsValues::PlugDir},
    {"&Tools Path:", "Select a Tools directory:", "toolsDir", &OptionsValues::ToolsDir},
    {"&Temp Path:", "Select a Temp directory:", "tmpDir", &OptionsValues::TMPDir},
};
}  // namespace

CPropPath::CPropPath(QWidget* parent) : COptionsPage(QStringLiteral("Directories"), parent) {
    auto* grid = new QGridLayout(Body());
    for (int i = 0; i < 4; ++i) {
        const FolderField& f = kFolderFields[i];
        m_fields[size_t(i)] = Edit(f.name, Body());
        m_fields[size_t(i)]->setMinimumWidth(320);
        auto* label = new QLabel(QString::fromLatin1(f.label), Body());
        label->setBuddy(m_fields[size_t(i)]);
        QPushButton* browse = browseButton(Body(), f.name);
        // Replaces the name given by browseButton, which would otherwise be the same as the edit's
        // and make a lookup by object name ambiguous. The buttons become browse0 to browse3.
        browse->setObjectName(QStringLiteral("browse%1").arg(i));
        // The row number is captured by value, since the loop variable is gone by the time the
        // button is clicked.
        connect(browse, &QPushButton::clicked, this, [this, i] { Browse(i); });
        // Each folder takes two grid rows, the label above and the edit with its button below. For
        // i = 3 these are rows 6 and 7, which is why the check box after the loop goes into row 8.
        grid->addWidget(label, i * 2, 0, 1, 2);
        grid->addWidget(m_fields[size_t(i)], i * 2 + 1, 0);
        grid->addWidget(browse, i * 2 + 1, 1);
    }
    m_keepLocalLog =
        Check(QStringLiteral("Keep Local Log File (Archive Download)"), "localLogRegen", Body());
    grid->addWidget(m_keepLocalLog, 8, 0, 1, 2);
    m_pick = [this](const QString& title, const QString& start) {
        return PickFolderWithDialog(this, title, start);
    };
}

// The whole set is kept, not just the folders, because check() uses it both as the base for the
// edited values and as the state to compare them with.
void CPropPath::Load(const OptionsValues& v) {
    m_loaded = v;
    for (int i = 0; i < 4; ++i) m_fields[size_t(i)]->setText(text(v.*kFolderFields[i].member));
    m_keepLocalLog->setChecked(v.LocalLogRegen);
}

void CPropPath::Store(OptionsValues* v) const {
    for (int i = 0; i < 4; ++i)
        v->*kFolderFields[i].member = m_fields[size_t(i)]->text().trimmed().toStdString();
    v->LocalLogRegen = m_keepLocalLog->isChecked();
}

// The folder dialog starts from the text now in the edit, saved or not. A cancelled dialog returns
// an empty string, which must not wipe the entry.
void CPropPath::Browse(int field) {
    QLineEdit* edit = m_fields.at(size_t(field));
    const QString chosen = m_pick(QString::fromLatin1(kFolderFields[field].title), edit->text());
    if (!chosen.isEmpty()) edit->setText(chosen);
}

// Lays the edited fields over a copy of the loaded values, so members this page doesn't edit are
// the same on both sides of the comparison. Nothing outside the page changes, as Store writes into
// the local copy.
QString CPropPath::check() const {
    OptionsValues v = m_loaded;
    Store(&v);
    return CheckDirectories(v, m_loaded);
}

// ---- Audio.

CPropProgAudio::CPropProgAudio(QWidget* parent) : COptionsPage(QStringLiteral("Audio"), parent) {
    QWidget* b = Body();
    auto* grid = new QGridLayout(b);

    QGroupBox* play = group(QStringLiteral("Play"), b);
    m_play = new QButtonGroup(this);
    add(play, Radio(QStringLiteral("External Player"), "external", play, m_play, 0));
    add(play,
        Radio(QStringLiteral("Internal Player (ALSA Sound Output)"), "internal", play, m_play, 1));
    for (auto [label, id] : {std::pair{"Use WinAmp Plugins", 2},
                             std::pair{"Internal Windows Direct Sound API", 3}}) {
        // As with the unoffered languages, the hidden buttons hold ids 2 and 3 so that a stored
        // SoundAPI of 2 or 3 is still represented by a checked button and survives a Store.
        QRadioButton* r = Radio(QString::fromLatin1(label), "unavailable", play, m_play, id);
        r->setEnabled(false);
        r->hide();
    }
    auto* external = new QFormLayout;
    m_playerBuff = Edit("playerBuff", play);
    m_playerRT = Edit("playerRT", play);
    external->addRow(QStringLiteral("Buffered:"), m_playerBuff);
    external->addRow(QStringLiteral("Real Time:"), m_playerRT);
    m_device = new QComboBox(play);
    m_device->setObjectName(QStringLiteral("device"));
    external->addRow(QStringLiteral("Device:"), m_device);
    // The form goes below the radio buttons already added to the box. The cast holds because
    // group() gives its boxes a QVBoxLayout.
    static_cast<QVBoxLayout*>(play->layout())->addLayout(external);

    QGroupBox* meter = group(QStringLiteral("Main Level Meter"), b);
    m_meter = new QButtonGroup(this);
    add(meter, Radio(QStringLiteral("Before Tune"), "beforeTune", meter, m_meter, 0));
    add(meter, Radio(QStringLiteral("After Tune"), "afterTune", meter, m_meter, 1));
    m_dc = Check(QStringLiteral("DC Offset Remove"), "dcRemove", meter);
    m_peak = Check(QStringLiteral("Peak"), "peak", meter);
    m_extended = Check(QStringLiteral("Extended"), "extended", meter);
    add(meter, m_dc);
    add(meter, m_peak);
    add(meter, m_extended);
    // Average and RMS share the Main Level Meter box with Before and After Tune. The second button
    // group makes the two choices independent; radios with one parent and no groups would all
    // exclude each other.
    m_level = new QButtonGroup(this);
    add(meter, Radio(QStringLiteral("Average"), "average", meter, m_level, 0));
    add(meter, Radio(QStringLiteral("RMS"), "rms", meter, m_level, 1));
    connect(m_extended, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });

    // Builds a box with two radios under ids 0 and 1. The group is returned through a pointer
    // because it has to end up in a member, where Load and Store find it, while the box is needed
    // only here for the grid.
    auto pair = [&](const char* title, QButtonGroup** g, const char* a, const char* an,
                    const char* bt, const char* bn) {
        QGroupBox* box = group(QString::fromLatin1(title), b);
        *g = new QButtonGroup(this);
        add(box, Radio(QString::fromLatin1(a), an, box, *g, 0));
        add(box, Radio(QString::fromLatin1(bt), bn, box, *g, 1));
        return box;
    };
    QGroupBox* time = pair("Display Time", &m_time, "Abs. Time", "absTime", "Rel.Time", "relTime");
    QGroupBox* ftp = pair("FTP Play", &m_ftpPlay, "Buffered", "buffered", "Real Time", "realTime");
    QGroupBox* packed = pair("Compressed Sound", &m_packed, "Software Codecs", "acm",
                             "Hardware if Possible", "hardware");

    grid->addWidget(play, 0, 0, 2, 1);
    grid->addWidget(meter, 0, 1, 2, 1);
    grid->addWidget(time, 2, 0);
    grid->addWidget(ftp, 2, 1);
    grid->addWidget(packed, 3, 0);
}

// Must run before Load. Load checks the stored index against the number of entries, and refilling
// the list afterwards would lose the selection.
void CPropProgAudio::SetDevices(const std::vector<QString>& names) {
    m_device->clear();
    for (const QString& n : names) m_device->addItem(n);
}

// The numbers behind the radio groups are button ids, not yes/no flags, whatever the member is
// called: AbsTime 0 is "Abs. Time" and 1 is "Rel.Time", and PlayFTPBuff 0 is "Buffered" and 1 is
// "Real Time".
void CPropProgAudio::Load(const OptionsValues& v) {
    choose(m_play, v.SoundAPI);
    choose(m_meter, v.ShowLevelBefore);
    m_dc->setChecked(v.DCLevelRemove);
    m_peak->setChecked(v.LevelPeak);
    m_extended->setChecked(v.LevelEx);
    choose(m_level, v.RMSLevel);
    choose(m_time, v.AbsTime);
    choose(m_ftpPlay, v.PlayFTPBuff);
    choose(m_packed, v.PackHardWare);
    m_playerBuff->setText(text(v.PlayerBuff));
    m_playerRT->setText(text(v.PlayerRT));
    // The device in use, or the first one.
    m_device->setCurrentIndex(v.waveDevice >= 0 && v.waveDevice < m_device->count() ? v.waveDevice
                                                                                   : 0);
    // Needed although m_extended is connected: toggled fires only when the state changes, so
    // loading a value equal to the box's present state would leave the radios as they were.
    UpdateEnabling();
}

void CPropProgAudio::Store(OptionsValues* v) const {
    // Writes a member only when its group has a choice, so an unknown stored number that choose()
    // could not show is kept.
    auto take = [](const QButtonGroup* g, int* member) {
        if (g->checkedId() >= 0) *member = g->checkedId();
    };
    take(m_play, &v->SoundAPI);
    take(m_meter, &v->ShowLevelBefore);
    take(m_level, &v->RMSLevel);
    take(m_time, &v->AbsTime);
    take(m_ftpPlay, &v->PlayFTPBuff);
    take(m_packed, &v->PackHardWare);
    v->DCLevelRemove = m_dc->isChecked();
    v->LevelPeak = m_peak->isChecked();
    v->LevelEx = m_extended->isChecked();
    v->PlayerBuff = m_playerBuff->text().toStdString();
    v->PlayerRT = m_playerRT->text().toStdString();
    // With no devices listed the index is -1 and the stored waveDevice stays. Otherwise the shown
    // entry is written, including the first one when Load fell back to it.
    if (m_device->currentIndex() >= 0) v->waveDevice = m_device->currentIndex();
}

// Only LevelEx is filled in before the rule is asked; the other members hold their defaults. If
// the rule came to depend on another setting, that setting would have to be copied here too.
void CPropProgAudio::UpdateEnabling() {
    OptionsValues v;
    v.LevelEx = m_extended->isChecked();
    for (QAbstractButton* r : m_level->buttons()) r->setEnabled(LevelKindEnabled(v));
}

// ---- FTP.

CPropProgFTP::CPropProgFTP(QWidget* parent) : COptionsPage(QStringLiteral("FTP"), parent) {
    using V = OptionsValues;
    QWidget* b = Body();
    auto* grid = new QGridLayout(b);
    auto* form = new QFormLayout;
    m_email = Edit("email", b);
    form->addRow(QStringLiteral("&Email Address:"), m_email);
    auto* path = new QHBoxLayout;
    m_downloadPath = Edit("downloadPath", b);
    QPushButton* browse = browseButton(b, "browse");
    connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
    path->addWidget(m_downloadPath);
    path->addWidget(browse);
    auto* pathLabel = new QLabel(QStringLiteral("Download &Path:"), b);
    pathLabel->setBuddy(m_downloadPath);
    form->addRow(pathLabel, path);
    // One row per number: label, object name, settings key for the range check, and member. A new
    // number needs only a new row, because Load, Store and check() loop over m_numbers, which is
    // filled from this table.
    const struct {
        const char* label;
        const char* name;
        const char* key;
        int V::*member;
    } numbers[] = {
        {"&Retries:", "retries", SettingKey::DefaultRetries, &V::DefaultRetries},
        {"Retry &Delay:", "retryDelay", SettingKey::DefaultRetryDelay, &V::DefaultRetryDelay},
        {"Connection &Timeout (in seconds):", "timeout", SettingKey::ConnectionTimeout,
         &V::ConnectionTimeout},
        {"&Maximum Simultaneous Connections:", "transferMax", SettingKey::TransferMax,
         &V::TransferMax},
        {"&FTPS Proxy Port:", "proxyPort", SettingKey::FTPSProxyPort, &V::FTPSProxyPort},
    };
    for (const auto& n : numbers) {
        QLineEdit* e = Edit(n.name, b);
        e->setMaximumWidth(90);
        QString label = QString::fromLatin1(n.label);
        form->addRow(label, e);
        // remove() changes the label in place, so it has to come after addRow, which needs the
        // ampersand for the keyboard shortcut. The stripped text goes into error messages: "Retry
        // &Delay:" becomes "Retry Delay:".
        m_numbers.push_back({e, n.key, label.remove(QLatin1Char('&')), n.member});
    }
    grid->addLayout(form, 0, 0);
    // Rows marked hidden get a box that is never offered but still joins m_checks, so their stored
    // settings are loaded and written back with the rest.
    const struct {
        const char* label;
        const char* name;
        int V::*member;
        bool hidden;
    } checks[] = {
        {"Send &keepalive to prevent timeouts", "keepAlive", &V::KeepAlive, false},
        {"&Delete confirmation (recommended)", "deleteConfirmation", &V::DeleteConfirmation,
         false},
        {"&Show error message then Trace hidden", "showMessageBox", &V::ShowMessageBox, false},
        {"&Remove failed transfers from queue", "removeFailed", &V::RemoveFailed, false},
        {"&Use PASV Mode", "pasv", &V::DefaultUsePASVMode, false},
        {"U&se the system's FTP library (libcurl)", "useSystemFtp", &V::UseMFCFTP, false},
        {"Save &window size and position", "savePosition", &V::SavePosition, true},
        {"&Show connect dialog on startup", "showConnectionDlg", &V::ShowConnectionDlg, true},
    };
    auto* column = new QVBoxLayout;
    for (const auto& c : checks) {
        QCheckBox* box = Check(QString::fromLatin1(c.label), c.name, b);
        if (c.hidden) box->hide();
        column->addWidget(box);
        m_checks.emplace_back(box, c.member);
    }
    grid->addLayout(column, 1, 0);
    m_pick = [this](const QString& title, const QString& start) {
        return PickFolderWithDialog(this, title, start);
    };
}

void CPropProgFTP::Load(const OptionsValues& v) {
    m_email->setText(text(v.EmailAddress));
    m_downloadPath->setText(text(v.DefaultLocalPath));
    // Remembered so that check() can tell a folder the user changed from one that was already
    // configured.
    m_loadedDownloadPath = v.DefaultLocalPath;
    for (const Number& n : m_numbers) n.edit->setText(QString::number(v.*n.member));
    // The members are ints but a box holds only a bool: any value other than 0 checks the box and
    // is stored back as 1.
    for (const auto& [box, member] : m_checks) box->setChecked(v.*member);
}

void CPropProgFTP::Store(OptionsValues* v) const {
    v->EmailAddress = m_email->text().toStdString();
    v->DefaultLocalPath = m_downloadPath->text().trimmed().toStdString();
    for (const Number& n : m_numbers) {
        int value = 0;
        // The message is not needed here, only whether there is one. A field holding "abc" leaves
        // the member at its old number.
        if (ReadNumber(n.edit, n.key, n.label, &value).isEmpty()) v->*n.member = value;
    }
    for (const auto& [box, member] : m_checks) v->*member = box->isChecked();
}

// Reports one problem at a time: the numbers in the order of the form, then the folder. The user
// sees the next one only after correcting the first.
QString CPropProgFTP::check() const {
    for (const Number& n : m_numbers) {
        int value = 0;
        const QString error = ReadNumber(n.edit, n.key, n.label, &value);
        if (!error.isEmpty()) return error;
    }
    const std::string path = m_downloadPath->text().trimmed().toStdString();
    // A folder kept from before (an unmounted disk) must not block the other pages' changes.
    if (!path.empty() && path != m_loadedDownloadPath)
        return CheckFolder(QStringLiteral("Download Path"), path, true);
    return {};
}

// An empty path makes the folder dialog start in the user's home directory. That directory is only
// a starting point and is not entered unless the user picks it.
void CPropProgFTP::Browse() {
    QString start = m_downloadPath->text().trimmed();
    if (start.isEmpty()) start = QDir::homePath();
    const QString chosen = m_pick(QStringLiteral("Select a Directory:"), start);
    if (!chosen.isEmpty()) m_downloadPath->setText(chosen);
}

// ---- SyncTime.

CPropCfgTime::CPropCfgTime(QWidget* parent) : COptionsPage(QStringLiteral("SyncTime"), parent) {
    auto* grid = new QGridLayout(Body());
    m_enable = Check(QStringLiteral("Send Sync Time To Remote"), "syncEnable", Body());
    m_atConnect = Check(QStringLiteral("Sync then connected:"), "syncAtConnect", Body());
    // Right-to-left layout puts the tick box after its text, in line with the label and edit in
    // the row below.
    m_atConnect->setLayoutDirection(Qt::RightToLeft);
    m_period = Edit("syncPeriod", Body());
    m_period->setMaximumWidth(90);
    m_periodLabel = new QLabel(QStringLiteral("Sync period in min (60 recommend):"), Body());
    m_periodLabel->setBuddy(m_period);
    m_warn = Check(QStringLiteral("Significant Mistiming Warn"), "syncWarn", Body());
    grid->addWidget(m_enable, 0, 0, 1, 2);
    grid->addWidget(m_atConnect, 1, 0, Qt::AlignLeft);
    grid->addWidget(m_periodLabel, 2, 0);
    grid->addWidget(m_period, 2, 1);
    grid->addWidget(m_warn, 3, 0, 1, 2);
    // An otherwise unused third column takes up the spare width, so the edit stays next to its
    // label when the dialog is wide.
    grid->setColumnStretch(2, 1);
    connect(m_enable, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
}

void CPropCfgTime::Load(const OptionsValues& v) {
    m_enable->setChecked(v.bSyncEn);
    m_atConnect->setChecked(v.bSyncStart);
    m_period->setText(QString::number(v.nSyncPeriod));
    m_warn->setChecked(v.bSyncWarn);
    UpdateEnabling();
}

void CPropCfgTime::Store(OptionsValues* v) const {
    v->bSyncEn = m_enable->isChecked();
    v->bSyncStart = m_atConnect->isChecked();
    v->bSyncWarn = m_warn->isChecked();
    int period = 0;
    // The period is stored whether or not sync is enabled, so turning sync off and on again
    // doesn't lose it.
    if (ReadNumber(m_period, SettingKey::nSyncPeriod, {}, &period).isEmpty())
        v->nSyncPeriod = period;
}

// Validates the period even while its edit is disabled, matching Store, which writes it in that
// state as well.
QString CPropCfgTime::check() const {
    int period = 0;
    return ReadNumber(m_period, SettingKey::nSyncPeriod, QStringLiteral("Sync period:"), &period);
}

// Greys out the details without clearing them; their contents are still stored. The "Significant
// Mistiming Warn" box stays available because it is not part of this group.
void CPropCfgTime::UpdateEnabling() {
    OptionsValues v;
    v.bSyncEn = m_enable->isChecked();
    const bool on = SyncDetailsEnabled(v);
    m_atConnect->setEnabled(on);
    m_period->setEnabled(on);
    m_periodLabel->setEnabled(on);
}

// ---- Monitor.

void ApplyLogQuery(const LogQueryValues& q, OptionsValues* v) {
    v->QueryClearLog = q.clearLog;
    v->QueryPostSorting = q.postSorting;
    v->QueryOneDay = q.oneDay;
    v->QueryThisDay = q.thisDay;
    // The two ends are treated differently so that both chosen days are covered in full: the first
    // from its start, the last to its end. Leaving both at the same hour would cut off part of the
    // range, and choosing a single day would give an empty one.
    v->QueryDatFrom = SetTimeToDayStart(q.from);
    v->QueryDatTo = SetTimeToDayEnd(q.to);
}

// Converts the stored seconds to local date-times for the dialog and back again. *q changes only
// when the dialog is accepted, so after false the caller still has its original values.
bool RunLogQueryDialog(QWidget* parent, LogQueryValues* q) {
    LogQueryState state;
    state.from = QDateTime::fromSecsSinceEpoch(q->from);
    state.to = QDateTime::fromSecsSinceEpoch(q->to);
    state.clearLog = q->clearLog;
    state.postSorting = q->postSorting;
    state.oneDay = q->oneDay;
    state.today = q->thisDay;
    CLogQueryDialog dlg(parent, state, GetLogFieldFormat(2) == 2, false);
    if (dlg.exec() != QDialog::Accepted) return false;
    state = dlg.State();
    q->clearLog = state.clearLog;
    q->postSorting = state.postSorting;
    q->oneDay = state.oneDay;
    q->thisDay = state.today;
    // Only the chosen date counts, so the time is fixed at noon. Noon lies well inside the local
    // day even where a clock change skips midnight; ApplyLogQuery then moves both values to the
    // ends of their days.
    q->from = QDateTime(state.from.date(), QTime(12, 0)).toSecsSinceEpoch();
    q->to = QDateTime(state.to.date(), QTime(12, 0)).toSecsSinceEpoch();
    return true;
}

CPropProgMon::CPropProgMon(QWidget* parent) : COptionsPage(QStringLiteral("Monitor"), parent) {
    QWidget* b = Body();
    auto* grid = new QGridLayout(b);
    QGroupBox* period = group(QStringLiteral("Refresh Log Period"), b);
    m_period = new QButtonGroup(this);
    // The position in this list is the stored RefreshType: 0 is "Last Days", 4 is "Query.." and 5
    // is "All". Reordering the labels would give saved settings another meaning.
    const char* periods[] = {"Last Days", "Last Week", "Last Month",
                             "Last Year", "Query..",   "All"};
    for (int i = 0; i < 6; ++i)
        add(period, Radio(QString::fromLatin1(periods[i]), "period", period, m_period, i));
    auto* parameters = new QPushButton(QStringLiteral("&Parameters.."), period);
    parameters->setObjectName(QStringLiteral("parameters"));
    connect(parameters, &QPushButton::clicked, this, [this] { OnParameters(); });
    add(period, parameters);

    QGroupBox* limits = group(QStringLiteral("Limits"), b);
    // This box is used only as a frame; the label inside it says what it is for.
    limits->setTitle(QString());
    m_limit = Edit("refreshLimit", limits);
    m_limit->setMaximumWidth(100);
    add(limits, new QLabel(QStringLiteral("Limit Maximum Rows per Grid:"), limits));
    add(limits, m_limit);
    QGroupBox* warn = group(QStringLiteral("Warning:"), b);
    m_noData = Check(QStringLiteral("No Data"), "noDataWarn", warn);
    m_rowsLimit = Check(QStringLiteral("Rows Limit"), "limitWarn", warn);
    add(warn, m_noData);
    add(warn, m_rowsLimit);
    QGroupBox* security = group(QStringLiteral("Security"), b);
    m_crypt = Check(QStringLiteral("Crypt Modified Notes"), "commentCrypt", security);
    add(security, m_crypt);

    grid->addWidget(period, 0, 0, 3, 1);
    grid->addWidget(limits, 0, 1);
    grid->addWidget(warn, 1, 1);
    grid->addWidget(security, 2, 1);
    m_runQuery = [this](LogQueryValues* q) { return RunLogQueryDialog(this, q); };
}

void CPropProgMon::Load(const OptionsValues& v) {
    choose(m_period, v.RefreshType);
    m_limit->setText(QString::number(v.RefreshLimit));
    m_noData->setChecked(v.NoDataWarn);
    m_rowsLimit->setChecked(v.LimitWarn);
    m_crypt->setChecked(v.CommentCrypt);
    // The query settings have no widgets on this page. They live in m_query, which is a full
    // OptionsValues so that ApplyLogQuery can write to it directly.
    m_query = v;
}

void CPropProgMon::Store(OptionsValues* v) const {
    if (m_period->checkedId() >= 0) v->RefreshType = m_period->checkedId();
    int limit = 0;
    if (ReadNumber(m_limit, SettingKey::RefreshLimit, {}, &limit).isEmpty())
        v->RefreshLimit = limit;
    v->NoDataWarn = m_noData->isChecked();
    v->LimitWarn = m_rowsLimit->isChecked();
    v->CommentCrypt = m_crypt->isChecked();
    // Only the six query members are copied out of m_query. Its other members are as old as the
    // last Load and would overwrite newer values from this or other pages.
    v->QueryClearLog = m_query.QueryClearLog;
    v->QueryPostSorting = m_query.QueryPostSorting;
    v->QueryOneDay = m_query.QueryOneDay;
    v->QueryThisDay = m_query.QueryThisDay;
    v->QueryDatFrom = m_query.QueryDatFrom;
    v->QueryDatTo = m_query.QueryDatTo;
}

QString CPropProgMon::check() const {
    int limit = 0;
    return ReadNumber(m_limit, SettingKey::RefreshLimit,
                      QStringLiteral("Limit Maximum Rows per Grid:"), &limit);
}

void CPropProgMon::OnParameters() {
    // The values are matched by position, so this order must follow the order of the fields in
    // LogQueryValues. The four flags come first, then the two times.
    LogQueryValues q{m_query.QueryClearLog, m_query.QueryPostSorting, m_query.QueryOneDay,
                     m_query.QueryThisDay,  m_query.QueryDatFrom,     m_query.QueryDatTo};
    // An accepted query goes into m_query and reaches the settings only through Store. A cancelled
    // dialog, or no dialog function at all, leaves the previous query as it was.
    if (m_runQuery && m_runQuery(&q)) ApplyLogQuery(q, &m_query);
}

// ---- Notify.

CPropProgNotify::CPropProgNotify(QWidget* parent)
    : COptionsPage(QStringLiteral("Notify"), parent) {
    using V = OptionsValues;
    QWidget* b = Body();
    auto* grid = new QGridLayout(b);
    // Creates a box and registers it with its member in m_checks, which Load, Store and find()
    // depend on. A box made without this helper would be shown but never saved.
    auto make = [&](const char* label, const char* name, int V::*member, QWidget* parent) {
        QCheckBox* c = Check(QString::fromLatin1(label), name, parent);
        m_checks.emplace_back(c, member);
        return c;
    };
    QCheckBox* enable = make("Notify Enables", "notEnabel", &V::NotEnabel, b);
    QGroupBox* startup = group(QStringLiteral("Startup"), b);
    add(startup, make("Startup Tray PopUp (Win2000)", "welcome", &V::Welcome, startup));
    add(startup, make("Startup Splash Screen", "splash", &V::Splash, startup));
    QGroupBox* kinds = group(QStringLiteral("Notification"), b);
    add(kinds, make("Unit Error", "unitError", &V::NotTypUnitEr, kinds));
    add(kinds, make("Unit Connect/Disconnect", "sysLog", &V::NotTypSysLog, kinds));
    QCheckBox* channel = make("Chanel Log", "channelLog", &V::NotTypChannelLog, kinds);
    add(kinds, channel);
    // The channel log kinds sit in a widget of their own with a left margin of 20, which shows
    // them as details of the box above.
    auto* sub = new QWidget(kinds);
    auto* subBox = new QVBoxLayout(sub);
    subBox->setContentsMargins(20, 0, 0, 0);
    subBox->addWidget(make("Any", "chLogAll", &V::NotChLogAll, sub));
    subBox->addWidget(make("Begin Write", "chLogBegin", &V::NotChLogBegin, sub));
    subBox->addWidget(make("End Write", "chLogEnd", &V::NotChLogEnd, sub));
    add(kinds, sub);
    QGroupBox* actions = group(QStringLiteral("Action"), b);
    add(actions, make("Flash Tray Icon", "actIcon", &V::NotActIcon, actions));
    add(actions, make("PopUp (Win2000)", "actPopup", &V::NotActPopup, actions));
    grid->addWidget(enable, 0, 0);
    grid->addWidget(startup, 0, 1);
    grid->addWidget(kinds, 1, 0);
    grid->addWidget(actions, 1, 1, Qt::AlignTop);
    connect(enable, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    connect(channel, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
}

// Looks a box up by the setting it edits. The callers use the result without a null test, so each
// member they ask for must have been registered in the constructor.
QCheckBox* CPropProgNotify::find(int OptionsValues::*member) const {
    for (const auto& [box, m] : m_checks)
        if (m == member) return box;
    return nullptr;
}

void CPropProgNotify::Load(const OptionsValues& v) {
    for (const auto& [box, member] : m_checks) box->setChecked(v.*member);
    // While the loop above runs, toggled signals may evaluate the rule with only part of the boxes
    // loaded. This last call works on the complete state and settles the result.
    UpdateEnabling();
}

void CPropProgNotify::Store(OptionsValues* v) const {
    for (const auto& [box, member] : m_checks) v->*member = box->isChecked();
}

// Store into a temporary gives the rule the state on screen, not the saved one. Disabling a box
// doesn't uncheck it, so the user's choices come back when the parent box is ticked again.
void CPropProgNotify::UpdateEnabling() {
    using V = OptionsValues;
    V v;
    Store(&v);
    const NotifyEnables e = NotifyEnabling(v);
    // The main switch governs the two actions as well as the notification types. The startup boxes
    // are left out and stay available when notifications are off.
    for (auto m : {&V::NotActIcon, &V::NotActPopup, &V::NotTypUnitEr, &V::NotTypSysLog,
                   &V::NotTypChannelLog})
        find(m)->setEnabled(e.types);
    for (auto m : {&V::NotChLogAll, &V::NotChLogBegin, &V::NotChLogEnd})
        find(m)->setEnabled(e.channelKinds);
}

// ---- Trace.

CPropProgTrace::CPropProgTrace(QWidget* parent) : COptionsPage(QStringLiteral("Trace"), parent) {
    using V = OptionsValues;
    QWidget* b = Body();
    auto* box = new QVBoxLayout(b);
    // The indent shows which box depends on which: level 1 belongs to "Trace On/Off" and level 2
    // to "Sound Log". It affects only the layout; the actual dependency comes from TraceEnabling.
    const struct {
        const char* label;
        const char* name;
        int V::*member;
        int indent;
    } checks[] = {
        {"Trace On/Off", "trace", &V::Trace, 0},
        {"TCP/IP Monitor Log", "traceLog", &V::TraceTypeLog, 1},
        {"FTP/Process Log", "traceFtp", &V::TraceTypeFTP, 1},
        {"Sound Log", "traceSound", &V::TraceTypeSound, 1},
        {"Status Play", "traceStatus", &V::TraceTypeSoundStatus, 2},
        {"Scan ANI (Russian CID)", "traceAni", &V::TraceTypeSoundANI, 2},
        {"Scan DTMF", "traceDtmf", &V::TraceTypeSoundDTMF, 2},
        {"Scan Caller ID FSK", "traceCid", &V::TraceTypeSoundCID, 2},
        {"Enable Colored Lines", "traceColor", &V::TraceColor, 0},
    };
    for (const auto& c : checks) {
        QCheckBox* check = Check(QString::fromLatin1(c.label), c.name, b);
        auto* row = new QHBoxLayout;
        // Each indent level is 20 pixels, so "Scan DTMF" at level 2 starts 40 pixels in.
        row->addSpacing(20 * c.indent);
        row->addWidget(check);
        row->addStretch();
        box->addLayout(row);
        m_checks.emplace_back(check, c.member);
    }
    // find() works only once the loop has filled m_checks, so the connections come after it. These
    // two boxes are the ones that trigger a new evaluation; a rule that depended on another box
    // would need a connection for that box too.
    connect(find(&V::Trace), &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    connect(find(&V::TraceTypeSound), &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
}

QCheckBox* CPropProgTrace::find(int OptionsValues::*member) const {
    for (const auto& [box, m] : m_checks)
        if (m == member) return box;
    return nullptr;
}

void CPropProgTrace::Load(const OptionsValues& v) {
    for (const auto& [box, member] : m_checks) box->setChecked(v.*member);
    UpdateEnabling();
}

void CPropProgTrace::Store(OptionsValues* v) const {
    for (const auto& [box, member] : m_checks) v->*member = box->isChecked();
}

// Asks the rule with the boxes as they are now and spreads its four answers over the dependents.
// "Status Play" has an answer separate from the three scans, so the sound details need not all be
// enabled together.
void CPropProgTrace::UpdateEnabling() {
    using V = OptionsValues;
    V v;
    Store(&v);
    const TraceEnables e = TraceEnabling(v);
    for (auto m : {&V::TraceTypeLog, &V::TraceTypeFTP, &V::TraceTypeSound})
        find(m)->setEnabled(e.kinds);
    find(&V::TraceTypeSoundStatus)->setEnabled(e.statusPlay);
    for (auto m : {&V::TraceTypeSoundANI, &V::TraceTypeSoundDTMF, &V::TraceTypeSoundCID})
        find(m)->setEnabled(e.scans);
    find(&V::TraceColor)->setEnabled(e.colours);
}

// ---- Tables.

CPropProgTables::CPropProgTables(QWidget* parent)
    : COptionsPage(QStringLiteral("Tables"), parent) {
    using V = OptionsValues;
    QWidget* b = Body();
    auto* grid = new QGridLayout(b);
    QGroupBox* fields = group(QStringLiteral("Log Fields"), b);
    auto* fieldGrid = new QGridLayout;
    static_cast<QVBoxLayout*>(fields->layout())->addLayout(fieldGrid);
    // The index is the field's place in fieldShown and fieldSecondForm and must stay inside both.
    // It starts at 1; entry 0 has no box here and Store leaves it alone. Rows without form texts
    // have one fixed format and get no radios.
    const struct {
        int index;
        const char* label;
        const char* first;
        const char* second;
    } rows[] = {
        {1, "Time", "hh:mm", "hh:mm:ss"},
        {2, "&Date", "dd/mm/yy", "dd mmm yyyy"},
        {3, "Unit", nullptr, nullptr},
        {4, "Channel", "number", "description"},
        {5, "Activation", nullptr, nullptr},
        {6, "Outgoing", nullptr, nullptr},
        {7, "Incoming", nullptr, nullptr},
        {8, "Ring Length", nullptr, nullptr},
        {9, "Duration", nullptr, nullptr},
        {10, "File Name", nullptr, nullptr},
        {11, "Notes", nullptr, nullptr},
    };
    int row = 0;
    for (const auto& r : rows) {
        Field f{r.index, Check(QString::fromLatin1(r.label), "field", fields)};
        // The shared name given on creation is replaced by one with the field's index, for example
        // field4 for "Channel", so single boxes can be found by name.
        f.check->setObjectName(QStringLiteral("field%1").arg(r.index));
        fieldGrid->addWidget(f.check, row, 0);
        // clicked comes from the user's action and not from setChecked, so filling the page in
        // Load doesn't count as a change. It also means that Load has to call UpdateEnabling
        // itself.
        connect(f.check, &QCheckBox::clicked, this, [this] {
            m_changed = true;
            UpdateEnabling();
        });
        if (r.first) {
            // Each pair of form radios is a group of its own.
            auto* forms = new QButtonGroup(this);
            f.first = Radio(QString::fromLatin1(r.first), "form", fields, forms, 0);
            f.second = Radio(QString::fromLatin1(r.second), "form", fields, forms, 1);
            f.second->setObjectName(QStringLiteral("secondForm%1").arg(r.index));
            fieldGrid->addWidget(f.first, row, 1);
            fieldGrid->addWidget(f.second, row, 2);
            for (QRadioButton* radio : {f.first, f.second})
                connect(radio, &QRadioButton::clicked, this, [this] { m_changed = true; });
        }
        m_fields.push_back(f);
        ++row;
    }

    QGroupBox* messages = group(QStringLiteral("Messages"), b);
    auto check = [&](const char* label, const char* name, int V::*member, QWidget* parent) {
        // The label is read as UTF-8 because one of them contains quotation marks outside ASCII;
        // fromLatin1 would show each as two wrong characters.
        QCheckBox* c = Check(QString::fromUtf8(label), name, parent);
        m_checks.emplace_back(c, member);
        return c;
    };
    add(messages, check("System Messages", "sys", &V::Sys, messages));
    add(messages, check("Chanel Messages", "chanel", &V::Chanel, messages));

    QGroupBox* layout = group(QStringLiteral("Log Tables Show"), b);
    // The group is not kept in a member, since Load and Store use the two radio pointers directly.
    auto* tables = new QButtonGroup(this);
    m_onChannel = Radio(QStringLiteral("on Channel"), "onChannel", layout, tables, 0);
    m_onUnit = Radio(QStringLiteral("on Unit"), "onUnit", layout, tables, 1);
    add(layout, m_onChannel);
    add(layout, m_onUnit);
    for (QRadioButton* radio : {m_onChannel, m_onUnit})
        connect(radio, &QRadioButton::clicked, this, [this] { m_changed = true; });

    QGroupBox* menu = group(QStringLiteral("Menu"), b);
    add(menu, check("\u00abMonitor\u00bb Interface", "menuMonitor", &V::MenuMonitor, menu));
    add(menu, check("FTP", "menuFtp", &V::MenuFTP, menu));
    add(menu, check("Play", "menuPlay", &V::MenuPlay, menu));
    add(menu, check("Play To File", "menuPlayTo", &V::MenuPlayTo, menu));
    add(menu, check("Download", "menuDownload", &V::MenuDownload, menu));
    add(menu, check("Download To", "menuDownloadTo", &V::MenuDownloadTo, menu));
    add(menu, check("Edit Notes", "menuEditComment", &V::MenuEditComment, menu));
    add(menu, check("Archive Operation", "menuLocalOp", &V::MenuLocalOp, menu));

    grid->addWidget(fields, 0, 0, 3, 1);
    grid->addWidget(messages, 0, 1);
    grid->addWidget(layout, 1, 1);
    grid->addWidget(menu, 0, 2, 3, 1);
}

void CPropProgTables::Load(const OptionsValues& v) {
    for (const Field& f : m_fields) {
        f.check->setChecked(v.fieldShown[size_t(f.index)]);
        // Fields without forms have null radio pointers and are skipped. Checking one radio of a
        // pair unchecks the other, so a single call sets both.
        if (f.first) (v.fieldSecondForm[size_t(f.index)] ? f.second : f.first)->setChecked(true);
    }
    for (const auto& [box, member] : m_checks) box->setChecked(v.*member);
    // Kept aside because no widget shows it, yet UpdateEnabling needs it on each later click.
    m_manyUnits = v.manyUnits;
    (v.tablesOnUnit ? m_onUnit : m_onChannel)->setChecked(true);
    UpdateEnabling();
    // Cleared last, so the page counts as unchanged from the moment it is filled.
    m_changed = false;
}

// tablesChanged reports whether the user clicked a field, a form or a table layout since Load.
// Clicking a box twice still counts as a change, and the message and menu boxes don't count at
// all.
void CPropProgTables::Store(OptionsValues* v) const {
    for (const Field& f : m_fields) {
        v->fieldShown[size_t(f.index)] = f.check->isChecked();
        // The null test gives false for fields that have no second form.
        v->fieldSecondForm[size_t(f.index)] = f.second && f.second->isChecked();
    }
    for (const auto& [box, member] : m_checks) v->*member = box->isChecked();
    v->tablesOnUnit = m_onUnit->isChecked();
    v->tablesChanged = m_changed;
}

void CPropProgTables::UpdateEnabling() {
    OptionsValues v;
    Store(&v);
    // Store doesn't write manyUnits, so the loaded value has to be put in by hand. Without this
    // line OnChannelEnabled would be asked with the default instead of the real setting.
    v.manyUnits = m_manyUnits;
    for (const Field& f : m_fields) {
        // A field has either both radios or neither, so testing the first is enough before both
        // are used.
        if (!f.first) continue;
        f.first->setEnabled(FieldFormEnabled(v, f.index));
        f.second->setEnabled(FieldFormEnabled(v, f.index));
    }
    m_onChannel->setEnabled(OnChannelEnabled(v));
}
