// The call log's recording requests: how a row becomes a request, and what the frame does with
// a play or download request (buffered play through the cache, real-time play, local play,
// play lists, the ends of the downloads it waits for).

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QCheckBox>
#include <QFileInfo>

#include <cstring>

#include <algorithm>

#include "archive/sound_file_dlg.h"
#include "archive/total_log_record.h"
#include "controls/common_dialogs.h"
#include "frame_fakes.h"
#include "mainwnd/call_log_requests.h"
#include "mainwnd/call_log_row.h"
#include "mainwnd/child_view.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/ftp_local_claims.h"
#include "mainwnd/log_grid_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transfer_part.h"
#include "mainwnd/my_grid_ctrl.h"
#include "mainwnd/playback_part.h"
#include "mainwnd/trace_view.h"
#include "mainwnd/units_part.h"
#include "platform/byte_order.h"
#include "playback/fake_panel_host.h"
#include "playback/ftp_play_params.h"
#include "playback/win_amp.h"
#include "support/app_closing_guard.h"
#include "temp_profile.h"
#include "unitpanels/unit_bar.h"
#include "unitpanels/unit_panel_messages.h"

namespace {

// A row's recording "\\<folder>\\<day>\\<name>.<ext>" as a record's three 8.3 names give it.
void PlaceRecording(CallLogRow& row, const char* folder, const char* day, const char* name,
                    const char* ext) {
    // The 35 bytes are three blank-padded fields: the folder at 0, the day at 12, the name at 24
    // with its extension at 32. The texts go in without their closing zeros, so blanks stay behind
    // each one. An extension has room for three characters, 32 + 3 being the end of the buffer,
    // and a name for eight.
    uint8_t names[35];
    std::memset(names, ' ', sizeof names);
    std::memcpy(names, folder, std::strlen(folder));
    std::memcpy(names + 12, day, std::strlen(day));
    std::memcpy(names + 24, name, std::strlen(name));
    std::memcpy(names + 32, ext, std::strlen(ext));
    row.SetLocation(names);
}

// ---- The request builder.

QString storage(const QString& unitPath, int kind) {
    // The kind is put in front so that a case can tell from the remote path which storage the
    // builder asked for: "/K4" for an ordinary recording and "/K5" when the MP3 flag is set.
    return QStringLiteral("/K%1").arg(kind) + unitPath;
}

// One row of the builder's table: the input first, the expected request after it. A row that must
// fail ends at "fails" and leaves the rest at its defaults, which the loop does not look at.
struct BuildCase {
    const char* what;
    RequestUnit unit;
    const char* rowPath;
    // The three flags are handed to BuildFileRequest in its own order. samePath permits a source
    // that is also the target: the archive copied onto itself is refused without it and built with
    // it.
    bool mp3, play, samePath;
    // Expected: error (empty: built), host, user, port, remote, local.
    bool fails;
    const char* host = "";
    const char* user = "";
    int port = 0;
    const char* remote = "";
    const char* local = "";
};

RequestUnit Unit(const char* address, int ftps = 0, int reported = 21) {
    RequestUnit u;
    u.address = address;
    u.login = "op";
    u.password = "pw";
    u.ftpsMode = ftps;
    u.reportedFtpPort = reported;
    return u;
}

RequestUnit LocalUnit(const char* folder) {
    RequestUnit u = Unit("10.1.1.1");
    u.localSource = true;
    u.localFolder = folder;
    return u;
}

// Runs the builder over a table of units and row paths. It pins the choice of host and port, the
// rewriting for the FTPS proxy, the change of backslashes to slashes, the use of a local folder as
// the source, and the paths which must give an error instead of a request.
TEST(CallLogRequest, RowsBecomeRequestsOrNothing) {
    RequestSettings s;
    // The archive folder is given with a trailing slash, and the expected local paths still have a
    // single one before the host.
    s.archiveDir = "/home/op/Archive/";
    s.ftpsProxyPort = 7001;
    // The remote path starts with the storage prefix for a unit read over FTP, but with the unit's
    // folder for a local copy. The folder "/data/unit1/ \" must lose its trailing slash, blank and
    // backslash, so that the result is "/data/unit1/CHANNEL1/D/F.WAV".
    const BuildCase cases[] = {
        {"plain unit, reported port", Unit("10.1.1.1", 0, 2121), "\\CHANNEL1\\20260101\\120000.WAV",
         false, true, true, false, "10.1.1.1", "op", 2121, "/K4/CHANNEL1/20260101/120000.WAV",
         "/home/op/Archive/10.1.1.1/CHANNEL1/20260101/120000.WAV"},
        {"URL with its own port, MP3 kind", Unit("ftp://rec.example:2100/x"),
         "\\CHANNEL2\\20260101\\120000.MP3", true, false, false, false, "rec.example", "op", 2100,
         "/K5/CHANNEL2/20260101/120000.MP3",
         "/home/op/Archive/rec.example/CHANNEL2/20260101/120000.MP3"},
        {"FLA listed, FLAC requested", Unit("10.1.1.1"), "\\CHANNEL1\\20260101\\120000.FLA", false,
         true, true, false, "10.1.1.1", "op", 21, "/K4/CHANNEL1/20260101/120000.FLAC",
         "/home/op/Archive/10.1.1.1/CHANNEL1/20260101/120000.FLAC"},
        {"FTP security 1 goes through the proxy", Unit("10.1.1.1", 1), "\\CHANNEL1\\D\\F.WAV",
         false, true, true, false, "127.0.0.1", "%op@10.1.1.1:21", 7001, "/K4/CHANNEL1/D/F.WAV",
         "/home/op/Archive/10.1.1.1/CHANNEL1/D/F.WAV"},
        {"FTP security 3 without a mode character", Unit("10.1.1.1", 3), "\\CHANNEL1\\D\\F.WAV",
         false, true, true, false, "127.0.0.1", "op@10.1.1.1:21", 7001, "/K4/CHANNEL1/D/F.WAV",
         "/home/op/Archive/10.1.1.1/CHANNEL1/D/F.WAV"},
        {"local copy", LocalUnit("/data/unit1/ \\"), "\\CHANNEL1\\D\\F.WAV", false, true, true,
         false, "10.1.1.1", "op", 21, "/data/unit1/CHANNEL1/D/F.WAV",
         "/home/op/Archive/10.1.1.1/CHANNEL1/D/F.WAV"},
        {"local copy that is the archive: download onto itself",
         LocalUnit("/home/op/Archive/10.1.1.1"), "\\CHANNEL1\\D\\F.WAV", false, false, false, true},
        {"the same with Download To", LocalUnit("/home/op/Archive/10.1.1.1"),
         "\\CHANNEL1\\D\\F.WAV", false, false, true, false, "10.1.1.1", "op", 21,
         "/home/op/Archive/10.1.1.1/CHANNEL1/D/F.WAV",
         "/home/op/Archive/10.1.1.1/CHANNEL1/D/F.WAV"},
        {"local copy without a folder", LocalUnit(""), "\\CHANNEL1\\D\\F.WAV", false, true, true,
         true},
        {"climbing path", Unit("10.1.1.1"), "\\CHANNEL1\\..\\..\\etc\\passwd", false, true, true,
         true},
        {"empty component", Unit("10.1.1.1"), "\\CHANNEL1\\\\F.WAV", false, true, true, true},
        {"no path", Unit("10.1.1.1"), "", false, true, true, true},
        {"address that does not parse", Unit("bad host name"), "\\CHANNEL1\\D\\F.WAV", false, true,
         true, true},
    };
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.what);
        const BuiltRequest b =
            BuildFileRequest(c.unit, s, c.rowPath, c.mp3, 4096, c.play, c.samePath, storage);
        // An assertion rather than an expectation: if a case succeeds or fails against the table,
        // its request means nothing and the test ends here with the builder's error text.
        ASSERT_EQ(!b.ok(), c.fails) << b.error.toStdString();
        if (c.fails) continue;
        const FtpFileRequest& r = b.request;
        EXPECT_EQ(r.m_strHost, c.host);
        EXPECT_EQ(r.m_strUser, c.user);
        EXPECT_EQ(r.m_strPassword, "pw");
        EXPECT_EQ(r.m_nPort, c.port);
        EXPECT_EQ(r.m_strRemoteFile, c.remote);
        EXPECT_EQ(r.m_strLocalPath, c.local);
        // A row's request carries the whole remote path in m_strRemoteFile, so the separate folder
        // stays empty. Files taken from a folder in the FTP browser are split into the two fields
        // instead.
        EXPECT_TRUE(r.m_strRemoteFolder.isEmpty());
        EXPECT_EQ(r.m_bForPlayback, c.play);
        EXPECT_EQ(r.m_bLocal, c.unit.localSource);
        EXPECT_EQ(r.m_nSize, 4096);
        // The proxy is wanted for every nonzero FTPS mode in the table, also for mode 3, whose
        // user name gets no leading mode character.
        EXPECT_EQ(b.startProxy, c.unit.ftpsMode != 0);
    }
}

