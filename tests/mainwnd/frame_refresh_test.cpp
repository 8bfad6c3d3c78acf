// The call-log refresh: a monitored simulated unit's TOTAL.LOG over real FTP into the grids,
// incrementally; the read window of a long local log; failures that keep the grids; Exit while
// a refresh waits for its download.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QToolBar>
#include <QToolButton>
#include <QMenu>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <vector>

#include "archive/total_log_record.h"
#include "codecs/block_cipher.h"
#include "controls/st_button.h"
#include "frame_fakes.h"
#include "ftp/ftp_download_thread.h"
#include "ftp/ftp_upload_thread.h"
#include "ftp/test_servers.h"
#include "mainwnd/call_log_part.h"
#include "mainwnd/child_view.h"
#include "mainwnd/comment_log.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/frame_panes.h"
#include "mainwnd/ftp_browser.h"
#include "mainwnd/ftp_list_model.h"
#include "mainwnd/ftp_list_view.h"
#include "mainwnd/ftp_tree_view.h"
#include "mainwnd/log_grid_view.h"
#include "mainwnd/log_query_dialog.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transfer_part.h"
#include "mainwnd/my_find_dlg.h"
#include "mainwnd/playback_part.h"
#include "mainwnd/trace_view.h"
#include "mainwnd/tray_part.h"
#include "mainwnd/units_part.h"
#include "support/app_closing_guard.h"
#include "support/temp_dir.h"
#include "support/unitsim_process.h"
#include "temp_profile.h"
#include "unitlink/my_trafic_socket.h"
#include "unitlink/unit_connection.h"
#include "unitlink/unit_messages.h"
#include "unitpanels/unit_bar.h"

namespace {

// Runs each queued transfer on the own-client workers and reports its end to the frame as the
// transfer manager does.
class WorkerQueue : public IFtpTransferQueue {
public:
    explicit WorkerQueue(talvo::MessageTarget frame) : m_frame(std::move(frame)) {
        for (uint32_t done : {UM_FTP_DOWNLOAD_DONE, UM_FTP_UPLOAD_DONE}) {
            m_rx.map().on(done, [this, done](talvo::Message& m) {
                for (auto it = m_workers.begin(); it != m_workers.end(); ++it) {
                    if ((*it)->Id() != m.wParam) continue;
                    CTransferThread* w = it->get();
                    const QString result = w->Failed() ? w->GetResultText() : QString();
                    if (done == UM_FTP_DOWNLOAD_DONE && w->Failed()) ++failedDownloads;
                    m_frame.post(done == UM_FTP_DOWNLOAD_DONE ? UM_FTP_DOWNLOAD_FINISHED
                                                              : UM_FTP_UPLOAD_FINISHED,
                                 0, 0, talvo::Payload::of(FtpTransferEnd{result, w->m_strLocal}));
                    w->KillThread();
                    m_workers.erase(it);
                    return;
                }
            });
        }
    }
    ~WorkerQueue() override {
        for (auto& w : m_workers) w->KillThread();
    }
    void QueueDownload(const FtpFileRequest& r) override {
        // The logs' downloads are counted; the notes' come with each refresh.
        if (r.m_strRemoteFile.endsWith("/TOTAL.LOG")) {
            ++downloads;
            lastRequest = r;
        }
        auto w = std::make_unique<CFtpDownloadThread>();
        w->m_bMayBeMissing = r.m_bMayBeMissing;
        start(std::move(w), r);
    }
    void QueueUpload(const FtpFileRequest& r) override {
        ++uploads;
        auto w = std::make_unique<CFtpUploadThread>();
        w->m_bAppend = r.m_bAppend;
        w->m_bAddToListing = false;
        start(std::move(w), r);
    }

    int downloads = 0, uploads = 0, failedDownloads = 0;
    FtpFileRequest lastRequest;

private:
    void start(std::unique_ptr<CTransferThread> w, const FtpFileRequest& r) {
        w->SetOwner(m_rx.target());
        w->m_strHost = r.m_strHost;
        w->m_nPort = r.m_nPort;
        w->m_strUser = r.m_strUser;
        w->m_strPassword = r.m_strPassword;
        w->m_strRemote = r.m_strRemoteFile;
        w->m_strLocal = r.m_strLocalPath;
        w->m_bPassive = r.m_bPassive;
        w->m_nRetries = std::max(1, r.m_nRetries);
        w->m_nTimeout = 5000;
        w->ResumeThread();
        m_workers.push_back(std::move(w));
    }
    talvo::MessageTarget m_frame;
    talvo::MessageReceiver m_rx;
    std::vector<std::unique_ptr<CTransferThread>> m_workers;
};

// Takes downloads and never ends them: a transfer still running.
struct StuckQueue : IFtpTransferQueue {
    void QueueDownload(const FtpFileRequest&) override { ++downloads; }
    void QueueUpload(const FtpFileRequest&) override {}
    int downloads = 0;
};

int FileRows(CChildView* view, int page) {
    int n = 0;
    CMyGridCtrl* g = view->PageGrid(page);
    for (int i = 0; g && i < g->Rows(); ++i) n += g->RowAt(i)->HasFile() ? 1 : 0;
    return n;
}

class FrameRefreshSimTest : public ::testing::Test {
protected:
    FrameRefreshSimTest() : host(&journal) {}
    void TearDown() override {
        frame.reset();
        queue.reset();
        ::unsetenv("TALVO_UNIT_CMD_PORT");
        ::unsetenv("TALVO_UNIT_AUDIO_PORT");
        sim.Stop();
    }
    bool drive(const std::function<bool()>& cond, int timeoutMs = 15000) {
        return DriveFrameTimers(*frame, cond, timeoutMs);
    }

    // A 4-channel unit with `records` calls in its log, and a frame monitoring it through the
    // own-client workers; returns once the unit has told its storage and FTP port. `values` are
    // the frame's settings beside reading all records into TMPDir.
    void StartMonitoredUnit(int records, const std::map<std::string, int>& values) {
        ASSERT_EQ(sockets.Startup(), 0);
        ASSERT_TRUE(sim.Start(TALVO_SOURCE_DIR,
                              {"--channels", "4", "--ftp-listen", "0", "--storage-dir",
                               tmp.path() + "/unit", "--log-prefill", std::to_string(records),
                               "--prefill-files", "0", "--unit-id", "ABCDEFGHIJK"}));
        ::setenv("TALVO_UNIT_CMD_PORT", std::to_string(sim.units[0].cmd).c_str(), 1);
        ::setenv("TALVO_UNIT_AUDIO_PORT", std::to_string(sim.units[0].audio).c_str(), 1);
        FrameUnitProfile p;
        p.name = "Sim";
        p.address = QString::fromStdString(sim.units[0].addr);
        p.login = "any";
        p.password = "pw";
        host.profiles = {p};
        host.values["RefreshType"] = 5;  // all records
        for (const auto& [key, value] : values) host.values[key] = value;
        host.texts["TMPDir"] = QString::fromStdString(tmp.path());
        frame = std::make_unique<CMainFrame>(&host);
        ASSERT_EQ(frame->OnCreate(), 0);
        queue = std::make_unique<WorkerQueue>(frame->target());
        frame->Transfers().SetTransferQueue(queue.get());
        frame->Units().SetUnitMonitoring(0, true);
        ASSERT_TRUE(drive([&] {
            IFrameUnitLink* link = frame->Units().GetUnitConnection(0);
            return frame->Units().IsUnitMonitored(0) && link->GetStorageInfo().valid &&
                   link->GetFtpPort() != 21;
        })) << "the unit never told its storage and FTP port";
    }

    TempProfile profile;
    CMySocketInit sockets;
    std::vector<std::string> journal;
    FakeFrameHost host;
    talvo::test::UnitSimProcess sim;
    std::unique_ptr<CMainFrame> frame;
    std::unique_ptr<WorkerQueue> queue;
    TempDir tmp;
};

TEST_F(FrameRefreshSimTest, LoadsTheUnitsLogOverFtpThenOnlyWhatIsNew) {
    ASSERT_NO_FATAL_FAILURE(StartMonitoredUnit(30, {{"NoDataWarn", 1}}));

    ASSERT_TRUE(frame->OnCommand(ID_LOG_LOAD));
    EXPECT_EQ(queue->lastRequest.m_strRemoteFile, "/USB_DISK/ABCDEFGH.IJK/TOTAL.LOG");
    EXPECT_EQ(queue->lastRequest.m_strUser, "any");
    CChildView* view = frame->LogView();
    EXPECT_EQ(FileRows(view, 0), 30);
    EXPECT_TRUE(host.boxes.empty()) << host.boxes.front().toStdString();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(tmp.path()) + "/TOTAL.LOG.tmp"))
        << "the downloaded copy is deleted once read";

    // A call ends: the next refresh adds its row and nothing twice.
    ASSERT_EQ(sim.Control("call start 3 5559876"), "ok");
    ASSERT_EQ(sim.Control("call end 3"), "ok");
    ASSERT_TRUE(frame->OnCommand(ID_LOG_LOAD));
    EXPECT_EQ(FileRows(view, 0), 31);
    const CMyGridCtrl* grid = view->PageGrid(0);
    int found = 0;
    for (int i = 0; i < grid->Rows(); ++i) {
        if (view->RowText(0, i, LogColumn::Incoming) == "5559876") ++found;
    }
    EXPECT_EQ(found, 1);

    // Nothing new: the "No New Data" box.
    ASSERT_TRUE(frame->OnCommand(ID_LOG_LOAD));
    EXPECT_EQ(FileRows(view, 0), 31);
    ASSERT_FALSE(host.boxes.empty());
    EXPECT_TRUE(host.boxes.back().contains("No New Data")) << host.boxes.back().toStdString();

    // Listening to channel 2: the unit streams it and the audio lands in the link's ring.
    auto* link = dynamic_cast<CUnitLink*>(frame->Units().GetUnitConnection(0));
    ASSERT_NE(link, nullptr);
    frame->SendMessage(UM_CHANNEL_EXAMINE, 1, 0);
    ASSERT_TRUE(drive([&] {
        CRTAudioThead* audio = link->Connection().GetAudioThread();
        return audio && audio->Socket().GetBufferedBytes() > 0;
    })) << "no live audio reached the ring";
    EXPECT_EQ(sim.Stats()["listen_channel"], 2);
    frame->Playback().StopRealTimePlay();
    EXPECT_TRUE(drive([&] { return sim.Stats()["listen_channel"] == 0; }, 5000));

    // Record and work/idle reach the unit as channel commands.
    frame->SendMessage(UM_CHANNEL_RECORD, 1, 0);
    EXPECT_TRUE(drive([&] { return sim.Control("get channel 2").find("record=1") != std::string::npos; },
                      5000));
    frame->SendMessage(UM_CHANNEL_WORKSTATE, 3, 1);
    EXPECT_TRUE(drive([&] { return sim.Control("get channel 4").find("line=3") != std::string::npos; },
                      5000));

    // The log vanishes from the unit: said so, and the grid keeps what it had.
    ASSERT_EQ(sim.Control("storage remove"), "ok");
    host.boxes.clear();
    ASSERT_TRUE(frame->OnCommand(ID_LOG_LOAD));
    ASSERT_TRUE(drive([&] { return !host.boxes.empty(); }, 5000));
    EXPECT_EQ(host.boxes.back(), "Nothing Refresh");
    EXPECT_EQ(queue->downloads, 5) << "a failed download is tried once more";
    EXPECT_EQ(FileRows(view, 0), 31);
}

