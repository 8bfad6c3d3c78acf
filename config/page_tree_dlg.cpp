/*
 * Runs a dialog with a tree of pages on one side and the chosen page on the other. Pages are added
 * first, each as an entry that owns either a plain widget or a dynamic dialog; OnInitDialog then
 * builds the tree from the entries, and no more can be added. A tree item carries the index of its
 * entry, and a change of selection leads through that index to ShowPage, which hides the old page
 * and shows the new one. A page's window is made when it is first shown or when CreatePageHidden
 * asks for it. The entries, the maps keyed by page pointer and current_ are shared by these steps.
 */
#include "config/page_tree_dlg.h"

#include <QFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTreeWidgetItem>

#include "config/my_dyn_dialog.h"
#include "config/page_tree_controls.h"

namespace talvo::config {

namespace {

constexpr int kEntryRole = Qt::UserRole;

// A page's tree item reads its caption and help text from the page's entry and its image from
// the shared images: a unit may describe thousands of pages, and an item that keeps copies of
// its own makes and stores every value up front.
class PageTreeItem : public QTreeWidgetItem {
public:
    // The item keeps a reference, so the entry must stay at its address while the item is read.
    // Entries are held by unique_ptr, so growth of the list does not move them.
    PageTreeItem(const PageEntry& entry, size_t index) : entry_(entry), index_(index) {}
    QVariant data(int column, int role) const override {
        if (column == 0) {
            switch (role) {
                case Qt::DisplayRole:
                case Qt::EditRole: return entry_.caption;
                case Qt::DecorationRole: return PageTreeImages()[static_cast<size_t>(image_)];
                case kEntryRole: return static_cast<qulonglong>(index_);
                case CTipTreeCtrl::kHelpRole: return entry_.help;
                default: break;
            }
        }
        // Other roles and columns use the values stored in the base item.
        return QTreeWidgetItem::data(column, role);
    }
    void SetImage(int image) {
        if (image == image_) return;
        image_ = image;
        // The image is not stored through setData, so the view has to be told here that it must
        // repaint the item. Before the item is in a tree this has no effect.
        emitDataChanged();
    }

private:
    const PageEntry& entry_;
    size_t index_;
    int image_ = 0;
};

// An item of another class, or a null pointer, fails the cast and is left alone.
void SetItemImage(QTreeWidgetItem* item, int image) {
    if (auto* page = dynamic_cast<PageTreeItem*>(item)) page->SetImage(image);
}

}  // namespace

PageEntry::PageEntry() = default;
PageEntry::~PageEntry() = default;

// The page object's address is its identity in both maps. A parent passed to AddPage must be the
// pointer an earlier AddPage returned, since the comparison is on the bare address.
const void* PageEntry::Key() const {
    return dyn ? static_cast<const void*>(dyn.get()) : page.get();
}

QWidget* PageEntry::Window() const {
    return dyn ? dyn->Window() : page.get();
}

// The order of the tests decides. The first two entries have fixed images whatever else holds;
// then comes a page with children, a closed folder if it or its direct parent is flagged closed
// and an open one otherwise. A top-level page without children also gets the closed folder, so
// iconMark counts only for a childless page below another: mark 7 gives image 3, mark 8 gives 12,
// and 0 or an unknown mark gives the plain page, 2.
int PageImage(const PageImageInput& in) {
    if (in.index == 0) return 4;
    if (in.index == 1) return 5;
    if (in.hasChildren) return in.closeFlag || in.parentClosedWithChildren ? 0 : 1;
    if (in.topLevel) return 0;
    switch (in.iconMark) {
        case 1: return 6;
        case 2: return 7;
        case 3: return 8;
        case 4: return 9;
        case 5: return 10;
        case 6: return 11;
        case 7: return 3;
        case 8: return 12;
        case 9: return 13;
        case 10: return 4;
        default: return 2;
    }
}

static std::vector<QIcon> DrawPageTreeImages() {
    // Closed and open folder, a plain page, then pages marked by a coloured corner; 4 is the
    // information sign of the About page, 5 the key of the administrator page.
    static const QColor marks[] = {Qt::transparent,       Qt::transparent,      Qt::transparent,
                                   QColor(200, 60, 60),   Qt::transparent,      Qt::transparent,
                                   QColor(40, 120, 220),  QColor(40, 160, 70),  QColor(220, 140, 20),
                                   QColor(140, 70, 200),  QColor(20, 160, 170), QColor(120, 120, 120),
                                   QColor(200, 40, 150),  QColor(110, 80, 40)};
    std::vector<QIcon> icons;
    // The position in the list is the image number that PageImage returns, 0 to 13, and marks
    // needs one colour for each. A transparent colour means the page gets no corner.
    for (int i = 0; i < 14; ++i) {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        if (i == 0 || i == 1) {
            QPainterPath folder;
            folder.moveTo(1, 4);
            folder.lineTo(6, 4);
            folder.lineTo(7, 2.5);
            folder.lineTo(14, 2.5);
            folder.lineTo(14, 13.5);
            folder.lineTo(1, 13.5);
            folder.closeSubpath();
            p.setPen(QColor(150, 110, 20));
            p.setBrush(QColor(240, 200, 90));
            p.drawPath(folder);
            if (i == 1) {
                p.setBrush(QColor(250, 225, 140));
                p.drawPolygon(QPolygonF({QPointF(3, 7), QPointF(15.5, 7), QPointF(14, 13.5),
                                         QPointF(1, 13.5)}));
            }
        } else if (i == 4) {
            p.setPen(QColor(30, 70, 160));
            p.setBrush(QColor(70, 130, 230));
            p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
            p.setPen(QPen(Qt::white, 2));
            p.drawPoint(QPointF(8, 5));
            p.drawLine(QPointF(8, 7.5), QPointF(8, 11.5));
        } else if (i == 5) {
            p.setPen(QPen(QColor(150, 110, 20), 2));
            p.setBrush(QColor(240, 200, 90));
            p.drawEllipse(QRectF(2, 2, 6, 6));
            p.drawLine(QPointF(7, 7), QPointF(14, 14));
            p.drawLine(QPointF(12, 12), QPointF(14, 10));
        } else {
            p.setPen(QColor(90, 90, 90));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(3.5, 1.5, 10, 13));
            for (int y = 5; y <= 11; y += 3) p.drawLine(QPointF(5.5, y), QPointF(11.5, y));
            if (marks[i].alpha() != 0) {
                p.setPen(Qt::NoPen);
                p.setBrush(marks[i]);
                p.drawRect(QRectF(9, 9, 6, 6));
            }
        }
        icons.emplace_back(pm);
    }
    return icons;
}

