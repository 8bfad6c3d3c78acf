#pragma once

// The folder pane of the FTP browser: the remote folders of the session as a tree whose root
// "/" stands for the server's root; the browser fills and prunes it as it lists. Nodes are
// model indexes of the tree's own model; their text is the folder's name.

#include <QStandardItemModel>
#include <QTreeView>

class CFtpTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit CFtpTreeView(QWidget* parent = nullptr);

    QStandardItemModel* Model() const { return m_model; }
    void Clear() { m_model->clear(); }
    // Inserts a node under parent (invalid: at the top) as its last child.
    QModelIndex InsertItem(const QString& name, const QModelIndex& parent);
    // Appends a node per name in one step (a listing of thousands of folders); returns the
    // first one's index, the others follow it.
    QModelIndex InsertItems(const QStringList& names, const QModelIndex& parent);
    QModelIndex Root() const { return m_model->index(0, 0); }
    QModelIndex Selected() const { return currentIndex(); }
    void Select(const QModelIndex& node);
    // The first node after start (the selected node when invalid), depth first and wrapping
    // round from the root, whose text equals name exactly; invalid when none.
    QModelIndex FindItemByName(const QString& name, QModelIndex start = {}) const;
    // "/a/b" of a node below the selected one (or from the top when the selected node is not an
    // ancestor); empty for the selected node itself or a missing node.
    QString GetItemPath(const QModelIndex& node) const;
    // The first child, else the next sibling of the node or of its nearest ancestor with one.
    QModelIndex GetNextItemPreorder(const QModelIndex& node) const;
    // The path of a node from the root: "/" and the names below it joined by "/".
    QString PathFromRoot(const QModelIndex& node) const;
    // The child of parent named name, or invalid.
    QModelIndex Child(const QModelIndex& parent, const QString& name) const;

signals:
    void selectionChangedTo(const QModelIndex& node, const QModelIndex& previous);

private:
    QStandardItemModel* m_model;
};
