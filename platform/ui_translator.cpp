/*
 * Swaps English interface texts for those of the language bundle along two paths. An
 * application-wide event filter rewrites the texts that widgets and actions hold themselves, as
 * they are polished, shown, painted or changed. A proxy style replaces the texts of headers and
 * view items just while they are measured and drawn, so the models keep theirs. Both paths leave a
 * widget alone when it or an ancestor has kKeepTextsProperty set. installUiTranslator needs a
 * QApplication and a loaded bundle; it sets up both paths once and then walks the windows that
 * already exist.
 */
#include "platform/ui_translator.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QActionEvent>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QProxyStyle>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QTranslator>

#include <memory>

#include "platform/strings.h"

namespace talvo {

namespace {

// Walks up the parent chain, so one property on a container covers what is inside it. A null
// widget gives false.
bool keepsTexts(const QWidget* w) {
    for (; w; w = w->parentWidget())
        if (w->property(kKeepTextsProperty).toBool()) return true;
    return false;
}

// Sets a text property only when the bundle has another text for it, so the setters (and the
// events they raise) run once per text.
template <typename Get, typename Set>
void swapText(Get get, Set set) {
    // The text now in place is the lookup key, so no list of translated widgets is kept. A null
    // result or an equal text leaves the setter uncalled.
    const QString english = get();
    if (english.isEmpty()) return;
    const QString found = translateText(english);
    if (!found.isNull() && found != english) set(found);
}

void translateAction(QAction* a) {
    if (a->isSeparator()) return;
    swapText([a] { return a->text(); },
             [a](const QString& t) {
                 // Saved before setText, because afterwards a->text() would return the
                 // translation.
                 a->setProperty(kEnglishTextProperty, a->text());
                 a->setText(t);
             });
    // Qt derives the icon text and the tooltip from text() while they are not set on their own, so
    // after the setText above they may already be in the bundle's language.
    swapText([a] { return a->iconText(); }, [a](const QString& t) { a->setIconText(t); });
    swapText([a] { return a->toolTip(); }, [a](const QString& t) { a->setToolTip(t); });
    swapText([a] { return a->statusTip(); }, [a](const QString& t) { a->setStatusTip(t); });
}

// Widget classes keep their visible text under different properties; the casts pick the getter and
// setter, and the first match ends the chain. Menu titles and actions are left to translateWidget,
// so that a Paint event can run this part alone.
void translateOwnTexts(QWidget* w) {
    swapText([w] { return w->windowTitle(); }, [w](const QString& t) { w->setWindowTitle(t); });
    swapText([w] { return w->toolTip(); }, [w](const QString& t) { w->setToolTip(t); });
    swapText([w] { return w->statusTip(); }, [w](const QString& t) { w->setStatusTip(t); });
    if (auto* l = qobject_cast<QLabel*>(w)) {
        swapText([l] { return l->text(); }, [l](const QString& t) { l->setText(t); });
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        swapText([b] { return b->text(); }, [b](const QString& t) { b->setText(t); });
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        swapText([g] { return g->title(); }, [g](const QString& t) { g->setTitle(t); });
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // The placeholder alone is swapped; the line's content is the user's.
        swapText([e] { return e->placeholderText(); },
                 [e](const QString& t) { e->setPlaceholderText(t); });
    } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
        for (int i = 0; i < tabs->count(); ++i) {
            // The lambdas hold i by reference, which works because swapText calls them before the
            // loop moves on.
            swapText([&] { return tabs->tabText(i); },
                     [&](const QString& t) { tabs->setTabText(i, t); });
            swapText([&] { return tabs->tabToolTip(i); },
                     [&](const QString& t) { tabs->setTabToolTip(i, t); });
        }
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        if (c->isEditable()) return;  // what the user typed or chose stays as it is
        // The items themselves are changed, so code that reads currentText() later gets the
        // translation, not the English text.
        for (int i = 0; i < c->count(); ++i)
            swapText([&] { return c->itemText(i); },
                     [&](const QString& t) { c->setItemText(i, t); });
    } else if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) {
        swapText([s] { return s->specialValueText(); },
                 [s](const QString& t) { s->setSpecialValueText(t); });
        // Suffix and prefix belong to the two concrete classes; QAbstractSpinBox has neither.
        if (auto* i = qobject_cast<QSpinBox*>(w)) {
            swapText([i] { return i->suffix(); }, [i](const QString& t) { i->setSuffix(t); });
            swapText([i] { return i->prefix(); }, [i](const QString& t) { i->setPrefix(t); });
        } else if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) {
            swapText([d] { return d->suffix(); }, [d](const QString& t) { d->setSuffix(t); });
            swapText([d] { return d->prefix(); }, [d](const QString& t) { d->setPrefix(t); });
        }
    }
}