TEST_F(FrameRefreshSimTest, NotesAreReadFromTheUnitAndAppendedToItOverFtp) {
    ASSERT_NO_FATAL_FAILURE(StartMonitoredUnit(5, {{"MenuEditComment", 1}}));
    ASSERT_TRUE(frame->OnCommand(ID_LOG_LOAD));
    CMyGridCtrl* grid = frame->LogView()->UnitGrid(0);
    ASSERT_GE(grid->Rows(), 2);
    const CallLogRow* first = grid->RowAt(0);
    const CallLogRow* second = grid->RowAt(1);
    const std::string p0 = first->Path(), p1 = second->Path();

    // A note already on the unit is read at the next refresh.
    const std::string folder = tmp.path() + "/unit/unit0/USB_DISK/ABCDEFGH.IJK/COMMENT";
    QDir().mkpath(QString::fromStdString(folder));
    std::ofstream(folder + "/COMMENT.LOG", std::ios::binary)
        << int(first->channel) << ":" << p0 << ":0:from the unit\r\n";
    ASSERT_TRUE(frame->OnCommand(ID_LOG_LOAD));
    EXPECT_EQ(grid->RowAt(0)->Notes(), "from the unit");

    // A note typed here goes to the unit with Update Notes, appended.
    ASSERT_TRUE(grid->setData(grid->index(1, grid->ColumnOf(LogColumn::Notes)),
                              QStringLiteral("typed here"), Qt::EditRole));
    ASSERT_TRUE(frame->OnCommand(ID_UPDATE_NOTES));
    EXPECT_EQ(queue->uploads, 1);
    EXPECT_FALSE(frame->CallLog().NotesEdited());
    std::ifstream in(folder + "/COMMENT.LOG", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.rfind(std::to_string(first->channel) + ":" + p0 + ":0:from the unit\r\n", 0), 0u)
        << "what was on the unit stays";
    EXPECT_NE(text.find(":" + p1 + ":0:typed here\r\n"), std::string::npos) << text;

    // Both survive clearing the tables and a new refresh.
    ASSERT_TRUE(frame->OnCommand(ID_LOG_CLEAR));
    ASSERT_TRUE(frame->OnCommand(ID_LOG_LOAD));
    int found = 0;
    for (int i = 0; i < grid->Rows(); ++i) {
        const QString n = grid->RowAt(i)->Notes();
        found += n == "from the unit" || n == "typed here" ? 1 : 0;
    }
    EXPECT_EQ(found, 2);
}

// A unit that has no notes yet: no COMMENT folder, no COMMENT.LOG. Loading its log is no failed
// transfer, and Update Notes makes the folder and appends the note. A note typed once the unit
// is off line (and has no local copy) keeps its mark, and the operator hears which unit was not
// written.
TEST_F(FrameRefreshSimTest, FirstNoteOfAUnitWithoutNotesReachesIt) {
    ASSERT_NO_FATAL_FAILURE(StartMonitoredUnit(3, {{"MenuEditComment", 1}}));
    const std::string folder = tmp.path() + "/unit/unit0/USB_DISK/ABCDEFGH.IJK/COMMENT";
    QDir(QString::fromStdString(folder)).removeRecursively();  // whatever the unit made
    ASSERT_TRUE(frame->OnCommand(ID_LOG_LOAD));
    EXPECT_EQ(queue->failedDownloads, 0) << "a unit without notes is the normal case";
    CMyGridCtrl* grid = frame->LogView()->UnitGrid(0);
    std::vector<int> rows;
    for (int i = 0; i < grid->Rows(); ++i)
        if (grid->RowAt(i)->HasFile()) rows.push_back(i);
    ASSERT_GE(rows.size(), 2u);
    const std::string path = grid->RowAt(rows[0])->Path();
    const auto edit = [&](int row, const QString& text) {
        ASSERT_TRUE(
            grid->setData(grid->index(row, grid->ColumnOf(LogColumn::Notes)), text, Qt::EditRole));
    };
    edit(rows[0], QStringLiteral("first note"));
    host.boxes.clear();
    ASSERT_TRUE(frame->OnCommand(ID_UPDATE_NOTES));
    EXPECT_EQ(queue->uploads, 1);
    EXPECT_TRUE(host.boxes.empty()) << host.boxes.front().toStdString();
    EXPECT_FALSE(frame->CallLog().NotesEdited());
    std::ifstream in(folder + "/COMMENT.LOG", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(":" + path + ":0:first note\r\n"), std::string::npos) << text;

    // Off line (and no local copy): nothing can be written, and nothing is lost.
    edit(rows[1], QStringLiteral("second note"));
    frame->Units().SetUnitMonitoring(0, false);
    ASSERT_TRUE(frame->OnCommand(ID_UPDATE_NOTES));
    EXPECT_EQ(queue->uploads, 1);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_TRUE(host.boxes[0].startsWith("The notes of \"Sim\" (" +
                                         QString::fromStdString(sim.units[0].addr) +
                                         ") were not written"))
        << host.boxes[0].toStdString();
    EXPECT_TRUE(frame->CallLog().NotesEdited());
    ASSERT_EQ(grid->EditedNotes().size(), 1u);
    EXPECT_EQ(grid->EditedNotes()[0].note, "second note");
}

// A unit still monitored but gone: the box of its notes names the unit as the operator knows it,
// not a path on its storage, and the notes stay marked.
TEST_F(FrameRefreshSimTest, NotesForAUnitGoneOffLineNameTheUnit) {
    ASSERT_NO_FATAL_FAILURE(StartMonitoredUnit(3, {{"MenuEditComment", 1}}));
    ASSERT_TRUE(frame->OnCommand(ID_LOG_LOAD));
    CMyGridCtrl* grid = frame->LogView()->UnitGrid(0);
    int row = 0;
    while (row < grid->Rows() && !grid->RowAt(row)->HasFile()) ++row;
    ASSERT_LT(row, grid->Rows());
    ASSERT_TRUE(grid->setData(grid->index(row, grid->ColumnOf(LogColumn::Notes)),
                              QStringLiteral("for a unit gone"), Qt::EditRole));
    sim.Stop();
    ASSERT_TRUE(frame->Units().IsUnitMonitored(0));
    host.boxes.clear();
    ASSERT_TRUE(frame->OnCommand(ID_UPDATE_NOTES));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_TRUE(host.boxes[0].startsWith("The notes of \"Sim\" (" +
                                         QString::fromStdString(sim.units[0].addr) +
                                         ") were not sent to the unit: "))
        << host.boxes[0].toStdString();
    EXPECT_TRUE(host.boxes[0].endsWith("\nThey stay marked for Update Notes."));
    EXPECT_FALSE(host.boxes[0].contains("USB_DISK/")) << host.boxes[0].toStdString();
    EXPECT_TRUE(frame->CallLog().NotesEdited());
    EXPECT_EQ(grid->EditedNotes().size(), 1u);
}

// ---------------------------------------------------------------------------------------------

std::vector<uint8_t> Record(int channel, const char* day, const char* name,
                            const char* folder = nullptr) {
    std::vector<uint8_t> r(kTotalLogRecordBytes, 0);
    r[0] = 6;
    r[6] = uint8_t(channel);
    char key[80];
    std::snprintf(key, sizeof key, "1:%-11s\\%-11s\\%-8sWAV:",
                  folder ? folder : ("CHANNEL" + std::to_string(channel)).c_str(), day, name);
    std::memcpy(r.data() + 8, key, 38);
    std::memcpy(r.data() + 50, "5550000", 7);
    return r;
}

// Units "a", "b"... read from their local copies (tmp/<name>), each log holding one call.
void AddLocalUnits(FakeFrameHost& host, const TempDir& tmp,
                   std::initializer_list<const char*> names) {
    for (const char* name : names) {
        FrameUnitProfile p;
        p.name = name;
        p.address = "10.9.8.7";
        p.offLineLog = true;
        p.localPath = QString::fromStdString(tmp.path() + "/" + name);
        host.profiles.push_back(p);
        QDir().mkpath(p.localPath);
        std::ofstream log(tmp.path() + "/" + name + "/TOTAL.LOG", std::ios::binary);
        const auto r = Record(1, "20260105", "10000001");
        log.write(reinterpret_cast<const char*>(r.data()), std::streamsize(r.size()));
    }
}

class FrameRefreshLocalTest : public ::testing::Test {
protected:
    FrameRefreshLocalTest() : host(&journal) {
        FrameUnitProfile p;
        p.name = "Far";
        p.address = "10.9.8.7";
        p.offLineLog = true;
        p.localPath = QString::fromStdString(tmp.path());
        host.profiles = {p};
        host.values["RefreshType"] = 5;
        host.values["LogLoadMode"] = 2;
        frame = std::make_unique<CMainFrame>(&host, [this](int unit) {
            auto l = std::make_unique<FakeUnitLink>(unit, &journal, &host);
            l->channels = 4;
            return l;
        });
        EXPECT_EQ(frame->OnCreate(), 0);
    }
    // Loads the records through the frame's Load Log and shows the frame: the first page's view.
    CLogGridView* loadAndShow(const std::vector<std::vector<uint8_t>>& records) {
        writeLog(records);
        if (!frame->OnCommand(ID_LOG_LOAD)) return nullptr;
        frame->resize(1200, 800);
        frame->show();
        QCoreApplication::processEvents();
        return frame->LogView()->PageView(0);
    }

    void writeLog(const std::vector<std::vector<uint8_t>>& records, size_t cut = 0) {
        std::ofstream f(tmp.path() + "/TOTAL.LOG", std::ios::binary | std::ios::trunc);
        for (const auto& r : records) f.write(reinterpret_cast<const char*>(r.data()), r.size());
        if (cut) f.write("partial", std::streamsize(std::min<size_t>(cut, 7)));
    }

