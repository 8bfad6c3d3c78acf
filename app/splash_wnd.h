#pragma once

// The splash window of a start: the program's picture for 5 s, centred and on top, without a
// taskbar entry, over the main window. A key or a mouse button pressed anywhere in the program
// closes it early (the press is taken by it), and so does the main window being shown. One at
// most.

#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <functional>

class CSplashWnd : public QWidget {
public:
    static constexpr int kDisplayMs = 5000;

    static void EnableSplashScreen(bool enable);
    // Creates the splash when enabled and none is shown; mainWnd is repainted when it goes.
    static void ShowSplashScreen(QWidget* mainWnd);
    static void HideSplash();
    static CSplashWnd* Instance();
    // The picture; a null one means no splash (and no message). Tests replace it.
    static std::function<QPixmap()> bitmap;
    static QPixmap SplashBitmap();

    // The end of the display time.
    void OnTimer() { HideSplash(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    explicit CSplashWnd(const QPixmap& picture, QWidget* mainWnd);
    ~CSplashWnd() override;

    QPixmap m_picture;
    QWidget* m_mainWnd;
    QTimer m_timer;
};
