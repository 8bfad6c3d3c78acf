// A unit that describes 20,000 pages, one number field each: how long logging in (description
// and every value read), Apply of everything and leaving take against the simulated unit.
//     build/release/bench/bench_config_groups [--gtest_filter=...]
#include <QElapsedTimer>

#include <cstdio>

#include "session_fixture.h"

using talvo::config::test::SessionTest;

namespace {

constexpr int kGroups = 20000;

class GroupsBench : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        std::ofstream out(env_.dir() + "/web/setup.dat", std::ios::trunc);
        out << "$CHANELS:4:2:1:2\n";
        for (int g = 0; g < kGroups; ++g)
            out << "$GROUP:1:FLAG:0:NAME:Page " << g << ":HELP:generated\n"
                << "$1:DIGIT:" << 1000 + 2 * (g % 4000) << ":2:NAME:Number:DEFAULT:5:0:9:HELP:\"\"\n";
        out << "$END\n";
    }
};

TEST_F(GroupsBench, ConnectApplyExit) {
    StartUnit();
    QElapsedTimer t;
    t.start();
    Login();
    const qint64 connectMs = t.restart();
    ASSERT_EQ(sheet_->Entries().size(), static_cast<size_t>(kGroups + 2));
    sheet_->Apply(true);
    const qint64 applyMs = t.restart();
    EXPECT_FALSE(sheet_->ApplyFailed()) << Boxes();
    sheet_->OnExit();
    dialogs_.DropSheet();
    const qint64 exitMs = t.restart();
    std::printf("groups %d: connect %lld ms, apply %lld ms, exit %lld ms\n", kGroups,
                static_cast<long long>(connectMs), static_cast<long long>(applyMs),
                static_cast<long long>(exitMs));
}

}  // namespace