    TempProfile profile;
    TempDir tmp;
    std::vector<std::string> journal;
    FakeFrameHost host;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(FrameRefreshLocalTest, ReadsOnlyTheWindowOfNewestRecords) {
    // 2000 records, one a minute; a limit of 10 rows gives a window of 1010 records.
    std::vector<std::vector<uint8_t>> log;
    for (int i = 0; i < 2000; ++i) {
        char name[9];
        std::snprintf(name, sizeof name, "%02d%02d0000", (i / 60) % 24, i % 60);
        char day[9];
        std::snprintf(day, sizeof day, "202601%02d", 1 + i / 1440);
        log.push_back(Record(1 + i % 4, day, name));
    }
    writeLog(log);
    host.values[SettingKey::RefreshLimit] = 10;
    ASSERT_TRUE(frame->OnCommand(ID_LOG_LOAD));
    EXPECT_EQ(frame->CallLog().LastRefreshSkip(), 990 * 128);
    EXPECT_EQ(frame->CallLog().LastRefreshRecordsRead(), 1010);
    // The grid keeps at most the limit, the newest on top.
    const CMyGridCtrl* grid = frame->LogView()->PageGrid(0);
    ASSERT_GT(grid->Rows(), 0);
    EXPECT_LE(grid->Rows(), 10);
    EXPECT_EQ(grid->RowAt(0)->time, RecordTime(log.back().data()));
}

TEST_F(FrameRefreshLocalTest, PeriodChangeReloadsWithoutDuplicatesAndBadRecordsAddNothing) {
    const QDate today = QDate::currentDate();
    auto day = [&](int back) { return today.addDays(-back).toString("yyyyMMdd").toStdString(); };
    std::vector<std::vector<uint8_t>> log = {
        Record(1, day(20).c_str(), "10000001"),  // outside 7 days, inside 31
        Record(2, day(3).c_str(), "10000002"),
        Record(0, day(1).c_str(), "10000003"),   // channel 0: no row
        Record(9, day(1).c_str(), "10000004"),   // above the unit's channels: no row
        Record(3, day(1).c_str(), "10000005", ".."),  // a path that climbs out: no row
        Record(4, day(0).c_str(), "00000006"),
    };
    writeLog(log, 5);  // cut inside a further record
    host.values["RefreshType"] = 1;
    ASSERT_TRUE(frame->OnCommand(ID_LOG_LOAD));
    CChildView* view = frame->LogView();
    EXPECT_EQ(FileRows(view, 0), 2);
    host.values["RefreshType"] = 2;
    ASSERT_TRUE(frame->OnCommand(ID_LOG_LOAD));
    EXPECT_EQ(FileRows(view, 0), 3) << "the wider period adds the older call once";
    EXPECT_FALSE(view->PeriodText(0).isEmpty());
    ASSERT_FALSE(host.boxes.empty());
    EXPECT_TRUE(host.boxes.back().contains("outside the unit's folders"))
        << host.boxes.back().toStdString();
}

TEST_F(FrameRefreshLocalTest, ArchiveFolderOfAUnitStaysInsideTheArchive) {
    struct Case {
        const char* address;
        const char* folder;  // below the archive; null: refused
    };
    const Case cases[] = {
        {"10.1.2.3", "10.1.2.3"},
        {"ftp://unit.example:2121/x", "unit.example"},
        {"..", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        FrameUnitProfile p;
        p.name = "U";
        p.address = c.address;
        p.offLineLog = true;
        host.profiles = {p};
        host.texts["ArchiveDir"] = QString::fromStdString(tmp.path() + "/Archive");
        CMainFrame f(&host, [this](int unit) {
            return std::make_unique<FakeUnitLink>(unit, &journal, &host);
        });
        ASSERT_EQ(f.OnCreate(), 0);
        QString folder;
        const bool ok = f.Units().GetProfileLocalPath(0, &folder);
        EXPECT_EQ(ok, c.folder != nullptr) << c.address;
        if (ok && c.folder) {
            EXPECT_EQ(folder.toStdString(), tmp.path() + "/Archive/" + c.folder) << c.address;
        }
    }
}

TEST_F(FrameRefreshLocalTest, UnitBarSaysOffLineForAUnitReadFromItsLocalLog) {
    talvo::CUnitBar* bar = frame->Units().GetUnitBar(0);
    ASSERT_NE(bar, nullptr);
    bar->SetUnitState(0);
    EXPECT_TRUE(bar->OnOffButton()->toolTip().contains("off-line"))
        << bar->OnOffButton()->toolTip().toStdString();
}

TEST_F(FrameRefreshLocalTest, LocalLogTellsTheChannelCountOfAnUnknownUnit) {
    FakeUnitLink* link = nullptr;
    CMainFrame unknown(&host, [&](int unit) {
        auto l = std::make_unique<FakeUnitLink>(unit, &journal, &host);
        link = l.get();  // channel count 0: the unit was never connected
        return l;
    });
    ASSERT_EQ(unknown.OnCreate(), 0);
    ASSERT_EQ(unknown.Units().GetUnitChannels(0), 32);
    auto six = [](int channel, const char* name) {
        auto r = Record(channel, "20260110", name);
        r[7] = 6;
        return r;
    };
    writeLog({six(2, "10000001"), six(8, "10000002"), six(6, "10000003")});
    ASSERT_TRUE(unknown.OnCommand(ID_LOG_LOAD));
    EXPECT_EQ(link->channels, 6);
    EXPECT_EQ(unknown.Units().GetUnitBar(0)->VisibleChannels(), 6);
    EXPECT_EQ(FileRows(unknown.LogView(), 0), 2) << "channel 8 is beyond the six";
}

TEST_F(FrameRefreshLocalTest, ClearedGridsLoadTheSamePeriodAgainWhole) {
    writeLog({Record(1, "20260105", "10000001"), Record(3, "20260105", "10000002")});
    ASSERT_TRUE(frame->OnCommand(ID_LOG_LOAD));
    CChildView* view = frame->LogView();
    ASSERT_EQ(FileRows(view, 0), 2);
    // Clear Logs, and Load with Shift (clear, then load): the same period comes back whole.
    for (bool shift : {false, true}) {
        if (!shift) {
            ASSERT_TRUE(frame->OnCommand(ID_LOG_CLEAR));
        }
        frame->CallLog().isShiftHeld = [shift] { return shift; };
        host.boxes.clear();
        ASSERT_TRUE(frame->OnCommand(ID_LOG_LOAD));
        QCoreApplication::processEvents();
        EXPECT_EQ(FileRows(view, 0), 2) << "shift " << shift;
        EXPECT_TRUE(host.boxes.empty()) << host.boxes.front().toStdString();
    }
}

TEST_F(FrameRefreshLocalTest, RowsReadFromTheLogShowTheirChannel) {
    writeLog({Record(3, "20260105", "10000001")});
    ASSERT_TRUE(frame->OnCommand(ID_LOG_LOAD));
    const CMyGridCtrl* grid = frame->LogView()->PageGrid(0);
    ASSERT_EQ(FileRows(frame->LogView(), 0), 1);
    for (int i = 0; i < grid->Rows(); ++i) {
        if (grid->RowAt(i)->HasFile()) {
            EXPECT_EQ(grid->CellText(*grid->RowAt(i), LogColumn::Ch), "3");
        }
    }
}

TEST_F(FrameRefreshLocalTest, ClearLogsWhileALogIsReadIsRefusedAndTheGridsStayWhole) {
    // Enough records for the read to dispatch messages on its way (between its runs of 32768);
    // Clear Logs and the Units List's clear arrive meanwhile.
    constexpr int kRecords = 70000;
    std::vector<std::vector<uint8_t>> log;
    for (int i = 0; i < kRecords; ++i) {
        char name[9];
        std::snprintf(name, sizeof name, "1%07d", i);
        log.push_back(Record(1 + i % 4, "20260105", name));
    }
    writeLog(log);
    host.values[SettingKey::RefreshLimit] = 100000;
    frame->target().post(frame->Commands().commandMessage(), ID_LOG_CLEAR);
    frame->target().post(WM_APP + 0x11, 1, 0);
    ASSERT_TRUE(frame->OnCommand(ID_LOG_LOAD));
    QCoreApplication::processEvents();
    CChildView* view = frame->LogView();
    EXPECT_EQ(FileRows(view, 0), kRecords);
    ASSERT_TRUE(frame->OnCommand(ID_LOG_CLEAR));
    EXPECT_EQ(FileRows(view, 0), 0) << "Clear Logs works again once the read is over";
}

TEST_F(FrameRefreshLocalTest, MonitorMenuExportsTheCurrentLogToTheChosenFile) {
    writeLog({Record(1, "20260105", "10000001"), Record(3, "20260105", "10000002")});
    const std::string target = tmp.path() + "/calls";
    // The first export opens in the documents folder, a later one where the last one went.
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    ASSERT_TRUE(QDir().mkpath(home.path() + "/Documents"));
    QString asked, proposed;
    frame->askSaveFileName = [&](const QString& title, const QString& start) {
        asked = title;
        proposed = start;
        return QString::fromStdString(target);
    };
    EXPECT_FALSE(frame->Commands().isEnabled(ID_GRID_EXPORT_EXCEL)) << "no rows yet";
    ASSERT_TRUE(frame->OnCommand(ID_LOG_LOAD));
    ASSERT_TRUE(frame->Commands().isEnabled(ID_GRID_EXPORT_EXCEL));
    ASSERT_TRUE(frame->OnCommand(ID_GRID_EXPORT_EXCEL));
    EXPECT_EQ(asked, "Save CSV File");
    EXPECT_EQ(proposed, home.path() + "/Documents/");
    ASSERT_TRUE(frame->OnCommand(ID_GRID_EXPORT_EXCEL));
    EXPECT_EQ(proposed, QString::fromStdString(tmp.path()) + "/");
    qputenv("HOME", oldHome);
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
    std::ifstream f(target + ".csv", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.rfind("N;Date;Time;Unit;Ch;Act;Outgoing;Incoming;Ring;Duration;File Name;Notes\r\n", 0), 0u);
    EXPECT_NE(text.find(";Far;3;"), std::string::npos) << text;
    EXPECT_NE(text.find(";=\"5550000\";"), std::string::npos) << text;
    // A folder that does not exist: said, nothing written.
    host.boxes.clear();
    frame->askSaveFileName = [&](const QString&, const QString&) {
        return QString::fromStdString(tmp.path() + "/none/x.xml");
    };
    ASSERT_TRUE(frame->OnCommand(ID_GRID_EXPORT_XML));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_TRUE(host.boxes[0].startsWith("Can't create. File: ")) << host.boxes[0].toStdString();
}

// Notes: COMMENT.LOG in the unit's local folder is read onto the rows at every refresh, and
// Update Notes appends the edited ones, plain or enciphered, so that they survive a restart.
class FrameNotesLocalTest : public FrameRefreshLocalTest {
protected:
    void SetUp() override {
        writeLog({Record(1, "20260105", "10000001"), Record(12, "20260105", "10000002")});
        QDir().mkpath(QString::fromStdString(tmp.path() + "/COMMENT"));
    }
    std::string commentPath() const { return tmp.path() + "/COMMENT/COMMENT.LOG"; }
    void writeComments(const std::string& text) {
        std::ofstream(commentPath(), std::ios::binary | std::ios::trunc) << text;
    }
    std::string readComments() const {
        std::ifstream f(commentPath(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    // A frame of a unit with 16 channels (and, when asked, its notes key).
    std::unique_ptr<CMainFrame> makeFrame(bool withKey) {
        auto f = std::make_unique<CMainFrame>(&host, [withKey, this](int unit) {
            auto l = std::make_unique<FakeUnitLink>(unit, &journal, &host);
            l->channels = 16;
            l->hasKey = withKey;
            return l;
        });
        EXPECT_EQ(f->OnCreate(), 0);
        return f;
    }
    // A loaded, shown frame with F2's note editor open on the first row with a recording.
    void openNoteEditor(std::unique_ptr<CMainFrame>* frame, CLogGridView** view,
                        QLineEdit** editor) {
        host.values["MenuEditComment"] = 1;
        *frame = makeFrame(false);
        CMainFrame* f = frame->get();
        ASSERT_TRUE(f->OnCommand(ID_LOG_LOAD));
        f->show();
        QApplication::setActiveWindow(f);
        *view = f->LogView()->CurrentGridView();
        ASSERT_NE(*view, nullptr);
        CMyGridCtrl* grid = (*view)->Grid();
        int row = 0;
        while (row < grid->Rows() && !grid->RowAt(row)->HasFile()) ++row;
        ASSERT_LT(row, grid->Rows());
        (*view)->setFocus();
        (*view)->setCurrentIndex(grid->index(row, grid->ColumnOf(LogColumn::Notes)));
        QTest::keyClick(*view, Qt::Key_F2);
        *editor = (*view)->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(*editor, nullptr);
    }
    static CallLogRow* rowOf(CMainFrame& f, int channel) {
        CMyGridCtrl* g = f.LogView()->UnitGrid(0);
        for (int i = 0; g && i < g->Rows(); ++i)
            if (g->RowAt(i)->channel == channel) return g->RowAt(i);
        return nullptr;
    }
    static void edit(CMainFrame& f, int channel, const QString& text) {
        CMyGridCtrl* g = f.LogView()->UnitGrid(0);
        const int row = g->FindRowOfObject(rowOf(f, channel));
        ASSERT_GE(row, 0);
        ASSERT_TRUE(g->setData(g->index(row, g->ColumnOf(LogColumn::Notes)), text, Qt::EditRole));
    }
};

TEST_F(FrameNotesLocalTest, ARefreshReadsTheNotesAndSkipsWhatIsBroken) {
    auto f = makeFrame(true);
    ASSERT_TRUE(f->OnCommand(ID_LOG_LOAD));
    const std::string p1 = rowOf(*f, 1)->Path(), p12 = rowOf(*f, 12)->Path();
    std::array<uint8_t, 8> key{1, 2, 3, 4, 5, 6, 7, 8};
    writeComments("1:" + p1 + ":0:first\r\n" +
                  "1:" + p1 + ":0:later: with a colon\r\n" +       // the later line wins
                  "12:" + p12 + ":1:" + EncodeComment(key, "secret") + "\r\n" +
                  "12:" + p12 + ":1:ZZZZZZZZZZZZZZZZ\r\n" +          // damaged cipher text
                  "123:" + p1 + ":0:three figures\r\n" +
                  "1:" + p1 + ":7:bad flag\r\n" +
                  "1:" + p1 + "\r\n" +
                  "\r\n" +
                  "1:" + p1 + ":0:" + std::string(100000, 'x') + "\r\n" +  // over-long
                  "17:" + p1 + ":0:beyond the unit's channels");  // and no line end
    ASSERT_TRUE(f->OnCommand(ID_LOG_LOAD));
    EXPECT_EQ(rowOf(*f, 1)->Notes(), "later: with a colon");
    EXPECT_EQ(rowOf(*f, 12)->Notes(), "secret");
    EXPECT_FALSE(f->Commands().isEnabled(ID_UPDATE_NOTES)) << "read notes are not edits";
}

TEST_F(FrameNotesLocalTest, UpdateNotesAppendsEditedNotesThatSurviveARestart) {
    writeComments("1:\\OLD\\20260101\\X.WAV:0:kept");  // no line end: an earlier cut
    {
        auto f = makeFrame(false);
        ASSERT_TRUE(f->OnCommand(ID_LOG_LOAD));
        EXPECT_FALSE(f->Commands().isEnabled(ID_UPDATE_NOTES));
        edit(*f, 1, "line one\nline two");
        ASSERT_TRUE(f->Commands().isEnabled(ID_UPDATE_NOTES));
        ASSERT_TRUE(f->OnCommand(ID_UPDATE_NOTES));
        EXPECT_FALSE(f->Commands().isEnabled(ID_UPDATE_NOTES));
        const std::string text = readComments();
        EXPECT_EQ(text, "1:\\OLD\\20260101\\X.WAV:0:kept\r\n1:" + rowOf(*f, 1)->Path() +
                            ":0:line one line two\r\n");
        // Nothing edited since: nothing more is written.
        f->CallLog().UploadAllComments();
        EXPECT_EQ(readComments(), text);
    }
    auto again = makeFrame(false);
    ASSERT_TRUE(again->OnCommand(ID_LOG_LOAD));
    EXPECT_EQ(rowOf(*again, 1)->Notes(), "line one line two");
}

TEST_F(FrameNotesLocalTest, EncipheredNotesNeedTheUnitsKey) {
    host.values["CommentCrypt"] = 1;
    {
        // No key: the note is written plain, marked plain, and the operator is told.
        auto f = makeFrame(false);
        ASSERT_TRUE(f->OnCommand(ID_LOG_LOAD));
        edit(*f, 12, "no key");
        host.boxes.clear();
        ASSERT_TRUE(f->OnCommand(ID_UPDATE_NOTES));
        EXPECT_NE(readComments().find(":0:no key\r\n"), std::string::npos) << readComments();
        ASSERT_EQ(host.boxes.size(), 2u);  // and that it stays in the local copy
        EXPECT_TRUE(host.boxes[0].contains("without enciphering"));
    }
    auto f = makeFrame(true);
    ASSERT_TRUE(f->OnCommand(ID_LOG_LOAD));
    edit(*f, 12, "hidden");
    ASSERT_TRUE(f->OnCommand(ID_UPDATE_NOTES));
    const std::string text = readComments();
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    EXPECT_NE(text.find("12:" + rowOf(*f, 12)->Path() + ":1:"), std::string::npos) << text;
    auto reader = makeFrame(true);
    ASSERT_TRUE(reader->OnCommand(ID_LOG_LOAD));
    EXPECT_EQ(rowOf(*reader, 12)->Notes(), "hidden");
}

// COMMENT.LOG is outside data: whatever stands at its name, a refresh ends, holds no more than
// its bounds, and the trace says what was left.
TEST_F(FrameNotesLocalTest, HostileNotesFilesAreReadWithinBoundsAndSaidSo) {
    auto probe = makeFrame(false);
    ASSERT_TRUE(probe->OnCommand(ID_LOG_LOAD));
    const std::string p1 = rowOf(*probe, 1)->Path();
    probe.reset();
    const std::string good = "1:" + p1 + ":0:first\r\n";
    const struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        const char* note;   // on channel 1 afterwards
        const char* trace;  // a part of a trace line
    } cases[] = {
        {"fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "",
         "is not a regular file: not read"},
        {"link to /dev/zero",
         [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }, "",
         "is not a regular file: not read"},
        {"a line past the cap",
         [&](const std::string& path) {
             std::ofstream(path, std::ios::binary)
                 << "1:" << p1 << ":0:" << std::string(kMaxCommentLine, 'x') << "\r\n"
                 << good;
         },
         "first", "1 line(s) of"},
        {"a file past the bound",
         [&](const std::string& path) {
             std::ofstream(path, std::ios::binary) << good;
             // The rest is a hole: it reads as zeros without taking the disk.
             ASSERT_EQ(::truncate(path.c_str(), kMaxCommentFile + 4096), 0);
         },
         "first", "is longer than 64 MB: the rest was not read"},
        {"control bytes in a note",
         [&](const std::string& path) {
             std::ofstream(path, std::ios::binary)
                 << "1:" << p1 << ":0:a" << std::string(1, '\0') << "b\x1b[2Jc\td\x7f\r\n";
         },
         "ab[2Jc\td", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(QString::fromStdString(commentPath()));
        c.make(commentPath());
        auto f = makeFrame(false);
        ASSERT_TRUE(f->OnCommand(ID_LOG_LOAD));
        EXPECT_EQ(rowOf(*f, 1)->Notes(), QString::fromUtf8(c.note));
        QStringList lines;
        for (int i = 0; i < f->GetTraceView()->LineCount(); ++i)
            lines << f->GetTraceView()->LineText(i);
        const QString trace = lines.join('\n');
        if (c.trace)
            EXPECT_TRUE(trace.contains(QString::fromUtf8(c.trace))) << trace.toStdString();
        else
            EXPECT_FALSE(trace.contains("Notes:")) << trace.toStdString();
    }
}

// What the operator types or pastes keeps no control characters but tab; a line break is the
// blank it is written as.
TEST_F(FrameNotesLocalTest, ControlCharactersAreDroppedAtEntry) {
    auto f = makeFrame(false);
    ASSERT_TRUE(f->OnCommand(ID_LOG_LOAD));
    edit(*f, 1, QString::fromUtf8("a\x1b[1mb\tc") + QChar(0) + QChar(0x85) + "d\r\ne");
    EXPECT_EQ(rowOf(*f, 1)->Notes(), "a[1mb\tcd  e");
    ASSERT_TRUE(f->OnCommand(ID_UPDATE_NOTES));
    EXPECT_EQ(readComments(), "1:" + rowOf(*f, 1)->Path() + ":0:a[1mb\tcd  e\r\n");
}

// The longest note the editor takes is written enciphered and read back whole.
TEST_F(FrameNotesLocalTest, TheLongestNoteComesBack) {
    host.values["CommentCrypt"] = 1;
    const QString longest(kMaxNoteChars, QChar(0x20AC));  // three bytes each
    {
        auto f = makeFrame(true);
        ASSERT_TRUE(f->OnCommand(ID_LOG_LOAD));
        CMyGridCtrl* g = f->LogView()->UnitGrid(0);
        const int row = g->FindRowOfObject(rowOf(*f, 12));
        EXPECT_FALSE(
            g->setData(g->index(row, g->ColumnOf(LogColumn::Notes)), longest + "x", Qt::EditRole))
            << "longer than the log reads back";
        edit(*f, 12, longest);
        ASSERT_TRUE(f->OnCommand(ID_UPDATE_NOTES));
    }
    auto reader = makeFrame(true);
    ASSERT_TRUE(reader->OnCommand(ID_LOG_LOAD));
    EXPECT_EQ(rowOf(*reader, 12)->Notes(), longest);
}

// What stands at a path, without following links: a regular file's mode and bytes, a link's
// target, a folder's entries.
std::string Snapshot(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    const std::string name = path.filename().string();
    switch (st.type()) {
        case fs::file_type::not_found:
            return name + ": none\n";
        case fs::file_type::symlink:
            return name + " -> " + fs::read_symlink(path, ec).string() + "\n";
        case fs::file_type::fifo:
            return name + ": fifo\n";
        case fs::file_type::regular:
            return name + ": " + std::to_string(int(st.permissions())) + " " + readFile(path) +
                   "\n";
        case fs::file_type::directory: {
            std::vector<std::string> entries;
            for (const auto& e : fs::directory_iterator(path, ec))
                entries.push_back(Snapshot(e.path()));
            std::sort(entries.begin(), entries.end());
            std::string out = name + "/\n";
            for (const auto& e : entries) out += "  " + e;
            return out;
        }
        default:
            return name + ": other\n";
    }
}

// A note another writer enciphered: whole blocks under the unit's key, a tail shorter than a block
// left as it stands, so a letter form of any multiple of 8 letters. It is read.
TEST_F(FrameNotesLocalTest, NotesEncipheredByAnotherWriterAreRead) {
    auto f = makeFrame(true);
    ASSERT_TRUE(f->OnCommand(ID_LOG_LOAD));
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};  // the fake unit's key
    std::string bytes = "note of unit";              // one block and a tail of 4
    CryptoEncryptBlock(key, reinterpret_cast<const uint8_t*>(bytes.data()),
                       reinterpret_cast<uint8_t*>(bytes.data()));
    std::string letters;
    for (unsigned char b : bytes) letters += {char('A' + (b & 15)), char('A' + (b >> 4))};
    ASSERT_EQ(letters.size(), 24u);
    writeComments("12:" + rowOf(*f, 12)->Path() + ":1:" + letters + "\r\n");
    ASSERT_TRUE(f->OnCommand(ID_LOG_LOAD));
    EXPECT_EQ(rowOf(*f, 12)->Notes(), "note of unit");
}

// Update Notes writes a regular file in the unit's own folder and nothing else. Whatever stands at
// the names COMMENT and COMMENT.LOG, or when the disk fills during the write: the window goes on,
// nothing outside changes, the file is byte for byte as it was, a box names the file and why, and
// the notes stay marked for another Update Notes.
TEST_F(FrameNotesLocalTest, UpdateNotesWritesOnlyARegularFileOfTheUnitsFolder) {
    namespace fs = std::filesystem;
    TempDir outside;
    const std::string folder = tmp.path() + "/COMMENT", log = commentPath();
    const std::string outLog = outside.path() + "/COMMENT.LOG";
    const std::string old = "1:\\OLD\\20260101\\X.WAV:0:kept\r\n";
    const struct Case {
        const char* name;
        // Sets the case up; false when this machine cannot (said, and the case is left out).
        std::function<bool()> make;
        std::string named;  // the file the box names
        const char* why;    // a part of the reason
    } cases[] = {
        {"a FIFO", [&] { return ::mkfifo(log.c_str(), 0600) == 0; }, log, "FIFO"},
        {"a link to /dev/null", [&] { return ::symlink("/dev/null", log.c_str()) == 0; }, log,
         "link"},
        {"a link to a file outside",
         [&] {
             writeFile(outLog, old);
             return ::symlink(outLog.c_str(), log.c_str()) == 0;
         },
         log, "link"},
        {"a hard link to a file outside",
         [&] {
             writeFile(outLog, old);
             return ::link(outLog.c_str(), log.c_str()) == 0;
         },
         log, "hard link"},
        {"a linked COMMENT folder",
         [&] {
             writeFile(outLog, old);
             fs::remove(folder);
             return ::symlink(outside.path().c_str(), folder.c_str()) == 0;
         },
         folder, "link"},
        {"a read-only file",
         [&] {
             writeFile(log, old);
             return ::chmod(log.c_str(), 0444) == 0;
         },
         log, "read-only"},
        {"a disk that fills during the write",
         [&] {
             // A small disk of its own under COMMENT, filled but for the slack of the log's page.
             if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
                 return false;
             writeFile(log, old);
             std::ofstream filler(folder + "/filler", std::ios::binary);
             const std::string block(4096, 'f');
             for (int i = 0; i < 64 && filler.write(block.data(), std::streamsize(block.size()));
                  ++i)
                 filler.flush();
             return true;
         },
         log, "No space left on device"},
    };
    const QString note(kMaxNoteChars, QLatin1Char('n'));
    struct Unmount {
        const std::string& folder;
        ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }  // harmless when none is mounted
    } unmount{folder};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::remove_all(outLog);
        ASSERT_TRUE(fs::create_directory(folder));
        if (!c.make()) {
            std::cout << "[ LEFT OUT ] " << c.name << ": " << std::strerror(errno) << "\n";
            continue;
        }
        const std::string before = Snapshot(folder) + Snapshot(outside.path());
        auto f = makeFrame(false);
        ASSERT_TRUE(f->OnCommand(ID_LOG_LOAD));
        edit(*f, 1, note);
        host.boxes.clear();
        ASSERT_TRUE(f->OnCommand(ID_UPDATE_NOTES));
        EXPECT_EQ(Snapshot(folder) + Snapshot(outside.path()), before);
        ASSERT_EQ(host.boxes.size(), 1u);
        const QString box = host.boxes[0];
        EXPECT_TRUE(box.startsWith("The notes of \"Far\" (10.9.8.7) were not written to \"" +
                                   QString::fromStdString(c.named) + "\": "))
            << box.toStdString();
        EXPECT_TRUE(box.contains(c.why)) << box.toStdString();
        EXPECT_TRUE(f->CallLog().NotesEdited());
        ASSERT_EQ(f->LogView()->UnitGrid(0)->EditedNotes().size(), 1u);
        EXPECT_EQ(f->LogView()->UnitGrid(0)->EditedNotes()[0].note, note);
    }
}

// Also where the system would let the write go on, the file size limit stops it part of the way:
// the log is cut back to what it held.
TEST_F(FrameNotesLocalTest, AWriteStoppedPartOfTheWayLeavesTheLogAsItWas) {
    const std::string old = "1:\\OLD\\20260101\\X.WAV:0:kept\r\n";
    writeComments(old);
    auto f = makeFrame(false);
    ASSERT_TRUE(f->OnCommand(ID_LOG_LOAD));
    edit(*f, 1, QString(kMaxNoteChars, QLatin1Char('n')));
    host.boxes.clear();
    rlimit limit{}, stopped{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    stopped = limit;
    stopped.rlim_cur = old.size() + 100;
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &stopped), 0);
    const bool ran = f->OnCommand(ID_UPDATE_NOTES);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldSignal);
    ASSERT_TRUE(ran);
    EXPECT_EQ(readComments(), old);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_TRUE(host.boxes[0].contains(QString::fromStdString(commentPath()) +
                                       "\": " + std::strerror(EFBIG)))
        << host.boxes[0].toStdString();
    EXPECT_TRUE(f->CallLog().NotesEdited());
}