const std::vector<QIcon>& PageTreeImages() {
    // Drawn once; kept to the end of the program (icons must not outlive the application's
    // paint devices in a static destructor).
    static const std::vector<QIcon>* const icons = new std::vector<QIcon>(DrawPageTreeImages());
    return *icons;
}

CPageTreeDlg::CPageTreeDlg(QWidget* parent) : QDialog(parent) {
    tree_ = new CTipTreeCtrl(this);
    tree_->setObjectName(QStringLiteral("pageTree"));
    tree_->setIconSize(QSize(16, 16));
    pageFrame_ = new QFrame(this);
    // The frame stays hidden; it only holds the rectangle from which PageArea is taken.
    pageFrame_->hide();
    caption_ = new CCaptionBanner(this);
    caption_->setObjectName(QStringLiteral("pageCaption"));
    // This fires for clicks and keys in the tree. ShowPage blocks the tree's signals while it sets
    // the current item itself.
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { OnSelectionChanged(); });
    connect(tree_, &QTreeWidget::itemExpanded, this, [](QTreeWidgetItem* item) {
        if (item->childCount() > 0) SetItemImage(item, 1);
    });
    connect(tree_, &QTreeWidget::itemCollapsed, this,
            [](QTreeWidgetItem* item) { SetItemImage(item, 0); });
}

CPageTreeDlg::~CPageTreeDlg() {
    DestroyPages();
}

QRect CPageTreeDlg::DluRect(int x, int y, int w, int h) const {
    const QFontMetrics fm(font());
    const BaseUnits units = DialogBaseUnits(
        fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")),
        fm.height());
    // Both corners are converted and the size is taken from their difference. The units come from
    // the dialog's own font, so the layout grows with it; topOffset_ moves everything down by the
    // same number of pixels.
    const DlgRect r = MapDialogRect({x, y, x + w, y + h}, units);
    return QRect(r.left, r.top + topOffset_, r.Width(), r.Height());
}

