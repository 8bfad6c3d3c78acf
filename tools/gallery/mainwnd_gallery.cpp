/*
 * Builds the samples of the main window and its parts: whole frames, single panes, dialogs and
 * menus, filled with fixed data. Builders return a GallerySample, which carries the window, what
 * keeps it and its host alive, and optionally a step to run once the window is on screen. The
 * frame takes settings and unit names from a host class defined here, and channels from a link
 * whose answers are constants. The menu, chevron and FTP browser samples start from mainFrame()
 * and add to it. Menus are not left open but grabbed into a label laid over the window.
 * Registration comes last and ties names to builders, which run when their entry is made.
 */
#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QToolBar>
#include <QMenu>
#include <QMenuBar>

#include <map>
#include <string>
#include <string_view>

#include "archive/total_log_record.h"
#include "controls/history_combo.h"
#include "gallery_sections.h"
#include "mainwnd/child_view.h"
#include "mainwnd/frame_controls.h"
#include "mainwnd/frame_host.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/frame_panes.h"
#include "mainwnd/frame_unit_link.h"
#include "mainwnd/ftp_browser.h"
#include "mainwnd/ftp_browser_dialogs.h"
#include "mainwnd/ftp_list_view.h"
#include "mainwnd/ftp_options_sheet.h"
#include "mainwnd/ftp_tree_view.h"
#include "mainwnd/log_grid_view.h"
#include "mainwnd/log_query_dialog.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transfer_part.h"
#include "mainwnd/my_find_dlg.h"
#include "mainwnd/playback_part.h"
#include "mainwnd/trace_view.h"
#include "mainwnd/units_part.h"
#include "platform/registry.h"
#include "platform/setting_keys.h"
#include "platform/ui_translator.h"
#include "playback/play_status_wnd.h"
#include "playback/win_amp.h"

#include <cstring>

