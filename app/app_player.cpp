/*
 * Gives the playback panel its player commands, volume control, settings and window texts by
 * passing them to the application. Most calls go straight through, and those that need a play
 * engine or main frame cope with there being none. The volume control is the part with state here:
 * mixer() opens it on first use, and ResetMixer drops it so that the next use opens the device
 * chosen by then. Volume changes made by the panel and those reported by the device are both
 * stored in the settings and passed on to the DSP.
 */
#include "app/app_player.h"

#include "platform/setting_keys.h"
#include "playback/ftp_play_params.h"

#include "app/app_hosts.h"
#include "app/vornex_app.h"
#include "controls/message_pump.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/playback_part.h"
#include "platform/process.h"
#include "playback/ftp_play_params.h"
#include "playback/play_messages.h"
#include "playback/wave_output_volume.h"

CAppPlayer::CAppPlayer(CVornexApp& app) : m_app(app) {}
// Defined here because destroying the unique_ptr needs the complete CWaveOutputVolume, which the
// header only declares.
CAppPlayer::~CAppPlayer() = default;

bool CAppPlayer::PlayFile(const std::string& path, int sourceType, bool toFile, bool feedBoth,
                          bool option) {
    // Stored before the start, so that the kind is already right for whatever reads it while the
    // file is being opened. It stays set even if PlayFile returns false.
    m_app.m_nCurrentSourceKind = sourceType;
    return m_app.PlayFile(path, sourceType, toFile, feedBoth, option);
}
bool CAppPlayer::WaitPlayEngineIdle() {
    return m_app.WaitPlayEngineIdle();
}
void CAppPlayer::StopPlay() {
    m_app.StopPlay();
}
void CAppPlayer::SignalPlayStop() {
    m_app.SignalPlayStop();
}
void CAppPlayer::PausePlay() {
    m_app.PausePlay();
}
void CAppPlayer::ResumePlay() {
    m_app.ResumePlay();
}
void CAppPlayer::SeekPlay(int64_t ms) {
    m_app.SeekPlay(ms);
}
void CAppPlayer::SkipToNextSpeech() {
    m_app.SkipToNextSpeech();
}
int64_t CAppPlayer::GetPlayPosition() {
    return m_app.GetPlayPosition();
}
int64_t CAppPlayer::GetPlayLength() {
    IPlayEngine* e = m_app.GetPlayEngine();
    // Without an engine the length is 0, the same as for an empty recording; IsPlaySeekable is
    // false then too.
    return e ? e->GetLengthMs() : 0;
}
bool CAppPlayer::IsPlaySeekable() {
    IPlayEngine* e = m_app.GetPlayEngine();
    return e && e->IsSeekable();
}
void CAppPlayer::ResetPlayLevels() {
    if (IPlayEngine* e = m_app.GetPlayEngine()) e->ResetLevels();
}
uint16_t CAppPlayer::GetPlayLevel() {
    IPlayEngine* e = m_app.GetPlayEngine();
    return e ? e->GetLevel() : 0;
}
int CAppPlayer::GetPlaySampleRate() {
    return m_app.GetPlaySampleRate();
}
int64_t CAppPlayer::GetPlayBitRate() {
    return m_app.GetPlayBitRate();
}
int CAppPlayer::GetPlayChannels() {
    return m_app.GetPlayChannels();
}
int CAppPlayer::GetPlayCodecInfo() {
    return m_app.GetPlayCodecInfo();
}
int CAppPlayer::GetPlayBitsPerSample() {
    return m_app.GetPlayBitsPerSample();
}

CWaveOutputVolume* CAppPlayer::mixer() {
    if (!m_bMixerTried) {
        // Set before the attempt, so a device without a volume control is tried once and not again
        // on each call. ResetMixer clears it.
        m_bMixerTried = true;
        m_mixer = std::make_unique<CWaveOutputVolume>(m_app.GetWaveDeviceIndex());
        if (m_mixer->IsAvailable()) {
            m_mixer->Enable();
            CVornexApp* app = &m_app;
            m_mixer->SetCallback(
                [app, this](uint32_t value, uint64_t) {
                    CMainFrame* frame = app->GetMainFrame();
                    // Without a main frame the change is ignored altogether: neither the settings
                    // nor the DSP get it.
                    if (!frame) return;
                    // A change made outside the program is kept as the user's volume too.
                    app->Settings().Set(SettingKey::SoundVolume, int(value));
                    // The setting is stored with 0 if the callback comes when the mixer pointer is
                    // already empty.
                    app->Settings().Set(SettingKey::SoundBalance,
                                        m_mixer ? m_mixer->GetBalance() : 0);
                    // PassVolumeToDsp is given no value, so the new volume has to be in the
                    // settings before the call.
                    app->PassVolumeToDsp();
                    frame->target().post(UM_VOLUME_CHANGED, 0, int64_t(value));
                },
                0);
        }
    }
    // An object whose device has no control is kept in m_mixer but not handed out, so callers need
    // to test for null alone.
    return m_mixer && m_mixer->IsAvailable() ? m_mixer.get() : nullptr;
}

