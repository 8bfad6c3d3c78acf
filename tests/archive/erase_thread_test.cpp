/*
 * Runs the archive task, mostly in its clear and info modes, and checks what is left on disk, what
 * was counted and what the owner was told. The clear tests work on a fresh copy of the fixture
 * archive with links that lead outside it, while the info tests build small trees of their own.
 * RunTask takes a task through to its end, after which Owner holds the status lines and info texts
 * and the task holds its result. Some tests use the beforeEntry hook, called as the task comes to
 * an entry, to cancel at a fixed point.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>

#include "archive/disk_file_ops.h"
#include "platform/byte_size.h"
#include "task_fixture.h"

using namespace archtest;

namespace {

// The wording of system errors depends on the platform, so expected texts are built from the error
// number.
std::string ErrText(int e) {
    return SystemErrorText(e).toStdString();
}

const fs::path kFixture = fs::path(TALVO_FIXTURES) / "archive";

// A copy of the fixture archive, plus a folder outside it that links point to.
struct Archive {
    // Has to come before root and outside, which are initialised from it.
    TempDir tmp;
    fs::path root = tmp / "unit";
    fs::path outside = tmp / "outside";
    Archive() {
        // The tests delete files, so each one gets its own copy and the fixture stays as it is.
        fs::copy(kFixture / "unit", root, fs::copy_options::recursive);
        // These files fit the archive layout when seen through the links: CHANNEL9 would lead to a
        // day folder with a recording in it. Only the rule against following links keeps them from
        // being cleared.
        WriteFile(outside / "20240131/101500.WAV", ReadFile(root / "CHANNEL1/20240131/101500.WAV"));
        WriteFile(outside / "101500.WAV", ReadFile(root / "CHANNEL1/20240131/101500.WAV"));
        // A channel folder, a day folder and a recording that are links to outside folders.
        fs::create_directory_symlink(outside, root / "CHANNEL9");
        fs::create_directory_symlink(outside / "20240131", root / "CHANNEL1/20240229");
        fs::create_symlink(outside / "101500.WAV", root / "CHANNEL1/20240131/120000.WAV");
    }
    void ExpectOutsideUntouched() const {
        EXPECT_TRUE(fs::exists(outside / "20240131/101500.WAV"));
        EXPECT_TRUE(fs::exists(outside / "101500.WAV"));
    }
};

TEST(EraseThread, KilledBeforeItRanReportsCancelledWithoutStatus) {
    Owner owner;
    TestTask task;
    task.SetOwner(owner.rx.target());
    task.m_strTitle = "Clear \"Unit\"";
    // This root does not exist, so a task that ran in spite of the kill would report a failure
    // instead of a cancel.
    task.m_strRoot = "/nonexistent";
    task.KillThread();
    // Even a task that never ran has to send its done message, or an owner waiting for it would
    // wait forever. qWaitFor handles events meanwhile, so a queued message can arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.doneCount == 1; }, 5000));
    EXPECT_EQ(Result(task), "Clear \"Unit\": Cancelled.");
    EXPECT_TRUE(task.Cancelled());
    EXPECT_FALSE(task.Failed());
    EXPECT_EQ(owner.statusesBeforeDone, 0u);
}

// Whatever goes wrong at the start, the owner hears of it as a failed task.
TEST(EraseThread, BadStartReportsAFailedDone) {
    TempDir tmp;
    WriteFile(tmp / "file", "x");
    struct Case {
        int mode;
        std::string root;
        std::string resultStart;
    };
    // Mode 7 comes with a good root, so the mode alone is at fault. The last two roots are
    // absolute but missing or not a folder, and carry the system's own text.
    const Case cases[] = {
        {7, tmp.path(), "Unknown archive task 7"},
        {CEraseThread::kClear, "", "Not an absolute path"},
        {CEraseThread::kClear, "unit", "Not an absolute path"},
        {CEraseThread::kClear, "/", "The root folder is never changed"},
        {CEraseThread::kInfo, (tmp / "missing").string(), ErrText(ENOENT)},
        {CEraseThread::kLogRecreate, (tmp / "file").string(), ErrText(ENOTDIR)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        Owner owner;
        TestTask task;
        // True means that the task came to its end, not that it succeeded.
        ASSERT_TRUE(RunTask(task, owner, c.mode, c.root));
        EXPECT_TRUE(task.Failed());
        // rfind from position 0 can match only at the very start, which makes it a prefix test;
        // more text may follow.
        EXPECT_EQ(Result(task).rfind(c.resultStart, 0), 0u) << Result(task);
    }
    EXPECT_EQ(ReadFile(tmp / "file"), "x");
}

TEST(EraseThread, ClearDeletesRecordingsAndLogsOnly) {
    Archive a;
    // A recording without write permission has to be cleared like the others.
    fs::permissions(a.root / "CHANNEL1/20240131/101500.WAV", fs::perms::owner_read);
    Owner owner;
    TestTask task;
    ASSERT_TRUE(RunTask(task, owner, CEraseThread::kClear, a.root.string()));
    EXPECT_EQ(Result(task), "Task \"Unit\": Successful.") << Result(task);
    EXPECT_FALSE(fs::exists(a.root / "TOTAL.LOG"));
    EXPECT_FALSE(fs::exists(a.root / "COMMENT"));
    // Day folders that held only recordings are gone; the one with notes.txt stays with it.
    EXPECT_FALSE(fs::exists(a.root / "CHANNEL12/20240201"));
    EXPECT_FALSE(fs::exists(a.root / "channel3/20240202"));
    // The channel folder itself stays, even with its day folder gone.
    EXPECT_TRUE(fs::exists(a.root / "CHANNEL12"));
    EXPECT_TRUE(fs::exists(a.root / "CHANNEL1/20240131/notes.txt"));
    EXPECT_FALSE(fs::exists(a.root / "CHANNEL1/20240131/101500.WAV"));
    EXPECT_FALSE(fs::exists(a.root / "CHANNEL1/20240131/1234567.wav"));
    // Outside the layout nothing is touched.
    EXPECT_TRUE(fs::exists(a.root / "CHAN1/20240202/120000.WAV"));
    // The last character of this folder name is the letter O, not a zero, so it is no day folder.
    // The lower-case channel3 is accepted, as the check on 20240202 above shows.
    EXPECT_TRUE(fs::exists(a.root / "channel3/2024020O/120000.WAV"));
    // Links are reported and left, and what they point to stays.
    EXPECT_TRUE(fs::is_symlink(a.root / "CHANNEL9"));
    EXPECT_TRUE(fs::is_symlink(a.root / "CHANNEL1/20240229"));
    EXPECT_TRUE(fs::is_symlink(a.root / "CHANNEL1/20240131/120000.WAV"));
    a.ExpectOutsideUntouched();
    EXPECT_TRUE(owner.Has("Link not followed: " + (a.root / "CHANNEL9").string()));
    EXPECT_TRUE(
        owner.Has("Link not followed: " + (a.root / "CHANNEL1/20240131/120000.WAV").string()));
    // 2 logs + 9 recordings; COMMENT + 2 day folders.
    EXPECT_EQ(task.m_nClearedFiles, 11u);
    EXPECT_EQ(task.m_nClearedDirs, 3u);
    EXPECT_EQ(owner.statuses.front(), "Initializing");
    EXPECT_EQ(owner.statuses.back(), "Finished");
    EXPECT_TRUE(owner.Has("Clear Dirs: 3  Clear Files: 11"));
}

TEST(EraseThread, ClearStopsAtACommentFolderThatIsNotEmpty) {
    Archive a;
    // The extra file stays when COMMENT.LOG is deleted, so removing the folder fails. That error
    // ends the whole task, and as the logs are cleared before the recordings, all recordings are
    // still there.
    WriteFile(a.root / "COMMENT/other.txt", "o");
    Owner owner;
    TestTask task;
    ASSERT_TRUE(RunTask(task, owner, CEraseThread::kClear, a.root.string()));
    EXPECT_TRUE(task.Failed());
    EXPECT_EQ(Result(task), ErrText(ENOTEMPTY) + " Entry: " + (a.root / "COMMENT").string());
    EXPECT_FALSE(fs::exists(a.root / "TOTAL.LOG"));
    EXPECT_FALSE(fs::exists(a.root / "COMMENT/COMMENT.LOG"));
    EXPECT_TRUE(fs::exists(a.root / "CHANNEL1/20240131/101500.WAV"));
}

// A COMMENT folder that is a link: the notes it points to are not the archive's.
TEST(EraseThread, ClearLeavesACommentLink) {
    Archive a;
    // The fixture has a real COMMENT folder, which must make way for the link of the same name.
    fs::remove_all(a.root / "COMMENT");
    WriteFile(a.outside / "COMMENT/COMMENT.LOG", "outside note");
    fs::create_directory_symlink(a.outside / "COMMENT", a.root / "COMMENT");
    Owner owner;
    TestTask task;
    ASSERT_TRUE(RunTask(task, owner, CEraseThread::kClear, a.root.string()));
    EXPECT_EQ(Result(task), "Task \"Unit\": Successful.");
    EXPECT_EQ(ReadFile(a.outside / "COMMENT/COMMENT.LOG"), "outside note");
    EXPECT_TRUE(fs::is_symlink(a.root / "COMMENT"));
    // Unlike a folder that is not empty, the link does not stop the task: the log beside it is
    // still cleared.
    EXPECT_FALSE(fs::exists(a.root / "TOTAL.LOG"));
    EXPECT_TRUE(owner.Has("Link not followed: " + (a.root / "COMMENT").string()));
}

// A plain file named COMMENT is no notes folder: it stays, and nothing calls it a link.
TEST(EraseThread, ClearLeavesAFileNamedComment) {
    Archive a;
    fs::remove_all(a.root / "COMMENT");
    WriteFile(a.root / "COMMENT", "not a folder");
    Owner owner;
    TestTask task;
    ASSERT_TRUE(RunTask(task, owner, CEraseThread::kClear, a.root.string()));
    EXPECT_EQ(Result(task), "Task \"Unit\": Successful.");
    EXPECT_EQ(ReadFile(a.root / "COMMENT"), "not a folder");
    EXPECT_FALSE(owner.HasPrefix("Link not followed: " + (a.root / "COMMENT").string()));
}

TEST(EraseThread, InfoCountsEverythingBelowTheRoot) {
    TempDir tmp;
    const fs::path root = tmp / "unit";
    WriteFile(root / "CHANNEL1/20240131/101500.WAV", std::string(1000, 'a'));
    WriteFile(root / "CHANNEL1/20240131/a.Mp3", std::string(24, 'b'));
    // Not counted as audio, because .wav is not the last extension; a.Mp3 above does count, in
    // whatever case it is written.
    WriteFile(root / "misc/a.wav.bak", "c");
    WriteFile(root / "COMMENT/COMMENT.LOG", "");
    // Records: type 6, type 0, type 6, then a short tail that is not a record.
    std::string log(3 * 128 + 40, '\0');
    // The type is the first byte of each 128-byte record, at offsets 0, 128 and 256. The one at
    // 128 stays 0, so the log count comes to 2.
    log[0] = 6;
    log[256] = 6;
    WriteFile(root / "TOTAL.LOG", log);
    // Leads to the folder above the root, so a walk that followed it would come round again and
    // again. It counts neither as a folder nor as a file.
    fs::create_directory_symlink(tmp.path(), root / "loop");
    Owner owner;
    TestTask task;
    ASSERT_TRUE(RunTask(task, owner, CEraseThread::kInfo, root.string()));
    EXPECT_EQ(Result(task), "Task \"Unit\": Successful.");
    // Folders: CHANNEL1, 20240131, misc, COMMENT. Files: 3 + COMMENT.LOG + TOTAL.LOG.
    EXPECT_TRUE(owner.Has("Dirs: 4    Files: 5    (Audio: 2)    Log: 2"));
    ASSERT_EQ(owner.infos.size(), 1u);
    // The space is the sum of all file sizes, 1449 bytes here. It includes the 40-byte tail that
    // is no record, and the empty COMMENT.LOG adds nothing.
    EXPECT_EQ(owner.infos[0], "Path: " + root.string() +
                                  "\nDirs: 4    Files: 5    (Audio: 2)    Log: 2\nUsed Space: " +
                                  FormatByteSizeText(1000 + 24 + 1 + 3 * 128 + 40, 3, true));
    EXPECT_TRUE(owner.Has("Link not followed: " + (root / "loop").string()));
}

TEST(EraseThread, InfoOnAnEmptyRootAndCancelled) {
    TempDir tmp;
    {
        Owner owner;
        TestTask task;
        // An empty root is no error and still gives an info text, with zeros.
        ASSERT_TRUE(RunTask(task, owner, CEraseThread::kInfo, tmp.path()));
        EXPECT_TRUE(owner.Has("Dirs: 0    Files: 0    (Audio: 0)    Log: 0"));
        ASSERT_EQ(owner.infos.size(), 1u);
        EXPECT_NE(owner.infos[0].find("Used Space: 0 bytes"), std::string::npos);
    }
    WriteFile(tmp / "a/b.wav", "x");
    Owner owner;
    TestTask task;
    // Sets the kill event at the first entry, before the count can be complete.
    task.beforeEntry = [&](const std::string&) { task.KillEvent()->set(); };
    ASSERT_TRUE(RunTask(task, owner, CEraseThread::kInfo, tmp.path()));
    EXPECT_TRUE(task.Cancelled());
    EXPECT_EQ(Result(task), "Task \"Unit\": Cancelled.");
    EXPECT_TRUE(owner.Has("Finished"));
    // A cancelled count shows no info text, since its numbers would cover only part of the tree.
    // The closing status line is sent all the same.
    EXPECT_TRUE(owner.infos.empty());
}

// The progress window's Cancel button stops the task.
TEST(EraseThread, CancelButtonStopsTheTask) {
    Archive a;
    Owner owner;
    TestTask task;
    std::atomic<bool> pressed{false};
    task.beforeEntry = [&](const std::string&) {
        // The hook is called again for later entries, but the button is pressed only once.
        if (pressed) return;
        pressed = true;
        // The window lives on the GUI thread; press its button there and wait for the event.
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                for (auto* b : task.ProgressDlg().Window()->findChildren<QAbstractButton*>())
                    b->click();
            },
            Qt::QueuedConnection);
        // Holds the task for up to 5 seconds until the click has set the kill event; otherwise it
        // could clear the tree before the GUI thread gets to the click. This wait must not run on
        // the GUI thread, where it would block the very event it waits for.
        task.KillEvent()->wait(5000);
    };
    ASSERT_TRUE(RunTask(task, owner, CEraseThread::kClear, a.root.string()));
    EXPECT_TRUE(task.Cancelled());
    // The recording is still there, so the task stopped before it got that far instead of only
    // reporting a cancel at the end.
    EXPECT_TRUE(fs::exists(a.root / "CHANNEL1/20240131/101500.WAV"));
}

}  // namespace
