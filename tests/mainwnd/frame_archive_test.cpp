// The frame's archive tasks: folder picks, unit commands from the menu and from the unit bars,
// confirmations, titles, traces, the WAV password and the unit's local folder choice.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include "archive/zazava_rad_keys.h"
#include "frame_fakes.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/trace_view.h"
#include "temp_profile.h"
#include "unitpanels/unit_panel_messages.h"

namespace {

class TaskQueue : public IFtpTransferQueue {
public:
    void QueueDownload(const FtpFileRequest&) override {}
    void QueueUpload(const FtpFileRequest&) override {}
    bool AddArchiveTask(int mode, const QString& title, const QString& root) override {
        tasks.push_back({mode, title, root});
        return true;
    }
    struct Task {
        int mode;
        QString title, root;
    };
    std::vector<Task> tasks;
};

class FrameArchive : public ::testing::Test {
protected:
    explicit FrameArchive(int units = 2) : host(&journal) {
        for (int i = 0; i < units; ++i) {
            FrameUnitProfile p;
            p.name = i == 0 ? "North" : "South";
            p.address = QStringLiteral("10.0.0.%1").arg(5 + i);
            p.localPath = QStringLiteral("  /arch/unit%1 ").arg(i);
            host.profiles.push_back(p);
        }
        host.values["MenuLocalOp"] = 1;
        frame = std::make_unique<CMainFrame>(&host, [this](int unit) {
            return std::make_unique<FakeUnitLink>(unit, &journal, &host);
        });
        EXPECT_EQ(frame->OnCreate(), 0);
        frame->SetTransferQueue(&queue);
        defaultAskFolder = frame->askFolder;
        frame->askYesNo = [this](const QString& text, const QString& caption) {
            questions.push_back(caption + "|" + text);
            return answer;
        };
        frame->askFolder = [this](const QString& title, const QString& initial, bool foldersOnly) {
            pickers.push_back(title + "|" + initial + (foldersOnly ? "|dirs" : "|files"));
            return picked;
        };
    }
    QString lastTrace() const {
        const CTraceView* t = frame->GetTraceView();
        return t->LineCount() ? t->LineText(t->LineCount() - 1) : QString();
    }
    bool enabled(int id) {
        frame->UpdateCommandUI();
        return frame->Commands().isEnabled(id);
    }

    TempProfile profile;
    std::vector<std::string> journal;
    FakeFrameHost host;
    TaskQueue queue;
    std::unique_ptr<CMainFrame> frame;
    std::vector<QString> questions, pickers;
    decltype(CMainFrame::askFolder) defaultAskFolder;  // the real folder chooser
    bool answer = true;
    QString picked;
};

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
        questions.clear();
        queue.tasks.clear();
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
    EXPECT_EQ(questions.size(), 1u);
    ASSERT_EQ(queue.tasks.size(), 1u);
    EXPECT_EQ(queue.tasks[0].mode, 3);
    EXPECT_EQ(queue.tasks[0].title, "Local Info \"North\"");
    // A unit index outside the configured units is ignored.
    frame->SendMessage(UM_UNIT_LOCAL_PROPERTIES, 7);
    EXPECT_EQ(queue.tasks.size(), 1u);
}

TEST_F(FrameArchive, DecryptWithoutPasswordWarnsThenAsksForIt) {
    int runs = 0;
    frame->runWavProtectDialog = [&](CZazavaRADKeys& d) {
        ++runs;
        d.m_strPassword = runs == 1 ? QString() : QStringLiteral("pw");
        return int(QDialog::Accepted);
    };
    frame->SendMessage(UM_UNIT_DECRYPT_ALL, 0);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0], "WARNING: WAV Password Not Defined");
    host.pendingClose();  // still empty after the dialog: beep, nothing queued
    EXPECT_TRUE(queue.tasks.empty());
    frame->SendMessage(UM_UNIT_DECRYPT_ALL, 0);
    host.pendingClose();
    ASSERT_EQ(queue.tasks.size(), 1u);
    EXPECT_EQ(queue.tasks[0].mode, 2);
    EXPECT_EQ(queue.tasks[0].title, "Decrypt \"North\"");
    EXPECT_EQ(host.wavPassword, "pw");
    // With a password, no warning.
    frame->SendMessage(UM_UNIT_DECRYPT_ALL, 0);
    EXPECT_EQ(host.boxes.size(), 2u);
    EXPECT_EQ(queue.tasks.size(), 2u);
}

