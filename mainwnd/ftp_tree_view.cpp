/*
 * Keeps the remote folder tree in a QStandardItemModel and answers searches and path questions by
 * walking model indexes. Paths come from climbing the parents; the name search steps through
 * GetNextItemPreorder. The current index serves as the selection: it is the default start of a
 * search and the end point of GetItemPath, so both depend on the last Select or click.
 */
#include "mainwnd/ftp_tree_view.h"

#include <QHash>

#include <QHeaderView>

#include "controls/message_pump.h"

CFtpTreeView::CFtpTreeView(QWidget* parent) : QTreeView(parent), m_model(new QStandardItemModel(this)) {
    setObjectName(QStringLiteral("ftpTree109"));
    setModel(m_model);
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    setUniformRowHeights(true);
    // Has to follow setModel, which gives the view a new selection model; a connection made
    // earlier would miss it.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& now, const QModelIndex& before) {
                emit selectionChangedTo(now, before);
            });
}

QModelIndex CFtpTreeView::InsertItem(const QString& name, const QModelIndex& parent) {
    return InsertItems({name}, parent);
}

QModelIndex CFtpTreeView::InsertItems(const QStringList& names, const QModelIndex& parent) {
    QStandardItem* under = parent.isValid() ? m_model->itemFromIndex(parent) : m_model->invisibleRootItem();
    if (!under || names.isEmpty()) return {};
    QList<QStandardItem*> items;
    items.reserve(names.size());
    QHash<int, QIcon> icons;  // folders share a handful of icons
    for (const QString& name : names) {
        auto* item = new QStandardItem(name);
        item->setEditable(false);
        const int icon = GetShellIconIndex(name, true, false);
        auto found = icons.find(icon);
        if (found == icons.end()) found = icons.insert(icon, talvo::shellIcon(icon));
        item->setIcon(*found);
        items << item;
    }
    // One call for the batch means one rowsInserted signal instead of one per folder. The model
    // owns the items from here.
    under->appendRows(items);
    return items.first()->index();
}

void CFtpTreeView::Select(const QModelIndex& node) {
    if (!node.isValid()) return;
    setCurrentIndex(node);
    scrollTo(node);
}

QModelIndex CFtpTreeView::GetNextItemPreorder(const QModelIndex& node) const {
    if (!node.isValid()) return {};
    if (m_model->rowCount(node) > 0) return m_model->index(0, 0, node);
    // Climbs until a level has a further sibling. If a holds b as its last child and c stands
    // beside a, then b has no sibling, its parent a does, and c follows b.
    for (QModelIndex n = node; n.isValid(); n = n.parent()) {
        const QModelIndex next = n.sibling(n.row() + 1, 0);
        if (next.isValid()) return next;
    }
    return {};
}

QModelIndex CFtpTreeView::FindItemByName(const QString& name, QModelIndex start) const {
    if (!start.isValid()) start = Selected();
    QModelIndex current = GetNextItemPreorder(start);
    if (!current.isValid()) current = Root();
    while (current.isValid() && current != start) {
        if (current.data().toString() == name) return current;
        current = GetNextItemPreorder(current);
        // Wrapping needs a valid start as its stop mark; without one the walk would circle for
        // ever, so it ends after the last node.
        if (!current.isValid() && start.isValid()) current = Root();
    }
    return {};
}

QString CFtpTreeView::GetItemPath(const QModelIndex& node) const {
    const QModelIndex selected = Selected();
    if (!node.isValid() || !selected.isValid() || node == selected) return {};
    QString path;
    for (QModelIndex n = node; n.isValid() && n != selected; n = n.parent())
        path.prepend('/' + n.data().toString());
    return path;
}

// The loop stops at the node without a parent, so the root's own text is left out: root, a, b
// gives "/a/b".
QString CFtpTreeView::PathFromRoot(const QModelIndex& node) const {
    QString path;
    for (QModelIndex n = node; n.isValid() && n.parent().isValid(); n = n.parent())
        path.prepend('/' + n.data().toString());
    return path.isEmpty() ? QStringLiteral("/") : path;
}

QModelIndex CFtpTreeView::Child(const QModelIndex& parent, const QString& name) const {
    for (int r = 0; r < m_model->rowCount(parent); ++r) {
        const QModelIndex c = m_model->index(r, 0, parent);
        if (c.data().toString() == name) return c;
    }
    return {};
}
