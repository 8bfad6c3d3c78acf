#include <gtest/gtest.h>

#include <algorithm>

#include "archive/total_log_record.h"
#include "support/unitsim_process.h"
#include "task_fixture.h"

using namespace archtest;

namespace {

const fs::path kFixture = fs::path(TALVO_FIXTURES) / "archive";

struct Archive {
    TempDir tmp;
    fs::path root = tmp / "unit";
    fs::path outside = tmp / "outside";
    Archive() {
        fs::copy(kFixture / "unit", root, fs::copy_options::recursive);
        WriteFile(outside / "20240131/101500.WAV", ReadFile(root / "CHANNEL1/20240131/101500.WAV"));
        WriteFile(outside / "victim", "victim");
        fs::create_directory_symlink(outside, root / "CHANNEL9");
        fs::create_directory_symlink(outside / "20240131", root / "CHANNEL1/20240229");
    }
};

TEST(LogRecreate, RebuildsTheLogByteForByte) {
    Archive a;
    // The old log is a link to a file outside, and a stale part file is a link too: both are
    // replaced as names, the files they point to stay.
    fs::remove(a.root / "TOTAL.LOG");
    fs::create_symlink(a.outside / "victim", a.root / "TOTAL.LOG");
    fs::create_symlink(a.outside / "victim", a.root / "TOTAL.LOG.part");
    Owner owner;
    TestTask task;
    ASSERT_TRUE(RunTask(task, owner, CEraseThread::kLogRecreate, a.root.string()));
    // What was found and why some was left out; a link in the log's place is not kept.
    EXPECT_EQ(Result(task),
              "Task \"Unit\": Successful. 9 recording(s) found: 6 in the log, 3 left "
              "out (1 not named by a time of 6 or 8 figures, 2 unreadable or without a "
              "tag).");
    EXPECT_FALSE(fs::exists(fs::symlink_status(a.root / "TOTAL.LOG.bak")));
    EXPECT_FALSE(fs::is_symlink(a.root / "TOTAL.LOG"));
    EXPECT_EQ(ReadFile(a.root / "TOTAL.LOG"), ReadFile(kFixture / "TOTAL.LOG.expected"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(a.root / "TOTAL.LOG.part")));
    EXPECT_EQ(ReadFile(a.outside / "victim"), "victim");
    EXPECT_EQ(task.m_nDirs, 3u);
    EXPECT_EQ(task.m_nFiles, 6u);
    EXPECT_TRUE(owner.Has("Total Dirs: 3   Files: 6"));
    EXPECT_EQ(owner.statuses.back(), "Finished");
    // Recordings that give no record are named.
    EXPECT_TRUE(owner.HasPrefix("Left out of the log (unreadable, or no tag): " +
                                (a.root / "CHANNEL1/20240131/110000.WAV").string()));
    EXPECT_TRUE(owner.HasPrefix("Left out of the log (unreadable, or no tag): " +
                                (a.root / "CHANNEL12/20240201/090000.flac").string()));
    EXPECT_TRUE(owner.Has("Link not followed: " + (a.root / "CHANNEL9").string()));
    EXPECT_TRUE(owner.Has("Link not followed: " + (a.root / "CHANNEL1/20240229").string()));
}

TEST(LogRecreate, CancelLeavesTheOldLog) {
    Archive a;
    const std::string old = ReadFile(a.root / "TOTAL.LOG");
    Owner owner;
    TestTask task;
    task.beforeEntry = [&](const std::string& path) {
        if (path.find("CHANNEL12") != std::string::npos) task.KillEvent()->set();
    };
    ASSERT_TRUE(RunTask(task, owner, CEraseThread::kLogRecreate, a.root.string()));
    EXPECT_TRUE(task.Cancelled());
    EXPECT_EQ(Result(task), "Task \"Unit\": Cancelled.");
    EXPECT_EQ(ReadFile(a.root / "TOTAL.LOG"), old);
    EXPECT_FALSE(fs::exists(a.root / "TOTAL.LOG.part"));
    EXPECT_EQ(owner.statuses.back(), "Finished");
}

TEST(LogRecreate, RebuiltLogKeepsTheOldMode) {
    for (const auto mode : {fs::perms(0644), fs::perms(0640), fs::perms(0600)}) {
        SCOPED_TRACE(int(mode));
        Archive a;
        fs::permissions(a.root / "TOTAL.LOG", mode);
        Owner owner;
        TestTask task;
        const std::string old = ReadFile(a.root / "TOTAL.LOG");
        ASSERT_TRUE(RunTask(task, owner, CEraseThread::kLogRecreate, a.root.string()));
        EXPECT_EQ(Result(task).rfind("Task \"Unit\": Successful. 9 recording(s) found", 0), 0u);
        EXPECT_EQ(ReadFile(a.root / "TOTAL.LOG"), ReadFile(kFixture / "TOTAL.LOG.expected"));
        EXPECT_EQ(ReadFile(a.root / "TOTAL.LOG.bak"), old) << "the previous log stays beside it";
        EXPECT_EQ(fs::status(a.root / "TOTAL.LOG").permissions() & fs::perms::all, mode);
    }
}

// No recordings: nothing to rebuild from, so nothing is written (an empty log would wipe the call
// log) and the task fails saying so.
TEST(LogRecreate, ArchiveWithoutRecordingsWritesNothingAndSaysSo) {
    TempDir tmp;
    WriteFile(tmp / "TOTAL.LOG", std::string(256, 'x'));
    WriteFile(tmp / "CHANNEL1/20240131/readme.txt", "r");
    Owner owner;
    TestTask task;
    ASSERT_TRUE(RunTask(task, owner, CEraseThread::kLogRecreate, tmp.path()));
    EXPECT_TRUE(task.Failed());
    EXPECT_EQ(Result(task), "Task \"Unit\": No recordings were found in " +
                                DisplayPath(tmp.path()).toStdString() +
                                "; TOTAL.LOG was not written.");
    EXPECT_EQ(ReadFile(tmp / "TOTAL.LOG"), std::string(256, 'x'));
    EXPECT_FALSE(fs::exists(tmp / "TOTAL.LOG.bak"));
    EXPECT_FALSE(fs::exists(tmp / "TOTAL.LOG.part"));
    EXPECT_TRUE(owner.Has("Total Dirs: 1   Files: 0"));

    // Nor is a log made where there was none.
    fs::remove(tmp / "TOTAL.LOG");
    Owner again;
    TestTask second;
    ASSERT_TRUE(RunTask(second, again, CEraseThread::kLogRecreate, tmp.path()));
    EXPECT_TRUE(second.Failed());
    EXPECT_FALSE(fs::exists(tmp / "TOTAL.LOG"));
}

// Recordings not named by their start time make no record: a log that holds records is never
// replaced by one that lost them. It stays, the rebuilt log waits beside it, and the result
// counts what was found and why it was left out.
TEST(LogRecreate, ALogThatWouldLoseRecordsStaysAndTheRebuiltOneWaitsBesideIt) {
    TempDir tmp;
    const std::string log = ReadFile(kFixture / "TOTAL.LOG.expected");  // 6 records
    WriteFile(tmp / "TOTAL.LOG", log);
    const std::string recording = ReadFile(kFixture / "unit/CHANNEL1/20240131/101500.WAV");
    const fs::path day = tmp / "CHANNEL1/20240131";
    WriteFile(day / "1015001.WAV", recording);
    WriteFile(day / "10150.WAV", recording);
    WriteFile(day / "101600.WAV", "no header");
    Owner owner;
    TestTask task;
    ASSERT_TRUE(RunTask(task, owner, CEraseThread::kLogRecreate, tmp.path()));
    EXPECT_EQ(Result(task),
              "Task \"Unit\": Successful. 3 recording(s) found: 0 in the log, 3 "
              "left out (2 not named by a time of 6 or 8 figures, 1 unreadable or "
              "without a tag). TOTAL.LOG holds 6 record(s) and was kept; the "
              "rebuilt log is " +
                  DisplayPath((tmp / "TOTAL.LOG.recreated").string()).toStdString() + ".");
    EXPECT_EQ(ReadFile(tmp / "TOTAL.LOG"), log);
    EXPECT_EQ(fs::file_size(tmp / "TOTAL.LOG.recreated"), 0u);
    EXPECT_FALSE(fs::exists(tmp / "TOTAL.LOG.bak"));
    EXPECT_TRUE(owner.Has("Left out of the log (name not of 6 or 8 characters): " +
                          DisplayPath((day / "1015001.WAV").string()).toStdString()));

    // Named as the unit names them, the recordings give back what the log held: it is replaced,
    // the previous one kept beside it, and the rebuild set aside before is gone.
    fs::rename(day / "1015001.WAV", day / "101500.WAV");
    WriteFile(tmp / "TOTAL.LOG", log.substr(0, 128));
    Owner again;
    TestTask second;
    ASSERT_TRUE(RunTask(second, again, CEraseThread::kLogRecreate, tmp.path()));
    EXPECT_EQ(second.m_nFiles, 1u);
    EXPECT_EQ(ReadFile(tmp / "TOTAL.LOG.bak"), log.substr(0, 128));
    EXPECT_EQ(fs::file_size(tmp / "TOTAL.LOG"), 128u);
    EXPECT_FALSE(fs::exists(tmp / "TOTAL.LOG.recreated"));
    EXPECT_NE(Result(second).find("The previous log is " +
                                  DisplayPath((tmp / "TOTAL.LOG.bak").string()).toStdString()),
              std::string::npos)
        << Result(second);
}

TEST(LogRecreate, LongNamesAreCutToTheirFields) {
    RecordingTag tag{};
    auto* t = reinterpret_cast<uint8_t*>(&tag);
    for (int i = 0; i < 128; ++i) t[i] = uint8_t(200 - i);
    uint8_t rec[kTotalLogRecordBytes];
    BuildTotalLogRecord(tag, "CHANNEL12345678", "20240131", "123456.WAVE.bak", rec);
    const std::string text(reinterpret_cast<const char*>(rec) + 8, 38);
    EXPECT_EQ(text, "1:CHANNEL1234\\20240131   \\123456  WAV:");
    EXPECT_EQ(rec[6], t[44]);
    EXPECT_EQ(rec[46], t[62]);
    EXPECT_EQ(rec[47], t[62]);
    EXPECT_EQ(rec[108], t[124]);
    for (int i = 109; i < 128; ++i) EXPECT_EQ(rec[i], 0) << i;
}

}  // namespace