// A cache file is found again by its name alone, so the name must differ wherever the recording
// may differ and stay the same for the same recording. Units commonly hold files of one name, such
// as 120000.WAV, in several channel folders.
TEST(CallLogRequest, CacheFilesAreKeyedByUserHostPortAndFolder) {
    FtpFileRequest base;
    base.m_strHost = "10.0.0.1";
    base.m_strUser = "op";
    base.m_nPort = 21;
    base.m_strRemoteFile = "/TALVOLOG/CHANNEL1/20260101/120000.WAV";
    QString name;
    // CacheFileFor returns an error text and gives the name through the pointer; an empty text
    // means success.
    ASSERT_TRUE(CacheFileFor(base, &name).isEmpty());
    // The recording's own name leads and a fixed ending closes. The part after ".r" is not spelled
    // out here; the comparisons below check what it depends on.
    EXPECT_TRUE(name.startsWith("120000.WAV.r"));
    EXPECT_TRUE(name.endsWith(".tmp.wav"));

    std::vector<QString> names{name};
    // Each variant starts from a fresh copy of the base and changes one field, so that a clash of
    // names points at the one field that was ignored.
    auto variant = [&](auto change) {
        FtpFileRequest r = base;
        change(r);
        QString n;
        EXPECT_TRUE(CacheFileFor(r, &n).isEmpty());
        names.push_back(n);
    };
    variant([](FtpFileRequest& r) { r.m_strHost = "10.0.0.2"; });
    variant([](FtpFileRequest& r) { r.m_strUser = "other"; });
    variant([](FtpFileRequest& r) { r.m_nPort = 2121; });  // two units behind one address
    variant([](FtpFileRequest& r) { r.m_strRemoteFile = "/TALVOLOG/CHANNEL2/20260101/120000.WAV"; });
    // std::unique drops only neighbouring duplicates, hence the sort. If it returns the old end,
    // all five names differ from one another.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());

    // The same file asked again has the same name; trailing '/' of the folders do not count.
    FtpFileRequest again = base;
    again.m_strRemoteFile = "/TALVOLOG/CHANNEL1/20260101//120000.WAV";
    QString same;
    CacheFileFor(again, &same);
    EXPECT_EQ(same, name);

    // A name that cannot be a local file.
    for (const char* bad : {"/x/..", "/x/", "a\\b"}) {
        // The three bad names end in "..", in nothing, and in a name with a backslash.
        FtpFileRequest r = base;
        r.m_strRemoteFile = bad;
        QString n;
        EXPECT_FALSE(CacheFileFor(r, &n).isEmpty()) << bad;
        // On an error the name stays empty, so a caller that overlooks the text has no half-made
        // file name to use.
        EXPECT_TRUE(n.isEmpty());
    }
}

// Follows a row into the archive's own log and back: the record is built field by field, read
// again as a path, appended to a log file, and at last the archive's delete function is tried on
// what it must refuse and on what it must remove.
TEST(CallLogRequest, RowLogRecordIsAddedOnceAndArchiveDeletesOnlyFiles) {
    CallLogRow row;
    PlaceRecording(row, "CHANNEL2", "20260101", "123456", "WAV");
    // The number has a blank on either side, and the record must hold it trimmed, as "5551234".
    std::strcpy(row.incoming, " 5551234 ");
    row.ringMs = 3000;
    row.durationMs = 61000;
    row.fileSize = 488000;
    row.actImage = 26;
    uint8_t rec[kTotalLogRecordBytes];
    BuildRowLogRecord(row, 2, rec);
    EXPECT_EQ(TotalLogRecordType(rec), kTotalLogRecordingType);
    EXPECT_EQ(rec[6], 2);
    // The location block is 38 bytes: "1:", the 35 bytes of the three names, and a closing ":".
    // The backslashes at 11 and 23 of the names are filled in on the way, since PlaceRecording
    // leaves blanks there.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 8), 38),
              "1:CHANNEL2   \\20260101   \\123456  WAV:");
    EXPECT_EQ(rec[46], ActivationCodeOfImage(26));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 50)), "5551234");
    // Numbers in the record are little-endian and unaligned, so they are read through getLe32: the
    // duration in milliseconds at 94 and the file size at 98.
    EXPECT_EQ(talvo::getLe32(rec + 94), 61000u);
    EXPECT_EQ(talvo::getLe32(rec + 98), 488000u);
    PathText path;
    // Reading the path back closes the circle: the padding is gone and the dot before the
    // extension is back, the same form in which a row gives its path.
    EXPECT_EQ(RecordPath(rec, path), "\\CHANNEL2\\20260101\\123456.WAV");

    TempDir dir;
    const QString log = QString::fromStdString(dir.file("unit/TOTAL.LOG"));
    // An empty text means success here too. The second call succeeds without writing, which the
    // size check shows: one record's length, not two.
    ASSERT_TRUE(AppendRowToLocalLog(log, rec).isEmpty());
    ASSERT_TRUE(AppendRowToLocalLog(log, rec).isEmpty());  // logged already
    EXPECT_EQ(QFileInfo(log).size(), kTotalLogRecordBytes);

    const QString root = QString::fromStdString(dir.path());
    const QString file = root + "/unit/CHANNEL2/a.wav";
    QDir(root).mkpath("unit/CHANNEL2");
    // The temporary QFile creates the empty file and closes it at the end of the statement. Its
    // folder had to exist first, as QFile does not create folders.
    QFile(file).open(QIODevice::WriteOnly);
    // The link points at a.wav. Deleting through it must be refused, and a.wav must still be there
    // afterwards.
    QFile::link(file, root + "/unit/link.wav");
    EXPECT_FALSE(DeleteArchiveFile(root + "/unit/CHANNEL2", root).isEmpty());  // a folder
    EXPECT_FALSE(DeleteArchiveFile(root + "/unit/link.wav", root).isEmpty());  // a link
    EXPECT_FALSE(DeleteArchiveFile(root + "/../x.wav", root).isEmpty());       // outside
    EXPECT_TRUE(QFile::exists(file));
    // The second argument is the folder below which deleting is allowed. With the same root, the
    // plain file goes while the folder and the link before it were refused.
    EXPECT_TRUE(DeleteArchiveFile(file, root).isEmpty());
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(DeleteArchiveFile(file, root).isEmpty());  // gone: no false success
}

// Checks which recording commands a row's popup offers. Two things decide: whether the row has a
// finished recording at all, and then the settings, the local archive and the number of selected
// rows.
TEST(CallLogRequest, PopupOffersTheRecordingCommandsByRowAndSettings) {
    struct Case {
        bool recording, live, localArchive;
        int selected;
        RowMenuRules rules;
        RowCommandState want;
    };
    // Each of these rule sets switches off a single rule, the others keeping their defaults, under
    // which the cases with {} offer the play and download commands.
    RowMenuRules noPlay;
    noPlay.play = false;
    RowMenuRules noLocalOp;
    noLocalOp.localOp = false;
    // The wanted states are play, play to file, download, download to, delete archive file, play
    // as default. Delete needs both a local archive and the localOp rule. With three rows selected
    // play is no longer the default, yet with one row it stays the default even where the play
    // rule is off.
    const Case cases[] = {
        {true, false, false, 1, {}, {true, true, true, true, false, true}},
        {true, false, true, 3, {}, {true, true, true, true, true, false}},
        {true, false, true, 1, noLocalOp, {true, true, true, true, false, true}},
        {true, false, false, 1, noPlay, {false, true, true, true, false, true}},
        {true, true, true, 1, {}, {}},    // a call in progress offers none
        {false, false, true, 1, {}, {}},  // nor a row without a recording
    };
    for (const Case& c : cases) {
        const RowCommandState st =
            RowPopupState(c.recording, c.live, c.localArchive, c.selected, c.rules);
        // Both states are laid out as lists in the same order, so a single failure shows all six
        // flags at once. The inputs are printed after them because the cases have no names.
        EXPECT_EQ((std::vector<bool>{st.play, st.playToFile, st.download, st.downloadTo,
                                     st.deleteArchiveFile, st.playIsDefault}),
                  (std::vector<bool>{c.want.play, c.want.playToFile, c.want.download,
                                     c.want.downloadTo, c.want.deleteArchiveFile,
                                     c.want.playIsDefault}))
            << c.recording << c.live << c.localArchive << c.selected;
    }
}

// ---- The frame.

constexpr int kPlayNext = 32889;  // the play bar's next and previous
constexpr int kPlayPrev = 32980;

// A host whose player is a real CWinAmp working on a fake engine. The frame's play commands
// therefore run through the real panel code and end as text lines in the engine's log, which the
// tests read.
class RequestHost : public FakeFrameHost {
public:
    using FakeFrameHost::FakeFrameHost;
    CWinAmp* GetWinAmp() override { return &panel; }
    // The two folders can be set by a test at any moment; other keys go to the base class and its
    // own table of texts.
    QString GetTextSetting(std::string_view key) override {
        return key == "TMPDir"       ? tmp
               : key == "ArchiveDir" ? archive
                                     : FakeFrameHost::GetTextSetting(key);
    }
    // The engine stands before the panel because members are built in order of declaration and the
    // panel is built on the engine. They are also destroyed in reverse, so the engine outlives the
    // panel.
    FakePanelHost engine;
    CWinAmp panel{engine};
    QString tmp, archive;
};

// A transfer queue that transfers nothing. It notes what the frame asks for, and the tests
// themselves report the end of a download or upload and create the files that a real transfer
// would have left.
class RecordingQueue : public IFtpTransferQueue {
public:
    // This form notes the request alone. The lists of sizes, clients and holds grow only in the
    // longer form below, so their indexes fit those of the downloads as long as a test's downloads
    // all come that way.
    void QueueDownload(const FtpFileRequest& r) override { downloads.push_back(r); }
    void QueueUpload(const FtpFileRequest& r) override { uploads.push_back(r); }
    void QueueDownloadOn(const FtpFileRequest& r, int64_t size, bool own) override {
        downloads.push_back(r);
        sizes.push_back(size);
        ownClient.push_back(own);
        // The hold state is noted at the moment of adding, which lets a test prove that the queue
        // was held while a folder was being filled and not merely at some time before.
        heldWhenAdded.push_back(held);
    }
    void QueueUploadOn(const FtpFileRequest& r, bool own) override {
        uploads.push_back(r);
        ownClient.push_back(own);
    }
    void SetHold(bool hold) override {
        held = hold;
        holds.push_back(hold);
    }
    // The number rises with each queued transfer. With an empty queue it is 7, after one download
    // 8, and the trace lines of the frame are checked against these numbers.
    int NextTaskNumber() const override { return 7 + int(downloads.size() + uploads.size()); }
    std::vector<FtpFileRequest> downloads, uploads;
    std::vector<int64_t> sizes;
    std::vector<bool> ownClient, heldWhenAdded, holds;
    bool held = false;
};

