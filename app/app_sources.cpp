/*
 * Supplies the player with its sources of sound and connects them to the application. CAppSources
 * makes a live source or an FTP source itself and leaves the other types to its base factory. An
 * FTP source gets its data through a reader made by m_readerFactory, which wraps a thread of its
 * own and puts an upper limit on waits for opening and reading. Live audio is passed straight on
 * to LiveUnitAudio by unit number. Each FTP source also registers a handle, so that AbortFtpWaits
 * can break off its waits from another thread.
 */
#include "app/app_sources.h"

#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include "controls/common_dialogs.h"

#include "ftp/ftp_play_thread.h"
#include "mainwnd/frame_unit_link.h"
#include "playback/ftp_play_params.h"
#include "playback/play_messages.h"

// ---- FTP play reader ----------------------------------------------------------------------------

void ShowFtpRetryCountdown(std::function<QWidget*()> parent, const QString& title,
                           const QString& text, int seconds, std::function<void(bool)> answer) {
    // Posted, never run inside the caller: the reader's thread must not wait for the GUI here.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [parent = std::move(parent), title, text, seconds, answer = std::move(answer)] {
            // Runs on the application object's thread. The parent is asked for only now, because a
            // window chosen when the call was posted could be gone by this time.
            CWaitMessageDlg dlg(parent ? parent() : nullptr);
            dlg.m_strHeadline = title;
            dlg.m_strError = text;
            dlg.m_nSeconds = seconds;
            // The answer is called on this thread once the dialog has closed; anything but OK
            // counts as false.
            answer(dlg.DoModal() == kResultOk);
        },
        Qt::QueuedConnection);
}

CAppFtpPlayReader::CAppFtpPlayReader(const FtpPlayConnect& p, talvo::MessageTarget owner,
                                     std::function<void(const QString&)> errorBox,
                                     decltype(AppSourceHooks::retryPrompt) retryPrompt)
    : m_thread(std::make_unique<CFtpPlayThread>()) {
    // The thread object is filled in completely before Start, because it may read these members as
    // soon as it runs.
    CFtpPlayThread& t = *m_thread;
    t.m_strHost = QString::fromStdString(p.host);
    t.m_strUser = QString::fromStdString(p.user);
    t.m_strPassword = QString::fromStdString(p.password);
    t.m_strRemote = QString::fromStdString(p.remotePath);
    t.m_strFolder = QString::fromStdString(p.remoteFolder);
    t.m_nFileSize = p.fileSize;
    t.m_nTransferType = int(p.openFlags);
    t.m_nRetries = std::max(p.attempts, 1);
    t.m_nRetryDelay = std::max(p.retryDelaySec, 0);
    t.m_nPort = p.port;
    t.m_bPassive = p.passive;
    // Seconds become milliseconds and a negative time-out becomes 0. For the bounds below, 0
    // counts as 60000, so they do not shrink to almost nothing.
    t.m_nTimeout = std::max(p.timeoutSec, 0) * 1000;
    t.m_pOwner = std::move(owner);
    t.m_errorBox = std::move(errorBox);
    t.m_retryPrompt = std::move(retryPrompt);
    // The reader's own waits are bounded by its time-outs; these bounds only back them up. A
    // connect attempt may take the connect and the log-on replies, then a countdown.
    const uint32_t timeout = uint32_t(t.m_nTimeout > 0 ? t.m_nTimeout : 60000);
    // With 3 attempts, a 5-second time-out and a 5-second delay this is 3 * (20000 + 5000) = 75000
    // milliseconds plus the slack. A read in the same case gets 10000 plus the slack.
    m_openBoundMs =
        uint32_t(t.m_nRetries) * (4 * timeout + uint32_t(t.m_nRetryDelay) * 1000u) + kSlackMs;
    m_readBoundMs = 2 * timeout + kSlackMs;
    // The open is requested only if the thread started. If either step fails, the factory drops
    // the reader and returns null.
    m_bStarted = t.Start(QThread::HighPriority) && t.RequestOpen();
}

CAppFtpPlayReader::~CAppFtpPlayReader() = default;  // the thread aborts, closes and ends

bool CAppFtpPlayReader::WaitOpened() {
    return m_thread->WaitOpened(m_openBoundMs);
}

int64_t CAppFtpPlayReader::ReadBlock(uint8_t* buffer, int64_t count) {
    return m_thread->ReadBlock(buffer, count, m_readBoundMs);
}

void CAppFtpPlayReader::RequestClose() {
    m_thread->RequestClose();
}

void CAppFtpPlayReader::Abort() {
    m_thread->Abort();
}

// ---- live audio ---------------------------------------------------------------------------------

