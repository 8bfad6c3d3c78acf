#pragma once

// The DSP tuning window: a small always-on-top tool window holding a stack of six panels, one per
// group of chain settings. It lives on the GUI thread (widgets are touched there only); the rest
// of the program reaches it by the posted WM_TUNE_* messages of its message target, which the main
// frame's tuning link posts to from any thread.

#include <QWidget>

#include <memory>

#include "platform/messages.h"

class CStackWnd;
class CAudioModuleDlg;
class CAudioMasterDlg;
class ITuneHost;

class CSoudTuneFrame : public QWidget {
public:
    // Panel kinds of FindPanel.
    enum Panel { kMaster = 0, kFiltration, kLimiter, kCompressor, kTimeScale, kEqualizer };

    explicit CSoudTuneFrame(ITuneHost& host, QWidget* parent = nullptr);
    ~CSoudTuneFrame() override;

    // The queue the tuning link posts to.
    talvo::MessageTarget target() const;
    CStackWnd* Stack() const { return m_stack; }
    QWidget* FindPanel(int kind) const;
    // Set by WM_TUNE_QUIT: from then on a close destroys the window.
    bool CloseAllowed() const { return m_bCloseAllowed; }
    // The client size that shows every page.
    QSize PreferredClientSize() const;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void AddPages();
    void installMessages();

    ITuneHost& m_host;
    CStackWnd* m_stack;
    std::unique_ptr<talvo::MessageReceiver> m_receiver;
    bool m_bCloseAllowed = false;
};
