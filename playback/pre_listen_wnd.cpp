/*
 * Plays a sound file in a small window with a button, a slider and a time label, using a playback
 * engine of its own. CPreListenWnd forwards its calls to CPreListenMedia, which reads the header
 * on Open and builds a PreListenEngine at the first Play. Play, seek and stop go to the engine as
 * posted messages; its reports come back through m_events, while a timer polls length and
 * position. Since reports can arrive late, two request counters tell whether they belong to the
 * latest Play. On destruction the report receiver goes before the engine, whose threads are then
 * joined.
 */
#include "playback/pre_listen_wnd.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <mutex>

#include "dsp/audio_dsp.h"
#include "platform/debug_trace.h"
#include "dsp/dsp_settings.h"
#include "playback/base_io.h"
#include "playback/play_mm_sound.h"
#include "playback/play_pipeline.h"
#include "playback/play_sound.h"
#include "playback/recording_header.h"
#include "playback/source_factory.h"

namespace {

std::mutex g_hooksLock;
PreListenHooks g_hooks;

// Returns a copy, so the callbacks run without the lock held and may themselves call
// SetPreListenHooks.
PreListenHooks hooks() {
    std::lock_guard lock(g_hooksLock);
    return g_hooks;
}

// The engine's view of the application: no live channel, no panel clock, no tuning readouts;
// the password and check block are the program's.
class PreListenServices : public IPlaybackServices {
public:
    explicit PreListenServices(PreListenHooks h) : m_hooks(std::move(h)) {}
    // The engine calls this on its own thread, so the password and check block hooks must be able
    // to run outside the GUI thread.
    std::string GetZazavaRadPassword() const override {
        return m_hooks.password ? m_hooks.password() : std::string();
    }
    std::array<uint16_t, 4> GetWavCheckBlock() const override {
        return m_hooks.checkBlock ? m_hooks.checkBlock() : kDefaultWavCheckBlock;
    }
    int GetAudioCache() const override { return 1; }
    int GetPackHardWare() const override { return 0; }
    int GetLiveUnit() const override { return 0; }
    int GetLiveChannel() const override { return 0; }
    int GetTimePitchSlider() const override { return 0; }
    void SetTimePitch(int, bool, bool) override {}
    void SetTimeBase(bool, int64_t, int64_t) override {}
    void ShowDspCpuLoad(int) override {}
    void ShowLimiterLevel(int) override {}
    void DspSetSpeed(float) override {}
    void DspSetSampleRate(int) override {}
    void DspEndOfRecording() override {}
    void TraceDebug(const std::string& line) override { talvo::debugTraceText(line); }

private:
    PreListenHooks m_hooks;
};

// Plain playback: no level switches, no DSP stage.
class PreListenPipelineHost : public IPlayPipelineHost {
public:
    // Both fields are filled in by the PreListenEngine constructor, because the engine's target
    // exists only after the pipeline that refers to this host.
    std::function<int()> device;
    talvo::MessageTarget engine;
    int GetWaveDeviceIndex() const override { return device ? device() : -1; }
    bool ShowLevelBefore() const override { return false; }
    bool RMSLevel() const override { return false; }
    bool DCLevelRemove() const override { return false; }
    bool LimiterOn() const override { return false; }
    bool DspActive() const override { return false; }
    // Posted rather than called, so the seek is carried out on the engine's thread.
    void PanelSeekTo(int64_t ms) override { engine.post(WM_PLAYER_SEEK, 0, ms); }
};

// Negative times show as 0:00, part seconds are cut off and minutes run on past the hour: 83456 ms
// gives 1:23 and 3725000 ms gives 62:05.
QString clockText(int64_t ms) {
    const int64_t s = std::max<int64_t>(0, ms) / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

// Reaches engines built afterwards; an existing PreListenEngine keeps the copy it was made with.
void SetPreListenHooks(PreListenHooks h) {
    std::lock_guard lock(g_hooksLock);
    g_hooks = std::move(h);
}

// The engine, its pipeline and its sound output, made at the first Play.
struct PreListenEngine {
    // The sound output copies the device callback in the initialiser list, so moving it into the
    // host is left to the body.
    explicit PreListenEngine(std::function<int()> device)
        : services(hooks()), sound(std::make_shared<CPlaySound>(8000, device)) {
        host.device = std::move(device);
        dsp.CreateModules();
        host.engine = engine.target();
    }
    // The engine ends before the sound output, because its worker hands blocks to that output and
    // waits for its free slots.
    ~PreListenEngine() {
        // The notify window is already gone; nothing is sent to it while the threads end.
        engine.PostThreadMessage(WM_PLAYER_QUIT);
        engine.Join(5000);
        sound->PostThreadMessage(WM_OUTPUT_QUIT);
        sound->Join(5000);
    }
    // The output starts first, and the engine is not started if that fails. After a failure the
    // destructor still ends whatever is running.
    bool Start() {
        return sound->Start(QThread::HighPriority) && engine.Start(QThread::NormalPriority);
    }

    // The order of these members matters: dsp refers to dspSettings, pipeline to host and dsp, and
    // engine to services, sources and pipeline. Being last, the engine is built after what it uses
    // and destroyed before it.
    PreListenServices services;
    PreListenPipelineHost host;
    CPlaybackSources sources;
    DspSettings dspSettings;
    CAudioDSP dsp{dspSettings};
    CPlayPipeline pipeline{host, dsp};
    std::shared_ptr<CPlaySound> sound;
    CPlayMMSound engine{services, sources, pipeline};
};

// The mode follows what was asked for, not what the engine has reached: Play and Stop set it at
// once, and reports correct it later. The engine is kept between files, so later plays need no new
// threads.
class CPreListenMedia : public QWidget {
public:
    CPreListenMedia(QWidget* parent, uint32_t style);
    ~CPreListenMedia() override;

    int Open(const QString& file);
    void Close();
    void Play();
    void Stop();
    void SetOwner(const talvo::MessageTarget& owner) { m_owner = owner; }
    void SetDeviceSelector(std::function<int()> device) { m_device = std::move(device); }
    int64_t Mode() const { return m_mode; }
    QString FileName() const { return m_path; }
    int64_t PositionMs() const { return m_posMs; }
    int64_t LengthMs() const { return m_lengthMs; }

protected:
    void hideEvent(QHideEvent* e) override;

private:
    void setMode(int64_t mode);
    void tick();
    void showPosition();
    void seekTo(int64_t ms);
    void showError(const std::string& text);
    // False from the moment Play posts a request until the engine reports that it has begun it. In
    // between, the engine's length, position and stop reports may still belong to the previous
    // recording.
    bool currentRequest() const { return m_requestsSeen == m_requests; }

    uint32_t m_style;
    QToolButton* m_button;
    QSlider* m_bar;
    QLabel* m_time;
    QTimer m_timer;
    std::unique_ptr<talvo::MessageReceiver> m_events;
    std::unique_ptr<PreListenEngine> m_engine;
    std::function<int()> m_device;
    talvo::MessageTarget m_owner;
    QString m_path;
    int64_t m_mode = MCI_MODE_NOT_READY;
    int64_t m_lengthMs = 0;
    int64_t m_posMs = 0;
    // Play requests posted and those the engine has begun (it reports the open of each): a
    // stop report counts only once the engine is on the latest request.
    uint64_t m_requests = 0;
    uint64_t m_requestsSeen = 0;
    // Set while showPosition moves the slider, so that its change signal is not taken for a seek
    // by the user.
    bool m_updating = false;
};

CPreListenMedia::CPreListenMedia(QWidget* parent, uint32_t style)
    : QWidget(parent), m_style(style), m_events(std::make_unique<talvo::MessageReceiver>()) {
    setObjectName(QStringLiteral("preListen"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_button = new QToolButton(this);
    m_button->setObjectName(QStringLiteral("preListenPlay"));
    m_button->setAutoRaise(true);
    m_button->setEnabled(false);
    m_bar = new QSlider(Qt::Horizontal, this);
    m_bar->setObjectName(QStringLiteral("preListenBar"));
    m_bar->setEnabled(false);
    m_bar->setRange(0, 0);
    m_time = new QLabel(this);
    m_time->setObjectName(QStringLiteral("preListenTime"));
    m_time->setMinimumWidth(m_time->fontMetrics().horizontalAdvance(QStringLiteral("00:00 / 00:00")));
    m_time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_button);
    row->addWidget(m_bar, 1);
    row->addWidget(m_time);
    // The mode is already this one, so the owner is not notified; the call gives the button its
    // icon, tip and disabled state.
    setMode(MCI_MODE_NOT_READY);
    m_mode = MCI_MODE_NOT_READY;

    connect(m_button, &QToolButton::clicked, this, [this] {
        if (m_mode == MCI_MODE_PLAY)
            Stop();
        else
            Play();
    });
    // A drag seeks once, on release; the handler below leaves out the values passed on the way.
    connect(m_bar, &QSlider::sliderReleased, this, [this] { seekTo(m_bar->value()); });
    connect(m_bar, &QSlider::valueChanged, this, [this](int v) {
        if (!m_updating && !m_bar->isSliderDown()) seekTo(v);  // keyboard and page clicks
    });

    // A file information report without text marks the start of a request; one that carries text
    // is not counted.
    m_events->map().on(WM_PLAYER_FILE_INFO, [this](talvo::Message& m) {
        if (!m.payload.get<std::string>()) ++m_requestsSeen;
    });
    // If Play is pressed again before the first recording has ended, two requests are posted and
    // one is seen, so the first one's stop report is ignored. Otherwise the position returns to 0
    // and the next Play starts from the beginning.
    m_events->map().on(WM_PLAYER_STOPPED, [this](talvo::Message&) {
        if (!currentRequest()) return;
        if (m_mode == MCI_MODE_PLAY) setMode(MCI_MODE_STOP);
        m_posMs = 0;
        showPosition();
    });
    m_events->map().on(WM_PLAYER_ERROR, [this](talvo::Message& m) {
        if (const auto* text = m.payload.get<std::string>()) showError(*text);
    });

    // The position bar follows every 100 ms, playing or not.
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    m_timer.start();
}

CPreListenMedia::~CPreListenMedia() {
    m_timer.stop();
    // The reports' receiver goes first: a report the engine or the output is sending then
    // returns at once instead of waiting for this thread, which is about to join them.
    if (m_engine) {
        m_engine->engine.SetNotifyWnd({});
        m_engine->sound->SetNotifyWnd({});
    }
    m_events.reset();
    m_engine.reset();
}

// A spontaneous hide comes from the window system, for example on minimising, and playback goes on
// through it.
void CPreListenMedia::hideEvent(QHideEvent* e) {
    // The window closing with its dialog ends what it plays.
    if (!e->spontaneous()) Stop();
    QWidget::hideEvent(e);
}

// The controls are refreshed even when the mode stays the same, which the constructor relies on.
// The owner hears of real changes only, and only if the style asks for it.
void CPreListenMedia::setMode(int64_t mode) {
    const bool changed = mode != m_mode;
    m_mode = mode;
    const bool playing = mode == MCI_MODE_PLAY;
    m_button->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
    m_button->setToolTip(playing ? tr("Stop") : tr("Play"));
    m_button->setEnabled(mode != MCI_MODE_NOT_READY);
    m_bar->setEnabled(mode != MCI_MODE_NOT_READY);
    if (changed && (m_style & kPreListenNotifyMode) && m_owner.isAlive())
        m_owner.post(MCIWNDM_NOTIFYMODE, 0, mode);
}

// Returns 0 on success and 1 on failure. The header is read here on the calling thread through a
// source of its own, closed again before Play has the engine open the path. After a failure m_path
// stays empty, so Play does nothing.
int CPreListenMedia::Open(const QString& file) {
    Stop();
    m_path.clear();
    m_lengthMs = m_posMs = 0;
    // A non-empty tip on the time label marks a shown error and would keep showPosition from
    // writing the time.
    m_time->setToolTip(QString());
    const std::string path = file.toStdString();
    CMultimediaIO source;
    RecordingHeader header;
    bool ok = !file.isEmpty() && source.Open(path, kRiffRead);
    if (ok) ok = ReadRecordingHeader(source, path, path, source.GetSize(), header, nullptr);
    source.Close();
    if (!ok) {
        setMode(MCI_MODE_NOT_READY);
        showPosition();
        // Comes after showPosition, which would otherwise write over the error text.
        showError(header.errorText.empty() ? "Unable to open Sound File" : header.errorText);
        return 1;
    }
    m_path = file;
    const WaveFormat& f = header.wfx;
    // The sample count is preferred: 80000 samples at 8000 per second give 10000 ms. Without it
    // the data size is divided by the byte rate. If neither can be used the length stays 0 until
    // tick gets one from the engine.
    if (header.sampleCount > 0 && f.nSamplesPerSec > 0)
        m_lengthMs = header.sampleCount * 1000 / f.nSamplesPerSec;
    else if (f.nAvgBytesPerSec > 0)
        m_lengthMs = header.dataSize * 1000 / f.nAvgBytesPerSec;
    setMode(MCI_MODE_STOP);
    showPosition();
    setToolTip(QFileInfo(file).fileName());
    return 0;
}

// The engine stays alive for the next Open.
void CPreListenMedia::Close() {
    Stop();
    m_path.clear();
    m_lengthMs = m_posMs = 0;
    setToolTip(QString());
    setMode(MCI_MODE_NOT_READY);
    showPosition();
}

void CPreListenMedia::Play() {
    if (m_path.isEmpty() || m_mode == MCI_MODE_PLAY) return;
    if (!m_engine) {
        // The window's own selector goes before the shared hook. It is read when the engine is
        // built, so setting another one after the first successful Play changes nothing.
        auto device = m_device ? m_device : hooks().device;
        auto made = std::make_unique<PreListenEngine>(device);
        // Set before the threads start, so that no early report is lost.
        made->engine.SetNotifyWnd(m_events->target());
        if (!made->Start()) {
            showError("Unable to start playback");
            return;
        }
        // Kept only after a successful start; otherwise the half-started engine is destroyed on
        // return and the next Play tries again.
        m_engine = std::move(made);
    }
    m_time->setToolTip(QString());
    ++m_requests;
    const int64_t from = m_posMs;
    PostPlayFile(m_engine->engine, m_engine->sound, nullptr, m_path.toStdString(), kSourceFile,
                 false, false, false);
    // Sent after the play request, since it is meant for that recording. The start position may
    // come from the slider having been moved while stopped.
    if (from > 0) m_engine->engine.target().post(WM_PLAYER_SEEK, 0, from);
    setMode(MCI_MODE_PLAY);
}

// The mode changes at once, without waiting for the engine. Its stop report then sets the position
// back to 0.
void CPreListenMedia::Stop() {
    if (m_mode != MCI_MODE_PLAY) return;
    if (m_engine) m_engine->engine.target().post(WM_PLAYER_STOP);
    setMode(MCI_MODE_STOP);
}

// While stopped, the position is just remembered and Play starts from it. It is limited to the
// known length, so with a length of 0 it stays 0.
void CPreListenMedia::seekTo(int64_t ms) {
    m_posMs = std::clamp<int64_t>(ms, 0, m_lengthMs);
    if (m_mode == MCI_MODE_PLAY && m_engine) m_engine->engine.target().post(WM_PLAYER_SEEK, 0, m_posMs);
    showPosition();
}

void CPreListenMedia::tick() {
    if (m_mode == MCI_MODE_PLAY && m_engine && currentRequest()) {
        CPlayMMSound& e = m_engine->engine;
        // The engine's length replaces the one worked out from the header once it has one.
        if (e.GetLengthMs() > 0) m_lengthMs = e.GetLengthMs();
        if (e.IsPlaying()) {
            // The answer comes later, so the position taken below is that of an earlier request
            // and trails by about one tick.
            e.target().post(WM_PLAYER_GET_POS);  // read at the next tick
            if (!m_bar->isSliderDown()) m_posMs = std::clamp<int64_t>(e.GetPositionMs(), 0, m_lengthMs);
        }
    }
    showPosition();
}

void CPreListenMedia::showPosition() {
    m_updating = true;
    // The slider counts milliseconds in an int, so longer times are capped, at about 24.8 days.
    m_bar->setRange(0, int(std::min<int64_t>(m_lengthMs, INT32_MAX)));
    m_bar->setPageStep(std::max(1, int(std::min<int64_t>(m_lengthMs / 10, INT32_MAX))));
    // A slider the user is holding is not moved away from under the pointer.
    if (!m_bar->isSliderDown()) m_bar->setValue(int(std::min<int64_t>(m_posMs, INT32_MAX)));
    m_updating = false;
    if (m_time->toolTip().isEmpty())
        m_time->setText(m_path.isEmpty() ? QString()
                                         : clockText(m_posMs) + QStringLiteral(" / ") +
                                               clockText(m_lengthMs));
}

// Puts the message on one line in place of the time, with the full text as its tip. It stays there
// until Play or Open clears the tip.
void CPreListenMedia::showError(const std::string& text) {
    // The window says itself why a file does not play; no box stops the dialog it sits on.
    QString line = QString::fromStdString(text).simplified();
    // An empty message becomes a space, because showPosition takes an empty tip to mean that there
    // is no error.
    m_time->setToolTip(line.isEmpty() ? QStringLiteral(" ") : line);
    m_time->setText(m_time->fontMetrics().elidedText(line, Qt::ElideRight,
                                                     std::max(m_time->width(), 60)));
    // A late error from an earlier request leaves the mode of the new one alone.
    if (m_mode == MCI_MODE_PLAY && currentRequest()) setMode(m_path.isEmpty() ? MCI_MODE_NOT_READY
                                                                               : MCI_MODE_STOP);
}

// ---------------------------------------------------------------------------------------------

CPreListenWnd::CPreListenWnd() = default;

CPreListenWnd::~CPreListenWnd() {
    delete m_wnd.data();
}

// Returns false when a window already exists. A file that cannot be opened does not make it fail:
// the window is there and shows the reason itself.
bool CPreListenWnd::Create(QWidget* parent, uint32_t style, const QRect& rect, const QString& file) {
    if (m_wnd) return false;
    // The visible bit is dropped because the window is shown in any case.
    style &= ~kPreListenVisible;
    auto* wnd = new CPreListenMedia((style & kPreListenChild) ? parent : nullptr, style);
    // Without the child style the window stays top-level but still belongs to the parent, and is
    // destroyed with it. Changing the parent hides a widget, so show has to come later.
    if (!(style & kPreListenChild) && parent) wnd->setParent(parent, Qt::Window);
    m_wnd = wnd;
    wnd->setGeometry(rect);
    wnd->raise();
    wnd->show();
    if (!file.isEmpty()) wnd->Open(file);
    return true;
}

// Without a window this returns 1, the same as for a file that does not open. The second argument
// is not used.
int CPreListenWnd::Open(const QString& file, uint32_t) {
    return m_wnd ? m_wnd->Open(file) : 1;
}

void CPreListenWnd::Close() {
    if (m_wnd) m_wnd->Close();
}

void CPreListenWnd::Play() {
    if (m_wnd) m_wnd->Play();
}

void CPreListenWnd::Stop() {
    if (m_wnd) m_wnd->Stop();
}

// The owner is stored in the window itself, so this has an effect only after Create.
void CPreListenWnd::SetOwner(const talvo::MessageTarget& owner) {
    if (m_wnd) m_wnd->SetOwner(owner);
}

QWidget* CPreListenWnd::GetWindow() const {
    return m_wnd.data();
}

int64_t CPreListenWnd::GetMode() const {
    return m_wnd ? m_wnd->Mode() : MCI_MODE_NOT_READY;
}

QString CPreListenWnd::GetFileName() const {
    return m_wnd ? m_wnd->FileName() : QString();
}

int64_t CPreListenWnd::GetPositionMs() const {
    return m_wnd ? m_wnd->PositionMs() : 0;
}

int64_t CPreListenWnd::GetLengthMs() const {
    return m_wnd ? m_wnd->LengthMs() : 0;
}

// Has to come between Create and the first Play: before that there is no window to hold it, and
// afterwards the engine has its device callback.
void CPreListenWnd::SetDeviceSelector(std::function<int()> device) {
    if (m_wnd) m_wnd->SetDeviceSelector(std::move(device));
}