bool CAppLiveAudio::IsUnitAudioConnected(int unit) {
    return LiveUnitAudio::IsConnected(unit);
}
void CAppLiveAudio::ResetUnitAudio(int unit) {
    LiveUnitAudio::Reset(unit);
}
// The channel is ignored, because audio is read for the unit as a whole.
int64_t CAppLiveAudio::ReadUnitAudio(int unit, int, uint8_t* buffer, int64_t count) {
    return LiveUnitAudio::Read(unit, buffer, count);
}
int CAppLiveAudio::GetUnitAudioSampleRate(int unit) {
    return LiveUnitAudio::SampleRate(unit);
}
int CAppLiveAudio::GetUnitAudioCoding(int unit) {
    return LiveUnitAudio::Coding(unit);
}
void CAppLiveAudio::PostRealTimeClosed(int unit, int channel) {
    const talvo::MessageTarget wnd = m_mainWindow ? m_mainWindow() : talvo::MessageTarget();
    wnd.post(WM_PLAYER_RT_CLOSED, uint64_t(unit), channel);
}

// ---- the factory --------------------------------------------------------------------------------

CAppSources::CAppSources(AppSourceHooks hooks)
    : m_hooks(std::move(hooks)), m_live(std::make_shared<CAppLiveAudio>(m_hooks.mainWindow)) {
    m_base.SetSignalGen(m_hooks.signalGen, m_hooks.signalGenRate);
    // Captures this object, so every copy of the factory function depends on CAppSources still
    // being there when it is called.
    m_readerFactory = [this](const FtpPlayConnect& p) -> std::unique_ptr<IFtpPlayReader> {
        auto reader = std::make_unique<CAppFtpPlayReader>(
            p, m_hooks.mainWindow ? m_hooks.mainWindow() : talvo::MessageTarget(),
            m_hooks.errorBox, m_hooks.retryPrompt);
        if (!reader->Started()) return nullptr;
        return reader;
    };
}

namespace {
// The FTP source with its abort reachable from another thread for as long as it lives.
class CTrackedFtpIO final : public CMultimediaFtpIO {
public:
    // The lock is the factory's own and is held by reference, so the factory must outlive its
    // sources.
    CTrackedFtpIO(FtpPlayReaderFactory factory, std::mutex& lock)
        : CMultimediaFtpIO(std::move(factory)), m_lock(lock) {}
    ~CTrackedFtpIO() override {
        // Aborts run under the factory's lock: none runs on a source that is going.
        std::lock_guard guard(m_lock);
        *abortHandle = nullptr;
    }
    // The function holds a plain pointer to this source, which is why the destructor empties it.
    // An expired handle alone would not be enough: it can still be locked while the source is
    // being destroyed.
    std::shared_ptr<std::function<void()>> abortHandle =
        std::make_shared<std::function<void()>>([this] { Abort(); });

private:
    std::mutex& m_lock;
};
}  // namespace

std::unique_ptr<CBaseIO> CAppSources::CreateSource(int sourceType) {
    if (sourceType == kSourceLive) {
        auto source = std::make_unique<CMultimediaRealTimeIO>(m_live);
        // A missing hook gives -1 for the unit or the channel.
        source->SetChannel(m_hooks.liveUnit ? m_hooks.liveUnit() : -1,
                           m_hooks.liveChannel ? m_hooks.liveChannel() : -1);
        return source;
    }
    if (sourceType != kSourceFtp) return m_base.CreateSource(sourceType);

    // Parameters and settings are copied when the source is made; later changes affect only the
    // next source.
    const FtpPlayParams params = FtpPlayParamsStore::Get();
    const FtpSettings settings = m_hooks.ftpSettings ? m_hooks.ftpSettings() : FtpSettings{};
    FtpPlayConnect c;
    c.host = params.host;
    c.user = params.user;
    c.password = params.password;
    c.remotePath = params.remoteFile;
    c.remoteFolder = params.remoteFolder;
    c.fileSize = params.size;
    c.openFlags = 2;  // binary
    c.attempts = settings.defaultRetries;
    c.retryDelaySec = settings.defaultRetryDelay;
    c.port = params.port;
    c.passive = params.passive;
    c.timeoutSec = settings.connectionTimeout;

    auto source = std::make_unique<CTrackedFtpIO>(m_readerFactory, m_lock);
    {
        // The list holds weak handles, so it keeps no source alive, and expired ones are cleared
        // here. The handle is added before Connect so that an abort can already reach it, and the
        // lock is released first so that AbortFtpWaits need not wait for Connect.
        std::lock_guard lock(m_lock);
        std::erase_if(m_aborts, [](const auto& w) { return w.expired(); });
        m_aborts.push_back(source->abortHandle);
    }
    // A failure shows as a failed open.
    (void)source->Connect(c);
    return source;
}

void CAppSources::AbortFtpWaits() {
    // The lock stays held while the aborts run, which makes a source's destructor wait for them.
    // An abort must therefore not destroy a tracked source or take this lock again on the same
    // thread, as the mutex is not recursive.
    std::lock_guard lock(m_lock);
    for (const auto& w : m_aborts)
        if (auto f = w.lock(); f && *f) (*f)();
}