// A frame with a fake host, fake units and the recording queue. A test posts a request as the call
// log would, delivers it with pump(), and then reads three records: queue for transfers, log() for
// the player and host.boxes for messages to the user.
class FrameRequests : public ::testing::Test {
protected:
    FrameRequests() : host(&journal) {}
    void SetUp() override {
        host.tmp = QString::fromStdString(profile.dir().path());
        // Buffered play is the default of these tests: a remote recording is first downloaded into
        // the temporary folder. Tests of real-time play set this to 0.
        host.values["PlayFTPBuff"] = 1;
        frame = std::make_unique<CMainFrame>(&host, [this](int unit) {
            return std::make_unique<FakeUnitLink>(unit, &journal, &host);
        });
        ASSERT_EQ(frame->OnCreate(), 0);
        frame->Transfers().SetTransferQueue(&queue);
        // Whatever the player was told while the frame was being created is dropped, so the log
        // begins with the test's own actions.
        log().clear();
    }
    // The frame is destroyed here, while the host, the queue and the journal it was given are
    // still alive.
    void TearDown() override {
        host.panel.StopUpdates();
        frame.reset();
    }
    std::vector<std::string>& log() { return host.engine.log; }
    // Requests are posted, not called, so nothing has happened until they are delivered. The test
    // has no running event loop and delivers them here; checks made before this call would see the
    // old state.
    void pump() {
        for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents();
    }
    // The flags travel in the first parameter and the request as the payload. With flags 0 the
    // payload is one FtpFileRequest; the play list test posts 2 with a whole FtpFileRequestList.
    void send(uint32_t id, int flags, FtpFileRequest r) {
        frame->target().post(id, uint64_t(flags), 0, talvo::Payload::of(std::move(r)));
        pump();
    }
    // Picks the lines that begin with "PlayFile" out of the player's log, in order. Such a line
    // holds the file, then 0 for a file on disk or 2 for real-time play, and "file" at the end for
    // play to file.
    std::vector<std::string> plays() {
        std::vector<std::string> out;
        for (const std::string& l : log())
            if (l.rfind("PlayFile", 0) == 0) out.push_back(l);
        return out;
    }
    // A request as a row of a unit would give it, with no local path set. The host can be changed
    // to show that two units with the same file are kept apart.
    static FtpFileRequest Remote(const char* file, const char* host = "10.0.0.1") {
        FtpFileRequest r;
        r.m_strHost = host;
        r.m_strUser = "op";
        r.m_strRemoteFile = file;
        r.m_nPort = 21;
        r.m_nSize = 100;
        return r;
    }

    // Where the save dialogs' choices go: the user's own folder, never the temporary one.
    QString out(const QString& sub = QString()) const {
        // The sub-folder is joined as it stands, so it has to begin with a slash: out("/x") gives
        // the folder "x" below the saves folder and creates it.
        const QString folder = QString::fromStdString(saves.path()) + sub;
        QDir().mkpath(folder);
        return folder;
    }

    TempProfile profile;
    TempDir saves;
    std::vector<std::string> journal;
    RequestHost host;
    RecordingQueue queue;
    // Declared last and so destroyed first, should a test end before TearDown has dropped it: the
    // frame holds pointers to the members above.
    std::unique_ptr<CMainFrame> frame;
};

// Walks through a whole buffered play. The request becomes a download into a cache file and the
// frame waits; the end of that very download starts the player; a second request finds the cache
// and needs no download.
TEST_F(FrameRequests, BufferedPlayDownloadsOncePlaysTheCacheAndReusesIt) {
    send(UM_GRID_FTP_PLAY, 0, Remote("/TALVOLOG/CHANNEL1/20260101/120000.WAV"));
    ASSERT_EQ(queue.downloads.size(), 1u);
    // A copy, not a reference: the list grows later in the test, which may move its elements, and
    // this path is compared up to the last line.
    const FtpFileRequest d = queue.downloads[0];
    EXPECT_TRUE(d.m_bForPlayback);
    EXPECT_TRUE(d.m_strLocalPath.startsWith(host.tmp + "/120000.WAV.r"));
    EXPECT_TRUE(frame->Playback().IsBufferedPlayPending());
    EXPECT_TRUE(plays().empty());

    // Another file's end, or a log download's, plays nothing.
    frame->Transfers().OnFtpDownloadFinished({}, host.tmp + "/other.wav");
    EXPECT_TRUE(frame->Playback().IsBufferedPlayPending());

    // The queue transfers nothing, so the test writes the cache itself. It needs some bytes, since
    // an empty cache file counts as absent, and it must be closed before the end is reported so
    // that the bytes have reached the disk.
    QFile f(d.m_strLocalPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("RIFF....");
    f.close();
    // An empty error text reports success. The path is what ties this end to the waiting play; the
    // same call with "/other.wav" above changed nothing.
    frame->Transfers().OnFtpDownloadFinished({}, d.m_strLocalPath);
    pump();
    EXPECT_FALSE(frame->Playback().IsBufferedPlayPending());
    EXPECT_EQ(plays(), std::vector<std::string>{"PlayFile " + d.m_strLocalPath.toStdString() + " 0"});

    // Played again, "to file" this time: the cache is played at once.
    log().clear();
    send(UM_GRID_FTP_PLAY_TO_FILE, 0, Remote("/TALVOLOG/CHANNEL1/20260101/120000.WAV"));
    // Still one download, so the file on disk was used again. The trailing "file" in the player's
    // line is all that sets this play apart from the first.
    EXPECT_EQ(queue.downloads.size(), 1u);
    EXPECT_EQ(plays(),
              std::vector<std::string>{"PlayFile " + d.m_strLocalPath.toStdString() + " 0 file"});

    // The same name on another unit is another cache file.
    send(UM_GRID_FTP_PLAY, 0, Remote("/TALVOLOG/CHANNEL1/20260101/120000.WAV", "10.0.0.2"));
    ASSERT_EQ(queue.downloads.size(), 2u);
    EXPECT_NE(queue.downloads[1].m_strLocalPath, d.m_strLocalPath);
}

// Two monitored units, unit 0 heard live on channel 3.
class FrameLive : public FrameRequests {
protected:
    // The profiles must be in the host before the base class creates the frame, because the frame
    // takes its units from them.
    void SetUp() override {
        host.profiles.resize(2);
        host.profiles[0].name = "North";
        host.profiles[1].name = "South";
        FrameRequests::SetUp();
    }
    // Brings the frame to a known state before each case: both units connected and channel index
    // 2, which is channel 3, heard live. It can be repeated after a case that left unit 0 off or
    // disconnected.
    void listen() {
        for (uint64_t unit : {0, 1}) frame->SendMessage(WM_UNIT_CONNECTSTATE, unit, 1);
        frame->SendMessage(UM_CHANNEL_EXAMINE, 2, 0);
        pump();
        host.panel.StopUpdates();
        // Connecting and listening leave their own lines in the journal. They are dropped so that
        // the later search for the "off" line finds only what the case itself caused.
        journal.clear();
    }
};

// Live listening belongs to its unit: switched off, disconnected or connected anew, the unit
// takes its live channel and the player with it; a buffered play from a unit stops it first.
// Another unit's going leaves it alone.
TEST_F(FrameLive, ListeningEndsWithItsUnitAndBeforeABufferedPlay) {
    // The actions are stored as functions because they have to run after listen() has set the
    // scene. "stops" says whether live listening to unit 0 must end; the two actions on unit 1
    // must not touch it.
    const struct {
        const char* what;
        std::function<void()> act;
        bool stops;
    } cases[] = {
        {"other unit off", [&] { frame->SendMessage(UM_UNIT_MONITOR, 1, 0); }, false},
        {"other unit lost", [&] { frame->SendMessage(WM_UNIT_CONNECTSTATE, 1, 0); }, false},
        {"switched off", [&] { frame->SendMessage(UM_UNIT_MONITOR, 0, 0); }, true},
        {"disconnected", [&] { frame->SendMessage(WM_UNIT_CONNECTSTATE, 0, 0); }, true},
        {"connected anew", [&] { frame->SendMessage(WM_UNIT_CONNECTSTATE, 0, 1); }, true},
        {"buffered play", [&] { send(UM_GRID_FTP_PLAY, 0, Remote("/TALVOLOG/CH1/1.WAV")); }, true},
    };
    for (const auto& c : cases) {
        listen();
        ASSERT_TRUE(host.panel.IsPlaying()) << c.what;
        ASSERT_EQ(frame->Playback().LiveUnit(), 0);
        ASSERT_EQ(frame->Units().GetUnitBar(0)->GetChannelListen(2), 1) << c.what;
        c.act();
        pump();
        host.panel.StopUpdates();
        EXPECT_EQ(!c.stops, host.panel.IsPlaying()) << c.what;
        EXPECT_EQ(c.stops ? 0 : 1, frame->Units().GetUnitBar(0)->GetChannelListen(2)) << c.what;
        // Switching the display back is not enough: the unit itself must be told to stop sending
        // the channel. The fake link writes that command as a journal line with the zero-based
        // channel.
        const bool examOff = std::find(journal.begin(), journal.end(),
                                       "unit 0: exam ch2 off port 0 code 0") != journal.end();
        EXPECT_EQ(c.stops, examOff) << c.what;
        // Ends the listening that the cases on the other unit leave running, so that the next case
        // starts without it.
        frame->Playback().StopRealTimePlay();
    }
}

// A download that fails must leave no cache behind. Otherwise the next play of the same recording
// could take a broken file for a good one.
TEST_F(FrameRequests, FailedBufferedDownloadDeletesTheCacheAndSaysSo) {
    send(UM_GRID_FTP_PLAY, 0, Remote("/TALVOLOG/CHANNEL1/20260101/130000.WAV"));
    ASSERT_EQ(queue.downloads.size(), 1u);
    const QString cache = queue.downloads[0].m_strLocalPath;
    QFile f(cache);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));  // an empty cache file counts as absent
    f.close();
    // A text that is not empty reports failure. The frame then deletes the cache file, gives up
    // the waiting play and shows one box.
    frame->Transfers().OnFtpDownloadFinished("ftp [3] 550 No such file", cache);
    pump();
    EXPECT_FALSE(QFile::exists(cache));
    EXPECT_TRUE(plays().empty());
    ASSERT_EQ(host.boxes.size(), 1u);
    // The file on the unit and the server's words.
    EXPECT_EQ(host.boxes[0],
              "ERROR: Load File For Buffered Play\n"
              "\"/TALVOLOG/CHANNEL1/20260101/130000.WAV\"\n"
              "ftp [3] 550 No such file");

    // Asking again gives a second download, so neither the failed file nor the ended wait stands
    // in the way of a new try.
    send(UM_GRID_FTP_PLAY, 0, Remote("/TALVOLOG/CHANNEL1/20260101/130000.WAV"));
    EXPECT_EQ(queue.downloads.size(), 2u);
}

