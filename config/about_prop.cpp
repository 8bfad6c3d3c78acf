/*
 * Builds a settings page showing a language choice, a home page link and this computer's name,
 * system text and IPv4 addresses. Construction only stores the application and the sheet; InitPage
 * creates the widgets on its first call and then fills them. The address labels are made hidden in
 * advance, and a small enumerator subclass fills and reveals one pair per address. A language pick
 * is passed to the sheet as a command, and the page itself doesn't change the stored language.
 */
#include "config/about_prop.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "config/config_app.h"
#include "config/config_strings.h"
#include "config/local_host_info.h"
#include "config/sheet_services.h"
#include "platform/process.h"
#include "platform/strings.h"

namespace talvo::config {

namespace {

// Borrows the page's two label arrays, which must already hold kMaxAdapters labels each, since
// OnAddress uses its index on both without a null check.
class AdapterRows : public CLocalHostInfo {
public:
    AdapterRows(QLabel** numbers, QLabel** addresses) : numbers_(numbers), addresses_(addresses) {}

protected:
    bool OnAddress(int index, const uint8_t a[4]) override {
        // The bound keeps a machine with more addresses than rows from writing past the label
        // arrays.
        if (index >= CAboutProp::kMaxAdapters) return false;
        numbers_[index]->setText(QString::asprintf("%0d", index));
        addresses_[index]->setText(QString::asprintf("%d.%d.%d.%d", a[0], a[1], a[2], a[3]));
        numbers_[index]->show();
        addresses_[index]->show();
        return true;
    }

private:
    QLabel** numbers_;
    QLabel** addresses_;
};

}  // namespace

CAboutProp::CAboutProp(CTalvoConfigApp& app, ISheetServices* sheet) : app_(app), sheet_(sheet) {
    setObjectName(QStringLiteral("aboutPage"));
}

void CAboutProp::InitPage() {
    if (created_) return;
    // Set before the building starts, so a repeated call never adds a second layout or set of
    // widgets.
    created_ = true;
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(8, 8, 8, 8);

    auto* program = new QGroupBox(QStringLiteral("Remote TalvoLog Configuration Utility"), this);
    auto* pg = new QGridLayout(program);
    pg->addWidget(new QLabel(QStringLiteral("Interface language:"), program), 0, 0);
    language_ = new QComboBox(program);
    language_->setObjectName(QStringLiteral("language"));
    language_->addItems({QStringLiteral("English"), QStringLiteral("Russian")});
    // Offered as in the sheet's Language menu: only with its language file beside the program.
    if (auto* items = qobject_cast<QStandardItemModel*>(language_->model()))
        items->item(1)->setEnabled(app_.LanguageBundleAvailable());
    pg->addWidget(language_, 0, 1);
    pg->addWidget(new QLabel(QStringLiteral("Internet:"), program), 1, 0);
    const QString home = QString::fromStdString(app_.Settings().homePage);
    // The address serves as both target and visible text; escaping keeps a quote or ampersand in
    // the setting from breaking the markup.
    link_ = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(home.toHtmlEscaped()), program);
    link_->setObjectName(QStringLiteral("homePage"));
    link_->setTextFormat(Qt::RichText);
    link_->setToolTip(loadString(IDS_HOME_PAGE_TIP));
    connect(link_, &QLabel::linkActivated, this,
            [](const QString& url) { openWithDesktop(url); });
    pg->addWidget(link_, 1, 1);
    pg->setColumnStretch(1, 1);
    top->addWidget(program);

    auto* pc = new QGroupBox(QStringLiteral("This computer"), this);
    auto* cg = new QGridLayout(pc);
    cg->addWidget(new QLabel(QStringLiteral("Host name:"), pc), 0, 0);
    hostName_ = new QLabel(pc);
    hostName_->setObjectName(QStringLiteral("hostName"));
    cg->addWidget(hostName_, 0, 1);
    cg->addWidget(new QLabel(QStringLiteral("System:"), pc), 1, 0);
    osText_ = new QLabel(pc);
    osText_->setWordWrap(true);
    cg->addWidget(osText_, 1, 1);
    cg->addWidget(new QLabel(QStringLiteral("IP addresses:"), pc), 2, 0, Qt::AlignTop);
    auto* rows = new QGridLayout();
    for (int i = 0; i < kMaxAdapters; ++i) {
        numbers_[i] = new QLabel(pc);
        addresses_[i] = new QLabel(pc);
        addresses_[i]->setObjectName(QStringLiteral("address%1").arg(i));
        // Hidden explicitly, so showing the page doesn't reveal them; a row without an address
        // stays invisible.
        numbers_[i]->hide();
        addresses_[i]->hide();
        rows->addWidget(numbers_[i], i, 0);
        rows->addWidget(addresses_[i], i, 1);
    }
    rows->setColumnStretch(1, 1);
    cg->addLayout(rows, 2, 1);
    cg->setColumnStretch(1, 1);
    top->addWidget(pc);
    top->addStretch(1);

    std::string name;
    AdapterRows adapters(numbers_, addresses_);
    if (!adapters.Enumerate(&name)) {
        app_.Beep();
        app_.ShowInfo(loadString(IDS_PROGRAM_TITLE), loadString(IDS_NO_TCPIP));
        return;
    }
    hostName_->setText(QString::fromStdString(name));
    osText_->setText(QString::fromStdString(app_.m_strOsText));
    const QSignalBlocker block(language_);
    language_->setCurrentIndex(app_.m_nLanguage != 0 ? 1 : 0);
    // QComboBox emits activated only for a user's choice, so setting the index above can't send a
    // command.
    connect(language_, &QComboBox::activated, this, &CAboutProp::OnLanguagePicked);
}

void CAboutProp::OnLanguagePicked(int index) {
    const int current = app_.m_nLanguage != 0 ? 1 : 0;
    // activated also fires when the current entry is picked again, hence the comparison. Any
    // nonzero m_nLanguage counts as index 1: with 2 stored, picking entry 1 does nothing.
    if (index == current || !sheet_) return;
    sheet_->SysCommand(index == 1 ? 432 : 416);
}

}  // namespace talvo::config