namespace {

// The application as the sample frame sees it: two units, every pane shown.
class SampleFrameHost : public IFrameHost {
public:
    // Settings not stored here read as 0 through GetSetting, so this list is what decides which
    // panes and trace types are on.
    explicit SampleFrameHost(int units = 2) : m_units(units) {
        for (const char* key :
             {SettingKey::Tree, SettingKey::Panel1, SettingKey::Trace, SettingKey::TraceColor,
              SettingKey::TraceTypeLog, SettingKey::TraceTypeFTP})
            m_values[key] = 1;
        m_values[SettingKey::LogMsgSys] = m_values[SettingKey::LogMsgChanel] = 1;
        m_values[SettingKey::RefreshLimit] = 10000;
    }
    QString GetAppTitle() override { return QStringLiteral("talvoView"); }
    std::vector<FrameUnitProfile> GetUnitProfiles() override {
        // Needs at least one unit, because the first entry is written without a test. The second
        // is written only when there is one.
        std::vector<FrameUnitProfile> units(static_cast<size_t>(m_units));
        units[0].name = QStringLiteral("Front desk");
        units[0].address = QStringLiteral("10.0.0.21");
        if (m_units > 1) {
            units[1].name = QStringLiteral("Dispatch");
            units[1].address = QStringLiteral("10.0.0.22");
        }
        for (int i = 2; i < m_units; ++i) {
            // Zero-padded to three digits and counted from one: i = 2 gives "Site 003", i = 199
            // gives "Site 200".
            units[size_t(i)].name = QStringLiteral("Site %1").arg(i + 1, 3, 10, QLatin1Char('0'));
            units[size_t(i)].address = QStringLiteral("10.0.%1.%2").arg(i / 200 + 1).arg(i % 200 + 1);
            units[size_t(i)].description = QStringLiteral("Branch office %1").arg(i + 1);
        }
        for (auto& u : units) u.startupMonitoring = true;
        return units;
    }
    int GetSetting(std::string_view key) override {
        // Looked up with find() and not [], so that asking for an unknown key does not add it. The
        // map is keyed by std::string, hence the conversion from the view.
        auto it = m_values.find(std::string(key));
        return it != m_values.end() ? it->second : 0;
    }
    void SetSetting(std::string_view key, int v) override { m_values[std::string(key)] = v; }

private:
    int m_units;
    std::map<std::string, int> m_values;
};

// A connected unit with eight channels (or as many as asked), a third of them idle.
class SampleUnitLink : public IFrameUnitLink {
public:
    explicit SampleUnitLink(int channels = 8) : m_channels(channels) {}
    int Connect(int) override { return 0; }
    void Disconnect() override {}
    int SendCmd() override { return 0; }
    void Poll() override {}
    void OnTick() override {}
    void RequestTimeSync() override {}
    int GetChannelCount() const override { return m_channels; }
    // Of eight channels, the zero-based 1, 4 and 7 report state 3 and the other five state 1.
    uint16_t GetChannelState(int channel) const override { return channel % 3 == 1 ? 3 : 1; }
    void GetChannelInfo(int channel, QString* d, QString* n) const override {
        *d = QStringLiteral("Line %1").arg(channel + 1);
        *n = channel == 1 ? QStringLiteral("5550142") : QString();
    }
    // The link delivers no records. Samples that show calls put them straight into the view with
    // FillSampleCallLog.
    bool GetNextLogRecord(int, QByteArray*) override { return false; }
    // A constant, so whatever is drawn from the unit's clock does not change from run to run.
    QDateTime GetUnitClock() const override {
        return QDateTime(QDate(2024, 5, 14), QTime(9, 41, 0));
    }
    // 7 * 1024 * 1024 KB, which is 7 GB.
    uint32_t GetFreeSpaceKB() const override { return 7340032; }
    int GetBufferUsed() const override { return 12; }
    int GetBufferTotal() const override { return 100; }
    bool IsFlushActive() const override { return false; }
    bool IsBufferPresent() const override { return true; }
    // Answers as if the warning had already been given. The setter below ignores its value, so the
    // answer stays true.
    bool IsMistimingWarned() const override { return true; }
    void SetMistimingWarned(bool) override {}

private:
    int m_channels;
};

void FillSampleCallLog(CChildView* log, const QDateTime& now);

struct SampleFrame {
    explicit SampleFrame(int units = 2) : host(units) {}
    // Declared before the frame so that it is destroyed after it: the frame is built with a
    // pointer to this host. The struct lives behind a shared_ptr, which keeps that address fixed.
    SampleFrameHost host;
    std::unique_ptr<CMainFrame> frame;
};

// The main window monitoring many units: the bars in their scrolling area (more than 12 units
// show each unit's channels as one matrix of cells).
GallerySample mainFrameManyUnits(int units, int channels) {
    talvo::SetRegistryKey("Omrax\\Talvolog");
    talvo::SetProfileName("talvoView");
    auto sample = std::make_shared<SampleFrame>(units);
    // The factory returns a new link on each call. It captures channels by value because the frame
    // can call it after this function has returned.
    sample->frame = std::make_unique<CMainFrame>(
        &sample->host, [channels](int) { return std::make_unique<SampleUnitLink>(channels); });
    // An empty sample has no window, which the caller reports as a failure. The half-built frame
    // is released together with the local shared_ptr.
    if (sample->frame->OnCreate() != 0) return {};
    // Tells the frame that each unit is connected: the unit's index goes in the first parameter
    // and 1 in the second.
    for (int i = 0; i < units; ++i)
        sample->frame->SendMessage(WM_UNIT_CONNECTSTATE, uint64_t(i), 1);
    sample->frame->resize(1280, 860);
    // The window pointer does not own the frame; the shared_ptr beside it does, and it must live
    // as long as the window is used.
    return {sample->frame.get(), sample, {}};
}

GallerySample mainFrame() {
    talvo::SetRegistryKey("Omrax\\Talvolog");
    talvo::SetProfileName("talvoView");
    auto sample = std::make_shared<SampleFrame>();
    sample->frame = std::make_unique<CMainFrame>(
        &sample->host, [](int) { return std::make_unique<SampleUnitLink>(); });
    if (sample->frame->OnCreate() != 0) return {};
    // The calls are laid out backwards from this time, so the first one is at 08:30 and the last
    // of the regular rows at 16:14:55.
    FillSampleCallLog(sample->frame->LogView(), QDateTime(QDate(2024, 5, 14), QTime(17, 30)));
    sample->frame->TraceLog(1, QStringLiteral("Front desk: connected"));
    sample->frame->TraceLog(2, QStringLiteral("Dispatch: log loaded, 42 records"));
    sample->frame->TraceLog(3, QStringLiteral("ER10061:Connection refused"));
    sample->frame->resize(1100, 700);
    return {sample->frame.get(), sample, {}};
}

// The engine as the playback panel sees it while a recording plays: 41 s into 1:23, a loud
// passage on the meter (or a live channel, which has no length and cannot seek).
class SamplePlayer : public IWinAmpHost {
public:
    explicit SamplePlayer(bool live) : m_live(live) {}
    bool PlayFile(const std::string&, int, bool, bool, bool) override { return true; }
    bool WaitPlayEngineIdle() override { return true; }
    void StopPlay() override {}
    void SignalPlayStop() override {}
    void PausePlay() override {}
    void ResumePlay() override {}
    void SeekPlay(int64_t) override {}
    void SkipToNextSpeech() override {}
    // In milliseconds: 41300 of 83000 is 0:41 into 1:23. The live channel has a position of 12.4 s
    // but a length of 0.
    int64_t GetPlayPosition() override { return m_live ? 12400 : 41300; }
    int64_t GetPlayLength() override { return m_live ? 0 : 83000; }
    bool IsPlaySeekable() override { return !m_live; }
    void ResetPlayLevels() override {}
    uint16_t GetPlayLevel() override {
        // Two readings packed in one 16-bit value. The shift binds tighter than the "or", so a
        // file gives 112 in the high byte and 125 in the low one, and a live channel 96 and 110.
        return m_live ? uint16_t(96 << 8 | 110) : uint16_t(112 << 8 | 125);
    }
    int GetPlaySampleRate() override { return 8000; }
    bool IsPlayCompressed() override { return true; }
    // Agrees with the other answers: 8000 samples/s * 16 bits * 1 channel = 128000, and 8000 * 4 =
    // 32000 for the live channel. Change them together.
    int64_t GetPlayBitRate() override { return m_live ? 32000 : 128000; }
    int GetPlayChannels() override { return 1; }
    int GetPlayCodecInfo() override { return 0; }
    int GetPlayBitsPerSample() override { return m_live ? 4 : 16; }
    bool HasVolume() override { return true; }
    uint32_t GetVolumeMinimum() override { return 0; }
    uint32_t GetVolumeMaximum() override { return 65535; }
    // Two thirds of the maximum: 65535 * 2 / 3 = 43690.
    uint32_t GetVolumeValue() override { return 43690; }
    void SetVolumeValue(uint32_t) override {}
    int GetBalance() override { return -4; }
    void SetBalance(int) override {}
    int GetSoundApi() override { return 1; }
    bool GetAbsTime() override { return true; }
    std::string GetPlayerBuff() override { return {}; }
    std::string GetPlayerRT() override { return {}; }
    int GetTimePitchSlider() override { return 3; }
    void SetTimePitch(int, bool, bool) override {}
    void GetFtpPlayParams(std::string*, std::string*, std::string*) override {}
    // The panel is constructed before any frame exists, so a call can come while frame is still
    // null. It then gets a default target, and the text and position calls below do nothing.
    talvo::MessageTarget MainWindow() override {
        return frame ? frame->target() : talvo::MessageTarget();
    }
    void TraceSound(int, const QString&) override {}
    void SetPlayTexts(const QString& s, const QString& p, const QString& f,
                      const QString& l) override {
        if (frame) frame->Playback().SetPlayTexts(s, p, f, l);
    }
    void SetPositionRealTime(bool rt) override {
        if (frame) frame->Playback().SetPositionRealTime(rt);
    }
    void PumpMessages() override {}
    void ErrorBox(const QString&) override {}
    void DebugTrace(const std::string&) override {}
    bool StartProgram(const QString&, const QStringList&, const QString&, QString*) override {
        return false;
    }
    // Not owned. It stays null until playingFrame sets it after OnCreate has succeeded, so nothing
    // the panel sends during creation reaches a half-built frame.
    CMainFrame* frame = nullptr;

private:
    bool m_live;
};

class SamplePlayingHost : public SampleFrameHost {
public:
    // The base constructor has already filled in the common settings; these three are added on
    // top.
    explicit SamplePlayingHost(bool live) : player(live) {
        SetSetting(SettingKey::AbsTime, 1);
        SetSetting(SettingKey::LevelPeak, 1);
        SetSetting(SettingKey::LevelEx, 1);
    }
    CWinAmp* GetWinAmp() override { return &panel; }
    uint32_t GetAppBkColor(int entry) override {
        // Status background, RMS, peak and overshoot colours of the default table.
        switch (entry) {
            case 4:
                return 0x00B000;
            case 5:
                return 0x40E0E0;
            case 6:
                return 0x2020F0;
            default:
                return 0xEAF4F4;
        }
    }
    // Must stay above panel: members are constructed in the order of declaration, and panel is
    // handed a reference to player. For the same reason player is destroyed after it.
    SamplePlayer player;
    CWinAmp panel{player};
};

struct SamplePlayingFrame {
    explicit SamplePlayingFrame(bool live) : host(live) {}
    ~SamplePlayingFrame() {
        // The order matters. The panel passes its output through the player to the frame, so its
        // updates stop while the frame still exists. The frame is then dropped while the host it
        // points to is alive.
        host.panel.StopUpdates();
        frame.reset();
    }
    SamplePlayingHost host;
    std::unique_ptr<CMainFrame> frame;
};

// The play and sound bars while something plays, with the frame cut down to them.
GallerySample playingFrame(bool live) {
    talvo::SetRegistryKey("Omrax\\Talvolog");
    talvo::SetProfileName("talvoView");
    auto sample = std::make_shared<SamplePlayingFrame>(live);
    sample->frame = std::make_unique<CMainFrame>(
        &sample->host, [](int) { return std::make_unique<SampleUnitLink>(); });
    if (sample->frame->OnCreate() != 0) return {};
    sample->host.player.frame = sample->frame.get();
    sample->frame->resize(1150, 330);
    CMainFrame* frame = sample->frame.get();
    // Plain pointers are enough for the step below: the returned sample owns the shared object,
    // and the step is run while that sample is held.
    SamplePlayingFrame* raw = sample.get();
    return {frame, sample, [frame, raw, live] {
                if (live) {
                    // Channel 3 of the first unit listened to and recorded, as its button does.
                    if (talvo::CUnitBar* bar = frame->Units().GetUnitBar(0))
                        bar->SetRtWriting(true);
                    // The first argument packs the unit above bit 16 and the zero-based channel
                    // below it: unit 0 with channel 2 is the third channel of the first unit.
                    frame->Playback().OnChannelExamine(uint64_t(0) << 16 | 2, 0);
                } else {
                    // "Play Selected" over three rows of the local archive.
                    FtpFileRequestList list;
                    for (const char* path :
                         {"/archive/Front desk/2024-05-14 09-41-00 ch 03 in 5550142.wav",
                          "/archive/Front desk/b.wav", "/archive/Front desk/c.wav"}) {
                        FtpFileRequest item;
                        item.m_strRemoteFile = QString::fromUtf8(path);
                        item.m_bLocal = true;
                        item.m_bListItem = true;
                        list.push_back(item);
                    }
                    frame->Playback().OnGridFtpPlay(2, nullptr, &list);
                    // The start is in seconds of the day: 9 * 3600 + 41 * 60 = 34860, or 09:41:00,
                    // the time in the first file's name. The 83 seconds match the 83000 ms the
                    // player gives as its length.
                    raw->host.panel.SetTimeBase(true, 9 * 3600 + 41 * 60, 83);
                }
                // Driven by hand, because the gallery does not wait for a window's timers. What
                // the tick posts is delivered before the meter is redrawn, so the picture shows
                // the values of this tick.
                raw->host.panel.RefreshTick();
                QCoreApplication::sendPostedEvents();
                frame->Playback().PlayStatusWnd()->RefreshMeter();
            }};
}

// A day of calls on two units as TOTAL.LOG records give them, with events and one live call.
void FillSampleCallLog(CChildView* log, const QDateTime& now) {
    // The indexes below wrap at the lengths of these arrays, 5 and 15, so an entry added or
    // removed must change the matching modulus too. An empty number makes a call without one.
    const char* numbers[] = {"5550142", "+44 20 7946 0018", "0049 89 1234567", "", "5551299"};
    const int activations[] = {1, 2, 1, 3, 4, 1, 2, 10, 5, 6, 7, 11, 13, 17, 0};
    for (int i = 0; i < 36; ++i) {
        // Starts nine hours before now and moves on by 797 s per call. The last, i = 35, is 27895
        // s after the first, still 1:15:05 before now.
        const QDateTime t = now.addSecs(-3600LL * 9 + i * 797);
        // Every third call goes to the second unit: 12 of the 36, leaving 24 for the first.
        const int unit = i % 3 == 0 ? 1 : 0;
        // As 5 and 8 share no factor, eight calls in a row visit all eight channels: 1, 6, 3, 8,
        // 5, 2, 7, 4.
        const int channel = 1 + (i * 5) % 8;
        // Zeroed for each call, so a number shorter than its field is followed by zeros and bytes
        // not set below are 0.
        uint8_t r[kTotalLogRecordBytes] = {};
        r[0] = 6;
        r[6] = static_cast<uint8_t>(channel);
        // For i = 0 and a now of 17:30 on 14 May 2024 this gives "1:CHANNEL1   \20240514
        // \08300000WAV:", which is 38 characters. The channel must stay a single digit for the key
        // to keep that length.
        const QByteArray key = QStringLiteral("%1:CHANNEL%2   \\%3   \\%4%5%6:")
                                   .arg(i % 7 == 5 ? '2' : '1')
                                   .arg(channel)
                                   .arg(t.toString(QStringLiteral("yyyyMMdd")))
                                   .arg(t.toString(QStringLiteral("HHmmss")))
                                   .arg(i % 100, 2, 10, QLatin1Char('0'))
                                   .arg(i % 4 == 3 ? QStringLiteral("MP3") : QStringLiteral("WAV"))
                                   .toLatin1();
        // The key fills bytes 8 to 45. The limit of 38 keeps a longer key from running into byte
        // 46, which is set next.
        std::memcpy(r + 8, key.constData(), std::min<size_t>(38, static_cast<size_t>(key.size())));
        r[46] = r[47] = static_cast<uint8_t>(activations[i % 15]);
        const char* in = numbers[i % 5];
        const char* out = numbers[(i + 2) % 5];
        // A record gets one number: even calls at byte 50, odd calls at byte 70. Both places leave
        // 20 bytes before the next field, and the longest number here has 16 characters. The
        // terminating zero is already in the buffer.
        std::memcpy(r + (i % 2 ? 70 : 50), i % 2 ? out : in, std::strlen(i % 2 ? out : in));
        // The third value follows the second: for i = 0 they are 17000 and 44 + 16000 * 17 =
        // 272044, for i = 1 they are 70000 and 44 + 16000 * 70 = 1120044. Both use i % 11 and must
        // go on doing so to agree.
        const uint32_t values[3] = {1500u + 900u * (i % 9), 17000u + 53000u * (i % 11),
                                    44u + 16000u * (17 + 53 * (i % 11))};
        // Byte 90 need not be aligned for a 32-bit integer, so the values are copied, not assigned
        // through a cast pointer.
        std::memcpy(r + 90, values, sizeof values);
        // The low half, 0x1F40, is 8000 in both cases. The high half is 8 for the rows whose key
        // says MP3 and 1 for WAV, so this test has to match the one in the key.
        const uint32_t format = i % 4 == 3 ? 0x00081F40 : 0x00011F40;
        std::memcpy(r + 104, &format, 4);
        // The view takes a zero-based channel, while byte 6 and the key hold the one-based number.
        log->AddLogRecord(unit, channel - 1, r);
        if (i == 12) log->AddEventRow(2, QStringLiteral("Connect Error"), t, 3);
        if (i == 14) log->AddEventRow(2, QStringLiteral("Connect ok"), t, 2);
    }
    // One buffer serves two updates of the same channel, index 2, named CHANNEL3 in the text. The
    // first carries 1 in byte 4 and the texts, the second 2 and a duration.
    uint8_t live[kLiveRecordBytes] = {};
    live[4] = 1;
    live[6] = 1;
    live[8] = 0x01 | 0x10 | 0x40;
    // The counts in these copies are the exact lengths of the literals, 7, 11 and 35, without the
    // terminating zero. The last copy ends at byte 75, so the record must be at least that long.
    std::memcpy(live + 9, "5550199", 7);
    std::memcpy(live + 29, "000099  WAV", 11);
    std::memcpy(live + 40, "CHANNEL3    20240514    000099  WAV", 35);
    // The size is given explicitly since the record contains zeros. QByteArray makes its own copy
    // here, so the buffer can be changed for the second update.
    log->UpdateLiveCall(0, 2, QByteArray(reinterpret_cast<const char*>(live), sizeof live));
    live[4] = 2;
    live[8] = 0x08;
    const uint32_t ms = 83000;
    // Overwrites the first four bytes of the number, at 9 to 12, with 83000 ms, which is 1:23. The
    // rest of the buffer keeps what the first update put there.
    std::memcpy(live + 9, &ms, 4);
    log->UpdateLiveCall(0, 2, QByteArray(reinterpret_cast<const char*>(live), sizeof live));
}

// The grids' view of a frame with two units of eight channels.
class SampleCallLogHost : public ICallLogHost {
public:
    // One minute after the 17:30 that callLog() uses as the end of its day, so the calls lie in
    // the past for the grid.
    QDateTime GetUnitTime(int) override { return QDateTime(QDate(2024, 5, 14), QTime(17, 31)); }
    QString GetUnitName(int unit) override {
        return unit == 0 ? QStringLiteral("Front desk") : QStringLiteral("Dispatch");
    }
    bool GetChannelName(int, int channel, QString* name) override {
        *name = QStringLiteral("Line %1").arg(channel + 1);
        return true;
    }
    bool IsUnitMonitored(int) override { return true; }
    bool HasFlashBuffer(int) override { return false; }
    bool UseUnitLocalLog(int) override { return false; }
};

GallerySample callLog() {
    struct Sample {
        // Declared before the view, which holds its address, so that it outlives the view.
        SampleCallLogHost host;
        std::unique_ptr<CChildView> view;
    };
    auto sample = std::make_shared<Sample>();
    sample->view = std::make_unique<CChildView>(2, false, &sample->host, CallLogSettings{});
    // Both units are given eight channels first; the records added next use the indexes 0 to 7.
    sample->view->UpdateUnitChannels(0, 8);
    sample->view->UpdateUnitChannels(1, 8);
    FillSampleCallLog(sample->view.get(), QDateTime(QDate(2024, 5, 14), QTime(17, 30)));
    sample->view->SetCaptionText(QStringLiteral("Logging: (All)"));
    sample->view->setWindowTitle(QStringLiteral("Call log"));
    sample->view->resize(1000, 620);
    return {sample->view.get(), sample, {}};
}

// The row popup of a unit's page as it opens over the grid: for one row, or for several
// selected rows. The menu is drawn into the page (a popup is a window of its own).
GallerySample callLogPopup(bool severalRows) {
    GallerySample sample = callLog();
    auto* log = static_cast<CChildView*>(sample.window);
    log->setWindowTitle(severalRows ? QStringLiteral("Call log: popup of selected rows")
                                    : QStringLiteral("Call log: row popup"));
    // Runs after the window is shown, when the grid has been laid out and visualRect() can tell
    // where a cell is.
    sample.shown = [log, severalRows] {
        log->SelectPage(1, -1);
        CLogGridView* grid = log->CurrentGridView();
        if (!grid) return;
        grid->selectRow(3);
        if (severalRows) {
            // Select without Clear adds to the selection, so rows 4 to 6 join row 3 and four rows
            // are selected when the popup is filled.
            for (int r = 4; r <= 6; ++r)
                grid->selectionModel()->select(grid->model()->index(r, 0),
                                               QItemSelectionModel::Select |
                                                   QItemSelectionModel::Rows);
        }
        QMenu menu;
        grid->FillRowPopup(&menu);
        menu.adjustSize();
        // The menu is a local that is never opened. Only its picture remains, in a label that the
        // viewport owns and deletes.
        auto* picture = new QLabel(grid->viewport());
        picture->setPixmap(menu.grab());
        picture->adjustSize();
        picture->move(grid->visualRect(grid->model()->index(3, 3)).center());
        picture->show();
    };
    return sample;
}

// The find dialog over the call log, as Ctrl+F opens it (a search remembered from before).
GallerySample callLogFind() {
    CallLogFindState state;
    state.text = QStringLiteral("555 01");
    state.notes = false;
    auto dlg = std::make_unique<CMyFindDlg>(nullptr);
    dlg->SetCloseOnDeactivate(false);
    // The unique_ptr, and then the sample, owns the dialog. If closing deleted it as well, it
    // would be destroyed twice.
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    dlg->SetState(state);
    dlg->adjustSize();
    return GallerySample::Own(std::move(dlg));
}

// The Log Query dialog as "Query.." opens it, with dates past 2038.
GallerySample logQuery() {
    LogQueryState state;
    // Both ends lie beyond January 2038, where a signed 32-bit count of seconds since 1970 runs
    // out.
    state.from = QDateTime(QDate(2039, 12, 30), QTime(0, 0));
    state.to = QDateTime(QDate(2040, 1, 2), QTime(23, 59, 59));
    state.clearLog = true;
    state.postSorting = true;
    auto dlg = std::make_unique<CLogQueryDialog>(nullptr, state, false, true);
    dlg->adjustSize();
    return GallerySample::Own(std::move(dlg));
}

// A menu of the main frame's menu bar as it opens, drawn into the frame under its title; with
// sub, that submenu too, beside it. page: the log page shown first (1: the first unit's), and
// channel: a channel chosen on it.
// A menu item's English text without its "&", also in the language gallery.
QString englishText(QAction* a) {
    // The property holds the English text when an item has been translated. Without it the item's
    // own text is used, so "&View" becomes "View" either way and the titles passed to frameMenu
    // still match.
    const QVariant english = a->property(talvo::kEnglishTextProperty);
    return (english.isValid() ? english.toString() : a->text()).remove(QLatin1Char('&'));
}

GallerySample frameMenu(const QString& title, const QString& sub = {}, int page = 0,
                        int channel = 0) {
    GallerySample sample = mainFrame();
    auto* frame = static_cast<CMainFrame*>(sample.window);
    if (!frame) return sample;
    frame->setWindowTitle(QStringLiteral("talvoView - menu ") + title);
    // Page and channel are chosen through the frame's command ids: page 1 sends 33941 and channel
    // 2 sends 33902. The page goes first because the channel is chosen on it. With 0 neither
    // command is sent.
    if (page > 0) frame->OnCommand(33940 + page);
    if (channel > 0) frame->OnCommand(33900 + channel);
    sample.shown = [frame, title, sub] {
        auto draw = [frame](QMenu* menu, QPoint at) {
            // Nothing really opens the menu, so the signal is sent by hand. Menus that fill
            // themselves on opening then have their items before the size is computed.
            emit menu->aboutToShow();
            menu->adjustSize();
            auto* picture = new QLabel(frame);
            picture->setPixmap(menu->grab());
            picture->adjustSize();
            picture->move(at);
            picture->show();
            picture->raise();
            return picture;
        };
        for (QAction* a : frame->menuBar()->actions()) {
            QMenu* menu = a->menu();
            if (!menu || englishText(a) != title) continue;
            // actionGeometry() counts from the menu bar's own corner, so the bar's y is added to
            // get a position in the frame.
            const QPoint at = frame->menuBar()->actionGeometry(a).bottomLeft() +
                              QPoint(0, frame->menuBar()->y());
            QLabel* picture = draw(menu, at);
            for (QAction* item : menu->actions()) {
                if (sub.isEmpty() || !item->menu() || englishText(item) != sub)
                    continue;
                // The submenu starts at the right edge of the first picture, level with its item.
                // draw() has already sized the parent menu, which the item's geometry depends on.
                draw(item->menu(), at + QPoint(picture->width(), menu->actionGeometry(item).top()));
            }
        }
    };
    return sample;
}

// The main tool bar's chevron popup when its band has room for two buttons only.
GallerySample chevronPopup() {
    GallerySample sample = mainFrame();
    auto* frame = static_cast<CMainFrame*>(sample.window);
    if (!frame) return sample;
    frame->setWindowTitle(QStringLiteral("talvoView - chevron"));
    sample.shown = [frame] {
        auto* bar = frame->findChild<QToolBar*>(QStringLiteral("bar59392"));
        // Without the bar, or with fewer than two buttons on it, the frame is shown with no popup.
        if (!bar || bar->actions().size() < 2) return;
        QWidget* second = bar->widgetForAction(bar->actions().at(1));
        // QRect::right() is the last pixel inside, hence the + 1: a button at x = 24 that is 24
        // wide has its right at 47 and makes the visible part 48 wide. 60 stands in when the
        // action has no widget.
        const QRect visible(0, 0, second ? second->geometry().right() + 1 : 60, bar->height());
        std::unique_ptr<QMenu> menu = CChevBar::ChevronMenu(bar, visible);
        menu->adjustSize();
        auto* picture = new QLabel(frame);
        picture->setPixmap(menu->grab());
        picture->adjustSize();
        // Hangs the popup just below the bar, at the point where the visible part ends.
        picture->move(bar->mapTo(frame, QPoint(visible.width(), bar->height())));
        picture->show();
        picture->raise();
    };
    return sample;
}

GallerySample traceView() {
    auto view = std::make_unique<CTraceView>();
    view->setWindowTitle(QStringLiteral("Trace"));
    view->AddTrace(0, QStringLiteral("talvoView started"));
    view->AddTrace(1, QStringLiteral("Front desk: connected to 10.0.0.21"));
    view->AddTrace(2, QStringLiteral("FTP: TOTAL.LOG 128 KB received"));
    view->AddTrace(3, QStringLiteral("ER10060:Connection timed out"));
    view->AddTrace(3, QStringLiteral("ER10060:Connection timed out"));
    view->resize(480, 200);
    return GallerySample::Own(std::move(view));
}


// The FTP browser's tab as a unit's storage shows in it: the remote tree beside the list of a
// channel's day folder (recordings in their colours), or a listing of a big folder under way.
GallerySample ftpBrowser(bool listing) {
    GallerySample sample = mainFrame();
    auto* frame = static_cast<CMainFrame*>(sample.window);
    if (!frame) return sample;
    CFtpBrowser* browser = frame->Transfers().FtpBrowser();
    // The command toggles the pane, so it is sent only while the pane is hidden; otherwise it
    // would close it.
    if (!frame->Panes()->BrowserShown()) frame->Panes()->OnToggleFileBrowserPane();
    frame->Panes()->tabView()->SetActiveView(1);
    browser->List()->setEnabled(true);
    browser->Tree()->setEnabled(true);
    CFtpTreeView* tree = browser->Tree();
    const QModelIndex root = tree->InsertItem(QStringLiteral("/"), {});
    const QModelIndex unit = tree->InsertItem(QStringLiteral("TALVOLOG"), root);
    QModelIndex channel;
    for (int c = 1; c <= 4; ++c) {
        const QModelIndex n = tree->InsertItem(QStringLiteral("CHANNEL%1").arg(c), unit);
        // The second channel is kept as the parent of the day folders, in line with the path in
        // the caption.
        if (c == 2) channel = n;
    }
    tree->InsertItem(QStringLiteral("COMMENT"), unit);
    QModelIndex day;
    // Each pass overwrites day, so the newest folder, 20240514, is the one selected below.
    for (const char* d : {"20240512", "20240513", "20240514"}) day = tree->InsertItem(QLatin1String(d), channel);
    tree->expand(root);
    tree->expand(unit);
    tree->expand(channel);
    tree->Select(day);
    CFtpListView* list = browser->List();
    std::vector<FtpListItem> items;
    // Folders get type index 0 and a fixed type name; for files both are derived from the name.
    const auto add = [&](const QString& name, int64_t size, bool folder, int64_t when) {
        FtpListItem it;
        it.m_strName = name;
        it.m_nSize = size;
        it.m_bDirectory = folder;
        it.m_ftModified = when;
        it.m_strType = folder ? QStringLiteral("Folder") : GetFileTypeName(name);
        it.m_nTypeIndex = folder ? 0 : uint8_t(FtpTypeIndex(name));
        items.push_back(it);
    };
    const int64_t t0 = QDateTime(QDate(2024, 5, 14), QTime(8, 2)).toSecsSinceEpoch();
    if (!listing) add(QStringLiteral(".."), 0, true, 0);
    const int rows = listing ? 18 : 14;
    // Names go up by 37 and times by 1260 s, or 21 minutes: the first row is R0080214.WAV at
    // 08:02, the second R0080251.WAV at 08:23. Sizes grow by 7919 bytes per row from 180000.
    for (int i = 0; i < rows; ++i)
        add(QStringLiteral("R%1.WAV").arg(80214 + i * 37, 7, 10, QLatin1Char('0')),
            int64_t(180000 + (i * 7919) % 900000), false, t0 + i * 1260);
    if (!listing) {
        add(QStringLiteral("R0080777.MP3"), 96321, false, t0 + 20000);
        add(QStringLiteral("notes.txt"), 812, false, t0 + 21000);
    }
    list->Model()->SetColours(true);  // the program's default
    list->Model()->Append(items);
    list->SetCaptionText(QStringLiteral("ftp://10.0.0.21/TALVOLOG/CHANNEL2/20240514"));
    if (listing) {
        // The big listing stays unfinished: the 18 rows are those received so far, and no parent
        // folder row is added.
        list->ShowBusy(true, QStringLiteral("Receiving listing of \"/TALVOLOG/CHANNEL2/ALL\"... 18,432 entries"));
    } else {
        list->SortByColumn(0);
        list->SelectOnly(3);
    }
    frame->setWindowTitle(QStringLiteral("Front desk - talvoView"));
    frame->resize(1100, 860);
    return sample;
}

GallerySample ftpSettings(int page) {
    struct Sample {
        // The sheet is given a reference to this host, so the host comes first and is destroyed
        // last.
        SampleFrameHost host;
        std::unique_ptr<COptionsSheet> sheet;
    };
    auto s = std::make_shared<Sample>();
    // Spelling out the first pair fixes the element type, so the others can be plain braces.
    // Settings not named here keep the host's defaults or read as 0.
    for (auto [k, v] : {std::pair{SettingKey::ConnectionTimeout, 5},
                        {SettingKey::TransferMax, 1},
                        {SettingKey::DefaultRetries, 3},
                        {SettingKey::DefaultRetryDelay, 10},
                        {SettingKey::DefaultUsePASVMode, 1},
                        {SettingKey::FTPSProxyPort, 7000},
                        {SettingKey::KeepAlive, 1},
                        {SettingKey::DeleteConfirmation, 1},
                        {SettingKey::ShowMessageBox, 1}})
        s->host.SetSetting(k, v);
    s->sheet = std::make_unique<COptionsSheet>(s->host, QStringLiteral("FTP Settings"), nullptr, page);
    s->sheet->AddPages();
    return {s->sheet.get(), s, {}};
}

GallerySample ftpGoTo() {
    auto dlg = std::make_unique<CGoToFolderDlg>();
    dlg->History()->setEditText(QStringLiteral("/TALVOLOG/CHANNEL2/20240514"));
    return GallerySample::Own(std::move(dlg));
}

GallerySample ftpProperties() {
    auto dlg = std::make_unique<CFtpPropertiesDlg>();
    CGeneralPage& p = dlg->Page();
    p.m_strName = QStringLiteral("R0080251.WAV");
    p.m_strType = GetFileTypeName(p.m_strName);
    p.m_strLocation = QStringLiteral("/TALVOLOG/CHANNEL2/20240514/R0080251.WAV");
    // 184,642 / 1024 is 180.3, shown rounded up to 181. The texts are final as written, since no
    // file is looked up, and name and time are those of the second row in ftpBrowser().
    p.m_strSize = QStringLiteral("181 KB (184,642 bytes)");
    p.m_strDate = QStringLiteral("14.05.24 08:23");
    return GallerySample::Own(std::move(dlg));
}

}  // namespace