// Covers the ways that do not use the cache: play straight from the unit, play of a local file,
// and the two download messages, whose target path is already in the request.
TEST_F(FrameRequests, RealTimeAndLocalPlayAndDownloads) {
    host.values["PlayFTPBuff"] = 0;
    FtpFileRequest r = Remote("/TALVOLOG/CHANNEL1/20260101/140000.WAV");
    r.m_nPort = 2121;
    r.m_strPassword = "pw";
    send(UM_GRID_FTP_PLAY, 0, r);
    // The player is given only the bare file name and mode 2. Server, port, password and full path
    // reach it through this shared store, which the frame must fill before it starts the play.
    const FtpPlayParams p = FtpPlayParamsStore::Get();
    EXPECT_EQ(p.remoteFile, "/TALVOLOG/CHANNEL1/20260101/140000.WAV");
    EXPECT_EQ(p.port, 2121);
    EXPECT_EQ(p.password, "pw");
    EXPECT_EQ(plays(), std::vector<std::string>{"PlayFile 140000.WAV 2"});
    EXPECT_TRUE(queue.downloads.empty());

    log().clear();
    FtpFileRequest local = Remote("/data/unit/CHANNEL1/D/150000.WAV");
    // For a local request the remote file name is a path on this computer. It goes to the player
    // whole, with mode 0.
    local.m_bLocal = true;
    send(UM_GRID_FTP_PLAY, 0, local);
    EXPECT_EQ(plays(), std::vector<std::string>{"PlayFile /data/unit/CHANNEL1/D/150000.WAV 0"});

    FtpFileRequest dl = Remote("/TALVOLOG/CHANNEL1/D/160000.WAV");
    dl.m_strLocalPath = "/arch/160000.WAV";
    // The frame keeps the target as the sender chose it, for a download into the archive and for
    // one to a chosen name alike.
    send(UM_GRID_FTP_DOWNLOAD, 0, dl);
    dl.m_strLocalPath = "/chosen/name.wav";
    send(UM_GRID_FTP_DOWNLOAD_TO, 0, dl);
    ASSERT_EQ(queue.downloads.size(), 2u);
    EXPECT_EQ(queue.downloads[0].m_strLocalPath, "/arch/160000.WAV");
    EXPECT_EQ(queue.downloads[1].m_strLocalPath, "/chosen/name.wav");
    // The trace names each download by the number of its task in the queue.
    QStringList lines;
    // The task number is asked for before the request is queued. The first line therefore shows 7
    // + 0 and the second 7 + 1.
    const CTraceView* trace = frame->GetTraceView();
    for (int i = 0; i < trace->LineCount(); ++i) lines << trace->LineText(i);
    for (const char* line : {"ftp [7] Downloading File: \"/TALVOLOG/CHANNEL1/D/160000.WAV\"",
                             "ftp [8] Downloading File: \"/TALVOLOG/CHANNEL1/D/160000.WAV\""})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(line))) << line << "\n"
                                                            << lines.join('\n').toStdString();
}

// A list plays its first item at once and the rest on the Next command. An empty list is an order
// too: it ends list mode, and Previous must not bring an old item back.
TEST_F(FrameRequests, PlayListPlaysItsItemsInTurnAndAnEmptyListEndsTheOldOne) {
    FtpFileRequestList list;
    for (const char* p : {"/l/a.wav", "/l/b.wav"}) {
        FtpFileRequest r = Remote(p);
        r.m_bLocal = true;
        // Marks the request as belonging to a list.
        r.m_bListItem = true;
        list.push_back(r);
    }
    frame->target().post(UM_GRID_FTP_PLAY, 2, 0, talvo::Payload::of(list));
    pump();
    EXPECT_TRUE(frame->Playback().ListMode());
    EXPECT_EQ(plays(), std::vector<std::string>{"PlayFile /l/a.wav 0"});
    frame->OnCommand(kPlayNext);
    pump();
    EXPECT_EQ(plays().back(), "PlayFile /l/b.wav 0");
    // The index counts from zero, so the second of two items is 1, and reaching the last item does
    // not end list mode.
    EXPECT_EQ(frame->Playback().ListIndex(), 1);
    EXPECT_TRUE(frame->Playback().ListMode());

    frame->target().post(UM_GRID_FTP_PLAY, 2, 0, talvo::Payload::of(FtpFileRequestList{}));
    pump();
    EXPECT_FALSE(frame->Playback().ListMode());
    // Counted after the empty list has been handled, so that a play started by it would not be put
    // down to the Previous command.
    const size_t before = plays().size();
    frame->OnCommand(kPlayPrev);
    pump();
    EXPECT_EQ(plays().size(), before);
}

// Checks that the frame feeds the request builder from the unit's profile and from the settings,
// and that a unit number without a profile gives an error.
TEST_F(FrameRequests, RowRequestsOfTheFrameUseTheUnitProfile) {
    FrameUnitProfile p;
    p.name = "desk";
    p.address = "10.0.0.5";
    p.login = "op";
    p.password = "pw";
    p.ftpSecurity = 2;
    host.profiles = {p};
    // The frame from SetUp was made without this profile and is replaced. The new one is complete
    // before the assignment destroys the old one, so for a moment two frames share the host.
    frame = std::make_unique<CMainFrame>(&host, [this](int unit) {
        return std::make_unique<FakeUnitLink>(unit, &journal, &host);
    });
    ASSERT_EQ(frame->OnCreate(), 0);
    // Set after the frame was created and still expected in the request: the port is read when the
    // request is built.
    host.values["FTPSProxyPort"] = 7100;
    const BuiltRequest b =
        frame->Transfers().BuildRowRequest(0, "\\CHANNEL1\\20260101\\120000.WAV", false, 10, true, true);
    ASSERT_TRUE(b.ok()) << b.error.toStdString();
    // Security 2 puts "#" before the login, as 1 puts "%" in the builder's own test. The unit's
    // address and port follow the login, since the connection itself goes to the proxy.
    EXPECT_EQ(b.request.m_strUser, "#op@10.0.0.5:21");
    EXPECT_EQ(b.request.m_nPort, 7100);
    EXPECT_EQ(b.request.m_strRemoteFile, "/TALVOLOG/CHANNEL1/20260101/120000.WAV");
    EXPECT_FALSE(frame->Transfers().BuildRowRequest(1, "\\CHANNEL1\\D\\F.WAV", false, 0, true, true).ok());
}