// Notes written to the local copy, not the unit, are said once a run, naming the unit as the
// operator knows it.
TEST_F(FrameNotesLocalTest, NotesKeptInTheLocalCopyAreSaidOnce) {
    auto f = makeFrame(false);
    ASSERT_TRUE(f->OnCommand(ID_LOG_LOAD));
    host.boxes.clear();
    for (const char* note : {"one", "two"}) {
        edit(*f, 1, note);
        ASSERT_TRUE(f->OnCommand(ID_UPDATE_NOTES));
        EXPECT_FALSE(f->CallLog().NotesEdited());
    }
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0], "The notes of \"Far\" (10.9.8.7) were kept in the local copy \"" +
                                 QString::fromStdString(commentPath()) +
                                 "\" and not sent to the unit.");
    EXPECT_NE(readComments().find(":0:two\r\n"), std::string::npos);
}

// A note read from COMMENT.LOG keeps no invisible character, by the rule of typed ones: no cell
// and no export shows one.
TEST_F(FrameNotesLocalTest, InvisibleCharactersOfReadNotesReachNoCellAndNoExport) {
    auto f = makeFrame(false);
    ASSERT_TRUE(f->OnCommand(ID_LOG_LOAD));
    // Right-to-left override, zero-width space and joiner, byte-order mark, line and paragraph
    // separators, a C1 control, a first-strong isolate, a tag character of plane 14.
    const QString hidden = QString::fromUtf8(
        "a\u202Eb\u200Bc\u200Dd\uFEFFe\u2028f\u2029g\u0085h\u2068i\U000E0041j\tk");
    writeComments("1:" + rowOf(*f, 1)->Path() + ":0:" + hidden.toStdString() + "\r\n");
    ASSERT_TRUE(f->OnCommand(ID_LOG_LOAD));
    EXPECT_EQ(rowOf(*f, 1)->Notes(), "abcdefghij\tk");
    // Typed, the same note becomes the same text.
    edit(*f, 12, hidden);
    EXPECT_EQ(rowOf(*f, 12)->Notes(), "abcdefghij\tk");
    for (const int command : {ID_GRID_EXPORT_EXCEL, ID_GRID_EXPORT_ACCESS, ID_GRID_EXPORT_XML}) {
        const std::string target = tmp.path() + "/export" + std::to_string(command);
        f->askSaveFileName = [&](const QString&, const QString&) {
            return QString::fromStdString(target);
        };
        ASSERT_TRUE(f->OnCommand(command));
        const QString text =
            QString::fromUtf8(readFile(target + (command == ID_GRID_EXPORT_XML ? ".xml" : ".csv")));
        EXPECT_TRUE(text.contains("abcdefghij\tk") || text.contains("abcdefghij&#9;k") ||
                    text.contains("abcdefghij&#x9;k"))
            << command << " " << text.toStdString();
        for (const QChar c : text)
            EXPECT_FALSE(
                c.category() == QChar::Other_Format || c.category() == QChar::Separator_Line ||
                c.category() == QChar::Separator_Paragraph ||
                (c.category() == QChar::Other_Control && c != '\t' && c != '\r' && c != '\n'))
                << command << " U+" << std::hex << int(c.unicode());
    }
}

