#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <unistd.h>

#include <csignal>

#include "app/cj_instance_check.h"
#include "app/vornex_app.h"
#include "app_fixture.h"
#include "platform/named_lock.h"
#include "platform/registry.h"

// The program itself, started on the offscreen platform with every folder in the test's own.
class ProgramTest : public AppFixture {
protected:
    void TearDown() override {
        for (auto& p : m_running) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }
    QProcess* start(const QStringList& args) {
        auto p = std::make_unique<QProcess>();
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(TALVO_VIEW_BIN), args);
        EXPECT_TRUE(p->waitForStarted(5000));
        m_running.push_back(std::move(p));
        return m_running.back().get();
    }
    // The instance listens once it has passed the single-instance check.
    static bool waitListening(const QString& title, int ms = 20000) {
        const QString path = CCJInstanceCheck::SocketPath(title);
        for (int waited = 0; waited < ms; waited += 50) {
            if (QFileInfo::exists(path)) return true;
            QThread::msleep(50);
        }
        return false;
    }
    // Waits until the process has the file open (one of its descriptors names it).
    static bool waitHoldsOpen(QProcess* p, const std::string& file, int ms = 20000) {
        const QString fds = QStringLiteral("/proc/%1/fd").arg(p->processId());
        const QString wanted = QFileInfo(QString::fromStdString(file)).canonicalFilePath();
        for (int waited = 0; waited < ms; waited += 10) {
            for (const QFileInfo& fd : QDir(fds).entryInfoList(QDir::Files | QDir::System))
                if (fd.symLinkTarget() == wanted) return true;
            if (p->state() != QProcess::Running) return false;
            QThread::msleep(10);
        }
        return false;
    }
    static bool endNormally(QProcess* p) {
        ::kill(pid_t(p->processId()), SIGTERM);
        return p->waitForFinished(20000) && p->exitStatus() == QProcess::NormalExit &&
               p->exitCode() == 0;
    }
    // Runs the program to its end; its exit code and standard error.
    struct Ended {
        int code = -1;
        QString err;
    };
    static Ended runToEnd(const QStringList& args, const QProcessEnvironment& env) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TALVO_VIEW_BIN), args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) {
            p.kill();
            p.waitForFinished();
            return {};
        }
        return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError())};
    }
    // A session without a display: no platform forced, and a DISPLAY that nothing serves.
    static QProcessEnvironment withoutDisplay() {
        auto env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.remove("WAYLAND_DISPLAY");
        env.insert("DISPLAY", QStringLiteral(":%1").arg(7000 + ::getpid() % 1000));
        return env;
    }
    // Reads the process's standard error until the text shows up.
    static bool waitForError(QProcess* p, const QString& text, QString* seen) {
        p->setReadChannel(QProcess::StandardError);
        while (!seen->contains(text)) {
            if (!p->waitForReadyRead(30000)) return false;
            *seen += QString::fromLocal8Bit(p->readAllStandardError());
        }
        return true;
    }
    std::vector<std::unique_ptr<QProcess>> m_running;
};

// Without a display every box of start-up reaches standard error and the exit code says that
// start-up failed, instead of Qt aborting.
TEST_F(ProgramTest, WithoutDisplayBoxesGoToStandardErrorAndStartUpFails) {
    struct Case {
        QStringList args;
        const char* waveDevice;
        QString text;
    };
    const Case cases[] = {
        {{"-?"}, "null", "Command Line: TalvoView [-option]"},
        {{"-R", "-2"}, "null", "Registry Entryes Cleared"},
        {{"-3"}, "no-such-talvo-device", "ERROR: Sound Device not Found.\nProgramm Load Aborted."},
        {{"-4"}, "null", "No display: talvoView needs a desktop session"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        auto env = withoutDisplay();
        env.insert("TALVO_WAVE_DEVICE", c.waveDevice);
        const Ended end = runToEnd(c.args, env);
        EXPECT_EQ(end.code, 1) << end.err.toStdString();
        EXPECT_TRUE(end.err.contains(c.text)) << end.err.toStdString();
        // The debug traces stay out of a user's terminal.
        EXPECT_FALSE(end.err.contains("====")) << end.err.toStdString();
    }
}

// SIGTERM while a start-up box waits for an answer: the box goes, the settings read so far are
// saved as Exit saves them, and the program ends at once with 128 + SIGTERM.
TEST_F(ProgramTest, SigtermEndsAProgramShowingABox) {
    struct Case {
        QStringList args;
        bool badSetting;  // a stored value of the wrong type makes start-up show a box
        QString box;
    };
    const Case cases[] = {
        {{"-5"}, true, "box: Some settings could not be read"},
        {{"-?"}, false, "box: Command Line: TalvoView"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        if (c.badSetting) {
            talvo::SetRegistryKey("Omrax\\Talvolog\\talvoView_5");
            talvo::SetProfileName("TalvoView");
            setRaw("AppSetting", "Welcome", talvo::REG_SZ, std::string("yes\0", 4));
        }
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TALVO_DEBUG", "1");  // the box announces itself on standard error
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TALVO_VIEW_BIN), c.args);
        QString err;
        ASSERT_TRUE(waitForError(&p, c.box, &err)) << err.toStdString();
        ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(30000)) << "the box held the program";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 128 + SIGTERM);
        if (!c.badSetting) continue;
        talvo::RegistryStore::reopenInstance();
        EXPECT_EQ(talvo::GetProfileInt("AppSetting", "Welcome", -1), 1);  // rewritten
        EXPECT_TRUE(talvo::RegistryStore::instance().keyExists(
            talvo::HKEY_CURRENT_USER, "Software\\Omrax\\Talvolog\\talvoView_5\\TalvoView\\SoundSetting"));
    }
}

TEST_F(ProgramTest, OneInstancePerProfile) {
    QProcess* first = start({"-2"});
    ASSERT_TRUE(waitListening("TalvoView2"));
    QProcess* second = start({"-2"});
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitCode(), kExitProfileInUse);
    EXPECT_EQ(first->state(), QProcess::Running);

    QProcess* other = start({"-3"});
    ASSERT_TRUE(waitListening("TalvoView3"));
    EXPECT_EQ(other->state(), QProcess::Running);

    // Exit saves the sections of each profile.
    EXPECT_TRUE(endNormally(first));
    EXPECT_TRUE(endNormally(other));
    talvo::RegistryStore::reopenInstance();
    auto& reg = talvo::RegistryStore::instance();
    EXPECT_TRUE(reg.keyExists(talvo::HKEY_CURRENT_USER,
                              "Software\\Omrax\\Talvolog\\talvoView_2\\TalvoView\\SoundSetting"));
    EXPECT_TRUE(reg.keyExists(talvo::HKEY_CURRENT_USER,
                              "Software\\Omrax\\Talvolog\\talvoView_3\\TalvoView\\AppSetting"));
}

TEST_F(ProgramTest, RestartWaitsForThePreviousInstance) {
    talvo::NamedLock previous("TALVOVIEW_RESTART");
    ASSERT_TRUE(previous.tryLock());
    QProcess* restarted = start({"/N", "--Restart", "-4"});
    // Once it has the lock's file open it is in its wait: it must not have got further.
    ASSERT_TRUE(waitHoldsOpen(restarted, previous.filePath()));
    EXPECT_FALSE(QFileInfo::exists(CCJInstanceCheck::SocketPath("TalvoView4")));
    EXPECT_EQ(restarted->state(), QProcess::Running);
    previous.unlock();
    EXPECT_TRUE(waitListening("TalvoView4"));
    EXPECT_TRUE(endNormally(restarted));
}