QRect CPageTreeDlg::PageArea() const {
    return pageFrame_->geometry().adjusted(2, 2, -2, -2);
}

QWidget* CPageTreeDlg::AddPage(std::unique_ptr<QWidget> page, const QString& caption,
                               const QString& help, int templateId, const void* parentPage,
                               int iconMark, bool closeFlag) {
    // Once the dialog is open the tree is already built, so a late page is refused. The page was
    // passed by value, so a refused one is destroyed here and the caller gets nullptr.
    if (open_ || !page) return nullptr;
    auto entry = std::make_unique<PageEntry>();
    entry->plainWindow = templateId == 0;
    entry->page = std::move(page);
    return Append(std::move(entry), caption, help, templateId, parentPage, iconMark, closeFlag)
        ->page.get();
}

CDynDialogEx* CPageTreeDlg::AddPage(std::unique_ptr<CDynDialogEx> page, const QString& caption,
                                    const QString& help, int templateId,
                                    const void* parentPage, int iconMark, bool closeFlag) {
    if (open_ || !page) return nullptr;
    auto entry = std::make_unique<PageEntry>();
    entry->dyn = std::move(page);
    return Append(std::move(entry), caption, help, templateId, parentPage, iconMark, closeFlag)
        ->dyn.get();
}

PageEntry* CPageTreeDlg::Append(std::unique_ptr<PageEntry> entry, const QString& caption,
                                const QString& help, int templateId, const void* parentPage,
                                int iconMark, bool closeFlag) {
    entry->templateId = templateId;
    entry->parentPage = parentPage;
    entry->caption = caption;
    entry->help = help;
    entry->iconMark = iconMark;
    entry->closeFlag = closeFlag;
    // The key is read and the raw pointer taken before the entry is moved into the list; the move
    // leaves the entry itself in place. With a page added twice, emplace keeps the first entry.
    entryOfPage_.emplace(entry->Key(), entry.get());
    entries_.push_back(std::move(entry));
    return entries_.back().get();
}

QWidget* CPageTreeDlg::AddPageUnder(std::unique_ptr<QWidget> page, const QString& caption,
                                    const QString& help, int templateId,
                                    const QString& parentCaption, bool closeFlag) {
    // The parent is known only by its caption, which BuildTree looks up later; until then nothing
    // checks that it exists.
    QWidget* added = AddPage(std::move(page), caption, help, templateId, nullptr, 0, closeFlag);
    // After a refusal the last entry belongs to another page, or there is none, so it must not be
    // touched.
    if (added) entries_.back()->parentCaption = parentCaption;
    return added;
}

PageEntry* CPageTreeDlg::EntryOf(const void* page) const {
    // The first entry of a page, as a scan in order would find it.
    const auto it = entryOfPage_.find(page);
    return it == entryOfPage_.end() ? nullptr : it->second;
}

QTreeWidgetItem* CPageTreeDlg::ItemOf(const void* page) const {
    const auto it = items_.find(page);
    return it == items_.end() ? nullptr : it->second;
}

QTreeWidgetItem* CPageTreeDlg::FindItemByCaption(const QString& caption) const {
    QList<QTreeWidgetItem*> tops;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) tops.push_back(tree_->topLevelItem(i));
    return FindCaptionIn(tops, caption);
}

QTreeWidgetItem* CPageTreeDlg::FindCaptionIn(const QList<QTreeWidgetItem*>& tops,
                                             const QString& caption) {
    // A depth-first walk with its own stack. Tops and children are pushed in reverse so that they
    // come off in tree order: A with children A1 and A2, then B, is visited as A, A1, A2, B. The
    // first match wins, without regard to case.
    std::vector<QTreeWidgetItem*> stack(tops.rbegin(), tops.rend());
    while (!stack.empty()) {
        QTreeWidgetItem* item = stack.back();
        stack.pop_back();
        if (item->text(0).compare(caption, Qt::CaseInsensitive) == 0) return item;
        for (int i = item->childCount() - 1; i >= 0; --i) stack.push_back(item->child(i));
    }
    return nullptr;
}

