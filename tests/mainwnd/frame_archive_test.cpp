// The frame's archive tasks: folder picks, unit commands from the menu and from the unit bars,
// confirmations, titles, traces, the WAV password and the unit's local folder choice.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <functional>

#include "archive/cj_shell.h"
#include "archive/zazava_rad_keys.h"
#include "frame_fakes.h"
#include "mainwnd/archive_part.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transfer_part.h"
#include "mainwnd/trace_view.h"
#include "temp_profile.h"
#include "unitpanels/unit_panel_messages.h"

namespace {

// Records archive tasks and accepts them without running them, so a test reads mode, title and
// root exactly as the frame passed them. Downloads and uploads are dropped.
class TaskQueue : public IFtpTransferQueue {
public:
    void QueueDownload(const FtpFileRequest&) override {}
    void QueueUpload(const FtpFileRequest&) override {}
    bool AddArchiveTask(int mode, const QString& title, const QString& root) override {
        tasks.push_back({mode, title, root});
        return true;
    }
    struct Task {
        // The tests below meet four modes: 0 clears the local data, 1 recreates the log, 2
        // decrypts, 3 is the local info.
        int mode;
        QString title, root;
    };
    std::vector<Task> tasks;
};

// A created frame over fakes, with the task queue, the yes/no question and the folder picker
// replaced by recorders. A test sets answer and picked beforehand, acts through a message or a
// command, then compares the recorded lists.
class FrameArchive : public ::testing::Test {
protected:
    explicit FrameArchive(int units = 2) : host(&journal) {
        for (int i = 0; i < units; ++i) {
            FrameUnitProfile p;
            p.name = i == 0 ? "North" : "South";
            p.address = QStringLiteral("10.0.0.%1").arg(5 + i);
            // The blanks around the path are part of the test: the tasks must come out with
            // "/arch/unit1", so the frame has to trim what the profile holds.
            p.localPath = QStringLiteral("  /arch/unit%1 ").arg(i);
            host.profiles.push_back(p);
        }
        // The switch for the archive commands. A host without it reads 0, which turns them off.
        host.values["MenuLocalOp"] = 1;
        frame = std::make_unique<CMainFrame>(&host, [this](int unit) {
            return std::make_unique<FakeUnitLink>(unit, &journal, &host);
        });
        // EXPECT, because ASSERT leaves its function with a return statement that a constructor
        // cannot hold.
        EXPECT_EQ(frame->OnCreate(), 0);
        frame->Transfers().SetTransferQueue(&queue);
        // Taken before the recorder replaces it below, so that FrameArchiveChooser can put the
        // real chooser back.
        defaultAskFolder = frame->Archive().askFolder;
        frame->Archive().askYesNo = [this](const QString& text, const QString& caption) {
            questions.push_back(caption + "|" + text);
            return answer;
        };
        // A pick is recorded as "title|initial folder|dirs" or "|files", the last part showing the
        // foldersOnly flag.
        frame->Archive().askFolder = [this](const QString& title, const QString& initial,
                                            bool foldersOnly) {
            pickers.push_back(title + "|" + initial + (foldersOnly ? "|dirs" : "|files"));
            return picked;
        };
    }
    QString lastTrace() const {
        const CTraceView* t = frame->GetTraceView();
        return t->LineCount() ? t->LineText(t->LineCount() - 1) : QString();
    }
    // Refreshes the commands before reading one, so a setting changed by the test a line earlier
    // already counts.
    bool enabled(int id) {
        frame->UpdateCommandUI();
        return frame->Commands().isEnabled(id);
    }

