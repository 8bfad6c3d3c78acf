/*
 * Gathers the strings a window and its child widgets carry, first from the widget tree as it
 * stands, then from the menus and dialogs that open when its visible children receive a context
 * menu event. One Collector serves both passes, so a text met twice is kept once, in the order
 * first found. The second pass works through an event filter on the whole application, which reads
 * a pop-up as it is shown and queues its closing. The window must already be shown, since hidden
 * children are sent no event.
 */
#include "gallery_texts.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QTabBar>
#include <QTimer>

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
        // Trimming is for the test alone: the text is stored with its spaces and "&", so "Open"
        // and "Open " count as two.
        if (!text.trimmed().isEmpty() && !seen_.contains(text)) {
            seen_.insert(text);
            texts << text;
        }
    }
    void Action(QAction* a) {
        // An action may sit in a menu and on a tool bar. Marking it before its submenu is entered
        // also ends the recursion if the menus form a loop.
        if (menus_.contains(a)) return;
        menus_.insert(a);
        Add(a->text());
        Add(a->toolTip());
        Add(a->statusTip());
        if (QMenu* m = a->menu()) {
            // Menus that fill themselves as they open do it now.
            emit m->aboutToShow();
            Widget(m);
        }
    }
    void View(QAbstractItemView* v) {
        const QAbstractItemModel* model = v->model();
        if (!model) return;
        for (int c = 0; c < model->columnCount(); ++c)
            Add(model->headerData(c, Qt::Horizontal).toString());
        // rowCount() without a parent counts top-level rows, so nested tree rows are not read.
        for (int r = 0; r < model->rowCount() && r < 50; ++r)
            for (int c = 0; c < model->columnCount(); ++c)
                Add(model->index(r, c).data().toString());
    }

    QSet<QString> seen_;
    QSet<QAction*> menus_;
};

// Pop-up menus exist only while they are open: every widget of the window is asked for its
// context menu as a right click would, and each menu (or box) that opens is read and closed at
// once, so a handler that waits in exec() returns with nothing chosen.
class PopupReader : public QObject {
public:
    PopupReader(Collector& collector, QWidget* window) : collector_(collector), window_(window) {}

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Show || !object->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(object);
        if (auto* menu = qobject_cast<QMenu*>(w)) {
            Read(w);
            // Show arrives before exec() starts to wait, so the close is queued and runs inside
            // that wait. With the menu as context object, the timer lapses if the menu is
            // destroyed first.
            QTimer::singleShot(0, menu, [menu] { menu->close(); });
        } else if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog != window_) {
            Read(w);
            QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
        }
        return false;
    }

private:
    void Read(QWidget* w) {
        collector_.Widget(w);
        for (QWidget* child : w->findChildren<QWidget*>()) collector_.Widget(child);
    }

    Collector& collector_;
    QWidget* window_;
};

void ReadPopups(Collector& c, QWidget* window) {
    PopupReader reader(c, window);
    qApp->installEventFilter(&reader);
    // A handler may delete widgets further down the list; QPointer turns those entries null.
    QList<QPointer<QWidget>> targets;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->isVisible() && w->contextMenuPolicy() != Qt::NoContextMenu) targets << w;
    for (const QPointer<QWidget>& w : targets) {
        if (!w || !w->isVisible()) continue;
        const QPoint at = w->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, w->mapToGlobal(at));
        QApplication::sendEvent(w, &event);
        // Lets the queued close of a menu opened without exec() run before the next widget is
        // asked.
        QApplication::processEvents();
    }
    qApp->removeEventFilter(&reader);
}

}  // namespace

QStringList VisibleTexts(QWidget* window) {
    Collector c;
    c.Widget(window);
    for (QWidget* w : window->findChildren<QWidget*>()) c.Widget(w);
    ReadPopups(c, window);
    return c.texts;
}