// A name given here is what the command line accepts and also becomes the name of the PNG, so it
// must be usable as a file name.
void RegisterMainwndGallery(GalleryRegistry& registry) {
    registry.Add(QStringLiteral("MainFrame"), mainFrame);
    registry.Add(QStringLiteral("MainFrame200Units"), [] { return mainFrameManyUnits(200, 8); });
    // Unit bars at the counts where their layout changes, with 8 and 32 channels.
    for (int units : {1, 12, 13, 100, 200}) {
        for (int channels : {8, 32}) {
            if (units >= 100 && channels == 8) continue;  // as MainFrame200Units
            // Captured by value, as the loop variables are gone by the time the builder runs. The
            // loops add eight entries: 1, 12 and 13 units with both channel counts, 100 and 200
            // with 32 only, for example "MainFrame12Units32Ch".
            registry.Add(QStringLiteral("MainFrame%1Units%2Ch").arg(units).arg(channels),
                         [units, channels] { return mainFrameManyUnits(units, channels); });
        }
    }
    registry.Add(QStringLiteral("FtpBrowser"), [] { return ftpBrowser(false); });
    registry.Add(QStringLiteral("FtpBrowserListing"), [] { return ftpBrowser(true); });
    registry.Add(QStringLiteral("FtpSettingsGeneral"), [] { return ftpSettings(0); });
    registry.Add(QStringLiteral("FtpSettingsConnection"), [] { return ftpSettings(1); });
    registry.Add(QStringLiteral("FtpGoToFolder"), ftpGoTo);
    registry.Add(QStringLiteral("FtpProperties"), ftpProperties);
    registry.Add(QStringLiteral("TraceView"), traceView);
    registry.Add(QStringLiteral("PlayBarsFile"), [] { return playingFrame(false); });
    registry.Add(QStringLiteral("PlayBarsLive"), [] { return playingFrame(true); });
    registry.Add(QStringLiteral("CallLog"), callLog);
    registry.Add(QStringLiteral("CallLogRowPopup"), [] { return callLogPopup(false); });
    registry.Add(QStringLiteral("CallLogRowsPopup"), [] { return callLogPopup(true); });
    registry.Add(QStringLiteral("CallLogFind"), callLogFind);
    registry.Add(QStringLiteral("LogQuery"), logQuery);
    registry.Add(QStringLiteral("MainFrameViewMenu"), [] { return frameMenu(QStringLiteral("View")); });
    registry.Add(QStringLiteral("MainFrameEditMenu"), [] { return frameMenu(QStringLiteral("Edit")); });
    // Page 1 and channel 2 are chosen first, so the menu is drawn for a unit's page with a channel
    // selected on it.
    registry.Add(QStringLiteral("MainFrameMonitorMenu"),
                 [] { return frameMenu(QStringLiteral("Monitor"), {}, 1, 2); });
    registry.Add(QStringLiteral("MainFrameFileMenu"), [] { return frameMenu(QStringLiteral("File")); });
    registry.Add(QStringLiteral("MainFrameWindowMenu"),
                 [] { return frameMenu(QStringLiteral("Window"), QStringLiteral("Unit"), 1, 2); });
    registry.Add(QStringLiteral("MainFrameFtpServers"),
                 [] { return frameMenu(QStringLiteral("Window"), QStringLiteral("FTP Servers")); });
    registry.Add(QStringLiteral("MainFrameChevron"), chevronPopup);
}