// The editor says its limit as it is reached: a long paste is cut there, and a key more is
// refused, each time with the limit shown beside it.
TEST_F(FrameNotesLocalTest, TheNoteEditorShowsItsLimitAsItIsReached) {
    std::unique_ptr<CMainFrame> f;
    CLogGridView* view = nullptr;
    QLineEdit* editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(openNoteEditor(&f, &view, &editor));
    const QString limit = QStringLiteral("A note holds at most %1 characters.").arg(kMaxNoteChars);
    QTest::keyClicks(editor, "abc");
    EXPECT_NE(QToolTip::text(), limit) << "not before the limit";
    QApplication::clipboard()->setText(QString(kMaxNoteChars, QLatin1Char('x')));
    QTest::keySequence(editor, QKeySequence::Paste);
    EXPECT_EQ(editor->text().size(), kMaxNoteChars);
    EXPECT_EQ(QToolTip::text(), limit);
    QToolTip::hideText();
    ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::text().isEmpty(); }, 5000));
    QTest::keyClick(editor, Qt::Key_Y);
    EXPECT_EQ(editor->text().size(), kMaxNoteChars);
    EXPECT_EQ(QToolTip::text(), limit);
    QTest::keyClick(editor, Qt::Key_Escape);  // no edit left open as the frame goes
    EXPECT_FALSE(view->IsEditing());
}

// The window can go while a note is being typed: the editor goes before the grids it writes to.
TEST_F(FrameNotesLocalTest, AFrameClosedWithItsNoteEditorOpenEndsCleanly) {
    std::unique_ptr<CMainFrame> f;
    CLogGridView* view = nullptr;
    QLineEdit* editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(openNoteEditor(&f, &view, &editor));
    QTest::keyClicks(editor, "typed as the window goes");
    ASSERT_TRUE(view->IsEditing());
    QPointer<QLineEdit> watch(editor);
    f.reset();
    EXPECT_TRUE(watch.isNull());
}

