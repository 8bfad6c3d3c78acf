/*
 * Builds the modal About box and the three texts that other code can also ask for: version, build
 * day and processor name. The constructor registers the string table, lays out icon, texts, links
 * and an OK button, and fills the labels once, so an open box does not follow later changes.
 * DoModal then starts the version text's display and blocks until the box is closed.
 */
#include "app/about_dlg.h"

#include <QDate>
#include <QFile>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSysInfo>
#include <QVBoxLayout>

#include "controls/static_text.h"
#include "mainwnd/tray_icon.h"
#include "platform/process.h"
#include "platform/strings.h"
#include "platform/version.h"

using namespace talvo;

namespace {

// The number of "%s" marks matters to the callers: AboutVersionText fills the three of 107 in
// order, and the constructor replaces the one in 60451 with the processor's name.
const StringEntry kAboutStrings[] = {
    {104, "Go to Product Home Page.."},
    {107, "Remote Monitor%s TalvoView. Version %s.%s"},
    {122, "Support Department E-mail.."},
    {60451, "- Signal processing: built-in vector code for: %s"},
};

// The local static makes the registration run once, on the first call; the comma expression only
// gives it a value to hold. AboutVersionText and the constructor both call this, since either may
// be the first to need the strings.
void registerAboutStrings() {
    static const bool done = (registerStrings(kAboutStrings), true);
    (void)done;
}

QLabel* link(const QString& text, const QString& target, const QString& tip, QWidget* parent,
             const char* name) {
    // Address and text are both escaped, so a quote or "&" in them cannot end the attribute or
    // start an entity. The two-argument arg() fills both places in one pass, so a "%2" inside the
    // address stays as it is.
    auto* l = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(),
                                                                     text.toHtmlEscaped()),
                         parent);
    l->setObjectName(QLatin1String(name));
    l->setToolTip(tip);
    l->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // The desktop's handler, started with an argument vector.
    QObject::connect(l, &QLabel::linkActivated, l,
                     [](const QString& url) { openWithDesktop(url); });
    return l;
}

}  // namespace

QString AboutVersionText() {
    registerAboutStrings();
    QString text = loadString(107);
    // One version, the program's own (the one language bundles are matched against): its
    // last part fills the second "%s". A one-character edition (a blank) counts as empty.
    const QString version = QLatin1String(programVersion());
    // With "1.09.01" the last dot is at 4, which gives "1.09" and "01". A version with no dot, or
    // with its only dot at 0, goes whole into the second place and leaves the third empty.
    const qsizetype dot = version.lastIndexOf(u'.');
    const QString args[] = {QString(), dot > 0 ? version.left(dot) : version,
                            dot > 0 ? version.mid(dot + 1) : QString()};
    // Each pass fills the first "%s" still left, so the order of args is the order in the text:
    // edition, version, last part. If a text has fewer marks, the surplus values are dropped.
    for (const QString& a : args) {
        const qsizetype at = text.indexOf(QLatin1String("%s"));
        if (at >= 0) text.replace(at, 2, a);
    }
    return text;
}

// __DATE__ pads a one-digit day with a second blank, as in "Dec  8 2026"; simplified() cuts that
// to one so that the "d" in the format matches. The C locale is needed because the month is
// English whatever the user's language.
QString AboutBuildText() {
    // The compiler's "Dec 18 2026", read in English and written in the interface's language.
    const QDate built = QLocale::c().toDate(
        QString::fromLatin1(__DATE__).simplified(), QStringLiteral("MMM d yyyy"));
    return QStringLiteral("Built on %1")
        .arg(QLocale().toString(built, QStringLiteral("d MMMM yyyy")));
}

QString GetCpuName() {
    QFile cpu(QStringLiteral("/proc/cpuinfo"));
    if (cpu.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : cpu.readAll().split('\n')) {
            // The first "model name" line decides, so further cores are not looked at. When the
            // file cannot be opened or has no such line, the architecture's name is used instead.
            if (!line.startsWith("model name")) continue;
            const qsizetype colon = line.indexOf(':');
            if (colon >= 0) return QString::fromUtf8(line.mid(colon + 1)).simplified();
        }
    }
    const QString arch = QSysInfo::currentCpuArchitecture();
    return arch.isEmpty() ? QStringLiteral("Unknown CPU") : arch;
}

CAboutDlg::CAboutDlg(QWidget* parent) : CCodeDialog(parent) {
    registerAboutStrings();
    setWindowTitle(QStringLiteral("About TalvoView"));
    auto* box = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(TrayIconImage(IDR_TRAY_NORMAL).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    top->addWidget(icon);
    auto* texts = new QVBoxLayout;
    m_version = new CStaticFader(AboutVersionText(), this);
    m_version->setObjectName(QStringLiteral("version"));
    texts->addWidget(m_version);
    auto* build = new QLabel(AboutBuildText(), this);
    build->setObjectName(QStringLiteral("build"));
    texts->addWidget(build);
    auto* system = new QLabel(QStringLiteral("- %1").arg(QSysInfo::prettyProductName()), this);
    system->setObjectName(QStringLiteral("system"));
    texts->addWidget(system);
    auto* dsp = new QLabel(loadString(60451).replace(QLatin1String("%s"), GetCpuName()), this);
    dsp->setObjectName(QStringLiteral("signalProcessing"));
    dsp->setWordWrap(true);
    texts->addWidget(dsp);
    auto* links = new QFormLayout;
    // The bare address is what the user sees; the scheme is added to the link's target alone.
    const QString web = QLatin1String(kWebAddress), mail = QLatin1String(kSupportAddress);
    links->addRow(QStringLiteral("Internet:"),
                  link(web, QStringLiteral("https://") + web, loadString(104), this, "web"));
    links->addRow(QStringLiteral("Support:"),
                  link(mail, QStringLiteral("mailto:") + mail, loadString(122), this, "mail"));
    texts->addLayout(links);
    texts->addWidget(new QLabel(QStringLiteral("Desktop side of the Talvolog call recorders."),
                                this));
    top->addLayout(texts, 1);
    box->addLayout(top);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    box->addWidget(line);
    auto* row = new QHBoxLayout;
    row->addStretch();
    QPushButton* ok = AddButton(QStringLiteral("OK"), kResultOk, "ok");
    ok->setDefault(true);
    row->addWidget(ok);
    box->addLayout(row);
    setMinimumWidth(420);
}

int CAboutDlg::DoModal() {
    // This has to come before exec(), which does not return until the box is closed.
    m_version->Display(true, false);
    return exec();
}