namespace {

// Names are bytes: one that is not valid text, or that holds format marks, is kept as it is.
TEST(LogRecreate, OddNamesKeepTheirBytes) {
    TempDir tmp;
    const std::string odd =
        "1%2\xfe"
        "45";
    const fs::path day = tmp / "CHANNEL1/20240131";
    WriteFile(day / (odd + ".WAV"), ReadFile(kFixture / "unit/CHANNEL1/20240131/101500.WAV"));
    WriteFile(day / (odd + ".wav"), "no header");
    Owner owner;
    TestTask task;
    ASSERT_TRUE(RunTask(task, owner, CEraseThread::kLogRecreate, tmp.path()));
    const std::string log = ReadFile(tmp / "TOTAL.LOG");
    ASSERT_EQ(log.size(), 128u);
    EXPECT_EQ(log.substr(34, 11), odd + "  WAV");
    EXPECT_TRUE(owner.Has("Left out of the log (unreadable, or no tag): " +
                          DisplayPath((day / (odd + ".wav")).string()).toStdString()));

    Owner clearOwner;
    TestTask clear;
    ASSERT_TRUE(RunTask(clear, clearOwner, CEraseThread::kClear, tmp.path()));
    EXPECT_EQ(clear.m_nClearedFiles, 3u);
    EXPECT_FALSE(fs::exists(day));
}

}  // namespace