// Two units read from their local copies; the second one's notes cannot be written (its COMMENT
// is a file). The first unit's notes are written once: the retry after the mend writes only the
// second's.
TEST(FrameNotesRetry, ARetryWritesOnlyTheUnitsNotWrittenBefore) {
    TempProfile profile;
    TempDir tmp;
    std::vector<std::string> journal;
    FakeFrameHost host(&journal);
    AddLocalUnits(host, tmp, {"a", "b"});
    std::ofstream(tmp.path() + "/b/COMMENT") << "in the way";
    host.values["RefreshType"] = 5;
    host.values["LogLoadMode"] = 2;
    CMainFrame frame(&host, [&](int unit) {
        auto l = std::make_unique<FakeUnitLink>(unit, &journal, &host);
        l->channels = 4;
        return l;
    });
    ASSERT_EQ(frame.OnCreate(), 0);
    ASSERT_TRUE(frame.OnCommand(ID_LOG_LOAD));
    for (int unit : {0, 1}) {
        CMyGridCtrl* g = frame.LogView()->UnitGrid(unit);
        int row = 0;
        while (row < g->Rows() && !g->RowAt(row)->HasFile()) ++row;
        ASSERT_LT(row, g->Rows());
        ASSERT_TRUE(g->setData(g->index(row, g->ColumnOf(LogColumn::Notes)),
                               QStringLiteral("note %1").arg(unit), Qt::EditRole));
    }
    const auto read = [&](const char* name) {
        std::ifstream f(tmp.path() + "/" + name + "/COMMENT/COMMENT.LOG", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    ASSERT_TRUE(frame.OnCommand(ID_UPDATE_NOTES));
    ASSERT_EQ(host.boxes.size(), 2u);
    EXPECT_TRUE(host.boxes[0].contains("kept in the local copy")) << host.boxes[0].toStdString();
    EXPECT_TRUE(host.boxes[1].startsWith("The notes of \"b\" (10.9.8.7) were not written to \"" +
                                         QString::fromStdString(tmp.path()) +
                                         "/b/COMMENT\": it is not a folder."))
        << host.boxes[1].toStdString();
    EXPECT_TRUE(frame.CallLog().NotesEdited());
    const std::string first = read("a");
    EXPECT_NE(first.find(":0:note 0\r\n"), std::string::npos) << first;

    QFile::remove(QString::fromStdString(tmp.path() + "/b/COMMENT"));
    ASSERT_TRUE(frame.OnCommand(ID_UPDATE_NOTES));
    EXPECT_EQ(read("a"), first) << "written once";
    EXPECT_NE(read("b").find(":0:note 1\r\n"), std::string::npos);
    EXPECT_FALSE(frame.CallLog().NotesEdited());
    EXPECT_EQ(host.boxes.size(), 3u) << "b's notes stay local too, said once";
}

// F2 and Delete act on the view that has the focus, typed as a person types them: in the grid
// F2 edits the row's note and Delete does nothing; in the FTP list F2 renames the entry and
// Delete asks the delete question, also right after a click into the list while a grid row is
// selected; in the FTP folder tree neither key does anything; Find closing on a hit gives the
// keys to the row it found, so F2 then edits that row's note.
TEST_F(FrameRefreshLocalTest, F2AndDeleteActOnTheViewThatHasTheFocus) {
    host.values["MenuEditComment"] = 1;
    host.values["DeleteConfirmation"] = 1;
    host.values["ShowFolder"] = 1;
    writeLog({Record(1, "20260105", "10000001"), Record(2, "20260105", "10000002")});
    ASSERT_TRUE(frame->OnCommand(ID_LOG_LOAD));
    TempDir root;
    std::filesystem::create_directories(root.path() + "/CHANNEL1");
    ftptest::WriteFile(root.path() + "/R1.WAV", "r");
    ftptest::PyFtpServer server(root.path());
    ASSERT_TRUE(server.running()) << server.error();
    CFtpBrowser* browser = frame->Transfers().FtpBrowser();
    std::vector<QString> questions;
    browser->askYesNo = [&](const QString& text, const QString&) {
        questions.push_back(text);
        return false;
    };
    browser->showError = [](const QString&, const QString&) {};
    frame->resize(1000, 700);
    frame->show();
    if (!frame->Panes()->BrowserShown()) ASSERT_TRUE(frame->OnCommand(ID_VIEW_FILE_BROWSER_PANE));
    frame->Panes()->tabView()->SetActiveView(1);
    QApplication::setActiveWindow(frame.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    CFtpListView* ftp = browser->List();
    browser->OpenFtpSession(-1, QStringLiteral("ftp://127.0.0.1:%1/").arg(server.port()), "unit",
                            "secret");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return browser->IsFtpConnected() && !browser->IsListing() && !browser->SessionBusy() &&
                   ftp->Model()->FindName("R1.WAV") >= 0;
        },
        20000));
    ASSERT_TRUE(ftp->Table()->isVisible());
    CLogGridView* view = frame->LogView()->CurrentGridView();
    ASSERT_NE(view, nullptr);
    const int rows = view->model()->rowCount();
    ASSERT_GT(rows, 0);
    const auto escape = [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); };

    // The grid.
    view->setFocus();
    view->selectRow(0);
    QTest::keyClick(view, Qt::Key_F2);
    EXPECT_TRUE(view->IsEditing());
    EXPECT_FALSE(ftp->IsEditing());
    escape();
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_EQ(view->model()->rowCount(), rows);
    EXPECT_TRUE(questions.empty());

    // A click into the FTP list while the grid row stays selected.
    const int entry = ftp->Model()->FindName("R1.WAV");
    const QRect cell = ftp->Table()->visualRect(ftp->Model()->index(entry, 0));
    QTest::mouseClick(ftp->Table()->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(QApplication::focusWidget(), ftp->Table());
    ASSERT_EQ(ftp->FirstSelected(), entry);
    QTest::keyClick(ftp->Table(), Qt::Key_F2);
    EXPECT_TRUE(ftp->IsEditing());
    EXPECT_FALSE(view->IsEditing());
    escape();
    EXPECT_FALSE(ftp->IsEditing());
    ftp->Table()->setFocus();
    QTest::keyClick(ftp->Table(), Qt::Key_Delete);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Are you sure you want to delete 'R1.WAV'?");
    EXPECT_TRUE(QFile::exists(QString::fromStdString(root.path() + "/R1.WAV")));
    EXPECT_FALSE(view->IsEditing());

    // The folder tree.
    CFtpTreeView* tree = browser->Tree();
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_F2);
    QTest::keyClick(tree, Qt::Key_Delete);
    EXPECT_FALSE(ftp->IsEditing());
    EXPECT_FALSE(view->IsEditing());
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_TRUE(browser->IsFtpConnected());

    // After Find, whichever pane had the keys.
    ftp->Table()->setFocus();
    CallLogFind() = CallLogFindState{};
    ASSERT_TRUE(frame->OnCommand(ID_EDIT_FIND));
    QPointer<CMyFindDlg> find = frame->findChild<CMyFindDlg*>();
    ASSERT_NE(find, nullptr);
    find->findChild<QLineEdit*>(QStringLiteral("edit1152"))->setText(QStringLiteral("5550000"));
    QTest::keyClick(find, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !find || !find->isVisible(); }, 5000));
    view = frame->LogView()->CurrentGridView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), view);
    ASSERT_TRUE(view->currentIndex().isValid());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    EXPECT_TRUE(view->IsEditing());
    EXPECT_FALSE(ftp->IsEditing());
    auto* editor = view->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->maxLength(), kMaxNoteChars);
    escape();
    browser->CloseFtpSession();
}

// Two units read from their local copies "a" and "b", four channels each, the log loaded by a
// period; the frame is made but not created.
struct TwoLocalUnits {
    TwoLocalUnits() {
        AddLocalUnits(host, tmp, {"a", "b"});
        host.values["RefreshType"] = 5;
        host.values["LogLoadMode"] = 2;
        frame = std::make_unique<CMainFrame>(&host, [this](int unit) {
            auto l = std::make_unique<FakeUnitLink>(unit, &journal, &host);
            l->channels = 4;
            return l;
        });
    }
    TempProfile profile;
    TempDir tmp;
    std::vector<std::string> journal;
    FakeFrameHost host{&journal};
    std::unique_ptr<CMainFrame> frame;
};

// A Log Query that clears the tables asks its question first: answered No, the tables keep
// their rows.
TEST(FrameLogQuery, LogClearWaitsForTheLoadQuestion) {
    TwoLocalUnits units;
    FakeFrameHost& host = units.host;
    CMainFrame& frame = *units.frame;
    ASSERT_EQ(frame.OnCreate(), 0);
    ASSERT_TRUE(frame.OnCommand(ID_LOG_LOAD));
    ASSERT_EQ(FileRows(frame.LogView(), 0), 2);

    host.values["LogLoadMode"] = 0;
    host.values["RefreshType"] = 4;
    host.values["QueryClearLog"] = 1;
    host.values64["QueryDatFrom"] = QDateTime(QDate(2026, 1, 1), QTime(0, 0)).toSecsSinceEpoch();
    host.values64["QueryDatTo"] = QDateTime(QDate(2026, 1, 31), QTime(0, 0)).toSecsSinceEpoch();
    int asked = 0, rowsWhenAsked = -1;
    bool yes = false;
    frame.CallLog().askConfirmLogLoad = [&](int, int, bool*) {
        ++asked;
        rowsWhenAsked = FileRows(frame.LogView(), 0);
        return yes;
    };
    ASSERT_TRUE(frame.OnCommand(ID_LOG_LOAD));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(rowsWhenAsked, 2) << "nothing is cleared before the answer";
    EXPECT_EQ(FileRows(frame.LogView(), 0), 2);
    yes = true;
    ASSERT_TRUE(frame.OnCommand(ID_LOG_LOAD));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(rowsWhenAsked, 2);
    EXPECT_EQ(FileRows(frame.LogView(), 0), 2) << "cleared, then loaded again";
}

TEST_F(FrameRefreshLocalTest, QueryPeriodPast2038LoadsItsDaysAndCancelLoadsNothing) {
    // Units date their records up to 2037; the period itself reaches past 2038.
    writeLog({Record(1, "20371230", "23000001"), Record(2, "20371231", "10000002"),
              Record(3, "20371231", "10000003")});
    bool accept = false;
    frame->CallLog().runLogQuery = [&](LogQueryState* s) {
        s->from = QDateTime(QDate(2037, 12, 31), QTime(15, 0));
        s->to = QDateTime(QDate(2040, 1, 2), QTime(9, 0));
        s->clearLog = true;
        s->oneDay = s->today = false;
        return accept;
    };
    ASSERT_TRUE(frame->OnCommand(32952));
    QCoreApplication::processEvents();
    EXPECT_EQ(host.values["RefreshType"], 4) << "Cancel keeps the period";
    EXPECT_EQ(FileRows(frame->LogView(), 0), 0) << "and loads nothing";
    EXPECT_TRUE(frame->Commands().isChecked(32952));
    accept = true;
    ASSERT_TRUE(frame->OnCommand(32952));
    QCoreApplication::processEvents();  // the posted Load/Refresh
    EXPECT_EQ(host.GetSetting64("QueryDatFrom"),
              QDateTime(QDate(2037, 12, 31), QTime(0, 0)).toSecsSinceEpoch());
    EXPECT_GT(host.GetSetting64("QueryDatTo"), int64_t{0x7FFFFFFF});
    EXPECT_EQ(host.GetSetting64("QueryDatTo"),
              QDateTime(QDate(2040, 1, 2), QTime(23, 59, 59)).toSecsSinceEpoch());
    EXPECT_EQ(FileRows(frame->LogView(), 0), 2);
    // Another period: a radio item.
    ASSERT_TRUE(frame->OnCommand(32953));
    EXPECT_EQ(host.values["RefreshType"], 5);
    EXPECT_FALSE(frame->Commands().isChecked(32952));
    EXPECT_TRUE(frame->Commands().isChecked(32953));
}