void CPageTreeDlg::OnInitDialog() {
    // Both a direct call and the first showEvent can arrive here; the second one must not build
    // the tree again.
    if (open_) return;
    tree_->setGeometry(DluRect(4, 4, 152, 298));
    pageFrame_->setGeometry(DluRect(160, 17, 286, 285));
    caption_->setGeometry(DluRect(166, 4, 280, 12));
    caption_->SetFaceName(QStringLiteral("Verdana"));
    caption_->SetCaptionFont(14, 700);
    caption_->SetTextColour(palette().color(QPalette::Button));
    BuildTree();
    // From here on AddPage refuses new pages. The first page is shown afterwards, when its tree
    // item exists and can be selected.
    open_ = true;
    if (!entries_.empty()) ShowPage(*entries_.front(), true);
}

void CPageTreeDlg::BuildTree() {
    tree_->clear();
    items_.clear();
    // The items are made and linked before the tree holds any of them, then go in at once: a
    // unit may describe thousands of pages, and every insert into a shown tree costs a model
    // update.
    QList<QTreeWidgetItem*> tops;
    tops.reserve(static_cast<qsizetype>(entries_.size()));
    std::vector<QTreeWidgetItem*> itemAt;  // by entry
    itemAt.reserve(entries_.size());
    items_.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
        PageEntry& e = *entries_[i];
        // items_ holds only the entries before this one, so a parent must have been added before
        // its children. A child whose parent is not found becomes a top-level item.
        QTreeWidgetItem* parent = ItemOf(e.parentPage);
        // The caption counts only when no parent pointer was given, and it is searched among the
        // items linked so far.
        if (!parent && !e.parentPage && !e.parentCaption.isEmpty())
            parent = FindCaptionIn(tops, e.parentCaption);
        auto* item = new PageTreeItem(e, i);
        if (parent)
            parent->addChild(item);
        else
            tops.push_back(item);
        items_[e.Key()] = item;
        itemAt.push_back(item);
    }
    // The images depend on which items have children, so this has to wait until all are linked.
    // Done before the tree holds the items, it costs no view updates.
    SetImages(itemAt);
    tree_->addTopLevelItems(tops);
    // An item can be expanded only once it belongs to a tree, so this comes after the insert.
    for (QTreeWidgetItem* top : tops) ExpandOpen(top);
}

void CPageTreeDlg::SetImages(const std::vector<QTreeWidgetItem*>& itemAt) {
    for (size_t i = 0; i < entries_.size(); ++i) {
        QTreeWidgetItem* item = itemAt[i];
        QTreeWidgetItem* parent = item->parent();
        PageImageInput in;
        in.index = static_cast<int>(i);
        in.hasChildren = item->childCount() > 0;
        in.closeFlag = entries_[i]->closeFlag;
        in.topLevel = parent == nullptr;
        in.iconMark = entries_[i]->iconMark;
        if (parent) {
            // The parent's index leads back to its entry. Only the direct parent's flag is looked
            // at, not those further up.
            const PageEntry& pe = *entries_[parent->data(0, kEntryRole).toULongLong()];
            in.parentClosedWithChildren = pe.closeFlag;
        }
        SetItemImage(item, PageImage(in));
    }
}

void CPageTreeDlg::ExpandOpen(QTreeWidgetItem* item) {
    // Only an item with children can open; the tree keeps a record of every expanded item.
    if (item->childCount() == 0) return;
    const PageEntry& e = *entries_[item->data(0, kEntryRole).toULongLong()];
    // Stops at a closed page, so the whole branch below it stays collapsed.
    if (e.closeFlag) return;
    const QSignalBlocker block(tree_);  // the open-folder image is already set
    item->setExpanded(true);
    for (int i = 0; i < item->childCount(); ++i) ExpandOpen(item->child(i));
}