TEST_F(FrameArchive, PickedFolderTasksHaveBareTitlesAndRememberTheFolder) {
    TempDir dir;
    const QString folder = QString::fromStdString(dir.path());
    picked = folder;
    host.texts["RecreateLogPath"] = "  ";
    ASSERT_TRUE(frame->OnCommand(ID_UTILS_LOG_RECREATE));
    ASSERT_EQ(pickers.size(), 1u);
    EXPECT_EQ(pickers[0], "Select Base Folder for Log Recreate:|" + QDir::rootPath() + "|files");
    EXPECT_EQ(questions.back(), "Confirmation|Do You Want Recreate Log for Base Folder?\n" + folder);
    ASSERT_EQ(queue.tasks.size(), 1u);
    EXPECT_EQ(queue.tasks[0].title, "Recreate Log");
    EXPECT_EQ(queue.tasks[0].mode, 1);
    EXPECT_EQ(host.texts["RecreateLogPath"], folder);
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

// File, Utils, Log Recreate with the real folder chooser, driven by keys: a typed file is not
// taken (the chooser stays open until Escape); a typed folder is, and its task is queued.
TEST_F(FrameArchive, UtilsFolderChooserTakesAFolderTypedByKeys) {
    frame->askFolder = defaultAskFolder;
    TempDir dir;
    const QString base = QString::fromStdString(dir.path());
    ASSERT_TRUE(QDir(base).mkdir("day1"));
    QFile f(base + "/a.wav");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    host.texts["RecreateLogPath"] = base;
    // Types name into the chooser's name field and presses Return, then Escape when the chooser
    // is still open; false when that took it.
    const auto pick = [&](const char* typed) {
        bool stayed = true;
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            EXPECT_EQ(dlg->windowTitle(), "Select Base Folder for Log Recreate:");
            EXPECT_EQ(dlg->directory().path(), base);
            auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* box = dlg->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            QPushButton* choose = box ? box->button(QDialogButtonBox::Open) : nullptr;
            auto* model = dlg->findChild<QFileSystemModel*>();
            // The chooser reads the folder in a thread of its own: both entries first.
            if (name && choose && model &&
                QTest::qWaitFor([&] { return model->rowCount(model->index(base)) == 2; })) {
                QTest::keyClicks(name, typed);
                QTest::keyClick(name, Qt::Key_Return);
            }
            stayed = dlg->isVisible();
            if (stayed) QTest::keyClick(dlg, Qt::Key_Escape);
            if (dlg->isVisible()) dlg->reject();  // never hang the run
        });
        EXPECT_TRUE(frame->OnCommand(ID_UTILS_LOG_RECREATE));
        return !stayed;
    };
    EXPECT_FALSE(pick("a.wav"));
    EXPECT_TRUE(queue.tasks.empty());
    EXPECT_TRUE(pick("day1"));
    ASSERT_EQ(queue.tasks.size(), 1u);
    EXPECT_EQ(queue.tasks[0].mode, 1);
    EXPECT_EQ(queue.tasks[0].root, base + "/day1");
    EXPECT_EQ(host.texts["RecreateLogPath"], base + "/day1");
}

TEST_F(FrameArchive, CommandsFollowTheArchiveSwitchAndTheSelectedUnit) {
    EXPECT_TRUE(enabled(ID_UTILS_LOG_RECREATE));
    // Two units, none selected: the unit commands are off.
    for (int id : {ID_LOCAL_PATH_SET, ID_LOCAL_PATH_PROPERTIES, ID_LOCAL_PATH_ERASE,
                   ID_LOCAL_PATH_DECRYPT, ID_LOCAL_PATH_RECREATE})
        EXPECT_FALSE(enabled(id)) << id;
    host.values["MenuLocalOp"] = 0;
    for (int id : {ID_UTILS_LOG_RECREATE, ID_UTILS_DECRYPT}) EXPECT_FALSE(enabled(id)) << id;
}

TEST_F(FrameArchive, ChoosingTheSameFolderAgainDoesNotStoreTheList) {
    picked = "/ARCH/UNIT0";
    frame->SendMessage(UM_UNIT_LOCAL_PATH, 0);
    ASSERT_EQ(pickers.size(), 1u);
    EXPECT_EQ(pickers[0], "Select a Local Disk Path for \"North\":|/arch/unit0|dirs");
    EXPECT_EQ(journal.back(), "host: local path 0 /ARCH/UNIT0");
    picked = "/elsewhere";
    frame->SendMessage(UM_UNIT_LOCAL_PATH, 0);
    EXPECT_EQ(journal.back(), "host: local path 0 /elsewhere stored");
    EXPECT_EQ(frame->UnitArchiveFolder(0), "/elsewhere");
}

class FrameArchiveOneUnit : public FrameArchive {
protected:
    FrameArchiveOneUnit() : FrameArchive(1) {}
};

TEST_F(FrameArchiveOneUnit, TheOnlyUnitNeedsNoSelection) {
    ASSERT_TRUE(frame->OnCommand(ID_LOCAL_PATH_ERASE));
    ASSERT_EQ(queue.tasks.size(), 1u);
    EXPECT_EQ(queue.tasks[0].title, "Clear \"North\"");
}

TEST(WavProtectDialog, OkTakesTheTextClearExitEmptiesCancelKeeps) {
    CZazavaRADKeys d;
    d.m_strPassword = "old";
    d.show();
    EXPECT_EQ(d.windowTitle(), "WAV Protect");
    EXPECT_EQ(d.passwordEdit()->text(), "old");
    EXPECT_EQ(d.passwordEdit()->echoMode(), QLineEdit::Password);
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
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    };
    write(root + "/TOTAL.LOG", QByteArray(256, 'o'));
    write(root + "/TOTAL.LOG.recreated", QByteArray());
    const QString result = "Recreate Log: Successful. 2 recording(s) found: 0 in the log";

    // Another task, a failed one (nothing set aside then), or No: nothing moves.
    frame->OnArchiveTaskDone(3, root + "/", result);
    EXPECT_TRUE(questions.empty());
    answer = false;
    frame->OnArchiveTaskDone(1, root + "/", result);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].startsWith("Confirmation|" + result + "\n\nReplace TOTAL.LOG"))
        << questions[0].toStdString();
    EXPECT_EQ(read(root + "/TOTAL.LOG"), QByteArray(256, 'o'));

    answer = true;
    frame->OnArchiveTaskDone(1, root, result);
    EXPECT_EQ(read(root + "/TOTAL.LOG"), QByteArray());
    EXPECT_EQ(read(root + "/TOTAL.LOG.bak"), QByteArray(256, 'o'));
    EXPECT_FALSE(QFile::exists(root + "/TOTAL.LOG.recreated"));
    // Nothing set aside any more: no question.
    frame->OnArchiveTaskDone(1, root, result);
    EXPECT_EQ(questions.size(), 2u);
}

}  // namespace
