#pragma once

// Modeless progress window of the transfer and archive workers. The object may be driven from a
// worker thread: it keeps the texts and the position itself and posts one coalesced update to the
// window, which lives on the GUI thread. Its Cancel button calls the given function (the worker's
// kill event).

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QWidget;
namespace talvo {
class Waitable;
}

struct ProgressState {
    QString caption;
    QString status;
    QString fileName;
    QString title;
    int lower = 0;
    int upper = 100;
    int pos = 0;
    int percent = 0;
    int fileNameRedraws = 0;
};

class CProgressDlg {
public:
    CProgressDlg();
    ~CProgressDlg();
    CProgressDlg(const CProgressDlg&) = delete;
    CProgressDlg& operator=(const CProgressDlg&) = delete;

    // Animation shown while the window is open (247 download, 248 upload); set before Create.
    int m_nAnimationId = 0;
    // The window appears only once it has been open this long (0: at once); until then it is not
    // made at all and the texts are only kept. Set before Create.
    int m_nShowDelayMs = 0;
    // Updates reach a shown window at most this often (0: each as soon as the GUI thread is free).
    int m_nMinUpdateMs = 0;

    // Creates the window on the GUI thread (at once when called there, else posted); false when
    // there is no GUI application. onCancel runs on the GUI thread when Cancel is pressed.
    bool Create(QWidget* parent, std::function<void()> onCancel);
    // True once the window exists on the GUI thread.
    bool IsWindow() const;
    // Blocks until the window exists, the time runs out or stop is signalled (not taken when it
    // is a manual-reset event); true when the window exists.
    bool WaitForWindow(uint32_t timeoutMs, talvo::Waitable* stop = nullptr);
    void DestroyWindow();

    void SetCaption(const QString& text);
    void SetStatus(const QString& text);
    void SetFileName(const QString& text);
    void RedrawFileName();
    void SetRange(int upper);
    // Dispatches the calling thread's waiting events first, then moves the bar and the title
    // (both stay as they are while the upper bound is 0).
    void SetPos(int pos);

    ProgressState State() const;
    // GUI thread only: the window, or null (for tests and the owner's placement). Asking for it
    // before its delay has passed makes and shows it at once.
    QWidget* Window() const;

    // (pos - lower) * 100 / (upper - lower), clamped to 0..100 (never taken modulo 100).
    static int Percent(int pos, int lower, int upper);
    // "<percent>% <caption>".
    static QString FormatTitle(int pos, int lower, int upper, const QString& caption);

    struct Shared;

private:
    void Changed();
    std::shared_ptr<Shared> m_shared;
};
