// The main frame monitoring a simulated unit through the real unit link: the unit's state, clock
// and channel states reach the bar, event rows and trace lines appear, and switching off
// disconnects.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdlib>

#include "frame_fakes.h"
#include "mainwnd/child_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/trace_view.h"
#include "mainwnd/tray_part.h"
#include "mainwnd/units_part.h"
#include "support/unitsim_process.h"
#include "temp_profile.h"
#include "unitlink/my_trafic_socket.h"
#include "unitpanels/unit_bar.h"
#include "unitpanels/unit_params_dlg.h"

namespace {

class FrameSimTest : public ::testing::Test {
protected:
    FrameSimTest() : host(&journal) {}

    void TearDown() override {
        frame.reset();
        ::unsetenv("TALVO_UNIT_CMD_PORT");
        ::unsetenv("TALVO_UNIT_AUDIO_PORT");
        sim.Stop();
    }

    // The frame's timer steps, faster than their real periods, until cond holds.
    bool drive(const std::function<bool()>& cond, int timeoutMs = 15000) {
        return DriveFrameTimers(*frame, cond, timeoutMs);
    }
    bool traceHas(const QString& part) {
        CTraceView* trace = frame->GetTraceView();
        for (int i = 0; i < trace->LineCount(); ++i)
            if (trace->LineText(i).contains(part)) return true;
        return false;
    }

