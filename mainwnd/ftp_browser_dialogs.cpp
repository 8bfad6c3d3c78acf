/*
 * Shows two small modal-style dialogs whose callers exchange data through public string members.
 * The properties dialog wraps one page: the caller fills that page's strings after construction,
 * and showing the dialog copies them into the controls. The folder prompt works the other way
 * round, leaving the typed path in its result string before it closes. Both end through done()
 * with the result codes of the shared dialog base.
 */
#include "mainwnd/ftp_browser_dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "controls/history_combo.h"
#include "controls/message_pump.h"

CGeneralPage::CGeneralPage(QWidget* parent) : QWidget(parent) {
    auto* form = new QFormLayout(this);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("icon13057"));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("edit1001"));
    auto* top = new QHBoxLayout;
    top->addWidget(m_icon);
    top->addWidget(m_name, 1);
    form->addRow(top);
    // Read-only instead of disabled, so a long value can still be scrolled, selected and copied.
    const auto edit = [this, form](const QString& label, const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setReadOnly(true);
        e->setFrame(false);
        form->addRow(label, e);
        return e;
    };
    m_name->setReadOnly(true);
    m_type = edit(tr("Type:"), "edit13059");
    m_location = edit(tr("Location:"), "edit13065");
    m_size = new QLabel(this);
    m_size->setObjectName(QStringLiteral("static13064"));
    form->addRow(tr("Size:"), m_size);
    m_date = edit(tr("Date:"), "edit13072");
    m_owner = edit(tr("Owner:"), "edit13073");
    m_group = edit(tr("Group:"), "edit13074");
    m_permissions = edit(tr("Permissions:"), "edit13075");
    m_description = edit(tr("Description:"), "edit13060");
}

void CGeneralPage::OnInitDialog() {
    m_name->setText(m_strName);
    m_type->setText(m_strType);
    m_location->setText(m_strLocation);
    m_size->setText(m_strSize);
    m_date->setText(m_strDate);
    m_owner->setText(m_strOwner);
    m_group->setText(m_strGroup);
    m_permissions->setText(m_strPermissions);
    m_description->setText(m_strDescription);
    m_icon->setPixmap(talvo::shellIcon(GetShellIconIndex(m_strName, m_bDirectory, false)).pixmap(32, 32));
    // Long paths show from their start; the rest is a scroll away.
    for (QLineEdit* e : findChildren<QLineEdit*>()) e->setCursorPosition(0);
    // The 140 pixels leave room for the label column and margins. The window only widens for a
    // long location and stops at 720: a text of 300 pixels takes the initial 380 to 440, one of
    // 800 takes it to 720.
    const int wanted = fontMetrics().horizontalAdvance(m_strLocation) + 140;
    if (window() && window()->width() < wanted) window()->resize(std::min(wanted, 720), window()->height());
}

CFtpPropertiesDlg::CFtpPropertiesDlg(QWidget* parent) : CCodeDialog(parent) {
    setWindowTitle(tr("Properties"));
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    // Qt's parent chain owns the page, so the reference from Page() is valid only as long as the
    // dialog lives.
    m_page = new CGeneralPage(tabs);
    tabs->addTab(m_page, tr("General"));
    layout->addWidget(tabs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { done(kResultOk); });
    layout->addWidget(buttons);
    resize(380, sizeHint().height());
}

// Filling waits until here because the strings are still empty in the constructor; a string
// changed after the dialog is shown does not reach its control by itself.
void CFtpPropertiesDlg::showEvent(QShowEvent* e) {
    m_page->OnInitDialog();
    CCodeDialog::showEvent(e);
}

CGoToFolderDlg::CGoToFolderDlg(QWidget* parent) : CCodeDialog(parent) {
    setWindowTitle(tr("Go To Folder"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Type the path of the folder you want to open."), this));
    m_history = new CHistoryCombo(this);
    m_history->setObjectName(QStringLiteral("combo104"));
    m_history->setEditable(true);
    // Otherwise Enter would make the combo box add the text by itself, past the choice made in
    // OnOK.
    m_history->setInsertPolicy(QComboBox::NoInsert);
    m_history->setMinimumWidth(320);
    m_history->LoadHistory(QStringLiteral("GoToFolder"));
    // A combo box selects its first item when it is filled, so the selection is dropped after
    // loading and the field starts empty.
    m_history->setCurrentIndex(-1);
    m_history->clearEditText();
    layout->addWidget(m_history);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this,
            [this] { OnOK(QApplication::keyboardModifiers() & Qt::ShiftModifier); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(kResultCancel); });
    layout->addWidget(buttons);
}

// The text is taken over untrimmed and may be empty, so the caller must handle that. Cancel never
// comes here and leaves m_strFolder as it was.
void CGoToFolderDlg::OnOK(bool shift) {
    if (shift) m_history->ClearHistory();
    else m_history->AddToHistory();
    m_strFolder = m_history->currentText();
    done(kResultOk);
}
