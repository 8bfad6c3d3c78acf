/*
 * Answers the lower layers' questions from the application's settings and state, and carries their
 * reports back to it. The calls take one of three paths: a direct read or call, a post to the
 * tuning link or the trace inbox, or a hand-over to the GUI thread through onGui. The last is used
 * for message boxes and for the real-time rate and codec calls. Since a posted call runs later,
 * its lambda holds copies of its arguments rather than references.
 */
#include "app/app_hosts.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "app/app_services.h"
#include "app/vornex_app.h"
#include "dsp/audio_dsp.h"
#include "platform/debug_trace.h"
#include "platform/setting_keys.h"
#include "playback/win_amp.h"

namespace {

bool onGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    // Before the application object exists there is no thread to post to, so the caller counts as
    // the GUI thread and its work runs at once.
    return !app || QThread::currentThread() == app->thread();
}

// Runs f on the GUI thread: at once there, else posted. A worker never waits for the GUI
// thread here: the GUI thread may at that moment be joining that very worker.
template <class F>
void onGui(F&& f) {
    if (onGuiThread()) {
        f();
        return;
    }
    // The queued call takes over the functor and runs when the GUI thread's event loop reaches it,
    // which may be well after the caller has gone on.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<F>(f),
                              Qt::QueuedConnection);
}

}  // namespace

CAppHosts::CAppHosts(CVornexApp& app)
    : m_app(app),
      m_traceInbox([](int level, const QString& line) { ::TraceLevelMessage(level, line); }) {}

std::string CAppHosts::GetZazavaRadPassword() const {
    return m_app.GetZazavaRadPassword();
}

std::array<uint16_t, 4> CAppHosts::GetWavCheckBlock() const {
    return m_app.GetWavCheckBlock();
}

int CAppHosts::GetAudioCache() const {
    return m_app.Settings().Dsp().Get(DspSettings::AudioCache);
}

int CAppHosts::GetPackHardWare() const {
    return m_app.Settings().Int(SettingKey::PackHardWare);
}

int CAppHosts::GetLiveUnit() const {
    return m_app.m_nLiveUnit;
}

int CAppHosts::GetLiveChannel() const {
    return m_app.m_nLiveChannel;
}

int CAppHosts::GetTimePitchSlider() const {
    return m_app.Settings().Int(SettingKey::TimePitchSlider);
}

void CAppHosts::SetTimePitch(int value, bool notify, bool enable) {
    // Posting is thread-safe and the members it writes are atomics.
    m_app.SetTimePitch(value, notify, enable);
}

// Without a panel the call is dropped. Both counts are cut to 32 unsigned bits, so they must not
// be negative: -1 would arrive as 4294967295.
void CAppHosts::SetTimeBase(bool valid, int64_t secondsOfDay, int64_t lengthSeconds) {
    if (CWinAmp* panel = m_app.GetWinAmp())
        panel->SetTimeBase(valid, uint32_t(secondsOfDay), uint32_t(lengthSeconds));
}

void CAppHosts::ShowDspCpuLoad(int percent) {
    // No null check is needed, as the link is made with this object and the pointer is const.
    m_tuneLink->PostDspCpuLoad(percent);
}

void CAppHosts::ShowLimiterLevel(int level) {
    m_tuneLink->PostLimiterLevel(level);
}

void CAppHosts::ForwardDspLevel(int bandCount, bool rateIsMultipleOf1000) {
    m_tuneLink->PostEqBandCount(bandCount, rateIsMultipleOf1000);
}

void CAppHosts::DspSetSpeed(float speed) {
    if (CAudioDSP* dsp = m_app.GetAudioDsp()) dsp->SetSpeed(speed);
}

void CAppHosts::DspSetSampleRate(int rate) {
    if (CAudioDSP* dsp = m_app.GetAudioDsp()) dsp->SetSampleRate(rate);
}

void CAppHosts::DspEndOfRecording() {
    if (CAudioDSP* dsp = m_app.GetAudioDsp()) dsp->CloseVAD();
}

void CAppHosts::TraceDebug(const std::string& line) {
    talvo::debugTraceText(line);
}