    TempProfile profile;
    std::vector<std::string> journal;
    FakeFrameHost host;
    TaskQueue queue;
    // Declared after journal, host and queue, because members are destroyed in reverse order: the
    // frame and its links hold pointers to these and must go first.
    std::unique_ptr<CMainFrame> frame;
    std::vector<QString> questions, pickers;
    decltype(CArchivePart::askFolder) defaultAskFolder;  // the real folder chooser
    // The reply to each yes/no question; Yes unless a test changes it.
    bool answer = true;
    // What the replaced picker returns. Empty means that the operator cancelled.
    QString picked;
};

// The second argument of the message is the unit index, so 1 addresses "South" with folder
// /arch/unit1. The question, the task and the trace line must all name that same unit and its
// trimmed folder.
TEST_F(FrameArchive, UnitBarMessagesAskThenQueueTitledTasks) {
    struct Case {
        uint32_t message;
        int mode;
        QString question, title;
    };
    const Case cases[] = {
        {UM_UNIT_ERASE_ALL, 0, "Do You Want Clear Local Data for \"South\"?\n/arch/unit1",
         "Clear \"South\""},
        {UM_UNIT_LOG_RECREATE, 1, "Do You Want Recreate Local Log for \"South\"?\n/arch/unit1",
         "Recreate Log \"South\""},
    };
    for (const Case& c : cases) {
        // Both lists start empty for each case, so the counts of one below also show that nothing
        // was asked or queued twice.
        questions.clear();
        queue.tasks.clear();
        // The handler has finished when SendMessage returns, so the results can be checked without
        // running events.
        frame->SendMessage(c.message, 1);
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0], "Confirmation|" + c.question);
        ASSERT_EQ(queue.tasks.size(), 1u);
        EXPECT_EQ(queue.tasks[0].mode, c.mode);
        EXPECT_EQ(queue.tasks[0].title, c.title);
        EXPECT_EQ(queue.tasks[0].root, "/arch/unit1");  // blanks removed
        EXPECT_TRUE(lastTrace().contains(c.title + ": /arch/unit1")) << lastTrace().toStdString();
    }
    // No answers No: nothing queued. Info needs no confirmation.
    answer = false;
    queue.tasks.clear();
    questions.clear();
    frame->SendMessage(UM_UNIT_ERASE_ALL, 0);
    EXPECT_TRUE(queue.tasks.empty());
    frame->SendMessage(UM_UNIT_LOCAL_PROPERTIES, 0);
    // This one question is the clearing refused just before; the info request added none.
    EXPECT_EQ(questions.size(), 1u);
    ASSERT_EQ(queue.tasks.size(), 1u);
    EXPECT_EQ(queue.tasks[0].mode, 3);
    EXPECT_EQ(queue.tasks[0].title, "Local Info \"North\"");
    // A unit index outside the configured units is ignored.
    frame->SendMessage(UM_UNIT_LOCAL_PROPERTIES, 7);
    EXPECT_EQ(queue.tasks.size(), 1u);
}

// The warning box does not block. The frame goes on in the callback it gave to the box, where it
// runs the password dialog and, given a password, queues the task.
TEST_F(FrameArchive, DecryptWithoutPasswordWarnsThenAsksForIt) {
    int runs = 0;
    // The first run accepts an empty password, the second enters "pw", which gives one failed and
    // one successful try.
    frame->Archive().runWavProtectDialog = [&](CZazavaRADKeys& d) {
        ++runs;
        d.m_strPassword = runs == 1 ? QString() : QStringLiteral("pw");
        return int(QDialog::Accepted);
    };
    frame->SendMessage(UM_UNIT_DECRYPT_ALL, 0);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0], "WARNING: WAV Password Not Defined");
    // The fake host keeps the callback instead of showing a box, so calling it here plays the part
    // of closing the warning.
    host.pendingClose();  // still empty after the dialog: beep, nothing queued
    EXPECT_TRUE(queue.tasks.empty());
    frame->SendMessage(UM_UNIT_DECRYPT_ALL, 0);
    host.pendingClose();
    ASSERT_EQ(queue.tasks.size(), 1u);
    EXPECT_EQ(queue.tasks[0].mode, 2);
    EXPECT_EQ(queue.tasks[0].title, "Decrypt \"North\"");
    // The entered password went back to the host, which is why the next request finds it and goes
    // straight to the queue.
    EXPECT_EQ(host.wavPassword, "pw");
    // With a password, no warning.
    frame->SendMessage(UM_UNIT_DECRYPT_ALL, 0);
    // The two boxes come from the first two tries; the third added a task but no box.
    EXPECT_EQ(host.boxes.size(), 2u);
    EXPECT_EQ(queue.tasks.size(), 2u);
}

