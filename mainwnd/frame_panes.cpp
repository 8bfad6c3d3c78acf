/*
 * Builds the main frame's pane area as nested splitters and keeps what is shown in step with the
 * settings handed in by pointer. The upper part stacks the log row over the browser row, and the
 * trace lies below both. In the browser row, the chosen tree tab decides which list pane stands
 * beside it. View commands and the lists' close buttons flip the shared settings and show or hide
 * the widgets, then run a save or change callback if one is set. The local and archive explorers
 * stay without data until SetShellHost is called with a host and fill set.
 */
#include "mainwnd/frame_panes.h"

#include "mainwnd/ftp_list_view.h"
#include "mainwnd/ftp_tree_view.h"

#include <QDir>
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>
#include <QResizeEvent>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "archive/sdi_explorer_view.h"
#include "archive/shell_list.h"
#include "archive/shell_tree.h"
#include "controls/command_registry.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/frame_strings.h"
#include "mainwnd/log_view.h"
#include "mainwnd/trace_view.h"
#include "platform/paths.h"

// Integer division drops fractions: a height of 800 gives 700 and 100, then 350 for log and
// browser each, while 805 gives 704 and 100, one pixel short of the total. The tree column is not
// worked out here.
PaneSizes ComputePaneSizes(int clientHeight) {
    PaneSizes s;
    s.upperRow = clientHeight * 7 / 8;
    s.traceRow = clientHeight / 8;
    s.logRow = (clientHeight * 7 / 8) * 4 / 8;
    s.browserRow = s.logRow;
    return s;
}

// The button starts 18 pixels in from the right edge, so this strict test keeps a small gap. In a
// view 200 wide the button starts at 182: a last tab ending at 179 fits, one ending at 180 does
// not.
bool CaptionButtonFits(int lastTabRight, int viewWidth) {
    return lastTabRight + 20 < viewWidth;
}

// ---------------------------------------------------------------------------------------------

CMyTabView::CMyTabView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(this);
    m_tabs->setTabPosition(QTabWidget::South);
    layout->addWidget(m_tabs);
    // The button is a child of the view but not in its layout, so placeButton has to position it
    // by hand.
    m_button = new QToolButton(this);
    m_button->setObjectName(QStringLiteral("captionButton108"));
    m_button->setAutoRaise(true);
    m_button->setText(QStringLiteral("x"));
    m_button->setToolTip(talvo::FrameString(32878));
    m_button->resize(16, 15);
    connect(m_button, &QToolButton::clicked, this, &CMyTabView::captionButtonClicked);
    connect(m_tabs, &QTabWidget::currentChanged, this, &CMyTabView::activeViewChanged);
}

void CMyTabView::SetActiveView(int index) {
    m_tabs->setCurrentIndex(index);
}

void CMyTabView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    placeButton();
}

void CMyTabView::placeButton() {
    const int n = m_tabs->count();
    // Without tabs there is no last tab to measure, and the button stays where it is.
    if (n == 0) return;
    const QRect last = m_tabs->tabBar()->tabRect(n - 1);
    // tabRect answers in the tab bar's own coordinates; the fit test needs them in this view's.
    const int right = m_tabs->tabBar()->mapTo(this, last.topRight()).x();
    m_button->setVisible(CaptionButtonFits(right, width()));
    m_button->setGeometry(width() - 18, 2, 16, 15);
    m_button->raise();
}

// ---------------------------------------------------------------------------------------------

CMyListView::CMyListView(QWidget* parent) : QWidget(parent) {
    m_ftp = new CFtpListView(this);
    m_disk = new CSDIExplorerView(this);
    m_archive = new CArchiveView(this);
    m_archive->SetCaptionText(QStringLiteral("archive://"));
    m_panes[0] = m_disk;
    m_panes[1] = m_ftp;
    m_panes[2] = m_archive;
    m_panes[0]->setObjectName(QStringLiteral("Disk"));
    m_panes[1]->setObjectName(QStringLiteral("FTP"));
    m_panes[2]->setObjectName(QStringLiteral("Archive"));
    // All panes start hidden and disabled, since ShowPane only ever switches off the current one.
    for (QWidget* p : m_panes) {
        p->setEnabled(false);
        p->hide();
    }
    ShowDiskPane();
}