// The storage of a simulated unit, copied as a download keeps it, gives back the unit's own
// log: every call's recording is found, named and tagged as the unit writes it.
TEST(LogRecreate, RebuildsTheLogOfASimulatedUnitsStorage) {
    TempDir tmp;
    talvo::test::UnitSimProcess sim;
    ASSERT_TRUE(sim.Start(TALVO_SOURCE_DIR,
                          {"--channels", "3", "--ftp-listen", "0", "--storage-dir",
                           (tmp / "sim").string(), "--log-prefill", "9", "--unit-id", "SIM1"}));
    ASSERT_EQ(sim.Control("call start 2 5551234"), "ok");
    ASSERT_EQ(sim.Control("call end 2"), "ok");
    const fs::path unitLog = tmp / "sim/unit0/USB_DISK/SIM1";
    const std::string unitRecords = ReadFile(unitLog / "TOTAL.LOG");
    sim.Stop();
    ASSERT_EQ(unitRecords.size(), 10u * kTotalLogRecordBytes);
    EXPECT_TRUE(fs::is_directory(unitLog / "COMMENT"));
    const fs::path archive = tmp / "archive";
    fs::copy(unitLog, archive, fs::copy_options::recursive);
    fs::remove(archive / "TOTAL.LOG");

    Owner owner;
    TestTask task;
    ASSERT_TRUE(RunTask(task, owner, CEraseThread::kLogRecreate, archive.string()));
    EXPECT_EQ(Result(task),
              "Task \"Unit\": Successful. 10 recording(s) found: 10 in the log, 0 left out (0 not "
              "named by a time of 6 or 8 figures, 0 unreadable or without a tag).");
    EXPECT_EQ(task.m_nFiles, 10u);
    // The same records, in the walk's order; byte 7 is the unit's own and not in a recording.
    auto records = [](const std::string& log) {
        std::vector<std::string> out;
        for (size_t at = 0; at + kTotalLogRecordBytes <= log.size(); at += kTotalLogRecordBytes) {
            std::string r = log.substr(at, kTotalLogRecordBytes);
            r[7] = 0;
            out.push_back(r);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(records(ReadFile(archive / "TOTAL.LOG")), records(unitRecords));
}