TEST_F(FrameArchive, PickedFolderTasksHaveBareTitlesAndRememberTheFolder) {
    // A real folder is needed here, since the frame checks on disk that the pick is a folder
    // before it asks anything.
    TempDir dir;
    const QString folder = QString::fromStdString(dir.path());
    picked = folder;
    // A remembered path of blanks counts as none, so the picker must start at the root of the file
    // system.
    host.texts["RecreateLogPath"] = "  ";
    ASSERT_TRUE(frame->OnCommand(ID_UTILS_LOG_RECREATE));
    ASSERT_EQ(pickers.size(), 1u);
    // The picker also lists files for these tasks, which makes it possible to pick a file; the
    // frame itself has to refuse that, as checked further down.
    EXPECT_EQ(pickers[0], "Select Base Folder for Log Recreate:|" + QDir::rootPath() + "|files");
    EXPECT_EQ(questions.back(),
              "Confirmation|Do You Want Recreate Log for Base Folder?\n" + folder);
    ASSERT_EQ(queue.tasks.size(), 1u);
    EXPECT_EQ(queue.tasks[0].title, "Recreate Log");
    EXPECT_EQ(queue.tasks[0].mode, 1);
    EXPECT_EQ(host.texts["RecreateLogPath"], folder);
    // The fake journals one line per saved key. This key is among those saved although the pick
    // was for the log, and its spelling is the one the settings use.
    EXPECT_NE(std::find(journal.begin(), journal.end(), "host: save DectyptPath"), journal.end());

    // A file instead of a folder: refused, nothing asked or queued.
    QFile f(folder + "/a.wav");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    picked = folder + "/a.wav";
    questions.clear();
    frame->OnCommand(ID_UTILS_DECRYPT);
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(queue.tasks.size(), 1u);
    // Cancelled picker: nothing.
    picked.clear();
    frame->OnCommand(ID_UTILS_DECRYPT);
    EXPECT_TRUE(questions.empty());
}

// File, Utils, Log Recreate with the real folder chooser, driven as a person drives it.
class FrameArchiveChooser : public FrameArchive {
protected:
    // Builds a tree in which unit10 begins with the whole name of unit1, so a wrong completion
    // would show, and in which unit1 has contents for the completer to offer. The base folder then
    // lists three rows: day1, units and a.wav.
    FrameArchiveChooser() {
        // The base constructor has already installed the recorder, so the real chooser is put back
        // here.
        frame->Archive().askFolder = defaultAskFolder;
        for (const char* d : {"day1", "units/unit1/2024", "units/unit10"})
            EXPECT_TRUE(QDir(base).mkpath(QString::fromLatin1(d)));
        QFile f(base + "/a.wav");
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Opens the chooser at base and hands it to drive; true when it took a folder.
    bool choose(const std::function<void(CFolderChooser&)>& drive) {
        // The chooser opens at the remembered path, which puts each run at the same start whatever
        // the previous one chose.
        host.texts["RecreateLogPath"] = base;
        queue.tasks.clear();
        bool took = false;
        // Set up before the command because the chooser is modal: OnCommand does not return until
        // it closes, and this timer fires in the event loop that runs meanwhile.
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<CFolderChooser*>(QApplication::activeModalWidget());
            if (!dlg) {
                ADD_FAILURE() << "no folder chooser";
                // Some other modal window would keep OnCommand from returning, so it is closed
                // after the failure is noted.
                if (QWidget* w = QApplication::activeModalWidget()) w->close();
                return;
            }
            EXPECT_EQ(dlg->windowTitle(), "Select Base Folder for Log Recreate:");
            EXPECT_EQ(dlg->ShownFolder(), base);
            // A failed ASSERT inside drive returns from drive alone, so control comes back here
            // and the chooser is still closed below.
            drive(*dlg);
            // An accepted dialog hides itself, while a refused path leaves it open.
            took = !dlg->isVisible();
            if (!took) dlg->reject();  // never hang the run
        });
        EXPECT_TRUE(frame->OnCommand(ID_UTILS_LOG_RECREATE));
        // The question is answered Yes, so a taken folder must give exactly one task and a
        // rejected chooser none.
        EXPECT_EQ(queue.tasks.size(), took ? 1u : 0u);
        return took;
    }
    static QTreeView* list(CFolderChooser& dlg) {
        return dlg.findChild<QTreeView*>(QStringLiteral("folderList"));
    }
    // The list reads a folder in a thread of its own: waits for its rows.
    static bool listed(CFolderChooser& dlg, int rows) {
        QTreeView* v = list(dlg);
        // Counts the rows under the view's root, that is of the folder now shown. Returns false
        // when the list is missing or the wait times out.
        return v && QTest::qWaitFor([&] { return v->model()->rowCount(v->rootIndex()) == rows; });
    }
    // The centre of an entry of the shown folder, in viewport coordinates as the mouse calls need
    // them. The entry must already be laid out, so wait with listed first.
    static QPoint at(CFolderChooser& dlg, const QString& name) {
        auto* model = qobject_cast<QFileSystemModel*>(list(dlg)->model());
        return list(dlg)->visualRect(model->index(dlg.ShownFolder() + "/" + name)).center();
    }

    TempDir dir;
    // Built from dir, which therefore has to be declared before it.
    const QString base = QString::fromStdString(dir.path());
};