QWidget* CMyListView::Pane(int pane) const {
    // Pane numbers are 1-based: 1 disk, 2 FTP, 3 archive. Any other number gives null, which
    // ShowPane relies on.
    return pane >= 1 && pane <= 3 ? m_panes[pane - 1] : nullptr;
}

void CMyListView::ShowPane(int pane) {
    QWidget* chosen = Pane(pane);
    QWidget* current = Pane(m_current);
    if (!chosen) {
        // An unknown number hides the current pane but keeps it current.
        if (current) {
            current->setEnabled(false);
            current->hide();
        }
        return;
    }
    // isHidden tells whether the pane itself was hidden, not whether a parent is, so a repeated
    // call does nothing even while the whole browser row is out of sight. After an unknown number
    // has hidden the current pane, asking for that same pane passes this test and brings it back.
    if (pane == m_current && !chosen->isHidden()) return;
    if (current) {
        current->setEnabled(false);
        current->hide();
    }
    m_current = pane;
    chosen->setEnabled(true);
    chosen->setGeometry(rect());
    chosen->show();
}

void CMyListView::SetCaption(int pane, const QString& text) {
    // Each pane sets its own caption, which keeps its close button painted over it.
    if (pane == 1)
        m_disk->SetCaptionText(text);
    else if (pane == 2)
        m_ftp->SetCaptionText(text);
    else if (pane == 3)
        m_archive->SetCaptionText(text);
}

void CMyListView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // No layout manages the panes, so the hidden ones are resized here as well.
    for (QWidget* p : m_panes) p->setGeometry(rect());
}

// ---------------------------------------------------------------------------------------------

CFramePanes::CFramePanes(QWidget* parent, ILogView* logView, PaneSettings* settings)
    : m_s(settings), m_log(logView) {
    // Nesting: A holds B over the trace, B holds C over D, C holds the spare trace beside the log,
    // and D holds the tree tabs beside the file lists. Qt parents own the widgets.
    m_a = new QSplitter(Qt::Vertical, parent);
    m_a->setObjectName(QStringLiteral("splitterA"));
    m_b = new QSplitter(Qt::Vertical, m_a);
    m_b->setObjectName(QStringLiteral("splitterB"));
    m_trace = new CTraceView(m_a);
    m_trace->setObjectName(QStringLiteral("traceView"));
    m_a->addWidget(m_b);
    m_a->addWidget(m_trace);

    m_c = new QSplitter(Qt::Horizontal, m_b);
    m_c->setObjectName(QStringLiteral("splitterC"));
    m_d = new QSplitter(Qt::Horizontal, m_b);
    m_d->setObjectName(QStringLiteral("splitterD"));
    m_b->addWidget(m_c);
    m_b->addWidget(m_d);

    m_spareTrace = new CTraceView(m_c);
    m_c->addWidget(m_spareTrace);
    m_c->addWidget(logView->widget());

    m_tabView = new CMyTabView(m_d);
    m_tabView->setObjectName(QStringLiteral("tabView"));
    m_listView = new CMyListView(m_d);
    m_listView->setObjectName(QStringLiteral("listView"));
    m_d->addWidget(m_tabView);
    m_d->addWidget(m_listView);

    m_ftpTree = new CFtpTreeView(m_tabView);
    m_diskTree = new CCJShellTree(m_tabView);
    m_diskTree->setObjectName(QStringLiteral("diskTree"));
    m_archiveTree = new CCJShellTree(m_tabView);
    m_archiveTree->setObjectName(QStringLiteral("archiveTree"));
    m_archiveTree->SetLocal(true, QString::fromStdString(talvo::archiveDir()));
    // The order of the tabs must match the pane numbers of the list view, because onTabChanged
    // derives the pane from the tab index alone.
    m_tabView->tabs()->addTab(m_diskTree, QObject::tr("&Local"));
    m_tabView->tabs()->addTab(m_ftpTree, QObject::tr("&FTP"));
    m_tabView->tabs()->addTab(m_archiveTree, QObject::tr("&Archive"));
    // Each list is paired with its tree; they fill once the frame plugs its services in.
    for (auto [tree, view] : {std::pair<CCJShellTree*, CSDIExplorerView*>{m_diskTree, m_listView->DiskView()},
                              {m_archiveTree, m_listView->ArchiveView()}}) {
        tree->SetListCtrl(view->GetShellList());
        view->GetShellList()->SetTreeCtrl(tree);
        // The view is the connection's context, so the connection ends with the view, not with
        // this object; this object must therefore outlive any click it can send.
        QObject::connect(view, &CSDIExplorerView::closeClicked, view,
                         [this] { OnToggleFileBrowserPane(); });
    }
    // Connected after the tabs are added, so adding them does not reach onTabChanged; the list
    // view has already picked its own first pane.
    QObject::connect(m_tabView, &CMyTabView::activeViewChanged, m_tabView,
                     [this](int index) { onTabChanged(index); });

    m_trace->setMinimumHeight(20);
    m_b->setMinimumHeight(70);
    m_c->setMinimumHeight(70);
    m_d->setMinimumHeight(70);
    m_tabView->setMinimumWidth(10);
    m_spareTrace->setMinimumWidth(10);
    for (QSplitter* s : {m_a, m_b, m_c, m_d}) s->setChildrenCollapsible(false);
    // Growing the window grows the log and the file list; the tree keeps its width.
    m_a->setStretchFactor(0, 1);
    m_a->setStretchFactor(1, 0);
    m_c->setStretchFactor(0, 0);
    m_c->setStretchFactor(1, 1);
    m_d->setStretchFactor(0, 0);
    m_d->setStretchFactor(1, 1);
}

