/*
 * Runs the play panel: starts, stops, pauses and seeks through the host, and turns the engine's
 * figures into texts, slider positions and volume values. The free functions do the formatting and
 * build the command for an external player. Play fills the texts and starts the timer, Stop clears
 * them and stops it, and both show the result through ShowTexts. The text strings are shared under
 * m_textLock, which is held just long enough to copy them; calls to the host are made outside it.
 */
#include "playback/win_amp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "playback/play_messages.h"

namespace {

// Multiply then divide, rounded to the nearest.
int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
    // A zero divisor gives -1 instead of a division fault.
    if (c == 0) return -1;
    const int64_t p = a * b;
    // Half the divisor is added away from zero before the truncating division, so for a positive c
    // 7 / 2 gives 4 and -7 / 2 gives -4.
    return (p >= 0 ? p + c / 2 : p - c / 2) / c;
}

template <class... A>
std::string format(const char* fmt, A... a) {
    // Text beyond 255 characters is cut, since snprintf stops at the buffer's end.
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, a...);
    return buf;
}

std::string fileNamePart(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps the slash, so "/a/b.wav" gives "/a/". Unlike fileNamePart it splits at '/' alone, and a
// path without one gives an empty folder.
std::string folderPart(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// The Windows players that settings written elsewhere may name.
bool isWindowsPlayer(const QString& program) {
    // Cuts at the last backslash and then at the last slash, so a full path of either kind is
    // compared by its file name.
    const QString name = program.section(QLatin1Char('\\'), -1).section(QLatin1Char('/'), -1);
    return name.compare(QLatin1String("SndRec32.exe"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("wmplayer.exe"), Qt::CaseInsensitive) == 0;
}

}  // namespace

// Splits the setting at its first blank into a program and an argument template. A template
// without "%1" leaves the default arguments in place. With "p.exe -a %1" a file play passes the
// path alone, while an FTP play passes "-a" and then the URL.
PlayerCommandLine BuildPlayerCommand(const std::string& setting, const std::string& path,
                                     int sourceType, const std::string& ftpHost,
                                     const std::string& ftpUser, const std::string& ftpPath) {
    PlayerCommandLine out;
    const bool ftp = sourceType == 2;
    // The password never goes on a command line or into the URL.
    const QString item = ftp ? qs("ftp://" + ftpUser + "@" + ftpHost + ftpPath) : qs(path);
    QString command = qs(setting);
    while (command.startsWith(QLatin1Char(' '))) command.remove(0, 1);
    if (command.isEmpty()) command = ftp ? QStringLiteral("wmplayer.exe") : "SndRec32.exe";
    // A local file is named here without its folder, which travels separately in out.folder.
    const QStringList defaults{QStringLiteral("/Play"), ftp ? item : qs(fileNamePart(path))};
    const int blank = command.indexOf(QLatin1Char(' '));
    out.program = blank < 0 ? command : command.left(blank);
    out.args = defaults;
    if (blank >= 0) {
        const QString tmpl = command.mid(blank + 1);
        const int mark = tmpl.indexOf(QLatin1String("%1"));
        if (mark >= 0 && !ftp) {
            out.args = QStringList{item};
        } else if (mark >= 0) {
            const QString before = tmpl.left(mark);
            out.args = before.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // Without a blank before the mark the item belongs to the last argument: "/f:%1"
            // becomes a single argument, "/f:" followed by the URL.
            if (!before.isEmpty() && !before.endsWith(QLatin1Char(' ')) && !out.args.isEmpty())
                out.args.back() += item;
            else
                out.args.push_back(item);
        }
    }
    // Tested last, once the program name is settled. The replacement gets the full item as its one
    // argument, whatever the template gave.
    if (isWindowsPlayer(out.program)) {
        out.program = QStringLiteral("xdg-open");
        out.args = QStringList{item};
    }
    if (!ftp) out.folder = qs(folderPart(path));
    return out;
}

std::string WinAmpFormatTime(int mode, int64_t ms, uint32_t baseSeconds, bool absTime,
                             bool timeBaseOn) {
    int64_t s = ms / 1000;
    // A started second counts as one: 1 to 999 ms show as 1 second, and 0 ms as 0.
    if (ms > 0 && ms < 1000) s = 1;
    if (s < 0) s = 0;
    const auto h = unsigned(s / 3600), m = unsigned(s % 3600 / 60), sec = unsigned(s % 60);
    if (absTime && timeBaseOn && mode == 0) {
        // The clock wraps at midnight: a base of 90000 seconds leaves 3600 and shows as 01:00:00.
        const uint32_t b = baseSeconds % 86400;
        const unsigned bh = b / 3600, bm = b % 3600 / 60, bs = b % 60;
        // The blanks around the dash shrink as the hours grow, which keeps the text 17 or 18
        // characters wide up to 99 hours.
        if (h > 9) return format("%2.2u:%2.2u:%2.2u-%u:%2.2u:%2.2u", bh, bm, bs, h, m, sec);
        if (h > 0) return format("%2.2u:%2.2u:%2.2u - %u:%2.2u:%2.2u", bh, bm, bs, h, m, sec);
        return format("%2.2u:%2.2u:%2.2u  -  %u:%2.2u", bh, bm, bs, m, sec);
    }
    // 3725000 ms gives "1:02:05"; under an hour the text has a leading blank, so 65000 ms gives "
    // 1:05".
    return h > 0 ? format("%u:%2.2u:%2.2u", h, m, sec) : format(" %u:%2.2u", m, sec);
}

std::string WinAmpFormatLine(int sampleRate, int64_t bitRate, bool compressed, int channels,
                             int codec, int bits) {
    // Rounded to the nearest: 22050 gives 22 and 44100 gives 44.
    const int khz = (sampleRate + 500) / 1000;
    // 0 marks an uncompressed stream, whose line leaves the bit rate out; a compressed one shows
    // at least 1.
    const int64_t kbps = compressed ? std::max<int64_t>(1, (bitRate + 500) / 1000) : 0;
    std::string ch = channels == 1   ? std::string("mono")
                     : channels == 2 ? std::string("stereo")
                                     : format("mult%d.", channels);
    if (bits == 1 && kbps == 128) return format("%dkHz 2.4kbps %s", khz, ch.c_str());
    int64_t shown = kbps;
    // Samples wider than 16 bits show the undivided rate.
    if (bits != 0 && bits < 16) shown /= 16 / bits;
    if (codec != 0 && (bits == 0 || bits == 16)) ch = format("%s%d", ch.c_str(), codec);
    if (kbps != 0) return format("%dkHz %dkbps %s", khz, int(shown), ch.c_str());
    return format("%dkHz %s", khz, ch.c_str());
}

int WinAmpSliderValue(int64_t positionMs, int64_t lengthMs) {
    if (lengthMs <= 0) return 0;
    // Clamped first, so a position past the end gives the full slider range and a negative one
    // gives 0.
    positionMs = std::clamp<int64_t>(positionMs, 0, lengthMs);
    return int(MulDiv(positionMs, CWinAmp::kSliderRange, lengthMs));
}

std::string WinAmpStatusName(const std::string& path) {
    std::string name = fileNamePart(path);
    // The search starts at the second character, so a name that begins with ".tmp" isn't emptied.
    // "rec.wav.tmp1" is cut to "rec.wav" and then to "rec", while a plain "rec.wav" keeps its
    // extension.
    const size_t tmp = name.find(".tmp", 1);
    if (tmp != std::string::npos) {
        name.resize(tmp);
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0) name.resize(dot);
    }
    return name;
}

CWinAmp::CWinAmp(IWinAmpHost& host) : m_host(host) {}

CWinAmp::~CWinAmp() {
    // Set before the timer is stopped, so that a refresh coming in meanwhile returns at its first
    // check.
    m_bClosing = true;
    CTimer::Stop();
}

void CWinAmp::post(uint32_t id, uint64_t wParam, talvo::Payload payload) {
    m_target.post(id, wParam, 0, std::move(payload));
}

int64_t CWinAmp::EnginePosition() {
    return std::max<int64_t>(0, m_host.GetPlayPosition());
}

QString CWinAmp::StatusText() const {
    std::lock_guard lock(m_textLock);
    return qs(m_strStatus);
}
QString CWinAmp::FormatText() const {
    std::lock_guard lock(m_textLock);
    return qs(m_strFormat);
}
QString CWinAmp::ListText() const {
    std::lock_guard lock(m_textLock);
    return qs(m_strList);
}
QString CWinAmp::LengthText() const {
    std::lock_guard lock(m_textLock);
    return qs(m_strLength);
}

// Hands the item to the engine and treats a false WaitPlayEngineIdle as a play that didn't start.
// Length, seekability and format are read after that wait, when they belong to the new item. The
// result is also true when an external player was used or the play has already ended, so callers
// that need a running play must check m_bPlaying.
bool CWinAmp::Play(const std::string& path, const std::string& listText, int sourceType,
                   bool toFile, bool feedBoth, bool option) {
    m_target = m_host.MainWindow();
    m_host.TraceSound(1, QStringLiteral("play: ") + qs(path));
    m_nRequestSource = sourceType;
    // With sound API 0, source types 0 to 2 go to an external program, except when writing to a
    // file, which still needs the engine.
    if (m_host.GetSoundApi() == 0 && sourceType >= 0 && sourceType <= 2 && !toFile) {
        PlayExternal(path, sourceType);
        return true;
    }
    {
        std::lock_guard lock(m_textLock);
        m_strList = listText;
        m_strStatus = "load..";
    }
    ShowTexts(true);
    m_host.PlayFile(path, sourceType, toFile, feedBoth, option);
    if (!m_host.WaitPlayEngineIdle()) {
        m_host.DebugTrace("Error: play not started\n");
        // Refused, or already over (a short recording written to a file): "load.." must not
        // stay, the panel goes back to its idle text.
        {
            std::lock_guard lock(m_textLock);
            m_strStatus.clear();
        }
        ShowTexts(true);
        return false;
    }
    m_host.TraceSound(0, QStringLiteral("play: START"));
    m_bPlaying = true;
    m_bPaused = false;
    m_bSeekable = m_host.IsPlaySeekable();
    m_host.SetPositionRealTime(!m_bSeekable);
    m_nLength = m_host.GetPlayLength();
    m_host.DebugTrace(format("len_ms=%d\n", int(m_nLength)));
    {
        std::lock_guard lock(m_textLock);
        // A live channel has no length: its running time is shown alone.
        m_strLength = m_nLength > 0 ? "/" + WinAmpFormatTime(1, m_nLength, 0, false, false) : "";
        m_strStatus = WinAmpStatusName(path);
        // The last item outlives Stop: ShowTexts shows this bracketed name when idle, and
        // SeekFromSlider can start the item again.
        m_strLastName = "(" + m_strStatus + ")";
        m_strLastPath = path;
        m_nLastSource = sourceType;
    }
    // Takes m_textLock itself, so it is called after the block above has released it.
    UpdateFormatText();
    m_host.PumpMessages();
    // A short play (a small file written to disk) can end inside the pump: its stop has been
    // reported already, and a late "started" would leave the Play button showing Pause.
    if (!m_bPlaying) return true;
    ShowTexts(true);
    post(UM_PLAY_STATE, 0);
    // The low seven bits of -1 are 127, which differ from those of position 0, so RefreshTick
    // doesn't skip a play that stands at its start.
    m_nShownPos = -1;
    SetInterval(kRefreshMs);
    CTimer::Start();
    return true;
}

void CWinAmp::PlayExternal(const std::string& path, int sourceType) {
    std::string host, user, remote;
    if (sourceType == 2) m_host.GetFtpPlayParams(&host, &user, &remote);
    const PlayerCommandLine cmd =
        BuildPlayerCommand(sourceType == 2 ? m_host.GetPlayerRT() : m_host.GetPlayerBuff(), path,
                           sourceType, host, user, remote);
    QString error;
    if (!m_host.StartProgram(cmd.program, cmd.args, cmd.folder, &error))
        m_host.ErrorBox(QStringLiteral("Exec player %1\n%2").arg(cmd.program, error));
}

// The host is told to stop in every case, but the state, texts and messages change only if
// something was playing, so a second call reports nothing new.
bool CWinAmp::Stop() {
    m_host.StopPlay();
    if (m_bPlaying) {
        m_bPaused = true;
        m_bPlaying = false;
        {
            std::lock_guard lock(m_textLock);
            m_strLength.clear();
            m_strFormat.clear();
            m_strStatus = "stop..";
        }
        ShowTexts(true);
        // No refresh runs after this: the stop texts stay.
        CTimer::Stop();
        post(UM_PLAY_POSITION);
        m_host.TraceSound(0, QStringLiteral("play: STOP"));
        m_host.SignalPlayStop();
        m_host.ResetPlayLevels();
        m_bPaused = false;
        {
            std::lock_guard lock(m_textLock);
            // With an empty status ShowTexts falls back to the last item's name, which replaces
            // "stop..".
            m_strStatus.clear();
            m_strLength.clear();
            m_strFormat.clear();
        }
        ShowTexts(true);
        post(UM_PLAY_STATE, 1);
    }
    m_nRequestSource = -1;
    return true;
}

void CWinAmp::Pause() {
    if (!m_bPlaying) return;
    m_host.PausePlay();
    m_bPaused = true;
    Refresh(true);
}

void CWinAmp::Resume() {
    if (!m_bPlaying) return;
    m_host.ResumePlay();
    m_bPaused = false;
    Refresh(true);
}

// Drops the paused state on the panel alone: unlike Resume it doesn't call the host's ResumePlay.
void CWinAmp::ClearPauseMark() {
    if (!m_bPlaying || !m_bPaused) return;
    m_bPaused = false;
    Refresh(true);
}

void CWinAmp::SkipToNextSpeech() {
    if (m_bPlaying) m_host.SkipToNextSpeech();
}

// A drag of the position slider paused the output and the device's reset keeps it paused: the
// seek resumes it, so the output plays as the panel then shows.
void CWinAmp::SeekAndResume(int64_t ms) {
    // Taken before the seek, so that GetSliderPosition can tell whether the engine has moved
    // since.
    m_nPosBeforeSeek = EnginePosition();
    m_host.SeekPlay(ms);
    if (m_bPaused) m_host.ResumePlay();
    m_bPaused = false;
    // Holds for one slider reading, as GetSliderPosition counts it down.
    m_nSeekSettle = 1;
    m_bDragging = false;
}

// Both ends of the recording are valid targets. A refused seek still ends a drag, but leaves a
// paused output paused.
bool CWinAmp::SeekTo(int64_t ms) {
    if (m_bPlaying && m_bSeekable && m_nLength != 0 && ms >= 0 && ms <= m_nLength) {
        SeekAndResume(ms);
        return true;
    }
    m_bDragging = false;
    return false;
}

// Only notes where the thumb is; the engine isn't moved until a seek follows. Meanwhile the texts
// and the slider position are taken from m_nDragPos instead of the engine.
void CWinAmp::DragSlider(int value) {
    if (m_bPlaying && m_bSeekable && m_nLength != 0 && value >= 0 && value <= kSliderRange) {
        m_nDragPos = m_nLength * value / kSliderRange;
        m_nSeekSettle = 0;
        m_bDragging = true;
        bool texts;
        {
            std::lock_guard lock(m_textLock);
            texts = !m_strStatus.empty();
        }
        if (texts) RefreshTick();
        return;
    }
    m_bDragging = false;
}

// Seeks if it can, resumes a paused source that can't seek, and restarts the last item when
// nothing plays. It returns true only when a seek was made. After the restart m_bPlaying is
// checked too, because Play can return true with nothing playing here, and the call to itself
// would then start the item over and over.
bool CWinAmp::SeekFromSlider(int value) {
    if (!m_bPlaying) {
        std::string name, path, list;
        int source;
        {
            std::lock_guard lock(m_textLock);
            name = m_strLastName;
            path = m_strLastPath;
            list = m_strList;
            source = m_nLastSource;
        }
        // Without its brackets a stored "()" is empty and counts as no item. The stripped name is
        // used for that test alone.
        std::erase(name, '(');
        std::erase(name, ')');
        // Nothing plays: the last item starts again, then the seek applies.
        if (!name.empty() && !path.empty() && Play(path, list, source, false, false, false) &&
            m_bPlaying)
            return SeekFromSlider(value);
    } else if (m_bSeekable) {
        if (m_nLength == 0 || value < 0 || value > kSliderRange) {
            m_bDragging = false;
            return false;
        }
        const int64_t ms = m_nLength * value / kSliderRange;
        SeekAndResume(ms);
        return true;
    } else if (m_bPaused) {
        Resume();
    }
    m_bDragging = false;
    return false;
}

int CWinAmp::GetSliderPosition() {
    const int64_t length = m_nLength;
    if (length == 0) return 0;
    int64_t p = m_bDragging ? int64_t(m_nDragPos) : EnginePosition();
    if (m_nSeekSettle > 0) {
        // Counted down at each reading, so just the first one after a seek is corrected. In a
        // 60000 ms recording, a move of less than 300 ms rounds to 0 percent and counts as not
        // caught up.
        --m_nSeekSettle;
        // The engine has not caught up with the seek yet: the thumb stays where it was let go.
        if (MulDiv(std::abs(p - m_nPosBeforeSeek), 100, length) < 1) p = m_nDragPos;
    }
    return WinAmpSliderValue(p, length);
}

int CWinAmp::GetVolume() {
    if (!m_host.HasVolume()) return 0;
    const uint64_t lo = m_host.GetVolumeMinimum(), hi = m_host.GetVolumeMaximum();
    // A control that reports the same minimum and maximum gives 0 here instead of a division by
    // zero.
    if (hi <= lo) return 0;
    const uint64_t cur = std::clamp<uint64_t>(m_host.GetVolumeValue(), lo, hi);
    // Scales the range to 0..256: with limits 0 and 65535, a value of 32768 gives 128. The 64-bit
    // operands keep the product from overflowing.
    return int((cur - lo) * 256 / (hi - lo));
}

void CWinAmp::SetVolume(int value) {
    // A repeat of the value last applied is dropped before it reaches the device.
    if (m_appliedVolume == value || !m_host.HasVolume()) return;
    const uint64_t lo = m_host.GetVolumeMinimum(), hi = m_host.GetVolumeMaximum();
    if (hi < lo) return;
    m_host.SetVolumeValue(uint32_t(lo + uint64_t(std::clamp(value, 0, 256)) * ((hi - lo) / 256)));
    // The value is remembered as given, before clamping, so a repeated 300 is recognised as well.
    m_appliedVolume = value;
}

int CWinAmp::GetBalance() {
    return m_host.HasVolume() ? m_host.GetBalance() : 0;
}

void CWinAmp::SetBalance(int value) {
    if (m_appliedBalance == value || !m_host.HasVolume()) return;
    m_host.SetBalance(std::clamp(value, -20, 20));
    m_appliedBalance = value;
}

void CWinAmp::RefreshFormat() {
    if (!m_bPlaying) return;
    UpdateFormatText();
    ShowTexts(true);
}

void CWinAmp::SetTimeBase(bool on, uint32_t start, uint32_t duration) {
    m_timeBaseStart = start;
    m_timeBaseDuration = duration;
    m_bTimeBaseOn = on;
}

bool CWinAmp::IsTimeBaseOn() {
    // The query also switches the time base off for a source that can't seek, so it stays off
    // until SetTimeBase is called again.
    if (!m_bSeekable) m_bTimeBaseOn = false;
    return m_bTimeBaseOn && m_bSeekable;
}

std::string CWinAmp::FormatPosition(int64_t p) {
    std::string length;
    {
        std::lock_guard lock(m_textLock);
        length = m_strLength;
    }
    // An empty length text is accepted only for a running play of unknown length, whose time is
    // then shown alone; otherwise there is no position to show.
    if (length.empty() && !(m_bPlaying && m_nLength == 0)) return {};
    p = std::max<int64_t>(0, p);
    // The base is the start plus the seconds played: start 36000 and position 90500 ms make 36090,
    // shown as "10:01:30  -  1:30" before the length.
    return WinAmpFormatTime(0, p, uint32_t(m_timeBaseStart + p / 1000), m_host.GetAbsTime(),
                            IsTimeBaseOn()) +
           length;
}

void CWinAmp::UpdateFormatText() {
    const std::string line = WinAmpFormatLine(
        m_host.GetPlaySampleRate(), m_host.GetPlayBitRate(), m_host.IsPlayCompressed(),
        m_host.GetPlayChannels(), m_host.GetPlayCodecInfo(), m_host.GetPlayBitsPerSample());
    std::lock_guard lock(m_textLock);
    m_strFormat = line;
}

void CWinAmp::RefreshTick() {
    if (m_bClosing) return;
    int64_t p = EnginePosition();
    if (m_bDragging) p = m_nDragPos;
    // Skips the update when the low seven bits equal those last shown, as they do while the
    // position stands still.
    if ((p & 0x7F) == (m_nShownPos & 0x7F)) return;
    m_nShownPos = p;
    const std::string text = FormatPosition(p);
    {
        std::lock_guard lock(m_textLock);
        m_strPosition = text;
    }
    // During a drag the position message is held back and only the text follows the thumb.
    if (!m_bDragging) post(UM_PLAY_POSITION);
    if (m_bPlaying) post(UM_PLAY_STATUS_TEXT, 0, talvo::Payload::of(text));
}

void CWinAmp::Refresh(bool full) {
    if (m_bClosing) return;
    // Unlike RefreshTick this updates without comparing positions, and it notes the one shown so
    // that the next tick needn't repeat it.
    m_nShownPos = m_bDragging ? int64_t(m_nDragPos) : EnginePosition();
    ShowTexts(full);
}

void CWinAmp::ShowTexts(bool full) {
    // Copied under the lock and used after it, because FormatPosition takes the same lock further
    // down.
    std::string status, list, format, lastName;
    {
        std::lock_guard lock(m_textLock);
        status = m_strStatus;
        list = m_strList;
        format = m_strFormat;
        lastName = m_strLastName;
    }
    const talvo::MessageTarget main = m_host.MainWindow();
    if (!m_bPlaying || status.empty()) {
        if (!main.isAlive()) return;
        // A start or stop in progress shows its "load.." or "stop.."; idle shows the last item.
        const std::string idle = !status.empty()     ? status
                                 : !lastName.empty() ? lastName
                                                     : std::string("(none)");
        // Given directly, like the playing texts, so that a queued idle text can never land
        // after the texts of the playback that followed it.
        m_host.SetPlayTexts(qs(idle), QString(), QString(), qs(list));
        m_bIdleShown = true;
        return;
    }
    const std::string position =
        FormatPosition(m_bDragging ? int64_t(m_nDragPos) : EnginePosition());
    if (!m_bDragging) post(UM_PLAY_POSITION);
    // Without the full flag just the position message goes out, and the texts on the panel stay as
    // they are.
    if (full) m_host.SetPlayTexts(qs(status), qs(position), qs(format), qs(list));
    if (main.isAlive()) m_bIdleShown = false;
}
