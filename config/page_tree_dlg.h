#pragma once

// The main window's frame: a tree of pages on the left, the selected page on the right, like a
// property sheet whose tabs are tree items. It keeps the page list in the order of adding,
// creates each page window the first time it is shown and switches pages with the selection.

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QRect>
#include <QString>

#include <unordered_map>
#include <memory>
#include <vector>

#include "config/config_page.h"
#include "config/dyn_layout.h"

class QTreeWidgetItem;
class QFrame;
class QScrollArea;

namespace talvo::config {

class CTipTreeCtrl;
class CCaptionBanner;

// A page window of the tree that is not built from the description: made on first show.
class ITreePageWindow {
public:
    virtual ~ITreePageWindow() = default;
    virtual void InitPage() = 0;
    virtual bool PageCreated() const = 0;
};

class CDynDialogEx;

struct PageEntry {
    PageEntry();
    ~PageEntry();
    bool plainWindow = false;  // a view rather than a dialog page
    int templateId = 0;
    // Holds the page over the page area and scrolls a page taller than the area, so that no
    // page ever covers the buttons. Declared before the page, which goes first.
    std::unique_ptr<QScrollArea> holder;
    // A page is a window of its own (page) or built from the description (dyn), whose window
    // is made only when the page is first needed.
    std::unique_ptr<QWidget> page;
    std::unique_ptr<CDynDialogEx> dyn;
    // What names the page in the tree's look-ups: the page object.
    const void* Key() const;
    // The page's window; nullptr for a described page not created yet.
    QWidget* Window() const;
    const void* parentPage = nullptr;
    QString caption;
    QString parentCaption;  // names the parent when no parent object is given
    QString help;
    int iconMark = 0;
    bool closeFlag = false;  // the subtree stays collapsed
};

// The image of a tree item (the same normal and selected) from its place in the list and tree.
struct PageImageInput {
    int index = 0;
    bool hasChildren = false;
    bool closeFlag = false;
    bool parentClosedWithChildren = false;  // hangs below a collapsed page that has children
    bool topLevel = true;
    int iconMark = 0;
};
int PageImage(const PageImageInput& in);

// The 14 pictures of the page tree (closed and open folder, plain page, marked pages).
const std::vector<QIcon>& PageTreeImages();

class CPageTreeDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kApplyId = 12321;
    static constexpr int kNoImage = -1;

    explicit CPageTreeDlg(QWidget* parent = nullptr);
    ~CPageTreeDlg() override;

    // Refused (nullptr) once the dialog is open; otherwise the page joins the list.
    QWidget* AddPage(std::unique_ptr<QWidget> page, const QString& caption, const QString& help,
                     int templateId, const void* parentPage, int iconMark, bool closeFlag);
    // A page built from the description: it has no window until it is first shown or needed.
    CDynDialogEx* AddPage(std::unique_ptr<CDynDialogEx> page, const QString& caption,
                          const QString& help, int templateId, const void* parentPage,
                          int iconMark, bool closeFlag);
    QWidget* AddPageUnder(std::unique_ptr<QWidget> page, const QString& caption,
                          const QString& help, int templateId, const QString& parentCaption,
                          bool closeFlag);

    void ShowPage(PageEntry& entry, bool show);
    // Makes the page's window (hidden) when it does not exist yet. A page is named by its
    // object (as a window or a described page, never cast to void by the caller: an entry's
    // Key() is the one void pointer that names it).
    void CreatePageHidden(const void* key);
    void CreatePageHidden(const QWidget* page) { CreatePageHidden(static_cast<const void*>(page)); }
    void CreatePageHidden(const CDynDialogEx* page) {
        CreatePageHidden(static_cast<const void*>(page));
    }
    void RefreshCurrentPage();
    bool UpdateAllPages(bool save);
    void DestroyPages();
    // Depth first, case-insensitive; nullptr (the root) when no item has that text.
    QTreeWidgetItem* FindItemByCaption(const QString& caption) const;

    const std::vector<std::unique_ptr<PageEntry>>& Entries() const { return entries_; }
    PageEntry* EntryOf(const void* key) const;
    PageEntry* EntryOf(const QWidget* page) const { return EntryOf(static_cast<const void*>(page)); }
    PageEntry* EntryOf(const CDynDialogEx* page) const {
        return EntryOf(static_cast<const void*>(page));
    }
    PageEntry* CurrentEntry() const { return current_; }
    QTreeWidgetItem* ItemOf(const void* key) const;
    QTreeWidgetItem* ItemOf(const QWidget* page) const {
        return ItemOf(static_cast<const void*>(page));
    }
    QTreeWidgetItem* ItemOf(const CDynDialogEx* page) const {
        return ItemOf(static_cast<const void*>(page));
    }
    CTipTreeCtrl* Tree() const { return tree_; }
    CCaptionBanner* Caption() const { return caption_; }
    // Where pages go, in the dialog's pixels.
    QRect PageArea() const;
    // The dialog's own units in pixels (its font's dialog base units).
    QRect DluRect(int x, int y, int w, int h) const;
    bool IsOpen() const { return open_; }

    // Builds the tree and shows the first page; run before the dialog is first shown.
    virtual void OnInitDialog();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The page tree's own part of "Apply": every created page's controls into its data.
    void OnApplyPressed() { UpdateAllPages(true); }

    int topOffset_ = 0;  // pixels above the dialog-unit layout (the menu bar)

private:
    void BuildTree();
    // Depth first over these top-level items and their children, case-insensitive.
    static QTreeWidgetItem* FindCaptionIn(const QList<QTreeWidgetItem*>& tops,
                                          const QString& caption);
    void SetImages(const std::vector<QTreeWidgetItem*>& itemAt);
    void ExpandOpen(QTreeWidgetItem* item);
    void OnSelectionChanged();
    void CreateWindow(PageEntry& entry);
    // The entry with the fields both kinds of page share, kept and found by its page.
    PageEntry* Append(std::unique_ptr<PageEntry> entry, const QString& caption,
                      const QString& help, int templateId, const void* parentPage, int iconMark,
                      bool closeFlag);

    std::vector<std::unique_ptr<PageEntry>> entries_;
    std::unordered_map<const void*, QTreeWidgetItem*> items_;
    std::unordered_map<const void*, PageEntry*> entryOfPage_;  // a unit may describe thousands
    CTipTreeCtrl* tree_ = nullptr;
    QFrame* pageFrame_ = nullptr;
    CCaptionBanner* caption_ = nullptr;
    PageEntry* current_ = nullptr;
    bool open_ = false;
};

}  // namespace talvo::config