// Takes one row through its recording commands: download into the archive, the question when the
// file is there, Download To with and without its own dialog, and the deletion. The file, the
// local log and the table are compared after the steps that change them.
TEST_F(FrameRequests, RowCommandsDownloadAskBeforeReplacingAndDeleteTheArchiveCopy) {
    FrameUnitProfile p;
    p.name = "desk";
    p.address = "10.0.0.1";
    host.profiles = {p};
    host.archive = host.tmp + "/Archive";
    // With this setting a download also writes the row's record into TOTAL.LOG in the unit's
    // archive folder and marks the request with m_bLocalLogRegen.
    host.values["LocalLogRegen"] = 1;
    host.values["MenuLocalOp"] = 1;
    frame = std::make_unique<CMainFrame>(&host, [this](int unit) {
        return std::make_unique<FakeUnitLink>(unit, &journal, &host);
    });
    ASSERT_EQ(frame->OnCreate(), 0);
    // The queue belongs to the frame just replaced in name only; a new frame has to be given it
    // again.
    frame->Transfers().SetTransferQueue(&queue);
    CallLogRow source;
    PlaceRecording(source, "CHANNEL1", "20260101", "120000", "WAV");
    source.fileSize = 4000;
    uint8_t record[kTotalLogRecordBytes];
    // The row is turned into a log record and read into the grid, so the commands work on a row
    // made the way log rows are made.
    BuildRowLogRecord(source, 1, record);
    CMyGridCtrl* grid = frame->LogView()->PageGrid(0);
    ASSERT_TRUE(grid);
    ASSERT_TRUE(grid->AddLogRecord(record, 0));
    // The table can hold other rows, such as a start event, so the call is searched for by its
    // file instead of taking a fixed row.
    int callRow = -1;
    for (int r = 0; r < grid->Rows(); ++r)
        if (grid->RowAt(r)->HasFile()) callRow = r;
    ASSERT_GE(callRow, 0);
    const int rowsBefore = grid->Rows();

    const QString target = host.archive + "/10.0.0.1/CHANNEL1/20260101/120000.WAV";
    int asked = 0;
    // Answers are the numbers of the dialog's buttons: 2 Cancel, 6 Yes, 7 No, 14 Yes to All. The
    // variable is caught by reference, so changing it later changes what the question returns.
    int answer = 7;
    frame->Transfers().askReplace = [&](const QString& name, const QString& folder) {
        ++asked;
        EXPECT_EQ(folder + "/" + name, target);
        return answer;
    };
    frame->Transfers().OnRecordingCommand(grid, callRow, ID_GRID_DOWNLOAD);
    ASSERT_EQ(queue.downloads.size(), 1u);
    EXPECT_EQ(queue.downloads[0].m_strLocalPath, target);
    EXPECT_TRUE(queue.downloads[0].m_bLocalLogRegen);
    // The log record is there as soon as the command has been given, although the queue has not
    // transferred anything.
    EXPECT_EQ(QFileInfo(host.archive + "/10.0.0.1/TOTAL.LOG").size(), kTotalLogRecordBytes);
    // No file stood at the target, so there was nothing to ask.
    EXPECT_EQ(asked, 0);

    // Puts an empty file at the target. From here on the same command finds something to replace.
    QDir().mkpath(QFileInfo(target).path());
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    frame->Transfers().OnRecordingCommand(grid, callRow, ID_GRID_DOWNLOAD);  // No: skipped
    EXPECT_EQ(queue.downloads.size(), 1u);
    // Without the answer seam the replace dialog asks, describing the file in the archive.
    frame->Transfers().askReplace = nullptr;
    int dialogs = 0;
    frame->Transfers().runReplaceFileDlg = [&](CReplaceFileDlg& dlg) {
        ++dialogs;
        EXPECT_EQ(dlg.m_strFileName, "120000.WAV");
        EXPECT_EQ(dlg.m_strDirectory, "Directory: " + QFileInfo(target).path());
        // An empty file is shown as 1 KB, the smallest size the texts give.
        EXPECT_TRUE(dlg.m_strExistingFile.startsWith("1 KB\r\nmodified: "))
            << dlg.m_strExistingFile.toStdString();
        return 2;  // Cancel
    };
    frame->Transfers().OnRecordingCommand(grid, callRow, ID_GRID_DOWNLOAD);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(queue.downloads.size(), 1u);
    frame->Transfers().askReplace = [&](const QString& name, const QString& folder) {
        ++asked;
        EXPECT_EQ(folder + "/" + name, target);
        return answer;
    };
    answer = 14;
    frame->Transfers().OnRecordingCommand(grid, callRow, ID_GRID_DOWNLOAD);  // Yes to All
    frame->Transfers().OnRecordingCommand(grid, callRow, ID_GRID_DOWNLOAD);  // not asked again
    // One download from the start and two now. The questions were the No and the Yes to All: given
    // for a single row, that last answer holds for the next single download too.
    EXPECT_EQ(queue.downloads.size(), 3u);
    EXPECT_EQ(asked, 2);
    // The log keeps one record of the row however often it is downloaded.
    EXPECT_EQ(QFileInfo(host.archive + "/10.0.0.1/TOTAL.LOG").size(), kTotalLogRecordBytes);

    // The path returned here is used unchanged as the target. The proposal ends with the
    // recording's own name.
    frame->askSaveFileName = [&](const QString&, const QString& proposed) {
        EXPECT_TRUE(proposed.endsWith("/120000.WAV"));
        return out() + "/chosen.wav";
    };
    frame->Transfers().OnRecordingCommand(grid, callRow, ID_GRID_DOWNLOAD_TO);
    ASSERT_EQ(queue.downloads.size(), 4u);
    EXPECT_EQ(queue.downloads[3].m_strLocalPath, out() + "/chosen.wav");

    // Download To with its own dialog: the name made from the row's data is offered once its
    // box is ticked, and the choice is kept for the next Download To.
    const DownloadToNames names = RowDownloadNames(*grid->RowAt(callRow), "120000.WAV");
    // If the name made from the row's data were the plain one, the checks on the tick box below
    // would prove nothing.
    ASSERT_NE(names.tag, QStringLiteral("120000.WAV"));
    EXPECT_TRUE(names.tag.endsWith(".WAV"));
    frame->askSaveFileName = nullptr;
    QStringList proposed;
    // Notes the name offered when the dialog opens, then ticks the box if needed and accepts. In
    // the first run the plain name is offered and the tick changes it; in the second the box is
    // already ticked, so the list becomes the plain name, then the long one.
    frame->Transfers().runSoundFileDlgTo = [&](CSoundFileDlgTo& dlg) {
        proposed << dlg.ProposedName();
        // A click toggles the box, so it is done only while the box is not ticked. A click in the
        // second run would switch the long names off again.
        if (!dlg.LongNames()) dlg.LongNamesBox()->click();
        dlg.selectFile(out() + "/" + dlg.ProposedName());
        return int(QDialog::Accepted);
    };
    frame->Transfers().OnRecordingCommand(grid, callRow, ID_GRID_DOWNLOAD_TO);
    frame->Transfers().OnRecordingCommand(grid, callRow, ID_GRID_DOWNLOAD_TO);
    ASSERT_EQ(queue.downloads.size(), 6u);
    EXPECT_EQ(proposed, QStringList({"120000.WAV", names.tag}));
    EXPECT_EQ(queue.downloads[4].m_strLocalPath, out() + "/" + names.tag);
    EXPECT_EQ(queue.downloads[5].m_strLocalPath, out() + "/" + names.tag);

    // Agrees to this one question and to no other, so a changed text leaves the file in place and
    // the next check fails.
    frame->askConfirm = [](const QString& text) {
        return text.startsWith("Confirmation. Do You Want Delete This File?\n");
    };
    frame->Transfers().OnRecordingCommand(grid, callRow, ID_GRID_DELETE_ARCHIVE_FILE);
    EXPECT_FALSE(QFile::exists(target));
    // Only the row of the deleted recording goes.
    EXPECT_EQ(grid->Rows(), rowsBefore - 1);
    EXPECT_TRUE(host.boxes.empty());
}

// The unit's archive folder is named by its own host, also behind the proxy; a row of a local
// log copy without a folder of the profile's choosing is read from that archive folder; and a
// deletion that finds no local log to clear says nothing is wrong.
TEST_F(FrameRequests, ArchiveFolderAndLocalCopyFollowTheUnitNotTheProxy) {
    FrameUnitProfile p;
    p.name = "desk";
    p.address = "10.0.0.1";
    // With security 2 the request's host becomes the proxy, 127.0.0.1. That makes it visible if a
    // folder is named by the request's host instead of the unit's.
    p.ftpSecurity = 2;
    host.profiles = {p};
    host.archive = host.tmp + "/Archive";
    host.values["LocalLogRegen"] = 1;
    host.values["MenuLocalOp"] = 1;
    host.values["FTPSProxyPort"] = 7100;
    frame = std::make_unique<CMainFrame>(&host, [this](int unit) {
        return std::make_unique<FakeUnitLink>(unit, &journal, &host);
    });
    ASSERT_EQ(frame->OnCreate(), 0);
    frame->Transfers().SetTransferQueue(&queue);
    CallLogRow source;
    PlaceRecording(source, "CHANNEL1", "20260101", "120000", "WAV");
    uint8_t record[kTotalLogRecordBytes];
    BuildRowLogRecord(source, 1, record);
    CMyGridCtrl* grid = frame->LogView()->PageGrid(0);
    ASSERT_TRUE(grid->AddLogRecord(record, 0));
    int callRow = -1;
    for (int r = 0; r < grid->Rows(); ++r)
        if (grid->RowAt(r)->HasFile()) callRow = r;
    ASSERT_GE(callRow, 0);
    frame->Transfers().OnRecordingCommand(grid, callRow, ID_GRID_DOWNLOAD);
    ASSERT_EQ(queue.downloads.size(), 1u);
    EXPECT_EQ(queue.downloads[0].m_strHost, "127.0.0.1");
    EXPECT_EQ(QFileInfo(host.archive + "/10.0.0.1/TOTAL.LOG").size(), kTotalLogRecordBytes);
    // All units behind the proxy would share this folder, mixing their recordings, if the archive
    // followed the connection's address.
    EXPECT_FALSE(QFileInfo::exists(host.archive + "/127.0.0.1"));

    // The same unit read from its local copy, the profile naming no folder.
    p.ftpSecurity = 0;
    // Makes the unit's log a local copy. No folder is named in the profile, so the source falls
    // back to the unit's folder in the archive.
    p.offLineLog = true;
    // The host holds copies of the profiles, so the changed one has to be given again before the
    // next frame is made.
    host.profiles = {p};
    frame = std::make_unique<CMainFrame>(&host, [this](int unit) {
        return std::make_unique<FakeUnitLink>(unit, &journal, &host);
    });
    ASSERT_EQ(frame->OnCreate(), 0);
    const BuiltRequest b =
        frame->Transfers().BuildRowRequest(0, "\\CHANNEL1\\20260101\\120000.WAV", false, 10, true, true);
    ASSERT_TRUE(b.ok()) << b.error.toStdString();
    EXPECT_TRUE(b.request.m_bLocal);
    EXPECT_EQ(b.request.m_strRemoteFile, host.archive + "/10.0.0.1/CHANNEL1/20260101/120000.WAV");

    // Delete Archive File with the log gone: the file and the row go, no error box.
    QFile::remove(host.archive + "/10.0.0.1/TOTAL.LOG");
    const QString target = host.archive + "/10.0.0.1/CHANNEL1/20260101/120000.WAV";
    QDir().mkpath(QFileInfo(target).path());
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The earlier grid pointer belonged to the frame replaced above and must not be used any more;
    // the new frame has its own grid, which gets the record anew.
    grid = frame->LogView()->PageGrid(0);
    ASSERT_TRUE(grid->AddLogRecord(record, 0));
    const int rows = grid->Rows();
    for (int r = 0; r < grid->Rows(); ++r)
        if (grid->RowAt(r)->HasFile()) callRow = r;
    frame->askConfirm = [](const QString&) { return true; };
    // Clears the boxes of the earlier steps, so that the last check speaks of the deletion alone.
    host.boxes.clear();
    frame->Transfers().OnRecordingCommand(grid, callRow, ID_GRID_DELETE_ARCHIVE_FILE);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(grid->Rows(), rows - 1);
    // The text after << is evaluated only when the check fails, and then there is a first box to
    // show.
    EXPECT_TRUE(host.boxes.empty()) << host.boxes.front().toStdString();
}