QWidget* CFramePanes::root() const {
    return m_a;
}

void CFramePanes::ApplySizes(int clientHeight, int clientWidth) {
    const PaneSizes s = ComputePaneSizes(clientHeight);
    m_a->setSizes({s.upperRow, s.traceRow});
    m_b->setSizes({s.logRow, s.browserRow});
    // A client narrower than the tree column would give a negative width; the floor of 1 prevents
    // that. C and D get the same pair, which lines up their left columns.
    const int rest = std::max(1, clientWidth - s.treeColumn);
    m_c->setSizes({s.treeColumn, rest});
    m_d->setSizes({s.treeColumn, rest});
}

void CFramePanes::ApplyVisibility() {
    // The spare trace is hidden whatever the settings say, leaving the log row to the log.
    m_spareTrace->hide();
    m_tabView->setVisible(m_s->Tree != 0);
    m_trace->setVisible(m_s->Trace != 0);
    m_d->setVisible(m_s->Panel2 != 0);
}

bool CFramePanes::TraceShown() const {
    return !m_trace->isHidden();
}
bool CFramePanes::TreeShown() const {
    // Reports the tree's own state: it can be true while the browser row that contains the tree is
    // hidden.
    return !m_tabView->isHidden();
}
bool CFramePanes::BrowserShown() const {
    return !m_d->isHidden();
}

void CFramePanes::OnToggleTrace() {
    const bool wasOn = m_s->Trace != 0;
    m_s->Trace = !wasOn;
    m_trace->setVisible(!wasOn);
    if (saveTrace) saveTrace();
}

void CFramePanes::OnToggleTree() {
    // The widget is set from the old value, so this must come before the flip below.
    m_tabView->setVisible(m_s->Tree == 0);
    m_s->Tree = !m_s->Tree;
    if (treeChanged) treeChanged();
}