// A status bar paints its message itself: the message is swapped as it changes.
void followStatusBar(QStatusBar* bar) {
    // translateWidget can reach the same bar many times (Polish, Show, a tree walk). The mark
    // keeps messageChanged from being connected again.
    if (bar->property("talvoTranslated").toBool()) return;
    bar->setProperty("talvoTranslated", true);
    // showMessage raises messageChanged once more, now with the translated text; the chain ends
    // when the bundle has no other text for that.
    QObject::connect(bar, &QStatusBar::messageChanged, bar, [bar](const QString& message) {
        swapText([&] { return message; }, [bar](const QString& t) { bar->showMessage(t); });
    });
    // A message shown before the connection existed has already sent its signal, so it is swapped
    // here.
    swapText([bar] { return bar->currentMessage(); },
             [bar](const QString& t) { bar->showMessage(t); });
}

void translateWidget(QWidget* w) {
    translateOwnTexts(w);
    if (auto* bar = qobject_cast<QStatusBar*>(w)) followStatusBar(bar);
    if (auto* m = qobject_cast<QMenu*>(w))
        swapText([m] { return m->title(); }, [m](const QString& t) { m->setTitle(t); });
    // Actions are no widgets: neither findChildren<QWidget*> nor the filter's isWidgetType test
    // finds them, so they are reached through the widgets that list them.
    for (QAction* a : w->actions()) translateAction(a);
}