TEST(LogQueryRules, OneDayAndTodayTieTheDates) {
    const QDateTime now(QDate(2041, 3, 10), QTime(11, 0));
    const QDateTime other(QDate(2041, 2, 1), QTime(11, 0));
    LogQueryState s;
    s.from = s.to = other;
    // One Day and Today: a From moved to another day snaps back to today, with a beep.
    s.oneDay = s.today = true;
    s.from = other;
    EXPECT_TRUE(LogQueryFromChanged(s, now));
    EXPECT_EQ(s.from.date(), now.date());
    EXPECT_EQ(s.to.date(), now.date());
    // One Day alone: To follows From, and From follows To.
    s.today = false;
    s.from = other;
    EXPECT_FALSE(LogQueryFromChanged(s, now));
    EXPECT_EQ(s.to.date(), other.date());
    s.to = now;
    EXPECT_FALSE(LogQueryToChanged(s, now));
    EXPECT_EQ(s.from.date(), now.date());
    // Checking One Day without Today: To := From; checking Today: From := now.
    s.from = other;
    s.to = now;
    LogQueryOneDayChecked(s, now);
    EXPECT_EQ(s.to.date(), other.date());
    s.oneDay = false;
    s.today = true;
    LogQueryTodayChecked(s, now);
    EXPECT_EQ(s.from.date(), now.date());
    EXPECT_EQ(s.to.date(), other.date());
    EXPECT_EQ(QueryDayEnd(QDateTime(QDate(2100, 6, 1), QTime(1, 2))) -
                  QueryDayStart(QDateTime(QDate(2100, 6, 1), QTime(1, 2))),
              86399);
}

TEST(CallLogGridReset, ResetInsideALoadPassWithRedrawOffKeepsTheModelBalanced) {
    CallLogSettings settings;
    CMyGridCtrl grid(2, &settings, nullptr);
    grid.SetUnit(0);
    grid.InitColumns();
    int resets = 0, ends = 0;
    QObject::connect(&grid, &QAbstractItemModel::modelAboutToBeReset, [&] { ++resets; });
    QObject::connect(&grid, &QAbstractItemModel::modelReset, [&] { ++ends; });
    LogLoadPeriod all;
    all.refreshType = 5;
    grid.SetRedraw(false);
    grid.BeginLoadPass(all, false);
    const auto first = Record(1, "20260105", "10000001");
    const auto second = Record(2, "20260105", "10000002");
    EXPECT_TRUE(grid.AddLogRecord(first.data(), 0));
    grid.ResetGrid();
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(ends, 0);
    // The pass goes on over the emptied grid, and both records come in.
    EXPECT_TRUE(grid.AddLogRecord(first.data(), 0));
    EXPECT_TRUE(grid.AddLogRecord(second.data(), 1));
    grid.EndLoadPass();
    grid.SetRedraw(true);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(grid.Rows(), 2);
}

TEST_F(FrameRefreshLocalTest, MissingLocalLogSaysNothingWasRefreshed) {
    ASSERT_TRUE(frame->OnCommand(ID_LOG_LOAD));
    QCoreApplication::processEvents();
    ASSERT_FALSE(host.boxes.empty());
    EXPECT_EQ(host.boxes.back(), "Nothing Refresh");
}

TEST(FrameRefreshList, UnitsListLoadsAndClearsTheChosenTabsOnly) {
    TempProfile profile;
    TempDir a, b;
    std::vector<std::string> journal;
    FakeFrameHost host(&journal);
    host.values["RefreshType"] = 5;
    host.values["LogLoadMode"] = 2;
    for (const TempDir* dir : {&a, &b}) {
        FrameUnitProfile p;
        p.name = dir == &a ? "A" : "B";
        p.address = "10.0.0.1";
        p.offLineLog = true;
        p.localPath = QString::fromStdString(dir->path());
        host.profiles.push_back(p);
        std::ofstream f(dir->path() + "/TOTAL.LOG", std::ios::binary);
        for (const char* name : {"10000001", "10000002"}) {
            const auto r = Record(1, "20260105", name);
            f.write(reinterpret_cast<const char*>(r.data()), r.size());
        }
    }
    CMainFrame frame(&host, [&](int unit) {
        auto l = std::make_unique<FakeUnitLink>(unit, &journal, &host);
        l->channels = 2;
        return l;
    });
    ASSERT_EQ(frame.OnCreate(), 0);
    CChildView* view = frame.LogView();
    // Tab 2 is unit B; the tab shown before stays selected.
    frame.target().post(WM_APP + 0x12, 1, 0, talvo::Payload::of(std::vector<int>{2}));
    QCoreApplication::processEvents();
    EXPECT_EQ(FileRows(view, 1), 0);
    EXPECT_EQ(FileRows(view, 2), 2);
    EXPECT_EQ(FileRows(view, 0), 2);
    int page = -1;
    view->GetCurrentPage(&page, nullptr);
    EXPECT_EQ(page, 0);
    frame.SendMessage(WM_APP + 0x11, 2, 0);
    EXPECT_EQ(FileRows(view, 2), 0);
}

// Records each request and ends it at once as failed.
struct FailingQueue : IFtpTransferQueue {
    explicit FailingQueue(talvo::MessageTarget f) : frame(std::move(f)) {}
    void QueueDownload(const FtpFileRequest& r) override {
        requests.push_back(r);
        frame.post(UM_FTP_DOWNLOAD_FINISHED, 0, 0,
                   talvo::Payload::of(FtpTransferEnd{"550 refused", r.m_strLocalPath}));
    }
    void QueueUpload(const FtpFileRequest&) override {}
    talvo::MessageTarget frame;
    std::vector<FtpFileRequest> requests;
};

TEST(FrameRefreshRequest, SecureProfilesGoThroughTheProxyWithACompoundUser) {
    struct Case {
        int security;
        const char* user;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {0, "op", "unit.lan", 2121},
        {1, "%op@unit.lan:2121", "127.0.0.1", 7005},
        {2, "#op@unit.lan:2121", "127.0.0.1", 7005},
        {3, "op@unit.lan:2121", "127.0.0.1", 7005},
    };
    for (const Case& c : cases) {
        TempProfile profile;
        std::vector<std::string> journal;
        FakeFrameHost host(&journal);
        host.values["FTPSProxyPort"] = 7005;
        FrameUnitProfile p;
        p.name = "U";
        p.address = "ftp://unit.lan:2121";
        p.login = "op";
        p.ftpSecurity = c.security;
        host.profiles = {p};
        CMainFrame frame(&host, [&](int unit) {
            auto l = std::make_unique<FakeUnitLink>(unit, &journal, &host);
            l->channels = 4;
            l->storage = {true, "SITE", 5};
            return l;
        });
        ASSERT_EQ(frame.OnCreate(), 0);
        frame.Units().startProgramForTest = [](const QString&, const QStringList&,
                                               const QByteArray&) {
            return talvo::StartResult{true, 1, {}};
        };
        frame.SendMessage(WM_UNIT_CONNECTSTATE, 0, 1);
        FailingQueue queue(frame.target());
        frame.Transfers().SetTransferQueue(&queue);
        ASSERT_TRUE(frame.OnCommand(ID_LOG_LOAD));
        ASSERT_EQ(queue.requests.size(), 2u) << "tried once more";
        const FtpFileRequest& r = queue.requests[0];
        EXPECT_EQ(r.m_strUser.toStdString(), c.user) << c.security;
        EXPECT_EQ(r.m_strHost.toStdString(), c.host) << c.security;
        EXPECT_EQ(r.m_nPort, c.port) << c.security;
        EXPECT_EQ(r.m_strRemoteFile, "/SDC_DISK/SITE/TOTAL.LOG");
    }
}

TEST(FrameRefreshExit, ExitDuringTheDownloadWaitEndsAfterTheRefreshUnwinds) {
    OneUnitFrame unit;
    CMainFrame& frame = *unit.frame;
    const talvo::test::AppClosingGuard closing;  // the test ends in Exit
    frame.Tray().SetTrayAvailableForTest(true);
    ASSERT_EQ(frame.OnCreate(), 0);
    frame.SendMessage(WM_UNIT_CONNECTSTATE, 0, 1);
    ASSERT_TRUE(frame.Units().IsUnitMonitored(0));
    StuckQueue queue;
    frame.Transfers().SetTransferQueue(&queue);
    bool refreshingWhenExit = false;
    QTimer::singleShot(0, &frame, [&] {
        refreshingWhenExit = frame.IsRefreshRunning();
        frame.OnCommand(ID_APP_EXIT);
    });
    ASSERT_TRUE(frame.OnCommand(ID_LOG_LOAD));  // returns: the wait ended on Exit
    EXPECT_TRUE(refreshingWhenExit);
    EXPECT_EQ(queue.downloads, 1);
    EXPECT_FALSE(frame.IsRefreshRunning());
    const auto& steps = frame.Steps();
    EXPECT_NE(std::find(steps.begin(), steps.end(), "kill timers"), steps.end())
        << "Exit was carried out once the refresh had returned";
}

TEST(FrameRefreshExit, DownloadWaitIsBoundedWhenATransferNeverEnds) {
    OneUnitFrame unit;
    CMainFrame& frame = *unit.frame;
    ASSERT_EQ(frame.OnCreate(), 0);
    frame.SendMessage(WM_UNIT_CONNECTSTATE, 0, 1);
    StuckQueue queue;
    frame.Transfers().SetTransferQueue(&queue);
    frame.SetLogDownloadWaitLimitMs(1);
    ASSERT_TRUE(frame.OnCommand(ID_LOG_LOAD));
    EXPECT_FALSE(frame.IsRefreshRunning());
    EXPECT_FALSE(frame.Transfers().IsLogDownloadPending());
    QCoreApplication::processEvents();
    ASSERT_FALSE(unit.host.boxes.empty());
    EXPECT_EQ(unit.host.boxes.back(), "Nothing Refresh");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// One rule for the rows of a load, and clears that keep what they do not own.

namespace {

// Each row of page 0 as a person reads it (event rows by their kind only: their time is the
// frame's start).
std::vector<std::string> ShownRows(CChildView* view) {
    std::vector<std::string> rows;
    const CMyGridCtrl* g = view->PageGrid(0);
    for (int i = 0; g && i < g->Rows(); ++i) {
        const CallLogRow& r = *g->RowAt(i);
        if (r.IsSystem()) {
            rows.push_back("event");
            continue;
        }
        std::string text;
        for (LogColumn c : {LogColumn::N, LogColumn::Date, LogColumn::Time, LogColumn::Ch,
                            LogColumn::FileName})
            text += g->CellText(r, c).toStdString() + "|";
        rows.push_back(text);
    }
    return rows;
}

// Answers the next message box by the button that reads `text`.
void AnswerNextBox(const QString& text, int* asked) {
    QTimer::singleShot(0, [text, asked] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        ++*asked;
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == text) {
                b->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
        box->reject();
    });
}

}  // namespace