    TempProfile profile;
    CMySocketInit sockets;
    std::vector<std::string> journal;
    FakeFrameHost host;
    talvo::test::UnitSimProcess sim;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(FrameSimTest, MonitoringASimulatedUnitEndToEnd) {
    ASSERT_EQ(sockets.Startup(), 0);
    ASSERT_TRUE(sim.Start(TALVO_SOURCE_DIR, {"--channels", "4", "--unit-desc", "Front desk"}));
    ::setenv("TALVO_UNIT_CMD_PORT", std::to_string(sim.units[0].cmd).c_str(), 1);
    ::setenv("TALVO_UNIT_AUDIO_PORT", std::to_string(sim.units[0].audio).c_str(), 1);
    FrameUnitProfile p;
    p.name = "Sim";
    p.address = QString::fromStdString(sim.units[0].addr);
    host.profiles = {p};
    host.values[SettingKey::NotTypSysLog] = 1;
    frame = std::make_unique<CMainFrame>(&host);
    ASSERT_EQ(frame->OnCreate(), 0);
    talvo::CUnitBar* bar = frame->Units().GetUnitBar(0);

    frame->Units().SetUnitMonitoring(0, true);
    ASSERT_TRUE(drive([&] { return frame->Units().IsUnitMonitored(0); })) << "no connect report";
    EXPECT_EQ(frame->Units().GetUnitChannels(0), 4);
    EXPECT_EQ(bar->VisibleChannels(), 4);
    // The tray notices the connect while hidden.
    EXPECT_TRUE(frame->Tray().Notifier().BlinkActive());

    // State, clock and channel states arrive with the unit's packets.
    ASSERT_TRUE(drive([&] {
        return bar->GetUnitState() == 0 && bar->GetUnitTime().isValid() &&
               bar->ChannelLineState(3) != 0;
    })) << bar->GetUnitState()
        << " " << bar->ClockButtonText().toStdString();
    EXPECT_LE(std::llabs(bar->GetUnitTime().secsTo(QDateTime::currentDateTime())), 5);
    EXPECT_EQ(frame->LogView()->RowText(1, 0, LogColumn::Notes), "Connect ok");
    // The trace line is posted: it may arrive after the bar has shown the clock.
    EXPECT_TRUE(drive([&] { return traceHas("recv PACKETTIME"); }));

    // A call on channel 2 opens a live row of the unit: channel, number and the recording.
    const int rowsBefore = frame->LogView()->RowCount(1);
    ASSERT_EQ(sim.Control("call start 2 5551234").rfind("ok", 0), 0u);
    ASSERT_TRUE(drive([&] { return frame->LogView()->RowCount(1) > rowsBefore; }));
    EXPECT_EQ(frame->LogView()->RowText(1, 0, LogColumn::Incoming), "5551234");
    EXPECT_EQ(frame->LogView()->RowText(1, 0, LogColumn::Ch), "2");
    const CallLogRow* live = frame->LogView()->PageGrid(1)->RowAt(0);
    EXPECT_EQ(live->nImage, kImageCallOpen);
    EXPECT_TRUE(live->state & kNotesReadOnly);
    EXPECT_TRUE(QString::fromStdString(live->Path()).startsWith("\\"));
    // Its end closes the row (and every copy): editable notes, duration shown; the channel's
    // own grid has no page and keeps nothing.
    ASSERT_EQ(sim.Control("call end 2").rfind("ok", 0), 0u);
    ASSERT_TRUE(drive([&] { return !(live->state & kNotesReadOnly); }));
    EXPECT_EQ(live->nImage, -1);
    EXPECT_FALSE(frame->LogView()->RowText(1, 0, LogColumn::Duration).isEmpty());
    ASSERT_NE(frame->LogView()->ChannelGrid(0, 1), nullptr);
    EXPECT_EQ(frame->LogView()->ChannelGrid(0, 1)->Rows(), 0);
    EXPECT_EQ(sim.Stats()["clients"], 1);

    // Switching off disconnects: the bar goes off and the unit is no longer monitored.
    frame->Units().SetUnitMonitoring(0, false);
    EXPECT_FALSE(frame->Units().IsUnitMonitored(0));
    EXPECT_FALSE(bar->IsConnected());
    EXPECT_EQ(bar->ClockButtonText(), "none");
    EXPECT_TRUE(drive([&] { return sim.Stats()["clients"] == 0; }, 5000));
}

TEST_F(FrameSimTest, UnitParametersFollowTheSimulatedUnitsBlocks) {
    ASSERT_EQ(sockets.Startup(), 0);
    ASSERT_TRUE(sim.Start(TALVO_SOURCE_DIR, {"--channels", "8", "--model-code", "164",
                                             "--cpu-load", "7", "--dc-level", "97"}));
    ::setenv("TALVO_UNIT_CMD_PORT", std::to_string(sim.units[0].cmd).c_str(), 1);
    ::setenv("TALVO_UNIT_AUDIO_PORT", std::to_string(sim.units[0].audio).c_str(), 1);
    FrameUnitProfile p;
    p.name = "Sim";
    p.address = QString::fromStdString(sim.units[0].addr);
    host.profiles = {p};
    host.values["bParamsAutoRefresh"] = 1;
    frame = std::make_unique<CMainFrame>(&host);
    ASSERT_EQ(frame->OnCreate(), 0);
    frame->Units().SetUnitMonitoring(0, true);
    IFrameUnitLink* link = nullptr;
    ASSERT_TRUE(drive([&] {
        link = frame->Units().GetUnitConnection(0);
        return frame->Units().IsUnitMonitored(0) && link->IsConnected() && link->CanLimitBitrate();
    })) << "no parameter block";

    int shown = 0;
    frame->Units().runUnitParamsDialog = [&](talvo::CUnitParamsDlg& dlg) {
        ++shown;
        EXPECT_STREQ(dlg.Layout().className, "CUnitParamsDlg8");
        EXPECT_TRUE(dlg.ModelText().startsWith("VXN2")) << dlg.ModelText().toStdString();
        EXPECT_EQ(dlg.CpuLoadTextShown(), "  7");
        EXPECT_EQ(dlg.ChannelText(7), " 48");
        // The unit's next blocks carry new values; the dialog's own requests fetch them (the
        // frame's timers stand still meanwhile).
        EXPECT_EQ(sim.Control("set params 33 255").rfind("ok", 0), 0u);
        QElapsedTimer t;
        t.start();
        while (dlg.CpuLoadTextShown() != " 33" && t.elapsed() < 15000) {
            dlg.OnTimerTick();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(20);
        }
        EXPECT_EQ(dlg.CpuLoadTextShown(), " 33");
        EXPECT_EQ(dlg.ChannelText(0), "127");
        dlg.reject();
        EXPECT_FALSE(dlg.IsRefreshRunning());
    };
    frame->Units().GetUnitBar(0)->OnCommand(talvo::ID_UNIT_PARAMS);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(shown, 1);
}

}  // namespace
