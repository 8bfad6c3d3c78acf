/*
 * A test hands a TestTask and an Owner to RunTask, which points the task at the Owner's receiver,
 * starts it and runs the event loop until the done message arrives. The posted texts then sit in
 * the Owner in arrival order. FakeApp answers a task's requests for the password and check block,
 * and hooks in it and in TestTask let a test act mid-run.
 */
#pragma once

// Runs archive tasks the way the transfer manager does and collects what they post.

#include <QTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive_services.h"
#include "archive/erase_thread.h"
#include "archive_test_util.h"

namespace archtest {

// The handlers capture this, so an Owner must not be copied or moved once built.
struct Owner {
    talvo::MessageReceiver rx;
    std::vector<std::string> statuses;
    std::vector<std::string> infos;
    int doneCount = 0;
    size_t statusesBeforeDone = 0;
    Owner() {
        rx.map().on(UM_TASK_STATUS, [this](talvo::Message& m) {
            if (auto* t = m.payload.get<QString>()) statuses.push_back(t->toStdString());
        });
        rx.map().on(UM_TASK_INFO, [this](talvo::Message& m) {
            if (auto* t = m.payload.get<QString>()) infos.push_back(t->toStdString());
        });
        rx.map().on(UM_TASK_DONE, [this](talvo::Message&) {
            ++doneCount;
            // A status that arrives after done leaves statuses.size() above this count.
            statusesBeforeDone = statuses.size();
        });
    }
    bool Has(const std::string& s) const {
        return std::find(statuses.begin(), statuses.end(), s) != statuses.end();
    }
    bool HasPrefix(const std::string& s) const {
        return std::any_of(statuses.begin(), statuses.end(),
                           [&](const std::string& x) { return x.rfind(s, 0) == 0; });
    }
};

struct FakeApp : IArchiveAppServices {
    std::string password;
    std::array<uint16_t, 4> checkBlock = kDefaultWavCheckBlock;
    std::function<void()> onPassword;
    std::string GetZazavaRadPassword() const override {
        // The hook runs before the password is read, so a change it makes is already in this
        // answer.
        if (onPassword) onPassword();
        return password;
    }
    std::array<uint16_t, 4> GetWavCheckBlock() const override { return checkBlock; }
    void ErrorMessageBox(const QString&) override {}
};

class TestTask : public CEraseThread {
public:
    std::function<void(const std::string&)> beforeEntry;
    ~TestTask() override {
        // Stops here, while beforeEntry and the BeforeEntry override still exist; the base
        // destructor would run too late.
        StopBeforeDestruction();
    }

protected:
    void BeforeEntry(const std::string& path) override {
        if (beforeEntry) beforeEntry(path);
    }
};

// Runs one task to its done message; false when it never came.
inline bool RunTask(TestTask& task, Owner& owner, int mode, const std::string& root,
                    IArchiveAppServices* app = nullptr) {
    task.SetOwner(owner.rx.target());
    task.m_pApp = app;
    task.m_nMode = mode;
    task.m_strTitle = QStringLiteral("Task \"Unit\"");
    task.m_strRoot = QString::fromStdString(root);
    task.m_bNoRequeue = true;
    if (!task.ResumeThread()) return false;
    // doneCount is not reset, so each run needs a fresh Owner.
    const bool done = QTest::qWaitFor([&] { return owner.doneCount > 0; }, 10000);
    task.KillThread();
    // Delivers messages still queued after the stop, so a second done makes the count 2 and the
    // run fails.
    QCoreApplication::processEvents();
    return done && owner.doneCount == 1;
}

inline std::string Result(const CEraseThread& t) {
    return t.GetResultText().toStdString();
}

}  // namespace archtest