// Typed char by char through the completer, the field holding the keyboard focus or not (a
// window the desktop has not activated): the text stays as typed and names what is chosen.
TEST_F(FrameArchiveChooser, TakesAPathAsTyped) {
    struct Case {
        QString typed, chosen;  // chosen empty: refused, the chooser stays open
    };
    // Absolute and relative paths, with and without a trailing slash, must lead to the same
    // folder. The last two are refused: a.wav exists but is a file, and "units/unit" is merely the
    // beginning of two folder names, which must not be completed to either.
    const Case cases[] = {
        {base + "/units/unit1", base + "/units/unit1"},
        {base + "/units/unit1/", base + "/units/unit1"},
        {"units/unit10", base + "/units/unit10"},
        {"units/unit1/", base + "/units/unit1"},
        {"units/unit1/../unit10", base + "/units/unit10"},
        {"a.wav", ""},
        {base + "/units/unit", ""},
    };
    for (const Case& c : cases) {
        // Filled while the chooser is open and compared after choose has returned.
        QString text, refusal;
        const bool took = choose([&](CFolderChooser& dlg) {
            auto* name = dlg.findChild<QLineEdit*>(QStringLiteral("folderName"));
            ASSERT_TRUE(name && listed(dlg, 3));
            // With a trailing slash and the field in focus the completer offers the folder's
            // contents, and Return in its pop-up chooses what is typed at once.
            const bool offered = c.typed.endsWith('/');
            if (offered) {
                dlg.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
                name->setFocus();
            } else {
                // keyClicks sends its events straight to the field, so the text arrives without
                // the focus.
                name->clearFocus();
            }
            QTest::keyClicks(name, c.typed);
            // Read before Return is pressed, to show that the completer has not added to the typed
            // text.
            text = name->text();
            QAbstractItemView* popup = name->completer()->popup();
            if (offered) {
                // The pop-up may come up some time after the last key, so it is waited for;
                // sending Return earlier would test the field instead.
                ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }));
                // An open pop-up receives the keys in place of the field, so Return is sent there.
                QTest::keyClick(popup, Qt::Key_Return);
            } else {
                QTest::keyClick(name, Qt::Key_Return);
            }
            refusal = dlg.findChild<QLabel*>(QStringLiteral("refusal"))->text();
        });
        EXPECT_EQ(text, c.typed);
        EXPECT_EQ(took, !c.chosen.isEmpty()) << c.typed.toStdString();
        if (took) {
            EXPECT_EQ(queue.tasks[0].mode, 1);
            EXPECT_EQ(queue.tasks[0].root, c.chosen);
            EXPECT_EQ(host.texts["RecreateLogPath"], c.chosen);
        } else {
            // The refusal names the resolved path rather than the raw typing, so the expected text
            // is built with the same Resolve from the folder shown.
            EXPECT_EQ(refusal, "Not a folder: " + CFolderChooser::Resolve(base, c.typed));
        }
    }
}

// By mouse: a double click moves into a folder, a click picks one, Choose takes it.
TEST_F(FrameArchiveChooser, PicksWithTheMouse) {
    EXPECT_TRUE(choose([&](CFolderChooser& dlg) {
        ASSERT_TRUE(listed(dlg, 3));
        // A double click as the window system sends it: a click, then the second press.
        QTest::mouseClick(list(dlg)->viewport(), Qt::LeftButton, {}, at(dlg, "units"));
        QTest::mouseDClick(list(dlg)->viewport(), Qt::LeftButton, {}, at(dlg, "units"));
        ASSERT_EQ(dlg.ShownFolder(), base + "/units");
        // The new folder is read in the background too; its two rows are unit1 and unit10.
        ASSERT_TRUE(listed(dlg, 2));
        QTest::mouseClick(list(dlg)->viewport(), Qt::LeftButton, {}, at(dlg, "unit1"));
        // A click puts the bare name in the field. Choose then takes it relative to the folder
        // shown, which gives base/units/unit1.
        EXPECT_EQ(dlg.findChild<QLineEdit*>(QStringLiteral("folderName"))->text(), "unit1");
        QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("chooseButton")),
                          Qt::LeftButton);
    }));
    // Stops the test here, as reading the first element of an empty vector would be undefined.
    ASSERT_FALSE(queue.tasks.empty());
    EXPECT_EQ(queue.tasks[0].root, base + "/units/unit1");
}