// Pointers got earlier from mixer() are invalid after this, so callers should ask again and not
// keep one.
void CAppPlayer::ResetMixer() {
    m_mixer.reset();
    m_bMixerTried = false;
}

bool CAppPlayer::HasVolume() {
    return mixer() != nullptr;
}
// Minimum, maximum and value are all 0 without a mixer, which is also a possible real value;
// HasVolume tells the two cases apart.
uint32_t CAppPlayer::GetVolumeMinimum() {
    return mixer() ? mixer()->GetMinimum() : 0;
}
uint32_t CAppPlayer::GetVolumeMaximum() {
    return mixer() ? mixer()->GetMaximum() : 0;
}
uint32_t CAppPlayer::GetVolumeValue() {
    return mixer() ? mixer()->GetValue() : 0;
}
void CAppPlayer::SetVolumeValue(uint32_t value) {
    // With no mixer nothing is stored, so the saved volume stays as it was.
    if (!mixer()) return;
    mixer()->SetValue(value);
    m_app.Settings().Set(SettingKey::SoundVolume, int(value));
    m_app.PassVolumeToDsp();
}
int CAppPlayer::GetBalance() {
    return mixer() ? mixer()->GetBalance() : 0;
}
void CAppPlayer::SetBalance(int balance) {
    if (!mixer()) return;
    mixer()->SetBalance(balance);
    // Unlike the volume, the balance is not passed on to the DSP here.
    m_app.Settings().Set(SettingKey::SoundBalance, balance);
}

int CAppPlayer::GetSoundApi() {
    return m_app.Settings().Int(SettingKey::SoundAPI);
}
bool CAppPlayer::GetAbsTime() {
    return m_app.Settings().On(SettingKey::AbsTime);
}
std::string CAppPlayer::GetPlayerBuff() {
    return m_app.Settings().Str(SettingKey::PlayerBuff);
}
std::string CAppPlayer::GetPlayerRT() {
    return m_app.Settings().Str(SettingKey::PlayerRT);
}
int CAppPlayer::GetTimePitchSlider() {
    return m_app.GetTimePitchSlider();
}
void CAppPlayer::SetTimePitch(int value, bool notify, bool enable) {
    m_app.SetTimePitch(value, notify, enable);
}
// The parameters are fetched once into a local, from which the three results are filled. None of
// the pointers may be null.
void CAppPlayer::GetFtpPlayParams(std::string* host, std::string* user, std::string* path) {
    // The frame stored them before it asked for the FTP play.
    const FtpPlayParams params = FtpPlayParamsStore::Get();
    *host = params.host;
    *user = params.user;
    *path = params.remoteFile;
}

talvo::MessageTarget CAppPlayer::MainWindow() {
    CMainFrame* frame = m_app.GetMainFrame();
    // Without a frame the caller gets a default-made target, not a null pointer.
    return frame ? frame->target() : talvo::MessageTarget();
}
void CAppPlayer::TraceSound(int level, const QString& text) {
    if (CMainFrame* frame = m_app.GetMainFrame()) frame->TraceSound(level, text);
}
void CAppPlayer::SetPlayTexts(const QString& status, const QString& position, const QString& format,
                              const QString& list) {
    if (CMainFrame* frame = m_app.GetMainFrame())
        frame->Playback().SetPlayTexts(status, position, format, list);
}
void CAppPlayer::SetPositionRealTime(bool realTime) {
    if (CMainFrame* frame = m_app.GetMainFrame()) frame->Playback().SetPositionRealTime(realTime);
}
void CAppPlayer::PumpMessages() {
    ::PumpMessages();  // the program-wide pump, not this override
}
void CAppPlayer::ErrorBox(const QString& text) {
    m_app.DoMessageBox(QStringLiteral("ERROR : ") + text, MB_OK | MB_ICONSTOP);
}
void CAppPlayer::DebugTrace(const std::string& line) {
    m_app.Hosts().TraceDebug(line);
}
bool CAppPlayer::StartProgram(const QString& program, const QStringList& args,
                              const QString& folder, QString* error) {
    const talvo::StartResult r = talvo::startProgram(program, args, {}, folder);
    // The reason is written only on failure, and only if the caller asked for it; after a
    // successful start *error still holds what it held before.
    if (!r.ok && error) *error = r.error;
    return r.ok;
}
