#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>

#include "app/cj_instance_check.h"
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
    static bool endNormally(QProcess* p) {
        ::kill(pid_t(p->processId()), SIGTERM);
        return p->waitForFinished(20000) && p->exitStatus() == QProcess::NormalExit &&
               p->exitCode() == 0;
    }
    std::vector<std::unique_ptr<QProcess>> m_running;
};

TEST_F(ProgramTest, OneInstancePerProfile) {
    QProcess* first = start({"-2"});
    ASSERT_TRUE(waitListening("TalvoView2"));
    QProcess* second = start({"-2"});
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitCode(), 0);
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
    QThread::msleep(1000);
    EXPECT_FALSE(QFileInfo::exists(CCJInstanceCheck::SocketPath("TalvoView4")));
    EXPECT_EQ(restarted->state(), QProcess::Running);
    previous.unlock();
    EXPECT_TRUE(waitListening("TalvoView4"));
    EXPECT_TRUE(endNormally(restarted));
}
