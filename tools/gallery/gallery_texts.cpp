#include "gallery_texts.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QTabBar>

namespace {

class Collector {
public:
    void Widget(QWidget* w) {
        Add(w->windowTitle());
        Add(w->toolTip());
        Add(w->statusTip());
        if (auto* l = qobject_cast<QLabel*>(w)) Add(l->text());
        if (auto* b = qobject_cast<QAbstractButton*>(w)) Add(b->text());
        if (auto* g = qobject_cast<QGroupBox*>(w)) Add(g->title());
        if (auto* e = qobject_cast<QLineEdit*>(w)) Add(e->placeholderText());
        if (auto* t = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < t->count(); ++i) Add(t->tabText(i)), Add(t->tabToolTip(i));
        if (auto* c = qobject_cast<QComboBox*>(w); c && !c->isEditable())
            for (int i = 0; i < c->count(); ++i) Add(c->itemText(i));
        if (auto* v = qobject_cast<QAbstractItemView*>(w)) View(v);
        if (auto* m = qobject_cast<QMenu*>(w)) Add(m->title());
        for (QAction* a : w->actions()) Action(a);
    }

    QStringList texts;

private:
    void Add(const QString& text) {
        if (!text.trimmed().isEmpty() && !seen_.contains(text)) {
            seen_.insert(text);
            texts << text;
        }
    }
    void Action(QAction* a) {
        if (menus_.contains(a)) return;
        menus_.insert(a);
        Add(a->text());
        Add(a->toolTip());
        Add(a->statusTip());
        if (QMenu* m = a->menu()) Widget(m);
    }
    void View(QAbstractItemView* v) {
        const QAbstractItemModel* model = v->model();
        if (!model) return;
        for (int c = 0; c < model->columnCount(); ++c)
            Add(model->headerData(c, Qt::Horizontal).toString());
        for (int r = 0; r < model->rowCount() && r < 50; ++r)
            for (int c = 0; c < model->columnCount(); ++c)
                Add(model->index(r, c).data().toString());
    }

    QSet<QString> seen_;
    QSet<QAction*> menus_;
};

}  // namespace

QStringList VisibleTexts(QWidget* window) {
    Collector c;
    c.Widget(window);
    for (QWidget* w : window->findChildren<QWidget*>()) c.Widget(w);
    return c.texts;
}