// Texts that views take from their models (headers, list and tree items, the combo's current
// text) are translated where the style measures and draws them, so widths follow the text.
class TranslatingStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if ((element != CE_HeaderLabel && element != CE_ItemViewItem) || keepsTexts(widget)) {
            // as it is
        } else if (element == CE_HeaderLabel) {
            if (auto* h = qstyleoption_cast<const QStyleOptionHeader*>(option)) {
                // The option belongs to the caller and is const, so the text is replaced in a copy
                // that lives for this call.
                QStyleOptionHeader copy(*h);
                copy.text = translated(copy.text);
                return QProxyStyle::drawControl(element, &copy, painter, widget);
            }
        } else if (element == CE_ItemViewItem) {
            if (auto* v = qstyleoption_cast<const QStyleOptionViewItem*>(option)) {
                QStyleOptionViewItem copy(*v);
                copy.text = translated(copy.text);
                return QProxyStyle::drawControl(element, &copy, painter, widget);
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    // Mirrors drawControl case for case. A kind of item added to one has to be added to the other,
    // or the width measured belongs to another text than the one drawn.
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        if ((type != CT_HeaderSection && type != CT_ItemViewItem) || keepsTexts(widget)) {
            // as it is
        } else if (type == CT_HeaderSection) {
            if (auto* h = qstyleoption_cast<const QStyleOptionHeader*>(option)) {
                QStyleOptionHeader copy(*h);
                copy.text = translated(copy.text);
                return QProxyStyle::sizeFromContents(type, &copy, size, widget);
            }
        } else if (type == CT_ItemViewItem) {
            if (auto* v = qstyleoption_cast<const QStyleOptionViewItem*>(option)) {
                QStyleOptionViewItem copy(*v);
                copy.text = translated(copy.text);
                return QProxyStyle::sizeFromContents(type, &copy, size, widget);
            }
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
};

class UiTranslator : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        // The filter sees the events of all kinds of objects, so the quick tests come first and
        // the walk up the parents last. The cast to QWidget relies on isWidgetType having been
        // tested before it. busy_ lets events raised by the setters pass, which would otherwise
        // lead back into the translation.
        if (busy_ || !object->isWidgetType() || !handled(event->type()) ||
            keepsTexts(static_cast<QWidget*>(object)))
            return false;
        switch (event->type()) {
            case QEvent::Polish:
            case QEvent::Show:
            case QEvent::WindowTitleChange:
            case QEvent::ToolTipChange:
                run([&] { translateWidget(static_cast<QWidget*>(object)); });
                break;
            // The filter runs before the widget handles its paint event, so a text replaced here
            // is already the one drawn.
            case QEvent::Paint:
                // Texts set while a widget is on screen (status fields, changing buttons).
                if (object->inherits("QLabel") || object->inherits("QAbstractButton") ||
                    object->inherits("QGroupBox") || object->inherits("QTabBar"))
                    run([&] { translateOwnTexts(static_cast<QWidget*>(object)); });
                break;
            case QEvent::ActionAdded:
            case QEvent::ActionChanged:
                // Qt sends these events to the widget that holds the action, which is why they
                // pass the widget test above.
                run([&] { translateAction(static_cast<QActionEvent*>(event)->action()); });
                break;
            default:
                break;
        }
        // False lets the event go on to its widget in every case.
        return false;
    }

private:
    // Has to list the same types as the switch in eventFilter; a type missing here does not get
    // that far.
    static bool handled(QEvent::Type type) {
        switch (type) {
            case QEvent::Polish:
            case QEvent::Show:
            case QEvent::WindowTitleChange:
            case QEvent::ToolTipChange:
            case QEvent::Paint:
            case QEvent::ActionAdded:
            case QEvent::ActionChanged:
                return true;
            default:
                return false;
        }
    }
    template <typename F>
    void run(F f) {
        busy_ = true;
        f();
        busy_ = false;
    }
    // Widgets and their events live on the GUI thread, so a plain bool is enough.
    bool busy_ = false;
};

// The filter is a child of the application and is deleted with it. The QPointer then turns null,
// so a later QApplication gets a filter of its own.
QPointer<UiTranslator>& installed() {
    static QPointer<UiTranslator> filter;
    return filter;
}

}  // namespace

namespace {

// Qt's own texts in the bundle's language (Debian: qt6-translations-l10n); without them Qt's
// dialogs stay English and our texts are still translated.
void installQtTranslations(QApplication* app) {
    const QString name = languageBundleLocale();
    if (name.isEmpty()) return;
    const QLocale locale(name);
    // Set before the load, so dates follow the language even when Qt's own translation file is not
    // found.
    QLocale::setDefault(locale);
    auto qt = std::make_unique<QTranslator>();
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        qt->setParent(app);  // the application owns it from here
        QCoreApplication::installTranslator(qt.release());
    }
}

}  // namespace

bool installUiTranslator() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // The cast gives null when there is no application or one without widgets; there is nothing to
    // translate then.
    if (!app || !languageBundleLoaded()) return false;
    if (installed()) return true;
    auto* filter = new UiTranslator(app);
    installed() = filter;
    app->installEventFilter(filter);
    // The proxy takes the current style as its base, so nothing else about the look changes.
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    QApplication::setStyle(new TranslatingStyle(base));
    installQtTranslations(app);
    for (QWidget* w : QApplication::topLevelWidgets()) translateWidgetTree(w);
    return true;
}

void translateWidgetTree(QWidget* root) {
    if (!root || !languageBundleLoaded() || keepsTexts(root)) return;
    translateWidget(root);
    // findChildren goes through all levels, so the property is tested again for each widget: a
    // marked container further down keeps its part of the tree as it is.
    for (QWidget* w : root->findChildren<QWidget*>())
        if (!keepsTexts(w)) translateWidget(w);
}

}  // namespace talvo
