/*
 * A Qt widget that stacks a caption strip with a close button on top of a shell file list. The
 * list emits folderChanged with a path, the virtual OnFolderChanged turns it into a caption, and
 * the archive view overrides that step to show the path below its tree's root. Focus given to the
 * widget goes on to the list, and column widths travel as text between the list and the profile.
 */
#include "archive/sdi_explorer_view.h"

#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QToolButton>

#include <algorithm>

#include "archive/shell_list.h"
#include "archive/shell_tree.h"
#include "controls/pane_caption.h"
#include "platform/registry.h"

namespace {

constexpr int kCaptionHeight = 19;

}  // namespace

CSDIExplorerView::CSDIExplorerView(QWidget* parent) : QWidget(parent) {
    m_list = new CCJShellList(this);
    m_caption = talvo::NewPaneCaption(QStringLiteral("file://"), this);
    m_btnClose = new QToolButton(this);
    m_btnClose->setObjectName(QStringLiteral("button108"));
    m_btnClose->setAutoRaise(true);
    m_btnClose->setIcon(talvo::CaptionCloseIcon());
    m_btnClose->setToolTip(tr("Close"));
    connect(m_btnClose, &QToolButton::clicked, this, &CSDIExplorerView::closeClicked);
    connect(m_list, &CCJShellList::folderChanged, this,
            [this](const QString& path) { OnFolderChanged(path); });
    setFocusProxy(m_list);
}

void CSDIExplorerView::SetCaptionText(const QString& text) {
    m_caption->setText(text);
    // The caption label spans the whole width, the button's place included, so the button must
    // stay on top to be seen and clicked.
    m_btnClose->raise();
}

QString CSDIExplorerView::CaptionText() const {
    return m_caption->text();
}

QString CSDIExplorerView::LocationCaption(const char* scheme, const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QLatin1String(scheme) + QStringLiteral("://") + p;
}

void CSDIExplorerView::OnFolderChanged(const QString& path) {
    SetCaptionText(LocationCaption("file", path));
}

namespace {
constexpr char kColumnSection[] = "DiskSettings";
}  // namespace

void CSDIExplorerView::LoadColumnWidths() {
    m_list->SetColumnInfo(QString::fromStdString(
        talvo::GetProfileString(kColumnSection, ColumnKey(), "180,80,90,90")));
}

void CSDIExplorerView::SaveColumnWidths() const {
    talvo::WriteProfileString(kColumnSection, ColumnKey(), m_list->ColumnInfo().toStdString());
}

void CSDIExplorerView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const int w = e->size().width(), h = e->size().height();
    m_caption->setGeometry(0, 0, w, kCaptionHeight);
    // Ends 2 pixels from the right edge and, at 2 + 15 = 17, inside the 19-pixel strip.
    m_btnClose->setGeometry(w - 18, 2, 16, 15);
    m_list->setGeometry(0, kCaptionHeight, w, std::max(0, h - kCaptionHeight));
}

void CSDIExplorerView::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    m_list->setFocus();
}

QString CArchiveView::ArchiveCaption(const QString& root, const QString& path) {
    QString r = root;
    while (r.size() > 1 && r.endsWith(QLatin1Char('/'))) r.chop(1);
    const QString relative = path.size() > r.size() ? path.mid(r.size() + 1) : QString();
    return LocationCaption("archive", relative);
}

void CArchiveView::OnFolderChanged(const QString& path) {
    CCJShellTree* tree = GetShellList()->Tree();
    SetCaptionText(ArchiveCaption(tree ? tree->RootPath() : QString(), path));
}
