/*
 * Edits a list of connection records on one settings page and exchanges the list with an XML file.
 * m_list holds the records, the list box shows them row for row, and m_edited is the working copy
 * of the record at m_current. Edits go from the fields through takeFields into m_edited, and from
 * there into m_list when the row changes or a button handler stores them. Load takes the list in
 * and Store hands it back. Export and import both pass through one registry branch, which is
 * written out or read in as a tree.
 */
#include "app/prop_prog_connect.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/error_report_hook.h"
#include "app/registry_xml.h"
#include "app/unit_connections.h"
#include "app/vornex_app.h"
#include "mainwnd/frame_controls.h"
#include "platform/registry.h"
#include "platform/setting_keys.h"
#include "platform/xml_element.h"

using namespace talvo;

namespace {

// OnNew goes to a row that already has this name instead of adding a second one.
constexpr char kNoName[] = "noname";

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

bool equalNoCase(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Shows the wait cursor while it lives.
struct WaitCursor {
    // Qt stacks override cursors, so a set needs its own restore; the destructor gives it on each
    // way out of the scope, early returns included.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

QString xmlFilter() {
    return QStringLiteral("XML Files (*.xml);;All Files (*)");
}

}  // namespace

// Returns an empty text when the name may be used, else the message to show. A name of blanks
// counts as empty.
QString CheckProfileName(const std::string& name) {
    if (QString::fromStdString(name).trimmed().isEmpty())
        return QStringLiteral("Type a profile name.");
    // The cast matters for UTF-8 names: where char is signed, byte 0xC3 is -61 and would pass for
    // a control character below 0x20, while as unsigned it is 195.
    if (std::any_of(name.begin(), name.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u < 0x20 || u == 0x7F;
        }))
        return QStringLiteral("The profile name \"%1\" holds control characters.")
            .arg(QString::fromStdString(name).simplified());
    return {};
}

// Builds the widgets, then connects them. textEdited, activated and clicked come from the user's
// input and not from setText, setCurrentIndex or setChecked, so showRecord can fill the fields
// without marking the page modified. The list's currentRowChanged also comes from code, which is
// why its handler looks at m_showing.
CPropProgConnect::CPropProgConnect(QWidget* parent)
    : COptionsPage(QStringLiteral("Connection Profile"), parent) {
    QWidget* b = Body();
    auto* box = new QVBoxLayout(b);
    box->setContentsMargins(0, 0, 0, 0);
    m_info = new CInfobarCtrl(b);
    m_info->setObjectName(QStringLiteral("infobar"));
    m_info->setMinimumHeight(22);
    box->addWidget(m_info);

    auto* row = new QHBoxLayout;
    box->addLayout(row);

    // The list with its button group (new, delete, move up, move down).
    auto* left = new QVBoxLayout;
    auto* group = new QHBoxLayout;
    auto tool = [&](const QString& text, const char* name, const QString& tip) {
        auto* t = new QPushButton(text, b);
        t->setObjectName(QLatin1String(name));
        t->setToolTip(tip);
        t->setFixedWidth(30);
        group->addWidget(t);
        return t;
    };
    QPushButton* listNew = tool(QStringLiteral("+"), "listNew", QStringLiteral("New"));
    QPushButton* listDelete = tool(QStringLiteral("\u2212"), "listDelete", QStringLiteral("Delete"));
    m_up = tool(QStringLiteral("\u2191"), "moveUp", QStringLiteral("Move Up"));
    m_down = tool(QStringLiteral("\u2193"), "moveDown", QStringLiteral("Move Down"));
    group->addStretch();
    left->addLayout(group);
    m_listBox = new QListWidget(b);
    m_listBox->setObjectName(QStringLiteral("profiles"));
    m_listBox->setMinimumWidth(150);
    left->addWidget(m_listBox);
    row->addLayout(left, 2);

    auto* form = new QGridLayout;
    auto addRow = [&](int r, const QString& label, QWidget* w, int span = 1) {
        auto* l = new QLabel(label, b);
        // The buddy lets the label's & shortcut move the focus to the field.
        l->setBuddy(w);
        form->addWidget(l, r, 0);
        form->addWidget(w, r, 1, 1, span);
    };
    m_name = Edit("profileName", b);
    m_channels = new QComboBox(b);
    m_channels->setObjectName(QStringLiteral("channels"));
    // The record keeps the index, not the number: 0 is "Auto", 1 to 16 equal their text, "24" is
    // 17 and "32" is 18. New entries belong at the end, or stored records change their meaning.
    m_channels->addItem(QStringLiteral("Auto"));
    for (int i = 1; i <= 16; ++i) m_channels->addItem(QString::number(i));
    m_channels->addItems({QStringLiteral("24"), QStringLiteral("32")});
    m_crypto = new QComboBox(b);
    m_crypto->setObjectName(QStringLiteral("crypto"));
    // The index is what m_nFtpSecurity holds, so the order of these texts is part of the stored
    // format.
    m_crypto->addItems({QStringLiteral("FTP (none)"), QStringLiteral("FTPS implisit"),
                        QStringLiteral("FTPS ctrl"), QStringLiteral("FTPS ctrl+data")});
    m_address = Edit("address", b);
    m_login = Edit("login", b);
    m_password = Edit("password", b);
    m_password->setEchoMode(QLineEdit::Password);
    m_localPath = Edit("localPath", b);
    m_description = Edit("profileDescription", b);
    auto* browse = new QPushButton(QStringLiteral("&Browse..."), b);
    browse->setObjectName(QStringLiteral("browseLocal"));

    addRow(0, QStringLiteral("Profile &Name:"), m_name, 2);
    auto* combos = new QHBoxLayout;
    combos->addWidget(m_channels);
    combos->addWidget(new QLabel(QStringLiteral("Crypto:"), b));
    combos->addWidget(m_crypto);
    combos->addStretch();
    form->addWidget(new QLabel(QStringLiteral("Channel's:"), b), 1, 0);
    form->addLayout(combos, 1, 1, 1, 2);
    addRow(2, QStringLiteral("&IP Address:"), m_address, 2);
    addRow(3, QStringLiteral("&Login:"), m_login, 2);
    addRow(4, QStringLiteral("&Password:"), m_password, 2);
    addRow(5, QStringLiteral("Lo&cal Path:"), m_localPath);
    form->addWidget(browse, 5, 2);
    addRow(6, QStringLiteral("&Description:"), m_description, 2);

    m_passive = Check(QStringLiteral("FTP PASV &Mode"), "passive", b);
    m_offLine = Check(QStringLiteral("Enable &Off Line"), "offLine", b);
    m_startup = Check(QStringLiteral("Startup"), "startupMonitoring", b);
    m_tcpip = Check(QStringLiteral("TCP/IP"), "tcpip", b);
    m_tcpip->setEnabled(false);  // shown only
    m_anonymous = Check(QStringLiteral("Anonymo&us"), "anonymous", b);
    auto* checks = new QGridLayout;
    checks->addWidget(m_passive, 0, 0);
    checks->addWidget(m_offLine, 0, 1);
    checks->addWidget(m_anonymous, 0, 2);
    checks->addWidget(m_startup, 1, 0);
    checks->addWidget(m_tcpip, 1, 1);
    form->addLayout(checks, 7, 1, 1, 2);
    form->setColumnStretch(1, 1);
    row->addLayout(form, 3);

    auto* buttons = new QHBoxLayout;
    auto button = [&](const QString& text, const char* name) {
        auto* p = new QPushButton(text, b);
        p->setObjectName(QLatin1String(name));
        buttons->addWidget(p);
        return p;
    };
    m_new = button(QStringLiteral("&New"), "new");
    m_update = button(QStringLiteral("&Update"), "update");
    m_delete = button(QStringLiteral("&Delete"), "delete");
    buttons->addStretch();
    m_export = button(QStringLiteral("Export All ..."), "exportAll");
    m_import = button(QStringLiteral("Import All ..."), "importAll");
    box->addLayout(buttons);

    connect(m_new, &QPushButton::clicked, this, [this] { OnNew(); });
    connect(listNew, &QPushButton::clicked, this, [this] {
        if (int(m_list.size()) < kMaxUnits) OnNew();
    });
    connect(m_update, &QPushButton::clicked, this, [this] { OnUpdate(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(listDelete, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(m_up, &QPushButton::clicked, this, [this] { OnMove(-1); });
    connect(m_down, &QPushButton::clicked, this, [this] { OnMove(1); });
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(m_export, &QPushButton::clicked, this, [this] { OnExportAll(); });
    connect(m_import, &QPushButton::clicked, this, [this] { OnImportAll(); });
    connect(m_listBox, &QListWidget::currentRowChanged, this, [this] {
        if (!m_showing) onSelectionChanged();
    });
    for (QLineEdit* e : {m_address, m_password, m_localPath, m_description})
        connect(e, &QLineEdit::textEdited, this, [this] { markModified(); });
    // markModified goes first: on an empty page it makes a record and puts that record's name into
    // the infobar, which the typed text then replaces.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        markModified();
        m_info->SetText(text);
    });
    connect(m_login, &QLineEdit::textEdited, this, [this] { onLoginEdited(); });
    for (QComboBox* c : {m_channels, m_crypto})
        connect(c, &QComboBox::activated, this, [this] { markModified(); });
    for (QCheckBox* c : {m_passive, m_offLine, m_startup})
        connect(c, &QCheckBox::clicked, this, [this] { markModified(); });
    connect(m_anonymous, &QCheckBox::clicked, this, [this] { onAnonymousClicked(); });

    // The handlers test the hooks pickFile, pickFolder and report before calling them. An empty
    // picker counts as a cancelled choice, and an empty report drops the message.
    pickFile = [this](bool save) {
        const QString title = save ? QStringLiteral("Export Connections")
                                   : QStringLiteral("Import Connections");
        QFileDialog dlg(this, title, QStringLiteral("Connections.xml"), xmlFilter());
        dlg.setDefaultSuffix(QStringLiteral("xml"));
        dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
        return dlg.selectedFiles().first();
    };
    pickFolder = [this](const QString& title, const QString& start) {
        return PickFolderWithDialog(this, title, start);
    };
    report = [this](const QString& text) {
        QMessageBox::warning(this, QStringLiteral("Connection Profile"), text);
    };
}

QString CPropProgConnect::InfoText() const {
    return m_info->Text();
}

void CPropProgConnect::Load(const OptionsValues& v) {
    m_list = v.connections;
    m_bandOrder = v.connectionsBandOrder;
    m_initialized = false;
    fillList(m_list.empty() ? -1 : 0);
    // A list in the bars' new order is to be stored on OK.
    m_modified = m_bandOrder;
    // fillList has already set the buttons, but with the old m_modified, on which Update depends.
    refreshButtons();
    m_initialized = true;
}

// Changes only *v; m_list and m_edited stay as they are. Nothing is tested here, the name is the
// business of check().
void CPropProgConnect::Store(OptionsValues* v) const {
    v->connections = m_list;
    // What the fields hold now belongs to the current record, as when the page closes.
    if (m_current >= 0 && m_current < int(m_list.size()))
        v->connections[size_t(m_current)] = fromFields(m_edited);
    v->connectionsModified = m_modified;
    v->connectionsBandOrder = m_bandOrder;
}

// Without a current record the fields belong to nothing, so there is no name to complain about.
QString CPropProgConnect::check() const {
    if (m_current < 0 || m_current >= int(m_list.size())) return {};
    return CheckProfileName(m_name->text().toStdString());
}

// Rebuilds the list box from m_list, so that row i shows record i again, and selects a row; -1
// selects none and empties the fields.
void CPropProgConnect::fillList(int select) {
    m_showing = true;
    m_listBox->clear();
    for (const CMyDataConnection& r : m_list) m_listBox->addItem(qs(r.m_strName));
    m_showing = false;
    // The fields still show a record of the earlier list. Without this, onSelectionChanged could
    // write it into the new list at the same index.
    m_current = -1;
    selectRow(select);
}

// The signal is held back and the handler called directly, so it runs exactly once, even when the
// row is already the current one and Qt would send no signal.
void CPropProgConnect::selectRow(int row) {
    m_showing = true;
    m_listBox->setCurrentRow(row);
    m_showing = false;
    onSelectionChanged();
}

// Leaves the old record and shows the new one. The order counts: validate reads the fields into
// m_edited, which must be stored before m_edited and the fields take the new record.
void CPropProgConnect::onSelectionChanged() {
    const int row = m_listBox->currentRow();
    // Stores only on a real change between two records. Callers that have moved or removed records
    // set m_current to -1 first, which skips this.
    if (row >= 0 && row != m_current && m_current >= 0 && m_current < int(m_list.size()) &&
        validate())
        m_list[size_t(m_current)] = m_edited;
    if (row < 0 || row >= int(m_list.size())) {
        m_edited = CMyDataConnection();
        showRecord();
        refreshButtons();
        m_info->SetText(qs(m_edited.m_strName));
        return;
    }
    m_edited = m_list[size_t(row)];
    m_current = row;
    // The flag is worked out from the login each time a record is shown, so "Anonymous" in any
    // letter case ticks the box.
    m_edited.m_bAnonymous = QString::fromStdString(m_edited.m_strLogin)
                                .compare(QStringLiteral("anonymous"), Qt::CaseInsensitive) == 0;
    m_info->SetText(qs(m_edited.m_strName));
    showRecord();
    refreshButtons();
}

// Fills the fields from m_edited and overwrites what was typed there, so a caller that wants to
// keep typed text runs takeFields first.
void CPropProgConnect::showRecord() {
    m_showing = true;
    const CMyDataConnection& r = m_edited;
    m_name->setText(qs(r.m_strName));
    // A stored index outside the list would leave the box blank or be ignored. With 19 entries the
    // range is 0 to 18, so 40 shows as 18 and -1 as 0.
    m_channels->setCurrentIndex(std::clamp(r.m_nChannels, 0, m_channels->count() - 1));
    m_crypto->setCurrentIndex(std::clamp(r.m_nFtpSecurity, 0, m_crypto->count() - 1));
    m_address->setText(qs(r.m_strAddress));
    m_login->setText(qs(r.m_strLogin));
    m_password->setText(qs(r.m_strPassword));
    // An anonymous login's password is the e-mail address: shown in clear.
    m_password->setEchoMode(r.m_bAnonymous ? QLineEdit::Normal : QLineEdit::Password);
    m_passive->setChecked(r.m_bPassive);
    m_offLine->setChecked(r.m_bOffLineLog);
    m_localPath->setText(qs(r.m_strLocalPath));
    m_description->setText(qs(r.m_strDescription));
    m_startup->setChecked(r.m_bStartup);
    m_tcpip->setChecked(r.m_bTCPIP);
    m_anonymous->setChecked(r.m_bAnonymous);
    m_showing = false;
}

void CPropProgConnect::takeFields() {
    m_edited = fromFields(m_edited);
}

// Lays the fields over the record passed in, which supplies whatever the page does not edit:
// m_bTCPIP, for one, is shown but not read back. Name, address and local path lose outer blanks;
// login, password and description are taken as typed.
CMyDataConnection CPropProgConnect::fromFields(CMyDataConnection r) const {
    r.m_strName = m_name->text().trimmed().toStdString();
    r.m_nChannels = m_channels->currentIndex();
    r.m_nFtpSecurity = m_crypto->currentIndex();
    r.m_strAddress = m_address->text().trimmed().toStdString();
    r.m_strLogin = m_login->text().toStdString();
    // An unchanged field keeps a stored password that could not be unsealed.
    if (m_password->text().toStdString() != r.m_strPassword)
        r.SetPassword(m_password->text().toStdString());
    r.m_bPassive = m_passive->isChecked();
    r.m_bOffLineLog = m_offLine->isChecked();
    r.m_strLocalPath = m_localPath->text().trimmed().toStdString();
    r.m_strDescription = m_description->text().toStdString();
    r.m_bStartup = m_startup->isChecked();
    r.m_bAnonymous = m_anonymous->isChecked();
    return r;
}

// Reads the fields into m_edited and tests the result; m_edited has the new values even when the
// answer is false. On failure the focus goes to the name, also when the record is too long, and
// the reason goes to *why if the caller gave one.
bool CPropProgConnect::validate(QString* why) {
    takeFields();
    QString error = CheckProfileName(m_edited.m_strName);
    if (error.isEmpty()) {
        // A record too long to be stored is refused now, not when the sheet stores the list.
        CArchiveWriter ar;
        if (m_edited.Serialize(ar) && ar.Bytes().size() > kMaxStoredRecordBytes)
            error = QStringLiteral("The profile \"%1\" is too long to be stored: shorten its "
                                   "description or path.")
                        .arg(qs(m_edited.m_strName));
    }
    if (why) *why = error;
    if (error.isEmpty()) return true;
    focusName();
    return false;
}

// Does not read the fields. With a current record, the callers run validate first, which brings
// m_edited up to date.
void CPropProgConnect::storeCurrent() {
    if (m_current >= 0 && m_current < int(m_list.size())) m_list[size_t(m_current)] = m_edited;
}

// Sets the buttons from the list, the row and m_modified, so it has to run after a change to one
// of these. Of three rows, row 0 can only move down and row 2 only up.
void CPropProgConnect::refreshButtons() {
    const int row = m_listBox->currentRow();
    m_new->setEnabled(int(m_list.size()) < kMaxUnits);
    m_update->setEnabled(m_current >= 0 && m_current < int(m_list.size()) && m_modified);
    m_delete->setEnabled(row >= 0 && m_listBox->count() > 0);
    m_up->setEnabled(row > 0);
    m_down->setEnabled(row >= 0 && row + 1 < m_listBox->count());
    m_export->setEnabled(m_listBox->count() > 0);
}

// Called for an edit by the user. A first edit on an empty page needs a record to belong to, so
// OnNew makes one.
void CPropProgConnect::markModified() {
    if (m_showing) return;
    // Typing into an empty page makes a record first.
    if (m_initialized && !m_modified && m_list.empty()) {
        // OnNew fills the fields from the fresh record and would wipe the name being typed, so it
        // is saved here and put back after. setText sends no textEdited, so this does not come
        // back here.
        const QString typed = m_name->text();
        OnNew();
        if (!typed.isEmpty() && typed != QLatin1String(kNoName)) m_name->setText(typed);
    }
    m_modified = true;
    refreshButtons();
}

void CPropProgConnect::focusName() {
    m_name->setFocus();
    m_name->selectAll();
}

// Compares without letter case and outer blanks, so " Office" matches "office". Row `except` is
// passed over, -1 passes over none; the result is -1 when no row matches.
int CPropProgConnect::rowOfName(const QString& name, int except) const {
    for (int i = 0; i < m_listBox->count(); ++i)
        if (i != except && equalNoCase(m_listBox->item(i)->text().trimmed(), name.trimmed()))
            return i;
    return -1;
}

// Stores the current record, then adds a fresh one and shows it. A current record that fails
// validate stops this, and the user stays on it.
void CPropProgConnect::OnNew() {
    if (int(m_list.size()) >= kMaxUnits) return;
    m_modified = true;
    if (!m_list.empty() && !validate()) return;
    storeCurrent();
    const int existing = rowOfName(QLatin1String(kNoName), -1);
    if (existing >= 0) {
        // The old record is stored by now; -1 spares onSelectionChanged from testing and storing
        // it again.
        m_current = -1;
        selectRow(existing);
        focusName();
        return;
    }
    m_edited = CMyDataConnection();
    m_edited.m_strName = kNoName;
    m_edited.m_bTCPIP = 1;
    m_list.push_back(m_edited);
    // Held back because the new row would otherwise run onSelectionChanged before m_current and
    // the fields have moved on to the new record.
    m_showing = true;
    m_listBox->addItem(QLatin1String(kNoName));
    m_listBox->setCurrentRow(int(m_list.size()) - 1);
    m_showing = false;
    m_current = int(m_list.size()) - 1;
    showRecord();
    m_info->SetText(QLatin1String(kNoName));
    refreshButtons();
    focusName();
}

// Stores the fields in the current record under a new name. The list text changes with it, and
// OnMove relies on the two being equal.
void CPropProgConnect::OnUpdate() {
    m_modified = true;
    if (!validate() || m_current < 0 || m_current >= int(m_list.size())) return;
    const QString name = qs(m_edited.m_strName);
    // The same name as another entry (or this one unchanged) only selects the typed name.
    for (int i = 0; i < m_listBox->count(); ++i) {
        if (m_listBox->item(i)->text().trimmed().isEmpty() ||
            equalNoCase(m_listBox->item(i)->text(), name)) {
            focusName();
            return;
        }
    }
    storeCurrent();
    if (QListWidgetItem* item = m_listBox->currentItem()) item->setText(name);
    m_info->SetText(name);
    refreshButtons();
}

// Removes the record and its row together, so that the indexes of m_list and the list box still
// match.
void CPropProgConnect::OnDelete() {
    m_modified = true;
    const int row = m_listBox->currentRow();
    if (row < 0 || row >= int(m_list.size())) {
        refreshButtons();
        return;
    }
    m_list.erase(m_list.begin() + row);
    m_showing = true;
    // takeItem hands the item over to the caller, so it must be deleted here.
    delete m_listBox->takeItem(row);
    m_showing = false;
    // The next record now has the deleted one's index; with the old m_current the deleted record's
    // fields could be stored over another record.
    m_current = -1;
    // Selects the record that moved up, or the last one when the end was deleted: of three,
    // deleting row 2 gives min(2, 1) = 1, and deleting row 0 stays at 0.
    selectRow(m_list.empty() ? -1 : std::min(row, int(m_list.size()) - 1));
    refreshButtons();
}

// Swaps the current record with its neighbour; step is -1 for up and 1 for down.
void CPropProgConnect::OnMove(int step) {
    if (!validate()) return;
    m_modified = true;
    const int row = m_listBox->currentRow();
    const int to = row + step;
    // Besides the ends of the list, this holds back a record whose typed name differs from its
    // list text. Such a name gets into the list through OnUpdate first.
    if (row < 0 || to < 0 || to >= m_listBox->count() || m_listBox->count() < 2 ||
        !equalNoCase(m_listBox->item(row)->text().trimmed(), qs(m_edited.m_strName))) {
        refreshButtons();
        return;
    }
    // The fields' edits go along with the record.
    storeCurrent();
    std::swap(m_list[size_t(row)], m_list[size_t(to)]);
    // takeItem changes the current row. Without the guard the handler would run while the list box
    // is one row short and out of step with m_list.
    m_showing = true;
    QListWidgetItem* item = m_listBox->takeItem(row);
    m_listBox->insertItem(to, item);
    m_showing = false;
    // m_current still has the index from before the swap, where the neighbour now sits; selectRow
    // must not store the fields there.
    m_current = -1;
    selectRow(to);
    refreshButtons();
}

// Ticking the box puts in the anonymous login with the e-mail address as password; clearing it
// brings back login and password from m_list, which the ticking has not touched. takeFields comes
// first so that edits in the other fields outlive showRecord.
void CPropProgConnect::onAnonymousClicked() {
    takeFields();
    if (m_anonymous->isChecked()) {
        m_edited.m_strLogin = "anonymous";
        m_edited.SetPassword(emailAddress
                                 ? emailAddress()
                                 : GetProfileString("FTPSettings", SettingKey::EmailAddress, ""));
        m_edited.m_bAnonymous = 1;
    } else if (m_current >= 0 && m_current < int(m_list.size())) {
        m_edited.m_strLogin = m_list[size_t(m_current)].m_strLogin;
        m_edited.m_strPassword = m_list[size_t(m_current)].m_strPassword;
        m_edited.m_bAnonymous = 0;
    }
    showRecord();
    m_modified = true;
    refreshButtons();
}

// Typing another login ends the anonymous state, so the password is masked again. setChecked sends
// no clicked, so onAnonymousClicked does not run and put the stored login over the typed one.
void CPropProgConnect::onLoginEdited() {
    markModified();
    if (m_login->text().compare(QStringLiteral("anonymous"), Qt::CaseInsensitive) != 0) {
        m_password->setEchoMode(QLineEdit::Password);
        m_anonymous->setChecked(false);
    }
}

void CPropProgConnect::OnBrowse() {
    QString start = m_localPath->text().trimmed();
    const QString before = start;
    // With no path typed, the dialog starts at the folder localPathOf gives for the record as it
    // now stands in the fields, and failing that at the home folder.
    if (start.isEmpty() && localPathOf) {
        takeFields();
        start = localPathOf(m_edited);
    }
    if (start.isEmpty()) start = QDir::homePath();
    const QString picked = pickFolder ? pickFolder(QStringLiteral("Select a Directory:"), start)
                                      : QString();
    if (picked.isEmpty() || picked == before) return;
    m_localPath->setText(picked);
    // setText sends no textEdited, so the change is marked by hand.
    markModified();
}

namespace {

// Escape pressed while an export runs: the export's cancel hook takes the pending input now and
// then and answers whether Escape came.
class EscapeWatch : public QObject {
public:
    // A filter on the application object sees the keys of all its widgets, wherever the focus is.
    EscapeWatch() { qApp->installEventFilter(this); }
    ~EscapeWatch() override { qApp->removeEventFilter(this); }
    // The export keeps the event loop from running, so a key press arrives only when events are
    // processed here. The answer stays true once Escape came, so it can be asked again after the
    // export has stopped.
    bool Pressed() {
        QCoreApplication::processEvents();
        return m_pressed;
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            m_pressed = true;
            // Taking the event keeps Escape from also closing the dialog behind the export.
            return true;
        }
        return false;
    }

private:
    bool m_pressed = false;
};

}  // namespace

// Writes the list into the exchange key, then that key's tree into the chosen file. True only when
// the file was closed without error; a cancelled choice or Escape gives false without a message.
bool CPropProgConnect::OnExportAll() {
    QString why;
    if (m_current >= 0 && !validate(&why)) {
        if (report) report(why);
        return false;
    }
    storeCurrent();
    const QString path = pickFile ? pickFile(true).trimmed() : QString();
    if (path.isEmpty()) return false;
    std::vector<std::string> problems;
    // SerializeUnitConnections also serves for reading and takes the list as one it may change, so
    // it gets a copy.
    std::vector<CMyDataConnection> copy = m_list;
    // Cleared first, else records of a longer earlier exchange would stay in the key and get into
    // the file.
    RegistryStore::instance().deleteTree(HKEY_CURRENT_USER, UnitConnectionsKeyPath(true, m_app));
    bool ok = SerializeUnitConnections(true, copy, true, false, &problems, m_app);
    if (ok) {
        WaitCursor wait;
        EscapeWatch escape;
        CXmlFileWriter writer;
        writer.SetFileName(path.toStdString());
        CXmlElement root("registry");
        root.WriteStartTag(writer, 1, true, true);
        ok = ExportRegistryTree(writer, "HKEY_CURRENT_USER\\" + UnitConnectionsKeyPath(true, m_app),
                                [&escape] { return escape.Pressed(); });
        root.WriteEndTag(writer, -1, true, true);
        // A failed export is not closed: the writer then leaves no file and the old one whole.
        if (ok) ok = writer.Close();
        // Cancelled by the user: nothing to report.
        if (!ok && escape.Pressed()) return false;
        if (!ok) problems.push_back("the file could not be written");
    }
    if (!ok && report) {
        QString text = QStringLiteral("The unit profiles could not be exported to %1:").arg(path);
        for (const std::string& p : problems) text += QLatin1Char('\n') + qs(p);
        report(text);
    }
    return ok;
}

// Reads the file into the exchange key, reads the records from there and replaces the page's list
// only when the whole of it passes. `why` carries the verdict: it stays empty as long as nothing
// is wrong.
bool CPropProgConnect::OnImportAll() {
    const QString path = pickFile ? pickFile(false).trimmed() : QString();
    if (path.isEmpty()) return false;
    auto& store = RegistryStore::instance();
    const std::string exchange = UnitConnectionsKeyPath(true, m_app);
    QString why;
    std::vector<CMyDataConnection> imported;
    // All of the import or nothing: a refused file leaves the store file as it was (the
    // exchange key too), never with keys of a file the user was told were not taken.
    RegistryStore::Batch batch(store);
    {
        WaitCursor wait;
        // The exchange key holds only what this file brings.
        store.deleteTree(HKEY_CURRENT_USER, exchange);
        std::string reason;
        // Keeps the first reported text, the likeliest cause, for the message. The hook refers to
        // the local `reason`, so the earlier hook must be back before this block ends.
        const auto previousHook = setErrorReportHook([&](const std::string& t) {
            if (reason.empty()) reason = t;
        });
        CXmlReader reader;
        const bool read = ImportRegistryTree(reader, path.toStdString(),
                                             "HKEY_CURRENT_USER\\" + exchange);
        setErrorReportHook(previousHook);
        uint32_t count = 0;
        HKEY key;
        const bool hasCount =
            read && store.openKey(HKEY_CURRENT_USER, exchange, &key, KEY_READ) == ERROR_SUCCESS &&
            store.queryDword(key, "NumUnit", &count) == ERROR_SUCCESS;
        std::vector<std::string> problems;
        // The first test that fails gives the reason, and the records are read only with a count
        // from 1 to kMaxUnits. A file that says 5 units but yields 4 records is refused as a
        // whole.
        if (!read)
            why = reason.empty() ? QStringLiteral("the file could not be read") : qs(reason);
        else if (!hasCount || count == 0)
            why = QStringLiteral("it holds no unit list of this profile");
        else if (count > uint32_t(kMaxUnits))
            why = QStringLiteral("it holds %1 units, more than %2").arg(count).arg(kMaxUnits);
        else if (!SerializeUnitConnections(false, imported, true, false, &problems, m_app) ||
                 imported.size() != count)
            why = QStringLiteral("a unit record cannot be read") +
                  (problems.empty() ? QString() : QStringLiteral(" (%1)").arg(qs(problems[0])));
        // Imported names obey the same rule as typed ones; the loop ends at the first bad name.
        for (const CMyDataConnection& r : imported) {
            if (!why.isEmpty()) break;
            why = CheckProfileName(r.m_strName);
        }
    }
    if (!why.isEmpty()) {
        batch.discard();
        if (report)
            report(QStringLiteral("%1 was not imported: %2.\nThe list stays as it was.")
                       .arg(path, why));
        return false;
    }
    batch.commit();
    m_list = std::move(imported);
    m_bandOrder = false;
    // Resets m_current before it selects, so the fields of the replaced list are not stored into
    // the imported one.
    fillList(0);
    // Marks the list for storing: Store passes this flag on with the records.
    m_modified = true;
    refreshButtons();
    return true;
}
