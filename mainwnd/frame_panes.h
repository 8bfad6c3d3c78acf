#pragma once

// The frame's client area: four nested splitters holding the call-log view, the trace window and
// the file-browser row (a tabbed folder tree "&Local", "&FTP", "&Archive" beside the file list).
//
//   A (vertical):   B | trace
//   B (vertical):   C | D
//   C (horizontal): spare trace (always hidden) | call-log view
//   D (horizontal): folder tabs | file list

#include <QString>
#include <QWidget>

#include <functional>

class QSplitter;
class QTabWidget;
class QToolButton;
class CTraceView;
class ILogView;
class CSDIExplorerView;
class CArchiveView;
class CCJShellTree;
class CFtpListView;
class CFtpTreeView;
class CCJShellList;
class IShellListHost;
namespace talvo {
class CommandRegistry;
}

// Initial pane sizes for a client area of the given height (integer arithmetic).
struct PaneSizes {
    int traceRow;  // A's row 1
    int traceRowMin = 20;
    int upperRow;  // A's row 0
    int upperRowMin = 70;
    int logRow;      // B's row 0
    int browserRow;  // B's row 1
    int browserRowMin = 70;
    int treeColumn = 230;  // D's column 0 (and C's, hidden)
    int treeColumnMin = 10;
};
PaneSizes ComputePaneSizes(int clientHeight);

// Whether the tab view's caption button fits beside the last tab.
bool CaptionButtonFits(int lastTabRight, int viewWidth);

// The folder tabs with the caption button (id 108) that toggles the tree.
class CMyTabView : public QWidget {
    Q_OBJECT
public:
    explicit CMyTabView(QWidget* parent = nullptr);
    QTabWidget* tabs() const { return m_tabs; }
    QToolButton* captionButton() const { return m_button; }
    void SetActiveView(int index);

signals:
    void captionButtonClicked();
    void activeViewChanged(int index);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void placeButton();
    QTabWidget* m_tabs;
    QToolButton* m_button;
};

// The file list with its three panes: 1 Disk, 2 FTP, 3 Archive; one of them is current.
class CMyListView : public QWidget {
    Q_OBJECT
public:
    explicit CMyListView(QWidget* parent = nullptr);
    void ShowPane(int pane);
    void ShowDiskPane() { ShowPane(1); }
    void ShowFtpPane() { ShowPane(2); }
    void ShowArchivePane() { ShowPane(3); }
    int CurrentPane() const { return m_current; }
    QWidget* Pane(int pane) const;
    void SetCaption(int pane, const QString& text);
    CSDIExplorerView* DiskView() const { return m_disk; }
    CArchiveView* ArchiveView() const { return m_archive; }
    CFtpListView* FtpView() const { return m_ftp; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QWidget* m_panes[3] = {};
    CSDIExplorerView* m_disk = nullptr;
    CArchiveView* m_archive = nullptr;
    CFtpListView* m_ftp = nullptr;
    int m_current = 0;
};

struct PaneSettings {
    int Trace = 0;   // trace window shown
    int Tree = 1;    // folder tabs shown
    int Panel2 = 0;  // browser row shown
    int Panel1 = 1;  // browser row restored once
};

class CFramePanes {
public:
    // logView: the call-log view (the panes own its widget).
    CFramePanes(QWidget* parent, ILogView* logView, PaneSettings* settings);

    QWidget* root() const;
    QSplitter* splitterA() const { return m_a; }
    QSplitter* splitterB() const { return m_b; }
    QSplitter* splitterC() const { return m_c; }
    QSplitter* splitterD() const { return m_d; }
    CTraceView* traceView() const { return m_trace; }
    CMyTabView* tabView() const { return m_tabView; }
    CMyListView* listView() const { return m_listView; }

    // Ideal sizes for the client area.
    void ApplySizes(int clientHeight, int clientWidth);
    // Visibility from the settings at creation.
    void ApplyVisibility();

    // Pane commands; saveTrace / savePanels store those settings at once, treeChanged hands
    // "Tree" to the settings (stored at exit).
    void OnToggleTrace();
    void OnToggleTree();
    void OnToggleFileBrowserPane();
    void OnToggleFileBrowser();
    std::function<void()> saveTrace;
    std::function<void()> savePanels;
    std::function<void()> treeChanged;
    // The pane commands with their check marks; the panes live as long as the registry.
    void RegisterCommands(talvo::CommandRegistry& commands);

    // The explorers' services; the trees then fill (the archive tree shows archiveFolder, or
    // the default archive folder when empty) and take their saved state.
    // fill false: only the services change (null: none, as the frame goes).
    void SetShellHost(IShellListHost* host, const QString& archiveFolder = {}, bool fill = true);
    // The local-disk tree's state and the lists' column widths, at exit.
    void SaveShellState();
    CCJShellTree* DiskTree() const { return m_diskTree; }
    CCJShellTree* ArchiveTree() const { return m_archiveTree; }
    CFtpTreeView* FtpTree() const { return m_ftpTree; }
    // The Disk or Archive list when one of them is the current pane, else null.
    CCJShellList* ShownShellList() const;

    bool TraceShown() const;
    bool TreeShown() const;
    bool BrowserShown() const;

private:
    void onTabChanged(int index);

    PaneSettings* m_s;
    QSplitter* m_a;
    QSplitter* m_b;
    QSplitter* m_c;
    QSplitter* m_d;
    CTraceView* m_trace;
    CTraceView* m_spareTrace;
    CMyTabView* m_tabView;
    CMyListView* m_listView;
    CCJShellTree* m_diskTree = nullptr;
    CCJShellTree* m_archiveTree = nullptr;
    CFtpTreeView* m_ftpTree = nullptr;
    ILogView* m_log;
};