// Returned by value, so a worker that keeps the result works with one set of values even if the
// user changes the settings meanwhile.
FtpSettings CAppHosts::GetFtpSettings() const {
    const CAppSettings& a = m_app.Settings();
    FtpSettings s;
    s.transferType = a.Int(SettingKey::TransferType);
    s.showTransferManager = a.On(SettingKey::ShowTransferManager);
    s.transferMax = a.Int(SettingKey::TransferMax);
    s.connectionTimeout = a.Int(SettingKey::ConnectionTimeout);
    s.removeFailed = a.On(SettingKey::RemoveFailed);
    s.defaultRetries = a.Int(SettingKey::DefaultRetries);
    s.defaultRetryDelay = a.Int(SettingKey::DefaultRetryDelay);
    // The port comes from the application's own member and not from a settings key like its
    // neighbours.
    s.port = m_app.m_nFtpPort;
    s.ftpsProxyPort = a.Int(SettingKey::FTPSProxyPort);
    s.defaultUsePasvMode = a.On(SettingKey::DefaultUsePASVMode);
    s.showFolder = a.On(SettingKey::ShowFolder);
    // The stored switch has the opposite sense: UseMFCFTP on gives useOwnClient false.
    s.useOwnClient = !a.On(SettingKey::UseMFCFTP);
    return s;
}

void CAppHosts::SetBusy() {
    m_app.SetBusy();
}

void CAppHosts::ErrorMessageBox(const QString& text) {
    const std::string t = text.toStdString();
    // The text goes in as an argument of "%s", so a percent sign in it, as in "50% done", is not
    // taken for a format.
    onGui([t] { ::ErrorMessageBox("%s", t.c_str()); });
}

bool CAppHosts::IsTraceShown(int level) {
    (void)level;
    // The monitor log's switch, as TraceLog reads it.
    return m_app.Settings().On(SettingKey::TraceTypeLog);
}

void CAppHosts::TraceLevelMessage(int level, const QString& line) {
    m_traceInbox.Post(level, line);
}

void CAppHosts::FlushTrace() {
    m_traceInbox.Flush();
}

// Returns -1 in every case, so the result says nothing about the box. From a worker the return
// comes before the box is shown; whoever must know when ::ErrorDialog has returned passes closed,
// which then runs on the GUI thread.
int CAppHosts::ErrorDialog(const QString& text, BoxClosed closed) {
    onGui([text, closed = std::move(closed)] {
        ::ErrorDialog(text);
        // closed is optional, and calling an empty std::function would throw.
        if (closed) closed();
    });
    return -1;
}

int CAppHosts::SocketErrorCode(int wsaError, const QString& context, BoxClosed closed) {
    const std::string c = context.toStdString();
    // The context is captured as a std::string, so the pointer from c_str() is still valid when a
    // posted call runs.
    onGui([wsaError, c, closed = std::move(closed)] {
        ::SocketErrorCode(wsaError, c.c_str());
        if (closed) closed();
    });
    return -1;
}

void CAppHosts::SetRealTimeRate(int unit, int rate) {
    // The lambda captures this, so the object has to live until calls already posted have run.
    onGui([this, unit, rate] { m_app.SetRealTimeRate(unit, rate); });
}

void CAppHosts::QueryRealTimeCodec(int unit) {
    onGui([this, unit] { m_app.QueryRealTimeCodec(unit); });
}

bool CAppHosts::GetUnitLinkProfile(int unit, talvo::UnitLinkProfile* out) {
    // On a bad unit or a null pointer *out is left untouched, so callers must check the result
    // before reading it. With two units, 0 and 1 are valid.
    if (unit < 0 || unit >= int(m_app.m_units.size()) || !out) return false;
    const CMyDataConnection& r = m_app.m_units[size_t(unit)];
    out->host = QString::fromStdString(r.m_strAddress);
    out->login = QString::fromStdString(r.m_strLogin);
    out->password = QString::fromStdString(r.m_strPassword);
    return true;
}

talvo::UnitLinkSettings CAppHosts::GetLinkSettings() {
    talvo::UnitLinkSettings s;
    s.bSyncEn = m_app.Settings().On(SettingKey::bSyncEn);
    s.bSyncStart = m_app.Settings().On(SettingKey::bSyncStart);
    return s;
}

int CAppHosts::GetWaveDeviceIndex() const {
    return m_app.GetWaveDeviceIndex();
}

bool CAppHosts::ShowLevelBefore() const {
    return m_app.Settings().On(SettingKey::ShowLevelBefore);
}

bool CAppHosts::RMSLevel() const {
    return m_app.Settings().On(SettingKey::RMSLevel);
}

bool CAppHosts::DCLevelRemove() const {
    return m_app.Settings().On(SettingKey::DCLevelRemove);
}

bool CAppHosts::LimiterOn() const {
    return m_app.Settings().Dsp().Get(DspSettings::Limiter) != 0;
}

bool CAppHosts::DspActive() const {
    return m_app.Settings().On(SettingKey::DspActive);
}

// The panel gets the seek when there is one; otherwise the position goes straight to the
// application's player.
void CAppHosts::PanelSeekTo(int64_t ms) {
    if (CWinAmp* panel = m_app.GetWinAmp())
        panel->SeekTo(ms);
    else
        m_app.SeekPlay(ms);
}