TEST_F(FrameRefreshLocalTest, TheSameLogGivesTheSameRowsInEveryOrderAndOnEveryLoad) {
    // 16 calls, two at each second on different channels, against a limit of 10 rows: which
    // rows stay must not depend on where the records stand in the file.
    std::vector<std::vector<uint8_t>> log;
    for (int i = 0; i < 16; ++i) {
        char name[9];
        std::snprintf(name, sizeof name, "10%02d00%02d", i / 2, i);
        log.push_back(Record(1 + i % 4, "20260105", name));
    }
    host.values[SettingKey::RefreshLimit] = 10;
    auto reversed = log;
    std::reverse(reversed.begin(), reversed.end());
    auto shuffled = log;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(68));
    std::vector<std::string> first;
    for (const auto* order : {&log, &reversed, &shuffled}) {
        writeLog(*order);
        CMainFrame f(&host, [this](int unit) {
            auto l = std::make_unique<FakeUnitLink>(unit, &journal, &host);
            l->channels = 4;
            return l;
        });
        ASSERT_EQ(f.OnCreate(), 0);
        for (int load = 0; load < 3; ++load) {
            ASSERT_TRUE(f.OnCommand(ID_LOG_LOAD));
            const std::vector<std::string> rows = ShownRows(f.LogView());
            if (first.empty()) {
                first = rows;
                ASSERT_GT(rows.size(), 1u);
                EXPECT_LE(rows.size(), 10u);
                EXPECT_NE(rows.front().find("10070015.WAV"), std::string::npos)
                    << "the newest call on top: " << rows.front();
            }
            EXPECT_EQ(rows, first) << "order " << (order == &log ? "time" : order == &reversed ? "reversed" : "shuffled")
                                   << ", load " << load + 1;
        }
    }
}

TEST(FrameClearLogs, AUnitsPageClearsThatUnitAndUnsentNotesAreAskedAbout) {
    TwoLocalUnits units;
    FakeFrameHost& host = units.host;
    const TempDir& tmp = units.tmp;
    CMainFrame& frame = *units.frame;
    ASSERT_EQ(frame.OnCreate(), 0);
    CChildView* view = frame.LogView();
    auto load = [&] {
        view->SelectPage(0, -1);
        ASSERT_TRUE(frame.OnCommand(ID_LOG_LOAD));
        ASSERT_EQ(FileRows(view, 1), 1);
        ASSERT_EQ(FileRows(view, 2), 1);
    };
    // Clear Logs, and a Log Query with Log Clear, on unit a's page: unit b keeps its call.
    load();
    view->SelectPage(1, -1);
    ASSERT_TRUE(frame.OnCommand(ID_LOG_CLEAR));
    EXPECT_EQ(FileRows(view, 1), 0);
    EXPECT_EQ(FileRows(view, 2), 1);
    load();
    view->SelectPage(1, -1);
    host.values["RefreshType"] = 4;
    host.values["QueryClearLog"] = 1;
    host.values64["QueryDatFrom"] = QDateTime(QDate(2027, 1, 1), QTime(0, 0)).toSecsSinceEpoch();
    host.values64["QueryDatTo"] = QDateTime(QDate(2027, 1, 31), QTime(0, 0)).toSecsSinceEpoch();
    ASSERT_TRUE(frame.OnCommand(ID_LOG_LOAD));
    EXPECT_EQ(FileRows(view, 1), 0) << "cleared, and 2027 holds no call";
    EXPECT_EQ(FileRows(view, 2), 1);
    host.values["RefreshType"] = 5;

    // A note typed on unit b and not sent: each answer does what it says.
    QDir().mkpath(QString::fromStdString(tmp.path() + "/b/COMMENT"));
    const std::string comments = tmp.path() + "/b/COMMENT/COMMENT.LOG";
    auto type = [&](const QString& text) {
        CMyGridCtrl* g = view->UnitGrid(1);
        for (int i = 0; i < g->Rows(); ++i) {
            if (!g->RowAt(i)->HasFile()) continue;
            ASSERT_TRUE(g->setData(g->index(i, g->ColumnOf(LogColumn::Notes)), text, Qt::EditRole));
            return;
        }
        FAIL() << "no call row";
    };
    load();
    type("call back");
    ASSERT_TRUE(frame.Commands().isEnabled(ID_UPDATE_NOTES));
    int asked = 0;
    view->SelectPage(1, -1);  // unit a's page drops nothing of b: no question
    ASSERT_TRUE(frame.OnCommand(ID_LOG_CLEAR));
    EXPECT_EQ(asked, 0);
    view->SelectPage(2, -1);
    AnswerNextBox(QStringLiteral("Cancel"), &asked);
    ASSERT_TRUE(frame.OnCommand(ID_LOG_CLEAR));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(FileRows(view, 2), 1) << "Cancel keeps the rows";
    EXPECT_TRUE(frame.Commands().isEnabled(ID_UPDATE_NOTES));
    AnswerNextBox(QStringLiteral("&Drop Notes"), &asked);
    ASSERT_TRUE(frame.OnCommand(ID_LOG_CLEAR));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(FileRows(view, 2), 0);
    EXPECT_FALSE(frame.Commands().isEnabled(ID_UPDATE_NOTES));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(comments))) << "dropped, not written";
    load();
    type("call back");
    view->SelectPage(0, -1);  // "All": every grid, so b's note is asked about from here too
    AnswerNextBox(QStringLiteral("&Send Notes"), &asked);
    ASSERT_TRUE(frame.OnCommand(ID_LOG_CLEAR));
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(FileRows(view, 1), 0);
    EXPECT_EQ(FileRows(view, 2), 0);
    EXPECT_FALSE(frame.Commands().isEnabled(ID_UPDATE_NOTES));
    std::ifstream f(comments, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find(":0:call back\r\n"), std::string::npos) << written;
}

namespace {
// A call on unit 0, channel 0 that starts and ends at once, as the unit reports it live.
void FinishedLiveCall(CMainFrame& frame) {
    QByteArray body(kLiveRecordBytes, '\0');
    body[6] = 1;
    body[8] = 0x01;
    std::memcpy(body.data() + 9, "5551234", 7);
    body[4] = 1;
    frame.LogView()->UpdateLiveCall(0, 0, body);
    body[4] = 3;
    frame.LogView()->UpdateLiveCall(0, 0, body);
    QCoreApplication::processEvents();
}

// The pointer comes to rest on the rows, or leaves them.
void PointerOnRows(CLogGridView* view, bool in) {
    if (in) {
        QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(20, 20));
        QApplication::sendEvent(view->viewport(), &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(view->viewport(), &leave);
    }
}
}  // namespace

TEST_F(FrameRefreshLocalTest, CallsWhileThePointerRestsKeepTheRowsStillAndAreCounted) {
    std::vector<std::vector<uint8_t>> log;
    for (int i = 0; i < 200; ++i) {
        char name[9];
        std::snprintf(name, sizeof name, "%02d%02d0000", 10 + i / 60, i % 60);
        log.push_back(Record(1 + i % 4, "20260105", name));
    }
    CLogGridView* view = loadAndShow(log);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->isVisible());
    const CMyGridCtrl* grid = view->Grid();
    auto call = [&] { FinishedLiveCall(*frame); };
    auto pointer = [&](bool in) { PointerOnRows(view, in); };
    // Not held: a call comes in at the top, in sight.
    call();
    EXPECT_EQ(view->TopRow(), 0);
    EXPECT_EQ(view->NewCallCount(), 0);
    // The pointer rests on the rows: they stay where they are, and the calls are counted.
    pointer(true);
    const CallLogRow* under = grid->RowAt(view->TopRow() + 3);
    call();
    call();
    EXPECT_EQ(grid->RowAt(view->TopRow() + 3), under);
    EXPECT_EQ(view->TopRow(), 2);
    EXPECT_EQ(view->NewCallCount(), 2);
    ASSERT_TRUE(view->NewCallsButton()->isVisible());
    EXPECT_TRUE(view->NewCallsButton()->text().contains("2"));
    // The pointer leaves: the view shows the newest calls again.
    pointer(false);
    EXPECT_EQ(view->TopRow(), 0);
    EXPECT_EQ(view->NewCallCount(), 0);
    EXPECT_FALSE(view->NewCallsButton()->isVisible());
    // Held again; the sign itself shows them.
    pointer(true);
    call();
    EXPECT_EQ(view->TopRow(), 1);
    view->NewCallsButton()->click();
    EXPECT_EQ(view->TopRow(), 0);
    EXPECT_FALSE(view->NewCallsButton()->isVisible());
    pointer(false);
}

// With fewer rows than the page holds, calls that arrive while the pointer rests are all in sight:
// nothing is counted, and no sign is left behind when the pointer goes.
TEST_F(FrameRefreshLocalTest, CallsThatFitOnThePageAreNotCountedAsNew) {
    CLogGridView* view =
        loadAndShow({Record(1, "20260105", "10000000"), Record(2, "20260105", "10010000")});
    ASSERT_NE(view, nullptr);
    PointerOnRows(view, true);
    for (int i = 0; i < 3; ++i) FinishedLiveCall(*frame);
    EXPECT_EQ(view->TopRow(), 0);
    EXPECT_EQ(view->NewCallCount(), 0);
    EXPECT_FALSE(view->NewCallsButton()->isVisible());
    PointerOnRows(view, false);
    EXPECT_FALSE(view->NewCallsButton()->isVisible());
}

// The Load Log button's drop-down holds the periods; a right click just below a selection extends
// it, and the popup then offers the commands of several rows, each with its prompt and picture.
TEST_F(FrameRefreshLocalTest, LoadLogDropDownAndARightClickBelowASelection) {
    auto* bar = frame->findChild<QToolBar*>(QStringLiteral("bar59392"));
    ASSERT_NE(bar, nullptr);
    QToolButton* load = nullptr;
    for (QAction* a : bar->actions())
        if (talvo::ActionCommandId(a) == ID_LOG_LOAD)
            load = qobject_cast<QToolButton*>(bar->widgetForAction(a));
    ASSERT_NE(load, nullptr);
    ASSERT_NE(load->menu(), nullptr);
    EXPECT_EQ(load->popupMode(), QToolButton::MenuButtonPopup);
    std::vector<int> ids;
    for (QAction* a : load->menu()->actions()) ids.push_back(talvo::ActionCommandId(a));
    EXPECT_EQ(ids, (std::vector<int>{32948, 32949, 32950, 32951, 32952, 32953}));

    std::vector<std::vector<uint8_t>> log;
    for (int i = 0; i < 6; ++i) {
        char name[9];
        std::snprintf(name, sizeof name, "1000%02d00", i);
        log.push_back(Record(1, "20260105", name));
    }
    CLogGridView* view = loadAndShow(log);
    ASSERT_NE(view, nullptr);
    view->selectionModel()->select(
        QItemSelection(view->Grid()->index(1, 0), view->Grid()->index(2, view->Grid()->columnCount() - 1)),
        QItemSelectionModel::ClearAndSelect);
    QTest::mousePress(view->viewport(), Qt::RightButton, {},
                      view->visualRect(view->Grid()->index(3, 1)).center());
    EXPECT_EQ(view->CollectSelectedRows(), (std::vector<int>{1, 2, 3}));
    QMenu popup;
    view->FillRowPopup(&popup);
    bool several = false;
    for (QAction* a : popup.actions()) {
        if (a->isSeparator()) continue;
        several |= a->data().toInt() == ID_GRID_PLAY_SELECTED;
        EXPECT_FALSE(a->statusTip().isEmpty()) << a->text().toStdString();
        EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
    }
    EXPECT_TRUE(several);
}