void CPageTreeDlg::CreateWindow(PageEntry& entry) {
    // The holder doubles as the mark that the window was made, so repeated calls do nothing.
    if ((!entry.page && !entry.dyn) || entry.holder) return;
    entry.holder = std::make_unique<QScrollArea>(this);
    QScrollArea* holder = entry.holder.get();
    holder->setFrameShape(QFrame::NoFrame);
    holder->setWidgetResizable(true);
    holder->setGeometry(PageArea());
    holder->hide();
    if (entry.dyn && !entry.dyn->IsCreated()) entry.dyn->CreatePage(holder);
    // Read after CreatePage, because a dynamic page may have no window before it.
    QWidget* page = entry.Window();
    if (!page) return;
    if (auto* own = dynamic_cast<ITreePageWindow*>(page)) {
        if (!own->PageCreated()) {
            // The page gets its parent before InitPage runs, so what it sets up there already
            // belongs to the dialog's window tree.
            page->setParent(holder);
            own->InitPage();
        }
    }
    // The scroll area takes ownership of the widget here while the entry still holds it too;
    // DestroyPages has to keep to its order because of this.
    holder->setWidget(page);
    // The page itself counts as shown from now on; whether it can be seen depends on its holder,
    // which ShowPage switches.
    page->show();
}

void CPageTreeDlg::CreatePageHidden(const void* page) {
    if (PageEntry* e = EntryOf(page)) {
        CreateWindow(*e);
        // The page on display stays visible even if it is asked for again.
        if (e != current_ && e->holder) e->holder->hide();
    }
}

void CPageTreeDlg::ShowPage(PageEntry& entry, bool show) {
    // Cleared first, so that the banner does not name the former page if this one yields no
    // window.
    caption_->SetText(QString());
    CreateWindow(entry);
    QWidget* page = entry.Window();
    if (!page || !entry.holder) return;
    // A dynamic page is told before its holder becomes visible, and only when showing, not when
    // hiding.
    if (auto* dyn = dynamic_cast<CMyDynDialog*>(entry.dyn.get()); dyn && show) dyn->ShowPage(true);
    entry.holder->setVisible(show);
    if (!show) return;
    // Set only when showing: hiding a page leaves current_ on it, which RefreshCurrentPage and
    // OnSelectionChanged allow for.
    current_ = &entry;
    page->setFocus();
    if (QTreeWidgetItem* item = ItemOf(entry.Key())) {
        // Without the block, setCurrentItem would call back into OnSelectionChanged while the page
        // is still being shown.
        const QSignalBlocker block(tree_);
        tree_->setCurrentItem(item);
        tree_->scrollToItem(item);
    }
    caption_->SetText(entry.caption);
}

void CPageTreeDlg::OnSelectionChanged() {
    QTreeWidgetItem* item = tree_->currentItem();
    if (!item) return;
    const auto index = item->data(0, kEntryRole).toULongLong();
    if (index >= entries_.size()) return;
    PageEntry* next = entries_[index].get();
    // Choosing the page already on display neither hides nor shows it again.
    if (next == current_) return;
    if (current_) ShowPage(*current_, false);
    ShowPage(*next, true);
}

void CPageTreeDlg::RefreshCurrentPage() {
    if (!current_) return;
    PageEntry* entry = current_;
    // Hiding and showing again sends a dynamic page through its ShowPage(true) once more; the
    // window itself is kept.
    ShowPage(*entry, false);
    ShowPage(*entry, true);
}

bool CPageTreeDlg::UpdateAllPages(bool save) {
    // Pages whose window was never made are passed over, as are plain widgets. The result is true
    // in every case.
    for (const auto& e : entries_)
        if (auto* dyn = dynamic_cast<CMyDynDialog*>(e->dyn.get()); dyn && dyn->IsCreated())
            dyn->UpdateData(save);
    return true;
}

void CPageTreeDlg::DestroyPages() {
    // The raw pointers go first, so that nothing can look up a page while the pages are being
    // destroyed.
    current_ = nullptr;
    items_.clear();
    entryOfPage_.clear();
    // Pages go before the dialog so that none outlives the host it calls.
    for (auto& e : entries_) {
        // The page must go before its holder: a widget deleted first takes itself out of the
        // scroll area, whereas the scroll area would delete the page and leave the entry's pointer
        // to delete it again. The entries themselves remain, and a second call finds only null
        // pointers.
        e->page.reset();
        e->dyn.reset();
        e->holder.reset();
    }
}

void CPageTreeDlg::keyPressEvent(QKeyEvent* event) {
    // Escape would discard every page's edits at once; the sheet leaves only through its buttons.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CPageTreeDlg::showEvent(QShowEvent* event) {
    // The layout and the tree are made before the base class handles the first show, so the dialog
    // appears complete.
    if (!open_) OnInitDialog();
    QDialog::showEvent(event);
}

}  // namespace talvo::config
