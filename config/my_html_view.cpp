/*
 * Shows a help document from the program's folder or over HTTP in a text browser. SetDocument
 * stores the address, InitPage starts the first load once, and Navigate performs that load and
 * those of followed links. A local file is finished inside Navigate, while a network reply ends
 * later in OnReplyFinished. Both paths begin with OnDownloadBegin and end with OnDownloadComplete,
 * which keeps the sheet's busy state balanced. reply_ is the one network load in progress, and a
 * new navigation drops it first.
 */
#include "config/my_html_view.h"

#include <algorithm>

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "config/config_strings.h"
#include "config/sheet_services.h"
#include "platform/process.h"
#include "platform/strings.h"

namespace talvo::config {

namespace {
// A help page is small; anything bigger is not one of ours.
constexpr qint64 kMaxDocument = 4 * 1024 * 1024;
// Counts time without any data arriving; when it runs out the reply finishes with an error and
// ShowFailure reports it.
constexpr int kTransferTimeoutMs = 15000;
}  // namespace

HelpAddress MakeHelpAddress(const HelpSource& source, const std::string& name) {
    HelpAddress a;
    if (source.localFiles) {
        a.address = "file://" + source.programFolder + "/" + name;
        a.displayName = "file://../" + name;
        return a;
    }
    a.address = "http://" + source.host;
    if (source.httpPort != 0 && source.httpPort != 80)
        a.address += ":" + std::to_string(source.httpPort);
    a.address += "/" + name;
    a.displayName = "http://../" + name;
    return a;
}

CMyHtmlView::CMyHtmlView(ISheetServices* sheet) : sheet_(sheet) {
    setObjectName(QStringLiteral("helpPage"));
    // The browser would otherwise load a clicked link by itself and bypass OnLinkClicked.
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &CMyHtmlView::OnLinkClicked);
}

CMyHtmlView::~CMyHtmlView() {
    if (reply_) {
        // abort() emits finished at once, so the connection has to go first or OnReplyFinished
        // would run on a view being destroyed.
        reply_->disconnect(this);
        reply_->abort();
    }
}

// Only stores the address and judges the name. It has to run before InitPage, which loads nothing
// after its first call.
void CMyHtmlView::SetDocument(const HelpSource& source, const std::string& name) {
    address_ = MakeHelpAddress(source, name);
    // The name comes from the unit's description: one plain file name, never a way out of the
    // program's folder.
    plainName_ = !name.empty() && name != "." && name != ".." &&
                 std::none_of(name.begin(), name.end(), [](unsigned char c) {
                     return c == '/' || c == '\\' || c < 0x20 || c == 0x7F;
                 });
}

void CMyHtmlView::InitPage() {
    if (created_) return;
    created_ = true;
    if (!plainName_) {
        ShowFailure(QString::fromStdString(address_.displayName),
                    QStringLiteral("Not a plain document name"));
        return;
    }
    Navigate(QUrl(QString::fromStdString(address_.address)));
}

void CMyHtmlView::OnDownloadBegin() {
    if (!sheet_) return;
    sheet_->BeginBusy();
    sheet_->SetStatus(
        QString(loadString(IDS_LOAD_DOCUMENT)).replace(QStringLiteral("%s"),
                                                       QString::fromStdString(address_.displayName)));
}

// Also runs after a failed load and for one that a new navigation dropped, so DocumentComplete
// does not mean that the page arrived.
void CMyHtmlView::OnDownloadComplete() {
    if (sheet_) {
        sheet_->EndBusy(false);
        sheet_->SetStatus(QString());
    }
    emit DocumentComplete();
}

// The address and the reason come from outside the program, so they are escaped and cannot act as
// markup.
void CMyHtmlView::ShowFailure(const QString& url, const QString& reason) {
    setHtml(QStringLiteral("<h3>%1</h3><p>%2</p><p>%3</p>")
                .arg(translated(QStringLiteral("The page cannot be shown")).toHtmlEscaped(),
                     url.toHtmlEscaped(), reason.toHtmlEscaped()));
}

void CMyHtmlView::ShowMissing() {
    const QString name = current_.fileName();
    setHtml(QStringLiteral("<h3>%1</h3><p>%2</p>")
                .arg(translated(QStringLiteral("This unit has no help page")).toHtmlEscaped(),
                     translated(QStringLiteral("The unit does not hold %1.")).arg(name).toHtmlEscaped()));
}

void CMyHtmlView::Navigate(const QUrl& url) {
    if (reply_) {
        // Disconnecting before the abort keeps the dropped load from showing a failure page over
        // the new one. The completion call below ends the busy state that load had begun.
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
        reply_ = nullptr;
        OnDownloadComplete();
    }
    current_ = url;
    OnDownloadBegin();
    if (url.isLocalFile()) {
        QFile file(url.toLocalFile());
        if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxDocument)
            setHtml(QString::fromUtf8(file.read(kMaxDocument)));
        else if (!file.exists())
            ShowMissing();
        else
            ShowFailure(url.toString(), file.errorString());
        OnDownloadComplete();
        return;
    }
    // The manager is made on the first network load, so purely local help never needs one.
    if (!network_) network_ = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    reply_ = network_->get(request);
    QNetworkReply* reply = reply_;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { OnReplyFinished(reply); });
}

void CMyHtmlView::OnReplyFinished(QNetworkReply* reply) {
    reply->deleteLater();
    // A reply that is no longer the current one is deleted but must not replace the page.
    if (reply != reply_) return;
    reply_ = nullptr;
    if (reply->error() == QNetworkReply::NoError)
        setHtml(QString::fromUtf8(reply->read(kMaxDocument)));
    else if (reply->error() == QNetworkReply::ContentNotFoundError)
        ShowMissing();  // said in the user's language, not the web server's
    else
        ShowFailure(current_.toString(), reply->errorString());
    OnDownloadComplete();
}

void CMyHtmlView::OnLinkClicked(const QUrl& link) {
    const QUrl target = current_.resolved(link);
    // Pages of the same set open here; anything else belongs in the desktop's browser.
    if (target.scheme() == current_.scheme() && target.host() == current_.host() &&
        target.port() == current_.port())
        Navigate(target);
    else
        openWithDesktop(target.toString());
}

}  // namespace talvo::config
