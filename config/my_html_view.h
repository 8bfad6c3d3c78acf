#pragma once

// A help page of the sheet: an HTML document of the description set, from the program's folder
// (with /F) or from the unit's web server. While it loads, the sheet's busy animation runs and
// the status line names it.

#include <QPointer>
#include <QTextBrowser>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <string>

#include "config/page_tree_dlg.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace talvo::config {

class ISheetServices;

struct HelpSource {
    bool localFiles = false;  // "/F"
    std::string programFolder;
    std::string host;
    uint16_t httpPort = 80;
};

struct HelpAddress {
    std::string address;
    std::string displayName;  // the scheme, "../" and the name
};
HelpAddress MakeHelpAddress(const HelpSource& source, const std::string& name);

class CMyHtmlView : public QTextBrowser, public ITreePageWindow {
    Q_OBJECT
public:
    explicit CMyHtmlView(ISheetServices* sheet);
    ~CMyHtmlView() override;

    void SetDocument(const HelpSource& source, const std::string& name);
    const std::string& Address() const { return address_.address; }
    const std::string& DisplayName() const { return address_.displayName; }

    void InitPage() override;
    bool PageCreated() const override { return created_; }
    // Opens an address: a file at once, a web page when its reply arrives.
    void Navigate(const QUrl& url);
    bool Loading() const { return !reply_.isNull(); }

signals:
    void DocumentComplete();

private:
    void OnDownloadBegin();
    void OnDownloadComplete();
    void OnReplyFinished(QNetworkReply* reply);
    void OnLinkClicked(const QUrl& url);
    void ShowFailure(const QString& url, const QString& reason);
    // The unit (or the program's folder) has no such help document.
    void ShowMissing();

    ISheetServices* sheet_;
    HelpAddress address_;
    bool plainName_ = false;
    QUrl current_;
    bool created_ = false;
    std::unique_ptr<QNetworkAccessManager> network_;
    QPointer<QNetworkReply> reply_;
};

}  // namespace talvo::config
