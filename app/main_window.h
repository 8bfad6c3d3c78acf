#pragma once

#include <QMainWindow>

class QPlainTextEdit;
class QSystemTrayIcon;

// The frame shown until the full main frame takes its place: a window with the trace lines and
// the few calls the application object makes on its main window.
class CBareFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit CBareFrame(QWidget* parent = nullptr);

    // Appends a finished trace line (never formatted again); at most 256 lines are kept.
    void TraceLog(int level, const QString& text);
    QStringList TraceLines() const;
    // The tray balloon of the start; the bare frame has no tray.
    void ShowStartNotice(int /*seconds*/) {}
    // Shows the window and brings it to the front (a second start of the same profile).
    void BringToFront(bool maximised);
    // Puts an icon with Open and Exit into the system tray; false when there is no tray.
    bool EnableTray();

private:
    QPlainTextEdit* m_trace;
    QSystemTrayIcon* m_tray = nullptr;
};