// By keys in the list: Return moves into the picked folder, Backspace goes up; Return in the
// empty folder field takes the folder shown.
TEST_F(FrameArchiveChooser, WalksTheListByKeys) {
    EXPECT_TRUE(choose([&](CFolderChooser& dlg) {
        ASSERT_TRUE(listed(dlg, 3));
        QTreeView* v = list(dlg);
        // Typed letters select the row whose name begins with them, the usual keyboard search of a
        // Qt item view.
        QTest::keyClicks(v, "units");
        QTest::keyClick(v, Qt::Key_Return);
        ASSERT_EQ(dlg.ShownFolder(), base + "/units");
        ASSERT_TRUE(listed(dlg, 2));
        // unit10 begins with these letters as well; the folder shown after Return tells that unit1
        // was the one selected.
        QTest::keyClicks(v, "unit1");
        QTest::keyClick(v, Qt::Key_Return);
        ASSERT_EQ(dlg.ShownFolder(), base + "/units/unit1");
        QTest::keyClick(v, Qt::Key_Backspace);
        ASSERT_EQ(dlg.ShownFolder(), base + "/units");
        auto* name = dlg.findChild<QLineEdit*>(QStringLiteral("folderName"));
        // Walking by keys must leave the field empty here, since a leftover name would be taken in
        // place of the folder shown.
        EXPECT_TRUE(name->text().isEmpty());
        QTest::keyClick(name, Qt::Key_Return);
    }));
    ASSERT_FALSE(queue.tasks.empty());
    EXPECT_EQ(queue.tasks[0].root, base + "/units");
}

TEST_F(FrameArchive, CommandsFollowTheArchiveSwitchAndTheSelectedUnit) {
    // A task that picks its own folder needs no unit, so it is on although none is selected.
    EXPECT_TRUE(enabled(ID_UTILS_LOG_RECREATE));
    // Two units, none selected: the unit commands are off.
    for (int id : {ID_LOCAL_PATH_SET, ID_LOCAL_PATH_PROPERTIES, ID_LOCAL_PATH_ERASE,
                   ID_LOCAL_PATH_DECRYPT, ID_LOCAL_PATH_RECREATE})
        EXPECT_FALSE(enabled(id)) << id;
    // With the switch off, even the commands that need no unit must go dark.
    host.values["MenuLocalOp"] = 0;
    for (int id : {ID_UTILS_LOG_RECREATE, ID_UTILS_DECRYPT}) EXPECT_FALSE(enabled(id)) << id;
}

// The new folder is compared with the old one without regard to case or outer blanks: the profile
// holds "  /arch/unit0 ", so "/ARCH/UNIT0" counts as the same. The host hears of the choice either
// way, but with store set for a real change alone.
TEST_F(FrameArchive, ChoosingTheSameFolderAgainDoesNotStoreTheList) {
    picked = "/ARCH/UNIT0";
    frame->SendMessage(UM_UNIT_LOCAL_PATH, 0);
    ASSERT_EQ(pickers.size(), 1u);
    // The picker starts at the unit's trimmed folder and offers folders alone, unlike the picks
    // for the base folder tasks.
    EXPECT_EQ(pickers[0], "Select a Local Disk Path for \"North\":|/arch/unit0|dirs");
    EXPECT_EQ(journal.back(), "host: local path 0 /ARCH/UNIT0");
    picked = "/elsewhere";
    frame->SendMessage(UM_UNIT_LOCAL_PATH, 0);
    EXPECT_EQ(journal.back(), "host: local path 0 /elsewhere stored");
    EXPECT_EQ(frame->Archive().UnitArchiveFolder(0), "/elsewhere");
}

// The same frame with "North" as its single unit.
class FrameArchiveOneUnit : public FrameArchive {
protected:
    FrameArchiveOneUnit() : FrameArchive(1) {}
};