// An upload is recognized by its local path, as a buffered play is by its cache file. An end for
// another path must neither finish the wait nor show a box.
TEST_F(FrameRequests, WaitedUploadEndsOnItsOwnPathAndDeletesWhenAsked) {
    const QString path = QString::fromStdString(profile.dir().file("COMMENT.tmp"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The flag asks for the local file to be deleted at the end. The last argument is the name for
    // the message, since the temporary path would tell the user nothing.
    frame->Transfers().BeginUpload(path, true, "/USB_DISK/U/COMMENT/COMMENT.LOG");
    frame->Transfers().OnFtpUploadFinished("ftp [2] 550 No such directory.", path + "x");
    EXPECT_TRUE(frame->Transfers().IsUploadPending());
    frame->Transfers().OnFtpUploadFinished("ftp [2] 550 No such directory.", path);
    EXPECT_FALSE(frame->Transfers().IsUploadPending());
    EXPECT_TRUE(frame->Transfers().UploadFailed());
    // The temporary file goes although the upload failed.
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_EQ(host.boxes.size(), 1u);
    // The file on the unit and the server's words, not the temporary copy.
    EXPECT_EQ(host.boxes[0],
              "ERROR : Uploading file \"/USB_DISK/U/COMMENT/COMMENT.LOG\"\n"
              "ftp [2] 550 No such directory.");
}

// A frame of one unit whose grid holds a start event and calls of the given recordings, the
// newest (last given) on top.
class FrameRows : public FrameRequests {
protected:
    // Does the base class's work itself instead of calling it, because the profile and the menu
    // settings have to be in place before the frame is created. Real-time play is chosen, so a
    // play shows in the log without any download.
    void SetUp() override {
        FrameUnitProfile p;
        p.name = "desk";
        p.address = "10.0.0.1";
        host.profiles = {p};
        host.tmp = QString::fromStdString(profile.dir().path());
        host.archive = host.tmp + "/Archive";
        host.values["PlayFTPBuff"] = 0;
        for (const char* key : {"MenuPlay", "MenuPlayTo", "MenuDownload", "MenuDownloadTo",
                                "MenuEditComment", "MenuLocalOp"})
            host.values[key] = 1;
        frame = std::make_unique<CMainFrame>(&host, [this](int unit) {
            return std::make_unique<FakeUnitLink>(unit, &journal, &host);
        });
        ASSERT_EQ(frame->OnCreate(), 0);
        frame->Transfers().SetTransferQueue(&queue);
        grid = frame->LogView()->PageGrid(0);
        view = frame->LogView()->CurrentGridView();
        ASSERT_TRUE(grid && view && view->Grid() == grid);
    }
    // The newest call goes on top, so after "120001", "120002" row 0 is 120002. An assertion in
    // this helper leaves the helper only, not the test that called it.
    void addCalls(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            CallLogRow source;
            PlaceRecording(source, "CHANNEL1", "20260101", name, "WAV");
            uint8_t record[kTotalLogRecordBytes];
            BuildRowLogRecord(source, 1, record);
            ASSERT_TRUE(grid->AddLogRecord(record, 0));
        }
        log().clear();
    }
    void selectRows(std::initializer_list<int> rows) {
        // The selection below adds rows to what is selected, so the old selection is cleared
        // first.
        view->clearSelection();
        for (int r : rows)
            view->selectionModel()->select(grid->index(r, 0), QItemSelectionModel::Select |
                                                                  QItemSelectionModel::Rows);
    }
    QString archived(const char* name) const {
        return host.archive + "/10.0.0.1/CHANNEL1/20260101/" + name + ".WAV";
    }
    CMyGridCtrl* grid = nullptr;
    CLogGridView* view = nullptr;
};

// Outside a play list, Next and Previous walk through the rows of the table: Next goes down to
// older calls, Previous goes up. The commands are enabled by the row in focus, and the frame stays
// out of list mode throughout.
TEST_F(FrameRows, NextAndPrevPlayTheCallLogRowsOutsideAPlayList) {
    addCalls({"120001", "120002"});
    ASSERT_EQ(grid->Rows(), 3);  // 120002, 120001, the start event
    EXPECT_FALSE(frame->Playback().ListMode());
    EXPECT_TRUE(frame->Commands().isEnabled(kPlayNext));
    frame->OnCommand(kPlayNext);
    pump();
    EXPECT_EQ(plays(), std::vector<std::string>{"PlayFile 120002.WAV 2"});
    EXPECT_EQ(view->FocusRow(), 0);
    frame->OnCommand(kPlayNext);
    pump();
    EXPECT_EQ(plays().back(), "PlayFile 120001.WAV 2");
    // The event row has nothing to play: the player stops.
    frame->OnCommand(kPlayNext);
    pump();
    EXPECT_EQ(view->FocusRow(), 2);
    EXPECT_EQ(plays().size(), 2u);
    // Row 2 is the last one, so there is nothing further down, but Previous still leads back.
    EXPECT_FALSE(frame->Commands().isEnabled(kPlayNext));
    EXPECT_TRUE(frame->Commands().isEnabled(kPlayPrev));
    // Two commands before the events are delivered take the focus from row 2 over row 1 to row 0,
    // and the last play is that of the top row.
    frame->OnCommand(kPlayPrev);
    frame->OnCommand(kPlayPrev);
    pump();
    EXPECT_EQ(plays().back(), "PlayFile 120002.WAV 2");
    EXPECT_FALSE(frame->Commands().isEnabled(kPlayPrev));
    EXPECT_FALSE(frame->Playback().ListMode());
}

// The rows are 120003, 120002, 120001 and the start event. Deleting 0 and 2 together must leave
// 120002 and the event; if the rows moved up after the first deletion and the old number were
// used, the wrong one would go.
TEST_F(FrameRows, EditMenuDeletesRowsOfTheCurrentGrid) {
    addCalls({"120001", "120002", "120003"});
    EXPECT_FALSE(frame->Commands().isEnabled(ID_EDIT_DELETE_ROW));
    selectRows({0, 2});
    EXPECT_TRUE(frame->Commands().isEnabled(ID_EDIT_DELETE_ROW));
    EXPECT_TRUE(frame->OnCommand(ID_EDIT_DELETE_ROW));
    ASSERT_EQ(grid->Rows(), 2);
    EXPECT_TRUE(grid->RowAt(0)->HasFile());
    EXPECT_EQ(QString::fromStdString(grid->RowAt(0)->Path()), "\\CHANNEL1\\20260101\\120002.WAV");
    // Only the tables change: no log is written in the archive.
    EXPECT_FALSE(QFile::exists(host.archive + "/10.0.0.1/TOTAL.LOG"));
}

// The selection takes in the start event, which has no recording. The list starts with the top row
// and goes down, so the newest call plays first.
TEST_F(FrameRows, PlaySelectedPlaysTheRecordingsAsAList) {
    addCalls({"120001", "120002", "120003"});
    view->selectAll();
    view->RunCommand(ID_GRID_PLAY_SELECTED);
    pump();
    EXPECT_TRUE(frame->Playback().ListMode());
    EXPECT_EQ(plays(), std::vector<std::string>{"PlayFile 120003.WAV 2"});
    frame->OnCommand(kPlayNext);
    pump();
    EXPECT_EQ(plays().back(), "PlayFile 120002.WAV 2");
}

// A command on several rows has its own memory for Yes to All: it covers the remaining rows of
// that command and is forgotten with it.
TEST_F(FrameRows, DownloadsOfSelectedRowsAskOncePerCommandAndStopOnCancel) {
    addCalls({"120001", "120002", "120003"});
    // Gives every recording a file in the archive, so that each row raises the question unless an
    // earlier answer settled it.
    for (const char* name : {"120001", "120002", "120003"}) {
        QDir().mkpath(QFileInfo(archived(name)).path());
        QFile f(archived(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    std::vector<int> answers;
    int asked = 0;
    // Hands out the case's answers in turn. A question beyond them gets Cancel and is not counted,
    // which ends the command instead of reading past the list.
    frame->Transfers().askReplace = [&](const QString&, const QString&) {
        return asked < int(answers.size()) ? answers[size_t(asked++)] : 2;
    };
    struct Case {
        std::vector<int> answers;
        size_t downloads;
        int asked;
    };
    // In the second case all three rows are asked and two are queued. In the third the first row
    // is queued, the second is cancelled and the third is not asked about any more.
    const Case cases[] = {
        {{14}, 3, 1},     // Yes to All answers the rest of this command
        {{7, 6, 6}, 2, 3}, // No skips one file
        {{6, 2}, 1, 2},    // Cancel ends the command
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.downloads);
        queue.downloads.clear();
        answers = c.answers;
        asked = 0;
        view->selectAll();
        view->RunCommand(ID_GRID_DOWNLOADS_TO_ARCHIVE);
        EXPECT_EQ(queue.downloads.size(), c.downloads);
        EXPECT_EQ(asked, c.asked);
    }
    // The command's Yes to All is not kept for a later single download.
    answers = {7};
    asked = 0;
    // Row 0 has a file in the archive, and the question comes although the first case had answered
    // Yes to All.
    frame->Transfers().OnRecordingCommand(grid, 0, ID_GRID_DOWNLOAD);
    EXPECT_EQ(asked, 1);

    // Download To: one dialog for the first row names the folder of them all.
    queue.downloads.clear();
    QStringList titles;
    frame->askSaveFileName = [&](const QString& title, const QString&) {
        titles << title;
        return out() + "/first.wav";
    };
    // Rows 0 and 1 are 120003 and 120002. The first takes the chosen name, the second keeps its
    // own name and goes to the chosen folder.
    selectRows({0, 1});
    view->RunCommand(ID_GRID_DOWNLOAD_SELECTED_TO);
    EXPECT_EQ(titles, QStringList{"Download Template  [ File 1/2 ]"});
    ASSERT_EQ(queue.downloads.size(), 2u);
    EXPECT_EQ(queue.downloads[0].m_strLocalPath, out() + "/first.wav");
    EXPECT_EQ(queue.downloads[1].m_strLocalPath, out() + "/120002.WAV");
    // An empty name stands for a cancelled dialog. The template is then unknown, so none of the
    // selected rows is queued.
    frame->askSaveFileName = [](const QString&, const QString&) { return QString(); };
    queue.downloads.clear();
    view->RunCommand(ID_GRID_DOWNLOAD_SELECTED_TO);
    EXPECT_TRUE(queue.downloads.empty());
}

}  // namespace

namespace {

// Two helpers of the FTP browser: one joins a shown folder, the place in the tree and a name into
// a remote path with single slashes; the other turns a listed entry into a local path and refuses
// what would land outside the chosen folder.
TEST(FtpBrowserQueue, RemotePathsAndFolderEntriesStayInsideTheirFolders) {
    EXPECT_EQ(FtpEntryRemotePath("/TALVOLOG/", "CHANNEL1/", "a.wav"), "/TALVOLOG/CHANNEL1/a.wav");
    EXPECT_EQ(FtpEntryRemotePath("/TALVOLOG//", "", "a.wav"), "/TALVOLOG/a.wav");
    EXPECT_EQ(FtpEntryRemotePath("/", "", "TOTAL.LOG"), "/TOTAL.LOG");

    // An entry is "name|remote folder|size". The folder may lack its leading slash or have one at
    // the end. An empty name with size 0 stands for the folder itself.
    struct Case {
        const char* entry;
        const char* local;  // empty: refused
    } cases[] = {
        {"a.wav|/TALVOLOG/CH1|5", "/arch/CH1/a.wav"},
        {"b.wav|TALVOLOG/CH1/20260101/|7", "/arch/CH1/20260101/b.wav"},
        {"|/TALVOLOG/CH1/EMPTY|0", "/arch/CH1/EMPTY/"},  // a folder without files
        {"..|/TALVOLOG/CH1|5", ""},
        {"a/b.wav|/TALVOLOG/CH1|5", ""},
        {"a.wav|/TALVOLOG/CH1/../../etc|5", ""},
        {"a.wav|/TALVOLOG/CH10|5", ""},  // beside the folder, not below it
        {"a.wav|/OTHER|5", ""},
        {"a.wav|/TALVOLOG/CH1|-5", ""},
        {"a.wav|/TALVOLOG/CH1", ""},
    };
    for (const auto& c : cases) {
        const FtpFolderItem item = ResolveFtpFolderItem(c.entry, "/TALVOLOG/CH1", "/arch/CH1/");
        // The part of the remote folder below "/TALVOLOG/CH1" is carried over below "/arch/CH1/".
        // So "TALVOLOG/CH1/20260101/" with b.wav gives "/arch/CH1/20260101/b.wav", while CH10
        // merely begins with the same letters and is refused.
        if (*c.local) {
            EXPECT_TRUE(item.error.isEmpty()) << c.entry << ": " << item.error.toStdString();
            EXPECT_EQ(item.local.toStdString(), c.local) << c.entry;
        } else {
            EXPECT_FALSE(item.error.isEmpty()) << c.entry;
        }
    }
}

}  // namespace

// Adds an FTP browser session to the frame's fixture: a server on port 2121 showing "/TALVOLOG/".
// The tests hand the selected entries to the frame directly and read the targets from the queue.
class FrameBrowserQueue : public FrameRequests {
protected:
    void SetUp() override {
        FrameRequests::SetUp();
        host.archive = host.tmp + "/Archive";
        session.host = "10.0.0.1";
        session.user = "op";
        session.password = "pw";
        session.port = 2121;
        session.currentFolder = "/TALVOLOG/";
    }
    static FtpListEntry File(const char* name, int64_t size = 10) {
        FtpListEntry e;
        e.name = name;
        e.size = size;
        return e;
    }
    // The local paths in the order they were queued, which is also what the tests compare.
    std::vector<std::string> Targets() const {
        std::vector<std::string> out;
        for (const auto& r : queue.downloads) out.push_back(r.m_strLocalPath.toStdString());
        return out;
    }
    FtpBrowserSession session;
};

// Four entries are given and one is queued: names with a path in them, with a colon, or ".."
// itself are left out without stopping the others.
TEST_F(FrameBrowserQueue, DownloadGoesToTheSessionFolderOrTheArchiveAndRefusesUnsafeNames) {
    host.values["UseMFCFTP"] = 0;
    // The size does not fit into 32 bits. It must reach the queue whole, through the separate
    // 64-bit argument.
    FtpListEntry deep = File("big.wav", 5000000000LL);
    deep.treePath = "CHANNEL1/";
    frame->Transfers().DownloadSelected(session, {deep, File("../up.wav"), File("a:b"), File("..")}, false,
                            {});
    ASSERT_EQ(queue.downloads.size(), 1u);
    const FtpFileRequest& r = queue.downloads[0];
    // The place in the tree goes into the remote path only; locally the file lands directly in the
    // target folder.
    EXPECT_EQ(r.m_strLocalPath, host.archive + "/big.wav");
    EXPECT_EQ(r.m_strRemoteFile, "/TALVOLOG/CHANNEL1/big.wav");
    EXPECT_EQ(r.m_strRemoteFolder, "/TALVOLOG/");
    EXPECT_EQ(r.m_strHost, "10.0.0.1");
    EXPECT_EQ(r.m_nPort, 2121);
    EXPECT_EQ(queue.sizes[0], 5000000000LL);
    // The setting UseMFCFTP decides this flag: 0 gives true, 1 gives false in the second half.
    EXPECT_TRUE(queue.ownClient[0]);

    host.values["UseMFCFTP"] = 1;
    // A folder chosen in the session goes before the archive, and its trailing slash is not
    // doubled.
    session.localFolder = host.tmp + "/Mine/";
    frame->Transfers().DownloadSelected(session, {File("c.wav")}, false, {});
    ASSERT_EQ(queue.downloads.size(), 2u);
    EXPECT_EQ(queue.downloads[1].m_strLocalPath, host.tmp + "/Mine/c.wav");
    EXPECT_FALSE(queue.ownClient[1]);
}

// The same answers as for the rows of the call log, here for entries of the FTP browser.
TEST_F(FrameBrowserQueue, ExistingTargetsAreReplacedOnlyAsAnswered) {
    QDir().mkpath(host.archive);
    for (const char* n : {"a.wav", "b.wav", "c.wav"}) {
        QFile f(host.archive + "/" + n);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    struct Case {
        std::vector<int> answers;
        std::vector<std::string> queued;
        size_t asked;
    } cases[] = {
        {{14}, {"a.wav", "b.wav", "c.wav"}, 1},  // Yes to All asks no more
        {{7, 6, 6}, {"b.wav", "c.wav"}, 3},      // No skips only that one
        {{6, 2}, {"a.wav"}, 2},                  // Cancel ends the command
    };
    for (const auto& c : cases) {
        queue.downloads.clear();
        size_t asked = 0;
        frame->Transfers().askReplace = [&](const QString& name, const QString& folder) {
            EXPECT_EQ(folder, host.archive);
            // The first question must be about a.wav, the second about b.wav and so on, which also
            // shows that a No does not make the command ask about the same file twice.
            EXPECT_EQ(name, QStringLiteral("%1.wav").arg(QChar('a' + int(asked))));
            return c.answers[asked++];
        };
        frame->Transfers().DownloadSelected(session, {File("a.wav"), File("b.wav"), File("c.wav")}, false, {});
        std::vector<std::string> names;
        for (const auto& r : queue.downloads)
            names.push_back(QFileInfo(r.m_strLocalPath).fileName().toStdString());
        EXPECT_EQ(names, c.queued);
        EXPECT_EQ(asked, c.asked);
    }
}

// A server may list a folder and a file of one name: the second never lands on the first's
// local path unasked, even after "Yes to all", and inside a folder download neither is merged.
TEST_F(FrameBrowserQueue, AFolderAndAFileOfOneNameNeverShareATargetUnasked) {
    host.values["UseMFCFTP"] = 0;
    FtpListEntry folder = File("x");
    folder.folder = true;
    // Stands for the listing of the remote folder: the folder itself and one file in it. A queued
    // folder thus shows as two targets, "/x/" and "/x/a.wav".
    const auto collect = [](const QString& remote) {
        return QStringList{"|" + remote + "|0", "a.wav|" + remote + "|5"};
    };
    // In the first case the folder has taken "/x", so the file x raises a question and the No
    // drops it; the third case differs in the Yes, which adds "/x". The last one shows that Yes to
    // All does not spare the question for a name met twice: it is the answer to that question.
    struct Case {
        const char* name;
        std::vector<FtpListEntry> entries;
        int answer;
        size_t asked;
        std::vector<std::string> queued;  // local paths below the archive
    } cases[] = {
        {"folder then file, No", {folder, File("x")}, 7, 1, {"/x/", "/x/a.wav"}},
        {"file then folder, No", {File("x"), folder}, 7, 1, {"/x"}},
        {"folder then file, Yes", {folder, File("x")}, 6, 1, {"/x/", "/x/a.wav", "/x"}},
        {"one name twice, Yes to all", {File("y"), File("y")}, 14, 1, {"/y", "/y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        queue.downloads.clear();
        size_t asked = 0;
        // Nothing is on the disk yet, so the question can only come from what this command has
        // already queued, and it names the second entry.
        frame->Transfers().askReplace = [&](const QString& name, const QString& where) {
            EXPECT_EQ(where, host.archive);
            EXPECT_EQ(name, c.entries[1].name);
            ++asked;
            return c.answer;
        };
        frame->Transfers().DownloadSelected(session, c.entries, false, collect);
        EXPECT_EQ(asked, c.asked);
        std::vector<std::string> targets;
        for (const std::string& t : Targets()) targets.push_back(t.substr(host.archive.size()));
        EXPECT_EQ(targets, c.queued);
    }
    // The function refers to variables of the loop, which are gone now, so it must not stay behind
    // in the frame.
    frame->Transfers().askReplace = nullptr;
}

// Checks the table that remembers which local paths a command has taken. A file excludes anything
// else of its path and below it; a folder may be claimed again and may take files.
TEST(FtpLocalClaimsTable, AFileAndAFolderOfOnePathAreNeverBothTaken) {
    // Each case is a row of claims and whether each was granted. A trailing slash does not matter,
    // so "/a/x" and "/a/x/" are one folder, while "/a/xy" only shares its first letters with
    // "/a/x" and is free.
    const struct {
        std::vector<std::pair<const char*, bool>> claims;  // path, folder
        std::vector<bool> taken;
    } cases[] = {
        {{{"/a/x", true}, {"/a/x", false}}, {true, false}},
        {{{"/a/x", false}, {"/a/x/", true}}, {true, false}},  // a folder where a file is
        {{{"/a/x", false}, {"/a/x/b.wav", false}}, {true, false}},
        {{{"/a/x", false}, {"/a/x", false}}, {true, false}},
        {{{"/a/x/", true}, {"/a/x/b.wav", false}, {"/a/x", true}}, {true, true, true}},
        {{{"/a/x", false}, {"/a/xy", false}}, {true, true}},
    };
    for (const auto& c : cases) {
        // A new table for each case, so that no claim of an earlier one counts.
        FtpLocalClaims claims;
        std::vector<bool> taken;
        for (const auto& [path, isFolder] : c.claims) taken.push_back(claims.Claim(path, isFolder));
        EXPECT_EQ(taken, c.taken) << c.claims[0].first;
    }
}

// Without the seam the program's own questions come up: a file's shows both sizes and times,
// one selected entry gets the one-file buttons; a folder's names the folder.
TEST_F(FrameBrowserQueue, ReplaceQuestionsShowTheFilesAndTheirCount) {
    // Makes a folder CH1 in the archive, which is what raises the folder question in the second
    // download.
    QDir().mkpath(host.archive + "/CH1");
    QFile f(host.archive + "/a.wav");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 5000 bytes are 4.9 KB and must be shown as 5 KB; the remote file's 2 * 1024 * 1024 bytes
    // must be shown as 2,048 KB.
    f.write(QByteArray(5000, 'x'));
    f.close();
    FtpListEntry remote = File("a.wav", 2 * 1024 * 1024);
    remote.modified = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
    FtpListEntry folder;
    folder.name = "CH1";
    folder.folder = true;
    struct Seen {
        QString kind, texts;
        bool yesToAllShown = false;
    };
    std::vector<Seen> seen;
    // Reads the question that comes up and answers No.
    std::function<void()> answerNo = [&] {
        // The question runs as a modal dialog inside DownloadSelected, so the test can reach it
        // only from a timer. If it is not up yet, the function sets itself again for 10 ms later.
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dlg) {
            QTimer::singleShot(10, answerNo);
            return;
        }
        Seen s;
        s.kind = dlg->windowTitle();
        for (auto* l : dlg->findChildren<QLabel*>()) s.texts += l->text() + "|";
        auto* yesAll = dlg->findChild<QPushButton*>("yesToAll");
        s.yesToAllShown = yesAll && yesAll->isVisible();
        seen.push_back(s);
        // Closes the dialog with No, upon which the waiting DownloadSelected goes on.
        dlg->findChild<QPushButton*>("no")->click();
    };
    // The timer has to be set before the call, because the call does not return until the question
    // is answered.
    QTimer::singleShot(0, answerNo);
    frame->Transfers().DownloadSelected(session, {remote}, false, {});
    QTimer::singleShot(0, answerNo);
    // The collector returns nothing, and the folder is refused in any case. The second entry is
    // there to make the selection two, which brings up the button for all.
    frame->Transfers().DownloadSelected(session, {folder, File("z.wav")}, false, [](const QString&) {
        return QStringList();
    });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, "Confirm File Replace");
    EXPECT_TRUE(seen[0].texts.contains("5 KB\nmodified: ")) << seen[0].texts.toStdString();
    EXPECT_TRUE(seen[0].texts.contains("2,048 KB\nmodified: ")) << seen[0].texts.toStdString();
    EXPECT_TRUE(seen[0].texts.contains("2026")) << seen[0].texts.toStdString();
    EXPECT_TRUE(seen[0].texts.contains(host.archive));
    EXPECT_FALSE(seen[0].yesToAllShown);  // one entry: Yes and No only
    EXPECT_EQ(seen[1].kind, "Confirm Folder Replace");
    EXPECT_TRUE(seen[1].texts.contains("'CH1'"));
    EXPECT_TRUE(seen[1].yesToAllShown);
    // No skipped a.wav and the folder; z.wav had nothing to replace.
    EXPECT_EQ(Targets(), (std::vector<std::string>{(host.archive + "/z.wav").toStdString()}));
}

TEST(FtpBrowserTexts, SizesInKilobytes) {
    // Sizes are rounded up to whole kilobytes, with 1 KB as the least: 1025 bytes give 2 KB, and
    // 1263616 = 1234 * 1024 gives "1,234 KB" with a comma between the thousands.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "1 KB"}, {1024, "1 KB"}, {1025, "2 KB"}, {1263616, "1,234 KB"},
        {int64_t(5) << 40, "5,368,709,120 KB"}};
    for (const auto& [size, text] : cases) EXPECT_EQ(FormatSizeKB(size), text) << size;
}

TEST_F(FrameBrowserQueue, DownloadToAsksForEachTargetAndRemembersTheFolder) {
    std::vector<QString> proposed;
    // The choices for the three files in turn. The empty one is a cancelled dialog, so c.wav is
    // not queued.
    std::vector<QString> chosen = {out("/x") + "/one.wav", out("/y") + "/two.wav", QString()};
    frame->askSaveFileName = [&](const QString& title, const QString& p) {
        EXPECT_EQ(title, "Download to");
        proposed.push_back(p);
        return chosen[proposed.size() - 1];
    };
    frame->Transfers().DownloadSelected(session, {File("a.wav"), File("b.wav"), File("c.wav")}, true, {});
    EXPECT_EQ(Targets(), (std::vector<std::string>{(out() + "/x/one.wav").toStdString(),
                                                   (out() + "/y/two.wav").toStdString()}));
    ASSERT_EQ(proposed.size(), 3u);
    // The second proposal joins the folder chosen for the first file with the second file's own
    // name.
    EXPECT_EQ(proposed[1], out() + "/x/b.wav");
    // The cancelled third dialog does not change the remembered folder.
    EXPECT_EQ(frame->Transfers().LastDownloadToFolder(), out() + "/y");
}

// Download To's folder outlives the run: read at creation, stored by the exit, kept as it was
// by a run that never asked.
TEST_F(FrameBrowserQueue, DownloadToFolderIsKeptAcrossRuns) {
    host.texts["LastDir"] = out("/last");
    // Plays one run of the program: a new frame on the same host, at most one Download To, then
    // the exit. It returns the path that was proposed, from which the remembered folder can be
    // seen.
    const auto run = [&](const QString& chosen) {
        const talvo::test::AppClosingGuard closing;  // the run ends in Exit
        // The old frame goes before the new one is made, as one run ends before the next begins.
        frame.reset();
        frame = std::make_unique<CMainFrame>(&host, [this](int unit) {
            return std::make_unique<FakeUnitLink>(unit, &journal, &host);
        });
        EXPECT_EQ(frame->OnCreate(), 0);
        frame->Transfers().SetTransferQueue(&queue);
        QString proposed;
        // An empty choice means a run in which the user is never asked.
        if (!chosen.isEmpty()) {
            frame->askSaveFileName = [&](const QString&, const QString& p) {
                proposed = p;
                return chosen;
            };
            frame->Transfers().DownloadSelected(session, {File("a.wav")}, true, {});
        }
        frame->OnExit();
        return proposed;
    };
    // The first run asks nothing and must leave "/last" stored. The second proposes that folder
    // and stores "/new", which the third proposes in turn.
    run({});
    EXPECT_EQ(host.texts["LastDir"], out() + "/last");
    EXPECT_EQ(run(out("/new") + "/b.wav"), out() + "/last/a.wav");
    EXPECT_EQ(host.texts["LastDir"], out() + "/new");
    EXPECT_EQ(run(out("/other") + "/c.wav"), out() + "/new/a.wav");
}

// A folder is first listed through the collector and then queued entry by entry while the queue is
// on hold, so that no transfer starts before the whole folder is in.
TEST_F(FrameBrowserQueue, FolderIsQueuedWholeWhileHeldWithItsEmptySubFolders) {
    FtpListEntry folder;
    folder.name = "CH1";
    folder.folder = true;
    QString collectedFor;
    frame->Transfers().DownloadSelected(session, {folder}, false, [&](const QString& remote) {
        collectedFor = remote;
        // The last entry tries to climb out of the folder. It is dropped, and the other three are
        // still queued.
        return QStringList{"a.wav|/TALVOLOG/CH1|5", "|/TALVOLOG/CH1/EMPTY|0",
                           "b.wav|/TALVOLOG/CH1/20260101|6000000000", "evil|/TALVOLOG/CH1/..|1"};
    });
    EXPECT_EQ(collectedFor, "/TALVOLOG/CH1");
    const QString root = host.archive + "/CH1";
    // The folder without files is queued as a path with a trailing slash, which tells it from a
    // file.
    EXPECT_EQ(Targets(),
              (std::vector<std::string>{(root + "/a.wav").toStdString(),
                                        (root + "/EMPTY/").toStdString(),
                                        (root + "/20260101/b.wav").toStdString()}));
    // The hold is set once and released once, and the next check shows that all three entries came
    // in between.
    EXPECT_EQ(queue.holds, (std::vector<bool>{true, false}));
    EXPECT_EQ(queue.heldWhenAdded, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(queue.ownClient, (std::vector<bool>{false, false, false}));
    ASSERT_EQ(queue.downloads.size(), 3u);
    // In a folder download the remote name is split: the file alone here, its folder in the next
    // field.
    EXPECT_EQ(queue.downloads[2].m_strRemoteFile, "b.wav");
    EXPECT_EQ(queue.downloads[2].m_strRemoteFolder, "/TALVOLOG/CH1/20260101");
    EXPECT_EQ(queue.sizes[2], 6000000000LL);
}

// Uploads several local files in one go. Each goes into the folder the session shows, under the
// last part of its local path.
TEST_F(FrameBrowserQueue, UploadQueuesEachChosenFileIntoTheShownFolder) {
    frame->Transfers().askOpenFileNames = [&] {
        return QStringList{host.tmp + "/notes/one.txt", "/two.wav"};
    };
    frame->Transfers().OnFtpUpload(session);
    ASSERT_EQ(queue.uploads.size(), 2u);
    EXPECT_EQ(queue.uploads[0].m_strLocalPath, host.tmp + "/notes/one.txt");
    // The local folder "notes" does not appear in the remote name.
    EXPECT_EQ(queue.uploads[0].m_strRemoteFile, "one.txt");
    EXPECT_EQ(queue.uploads[1].m_strRemoteFile, "two.wav");
    for (const auto& r : queue.uploads) {
        EXPECT_EQ(r.m_strRemoteFolder, "/TALVOLOG/");
        // Uploaded files are to be added to the shown listing, and they are not appended to a file
        // already on the server.
        EXPECT_TRUE(r.m_bAddToListing);
        EXPECT_FALSE(r.m_bAppend);
    }
    EXPECT_EQ(queue.ownClient, (std::vector<bool>{false, false}));
}
