#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include "ftp/ftp_download_thread.h"

namespace {

// Without a GUI there is no progress window; the worker must still tell its owner it is done.
TEST(WorkerStart, AWorkerThatCannotStartPostsAFailedDone) {
    int argc = 1;
    char name[] = "ftp_worker_start_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    talvo::MessageReceiver owner;
    int done = 0;
    owner.map().on(UM_FTP_DOWNLOAD_DONE, [&](talvo::Message&) { ++done; });
    CFtpDownloadThread w;
    w.SetOwner(owner.target());
    w.m_strRemote = "a.wav";
    w.m_strLocal = "/tmp/a.wav";
    ASSERT_TRUE(w.ResumeThread());
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == 1; }, 5000));
    w.KillThread();
    EXPECT_TRUE(w.Failed());
    EXPECT_FALSE(w.Cancelled());
    EXPECT_EQ(w.GetResultText().toStdString(), "Unable to create the progress window");
}

}  // namespace