// With two units and none selected this command is off; with one unit there is no doubt which is
// meant, so it runs. The question gets the default Yes.
TEST_F(FrameArchiveOneUnit, TheOnlyUnitNeedsNoSelection) {
    ASSERT_TRUE(frame->OnCommand(ID_LOCAL_PATH_ERASE));
    ASSERT_EQ(queue.tasks.size(), 1u);
    EXPECT_EQ(queue.tasks[0].title, "Clear \"North\"");
}

// show fills the field from m_strPassword, and the string changes when the dialog is accepted.
// Clear also ends as accepted, so a caller has to look at the string to tell whether a password is
// left.
TEST(WavProtectDialog, OkTakesTheTextClearExitEmptiesCancelKeeps) {
    CZazavaRADKeys d;
    d.m_strPassword = "old";
    d.show();
    EXPECT_EQ(d.windowTitle(), "WAV Protect");
    EXPECT_EQ(d.passwordEdit()->text(), "old");
    EXPECT_EQ(d.passwordEdit()->echoMode(), QLineEdit::Password);
    // Typed text that Clear must discard rather than store.
    d.passwordEdit()->setText("new");
    d.clearExitButton()->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(d.m_strPassword.isEmpty());

    CZazavaRADKeys e;
    e.m_strPassword = "old";
    e.show();
    e.passwordEdit()->setText("typed");
    e.reject();
    EXPECT_EQ(e.m_strPassword, "old");
    e.show();
    e.passwordEdit()->setText("typed");
    // OK is found as the default button, the one that Return would press.
    for (QPushButton* b : e.findChildren<QPushButton*>())
        if (b->isDefault()) b->click();
    EXPECT_EQ(e.result(), QDialog::Accepted);
    EXPECT_EQ(e.m_strPassword, "typed");
}

// A Log Recreate that would have lost records left its rebuild beside the log: the frame asks,
// and only a Yes puts it in place, the previous log kept beside it.
TEST_F(FrameArchive, RebuiltLogSetAsideReplacesTheLogOnlyWhenTheOperatorSaysSo) {
    const QString root = QString::fromStdString(profile.dir().path()) + "/arch";
    ASSERT_TRUE(QDir().mkpath(root));
    // A failed ASSERT leaves this lambda alone and the test runs on; it is also why the lambda
    // returns nothing.
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    };
    // The old log is 256 bytes and the rebuilt one empty, so the contents tell which of them is in
    // place.
    write(root + "/TOTAL.LOG", QByteArray(256, 'o'));
    write(root + "/TOTAL.LOG.recreated", QByteArray());
    const QString result = "Recreate Log: Successful. 2 recording(s) found: 0 in the log";

    // Another task, a failed one (nothing set aside then), or No: nothing moves.
    frame->Transfers().OnArchiveTaskDone(3, "Local Info", root + "/", result, false);
    frame->Transfers().OnArchiveTaskDone(1, "Recreate Log", root + "/", "Recreate Log: failed", true);
    EXPECT_TRUE(questions.empty());
    // The single box belongs to the failed task; the finished Local Info showed none.
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0], "Recreate Log: failed");
    answer = false;
    frame->Transfers().OnArchiveTaskDone(1, "Recreate Log", root + "/", result, false);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].startsWith("Confirmation|" + result + "\n\nReplace TOTAL.LOG"))
        << questions[0].toStdString();
    EXPECT_EQ(read(root + "/TOTAL.LOG"), QByteArray(256, 'o'));

    answer = true;
    // The root comes without its trailing slash this time, and the same files must be found.
    frame->Transfers().OnArchiveTaskDone(1, "Recreate Log", root, result, false);
    EXPECT_EQ(read(root + "/TOTAL.LOG"), QByteArray());
    EXPECT_EQ(read(root + "/TOTAL.LOG.bak"), QByteArray(256, 'o'));
    EXPECT_FALSE(QFile::exists(root + "/TOTAL.LOG.recreated"));
    // Nothing set aside any more: no question, the result in a box.
    frame->Transfers().OnArchiveTaskDone(1, "Recreate Log", root, result, false);
    // Still the two questions answered No and Yes above; the last result adds a box instead.
    EXPECT_EQ(questions.size(), 2u);
    ASSERT_EQ(host.boxes.size(), 2u);
    EXPECT_EQ(host.boxes[1], result);
}

}  // namespace