void CFramePanes::OnToggleFileBrowserPane() {
    const bool wasOn = m_s->Panel2 != 0;
    m_s->Panel2 = !wasOn;
    if (wasOn) {
        // Hiding always leaves Panel1 nonzero: from Panel2 = 1 and Panel1 = 0 the result is Panel2
        // = 0 and Panel1 = 1, with the row hidden. OnToggleFileBrowser chooses its branch by both
        // values.
        if (m_s->Panel1 == 0) {
            m_d->show();
            m_s->Panel1 = 1;
        }
        m_d->hide();
    } else {
        m_d->show();
    }
    if (savePanels) savePanels();
}

// With the row off, it is switched on and the tree with it. With Panel2 and Panel1 both on, the
// row is switched off. With only Panel2 on, the row is shown and Panel1 set, so the next call
// switches it off.
void CFramePanes::OnToggleFileBrowser() {
    if (m_s->Panel2 == 0) {
        OnToggleFileBrowserPane();
        if (m_s->Tree == 0) OnToggleTree();
    } else if (m_s->Panel1 != 0) {
        OnToggleFileBrowserPane();
    } else {
        m_d->show();
        m_s->Panel1 = 1;
    }
}

void CFramePanes::RegisterCommands(talvo::CommandRegistry& commands) {
    // The last predicate gives the check mark. It reads the setting at each call, so a change made
    // through a close button shows up too.
    commands.add(
        ID_VIEW_TRACE, [this] { OnToggleTrace(); }, {}, [this] { return m_s->Trace != 0; });
    commands.add(
        ID_VIEW_TREE, [this] { OnToggleTree(); }, {}, [this] { return m_s->Tree != 0; });
    commands.add(
        ID_VIEW_FILE_BROWSER_PANE, [this] { OnToggleFileBrowserPane(); }, {},
        [this] { return m_s->Panel2 != 0; });
    // Never offered from menus or bars.
    commands.add(
        ID_VIEW_FILE_BROWSER, [this] { OnToggleFileBrowser(); }, [] { return false; });
    // Has no handler and always reads as checked.
    commands.add(ID_VIEW_LOG_TABLES, {}, {}, [] { return true; });
}

void CFramePanes::onTabChanged(int index) {
    // "&Local" shows the Disk list, "&FTP" the FTP list, "&Archive" the archive list.
    m_listView->ShowPane(index + 1);
}

void CFramePanes::SetShellHost(IShellListHost* host, const QString& archiveFolder, bool fill) {
    // Must precede Populate so that the tree fills from the new folder; an empty folder keeps the
    // root set earlier.
    if (!archiveFolder.isEmpty()) m_archiveTree->SetLocal(true, archiveFolder);
    for (CCJShellTree* tree : {m_diskTree, m_archiveTree}) {
        tree->SetHost(host);
        tree->SetListCtrl(tree == m_diskTree ? m_listView->DiskView()->GetShellList()
                                             : m_listView->ArchiveView()->GetShellList());
    }
    m_listView->DiskView()->GetShellList()->SetHost(host);
    m_listView->ArchiveView()->GetShellList()->SetHost(host);
    // A null host is still passed on to the trees and lists above, but nothing is loaded from it.
    // With fill false the host is only plugged in.
    if (!host || !fill) return;
    m_listView->DiskView()->LoadColumnWidths();
    m_listView->ArchiveView()->LoadColumnWidths();
    for (CCJShellTree* tree : {m_diskTree, m_archiveTree}) {
        tree->LoadListColumns();
        tree->Populate();
        // Restoring follows Populate, when the tree has been filled.
        tree->RestoreState();
    }
}

void CFramePanes::SaveShellState() {
    // Each explorer keeps its own folder, sort and column widths.
    m_diskTree->SaveState();
    m_archiveTree->SaveState();
    m_listView->DiskView()->SaveColumnWidths();
    m_listView->ArchiveView()->SaveColumnWidths();
}

CCJShellList* CFramePanes::ShownShellList() const {
    const int pane = m_listView->CurrentPane();
    if (pane == 1) return m_listView->DiskView()->GetShellList();
    if (pane == 3) return m_listView->ArchiveView()->GetShellList();
    // The FTP pane has no shell list, so callers must expect null. The choice follows the current
    // pane number, even when that pane is hidden.
    return nullptr;
}
