/*
 * Builds the tuning window from six panels in a page stack and drives it by posted messages. The
 * constructor adds the pages first, because applying the bypass and measuring the content both
 * depend on them, and installs the message handlers last. A reading that arrives as a message is
 * routed through FindPanel to the panel that shows it. Closing merely hides the window until the
 * quit message sets the flag that closeEvent checks.
 */
#include "playback/soud_tune_frame.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include "controls/stack_wnd.h"
#include "playback/audio_module_dlg.h"
#include "playback/tune_messages.h"

CSoudTuneFrame::CSoudTuneFrame(ITuneHost& host, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      m_host(host),
      m_stack(new CStackWnd(this)),
      m_receiver(std::make_unique<talvo::MessageReceiver>()) {
    setObjectName(QStringLiteral("SoudTuneFrame"));
    setWindowTitle(tr("Duvi Zudada"));
    AddPages();
    if (auto* master = static_cast<CAudioMasterDlg*>(FindPanel(kMaster))) master->ApplyBypass();
    const QSize full = PreferredClientSize();
    m_stack->resize(full);
    resize(full);
    // Smaller down to 100 x 100, never larger than what shows every page.
    setMinimumSize(100, 100);
    setMaximumSize(full);
    installMessages();
}

CSoudTuneFrame::~CSoudTuneFrame() = default;

talvo::MessageTarget CSoudTuneFrame::target() const {
    return m_receiver->target();
}

QSize CSoudTuneFrame::PreferredClientSize() const {
    return m_stack->QueryContentSize();
}

void CSoudTuneFrame::AddPages() {
    auto master = std::make_unique<CAudioMasterDlg>(m_host);
    master->onClose = [this] { close(); };
    master->SetPageWalker([this](const std::function<void(CAudioModuleDlg*)>& f) {
        QWidget* page = nullptr;
        // The page is handled before the index is tested again, so a page delivered together with
        // a negative index is still visited.
        for (int i = 0; i >= 0;) {
            i = m_stack->GetNextPage(i, &page);
            if (auto* m = dynamic_cast<CAudioModuleDlg*>(page)) f(m);
        }
    });
    std::unique_ptr<CAudioModuleDlg> pages[] = {
        std::move(master),
        std::make_unique<CAudioFiltrDlg>(m_host),
        std::make_unique<CAudioGraphicEQDlg>(m_host),
        std::make_unique<CAudioCompressDlg>(m_host),
        std::make_unique<CAudioLimiterDlg>(m_host),
        std::make_unique<CAudioTimePitchDlg>(m_host),
    };
    for (auto& p : pages) {
        // Read before the page is given away, since p may be empty by the time the other arguments
        // are evaluated.
        const int id = p->TemplateId();
        const QString caption = p->objectName();
        m_stack->AddPage(std::move(p), uint32_t(id), caption, 5, -1);
    }
}

QWidget* CSoudTuneFrame::FindPanel(int kind) const {
    // Indexed by the Panel enum, so both must keep the same order: kLimiter is 2 and gives page id
    // 4105. The order in which AddPages stacks the pages is a different one.
    static constexpr int kIds[] = {4101, 4102, 4105, 340, 4104, 4106};
    if (kind < 0 || kind > 5) return nullptr;
    return m_stack->FindPage(uint32_t(kIds[kind]));
}

void CSoudTuneFrame::installMessages() {
    talvo::MessageMap& m = m_receiver->map();
    m.on(WM_TUNE_SHOW, [this](talvo::Message&) {
        show();
        raise();
    });
    m.on(WM_TUNE_HIDE, [this](talvo::Message&) { hide(); });
    m.on(WM_TUNE_QUIT, [this](talvo::Message&) {
        // Must come before close(), which runs closeEvent at once and would otherwise just hide
        // the window.
        m_bCloseAllowed = true;
        close();
    });
    m.on(WM_TUNE_INIT, [this](talvo::Message&) {
        // Subtracting the window's own centre turns the screen centre into a top left corner: 1920
        // x 1040 from the origin has its centre at (959, 519), a 300 x 400 window at (149, 199),
        // so it moves to (810, 320).
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    });
    m.on(WM_TUNE_CPULOAD, [this](talvo::Message& msg) {
        if (auto* p = static_cast<CAudioMasterDlg*>(FindPanel(kMaster)))
            p->ShowCpuLoad(int(msg.wParam));
    });
    m.on(WM_TUNE_LIMITERLEVEL, [this](talvo::Message& msg) {
        if (auto* p = static_cast<CAudioLimiterDlg*>(FindPanel(kLimiter)))
            p->ShowLevel(int(msg.wParam));
    });
    m.on(WM_TUNE_EQBANDS, [this](talvo::Message& msg) {
        if (auto* p = static_cast<CAudioGraphicEQDlg*>(FindPanel(kEqualizer)))
            p->SetBandCount(int(msg.wParam));
    });
    m.on(WM_TUNE_COMPRESSOR, [this](talvo::Message& msg) {
        // Only the low byte counts: 0x100 reads as off, 0x101 as on.
        if (auto* p = static_cast<CAudioCompressDlg*>(FindPanel(kCompressor)))
            p->SetEnableCheck((msg.wParam & 0xFF) != 0);
    });
}

void CSoudTuneFrame::closeEvent(QCloseEvent* e) {
    // Until the program ends, closing only hides: the pages keep their state.
    if (m_bCloseAllowed) {
        e->accept();
        return;
    }
    e->ignore();
    hide();
}
