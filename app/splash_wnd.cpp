/*
 * Paints and shows a start-up splash and takes it down on its timer, on a key or mouse press, or
 * when the main window is shown. Showing must be enabled before the splash is asked for, because
 * the flag is read only at that moment. These endings meet in HideSplash, which works on one
 * shared guarded pointer and does nothing when it is empty.
 */
#include "app/splash_wnd.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include "app/about_dlg.h"
#include "platform/debug_trace.h"

namespace {
bool g_enabled = false;
QPointer<CSplashWnd> g_splash;
}  // namespace

// The lambda puts off the drawing until it is called: this initialiser runs before main, when
// there is no QApplication for a pixmap yet.
std::function<QPixmap()> CSplashWnd::bitmap = [] { return CSplashWnd::SplashBitmap(); };

QPixmap CSplashWnd::SplashBitmap() {
    QPixmap pm(420, 220);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, pm.height());
    g.setColorAt(0, QColor(0x20, 0x60, 0xC0));
    g.setColorAt(1, QColor(0x10, 0x30, 0x60));
    p.fillRect(pm.rect(), g);
    p.setPen(Qt::white);
    QFont title = QApplication::font();
    title.setPointSize(28);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(0, 40, pm.width(), 60), Qt::AlignCenter, QStringLiteral("TalvoView"));
    QFont text = QApplication::font();
    text.setPointSize(11);
    p.setFont(text);
    p.drawText(QRect(0, 105, pm.width(), 30), Qt::AlignCenter,
               QStringLiteral("Remote Monitor of the Talvolog call recorders"));
    p.drawText(QRect(0, 170, pm.width(), 30), Qt::AlignCenter, AboutVersionText());
    p.setPen(QColor(255, 255, 255, 120));
    // The outline reaches one pixel past the rectangle's width and height, so 420 by 220 is drawn
    // as 419 by 219 to keep the right and bottom edges inside.
    p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
    return pm;
}

void CSplashWnd::EnableSplashScreen(bool enable) {
    g_enabled = enable;
}

CSplashWnd* CSplashWnd::Instance() {
    return g_splash.data();
}

void CSplashWnd::ShowSplashScreen(QWidget* mainWnd) {
    if (!g_enabled || g_splash) return;
    const QPixmap picture = bitmap ? bitmap() : QPixmap();
    if (picture.isNull()) {
        talvo::debugTrace("Load Splash Falure");
        return;
    }
    g_splash = new CSplashWnd(picture, mainWnd);
}

void CSplashWnd::HideSplash() {
    CSplashWnd* splash = g_splash.data();
    if (!splash) return;
    // Cleared first, so a nested call during the steps below returns at once.
    g_splash = nullptr;
    splash->m_timer.stop();
    qApp->removeEventFilter(splash);
    splash->hide();
    // Deferred, since this can run inside the splash's own event filter or timer signal; the
    // object also stays readable for the next line.
    splash->deleteLater();
    if (splash->m_mainWnd) splash->m_mainWnd->update();
}

CSplashWnd::CSplashWnd(const QPixmap& picture, QWidget* mainWnd)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_picture(picture),
      m_mainWnd(mainWnd) {
    setObjectName(QStringLiteral("splash"));
    setWindowTitle(QStringLiteral("TalvoView"));
    setAttribute(Qt::WA_DeleteOnClose);
    // A picture of 840 by 440 pixels at ratio 2 gives a window of 420 by 220. The size must be set
    // before the centring below, which uses rect().
    setFixedSize(m_picture.deviceIndependentSize().toSize());
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    m_timer.start(kDisplayMs);
    // Every key and button press of the program passes here first while the splash shows.
    qApp->installEventFilter(this);
    show();
}

CSplashWnd::~CSplashWnd() {
    qApp->removeEventFilter(this);
    // Covers a deletion that bypassed HideSplash, such as a close. The comparison spares a newer
    // splash when a deferred deletion comes late.
    if (g_splash == this) g_splash = nullptr;
}

void CSplashWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, m_picture);
}

bool CSplashWnd::eventFilter(QObject* watched, QEvent* e) {
    // The main window opening (from the tray or at start) ends the splash: it must not stay
    // on top of it.
    if (e->type() == QEvent::Show && m_mainWnd && watched == m_mainWnd) {
        HideSplash();
        // The main window still gets its show event.
        return false;
    }
    switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
            HideSplash();
            return true;  // the press is the splash's
        default:
            return false;
    }
}
