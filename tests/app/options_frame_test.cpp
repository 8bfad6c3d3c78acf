// The Options sheet, About, welcome and splash through the running program: the real main frame,
// the real effects of the sheet, a restart of the profile.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTabWidget>
#include <QToolBar>
#include <QTest>
#include <QTimer>

#include <QElapsedTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "app/about_dlg.h"
#include "app/app_player.h"
#include "app/my_props.h"
#include "app/options_command.h"
#include "app/prop_access_dlg.h"
#include "app/splash_wnd.h"
#include "app/unit_connections.h"
#include "app/vornex_app.h"
#include "app/welcome_dlg.h"
#include "app_fixture.h"
#include "archive/disk_file_ops.h"
#include "archive/sdi_explorer_view.h"
#include "archive/shell_list.h"
#include "archive/shell_tree.h"
#include "controls/message_pump.h"
#include "controls/static_text.h"
#include "mainwnd/child_view.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/frame_controls.h"
#include "mainwnd/frame_panes.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/my_grid_ctrl.h"
#include "mainwnd/playback_part.h"
#include "mainwnd/units_part.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/strings.h"
#include "platform/wave.h"
#include "playback/play_status_wnd.h"
#include "playback/signal_gen_dlg.h"
#include "playback/wave_output_volume.h"
#include "support/app_closing_guard.h"
#include "unitpanels/unit_bar.h"

using namespace talvo;

namespace {

class RunningProgramTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        setenv("XDG_CONFIG_HOME", m_dir.file("xdg").c_str(), 1);
        // All users' autostart folder: never the machine's own.
        setenv("XDG_CONFIG_DIRS", m_dir.file("etc-xdg").c_str(), 1);
        theApp.SetMessageBoxHook([this](const QString& p, uint32_t) {
            m_boxes.push_back(p);
            return m_answer;
        });
    }
    void TearDown() override {
        if (m_app) m_app->ExitInstance();
        m_app.reset();
        theApp.SetMessageBoxHook(nullptr);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_CONFIG_DIRS");
    }
    // Starts the program on a fresh application object (the previous one has ended).
    bool start(const std::vector<std::string>& args) {
        m_app = std::make_unique<CVornexApp>();
        m_app->SetMessageBoxHook([this](const QString& p, uint32_t) {
            m_boxes.push_back(p);
            return m_answer;
        });
        m_app->m_listWaveDevices = [] { return std::vector<std::string>{"null"}; };
        m_app->m_runWelcome = [this](CWelcomeDlg& dlg) {
            ++m_welcomes;
            dlg.m_bDontShow = m_tickWelcome;
        };
        return m_app->InitInstance(args);
    }
    // Exit as the user gives it: the frame's exit sequence, then the application's end.
    void exitProgram() {
        m_app->GetMainFrame()->OnExit();
        QCoreApplication::processEvents();
        m_app->OnAppExit();
        m_app->ExitInstance();
        m_app.reset();
        g_bAppClosing = 0;
        RegistryStore::reopenInstance();
    }
    // Brings a page to the front of the shown sheet, as the user's click on its tab does.
    static void visit(CMyProps& sheet, QWidget* page) {
        sheet.show();
        sheet.Tabs()->setCurrentWidget(page);
    }
    template <class W>
    static W* child(CMyProps& sheet, const char* name) {
        W* w = sheet.findChild<W*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    std::unique_ptr<CVornexApp> m_app;
    std::vector<QString> m_boxes;
    int m_answer = 7;  // No
    int m_welcomes = 0;
    int m_tickWelcome = 1;
    AccessGate m_gate;
    const talvo::test::AppClosingGuard m_closing;  // cleared however the test ends
};

}  // namespace

// A value changed on every page reaches the running program as OK is pressed.
TEST_F(RunningProgramTest, SheetChangesReachTheRunningProgram) {
    ASSERT_TRUE(start({"-4", "-N"}));
    CMainFrame* frame = m_app->GetMainFrame();
    ASSERT_NE(frame, nullptr);
    const std::string download = m_dir.file("downloads");
    std::filesystem::create_directories(download);
    ProgramSettingsCommand command(*m_app, m_gate);
    command.runSheet = [&](CMyProps& sheet) {
        child<QLineEdit>(sheet, "address")->setText(QStringLiteral("10.1.2.3"));
        child<QLineEdit>(sheet, "address")->textEdited(QStringLiteral("10.1.2.3"));
        child<QCheckBox>(sheet, "startup")->click();                  // General
        child<QRadioButton>(sheet, "onUnit")->click();                // Tables
        child<QLineEdit>(sheet, "refreshLimit")->setText("250");      // Monitor
        child<QCheckBox>(sheet, "actPopup")->click();              // Notify
        child<QCheckBox>(sheet, "trace")->click();                    // Trace
        child<QCheckBox>(sheet, "traceFtp")->click();
        child<QCheckBox>(sheet, "localLogRegen")->click();            // Directories
        visit(sheet, sheet.Find<CPropProgFTP>());                     // FTP
        child<QLineEdit>(sheet, "downloadPath")->setText(QString::fromStdString(download));
        child<QCheckBox>(sheet, "peak")->click();                     // Audio
        child<QRadioButton>(sheet, "rms")->click();
        visit(sheet, sheet.Find<CPropCfgTime>());                     // SyncTime
        child<QCheckBox>(sheet, "syncEnable")->click();
        return sheet.ValidatePages() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    const int peak = m_app->Settings().Int("LevelPeak");
    EXPECT_FALSE(command.Run(nullptr, frame)) << "No to the restart question";
    EXPECT_FALSE(m_boxes.empty());

    EXPECT_EQ(frame->LogView()->Settings().refreshLimit, 250) << "the grids' row limit";
    EXPECT_EQ(m_app->Settings().Int("RefreshLimit"), 250);
    EXPECT_EQ(frame->Playback().PlayStatusWnd()->settings.levelPeak, peak == 0)
        << "the meter's mode";
    EXPECT_TRUE(frame->Playback().PlayStatusWnd()->settings.rmsLevel);
    EXPECT_EQ(m_app->Settings().Int("Trace"), 1);
    EXPECT_EQ(m_app->Settings().Int("TraceTypeFTP"), 0) << "a trace type";
    EXPECT_EQ(m_app->Settings().Int("NotActPopup"), 0);
    EXPECT_EQ(m_app->Settings().Int("bSyncEn"), 1);
    EXPECT_EQ(m_app->Settings().Int("LocalLogRegen"), 0);
    EXPECT_EQ(m_app->Settings().Str("DefaultLocalPath"), download) << "the next download's folder";
    EXPECT_TRUE(QFile::exists(QString::fromStdString(m_dir.file("xdg/autostart/")) +
                              m_app->GetAppTitle() + ".desktop"));
    // Stored now, so the restart the sheet asks for keeps them.
    EXPECT_EQ(GetProfileInt("LogMsg State", "Tables", 0), 1);
    std::vector<CMyDataConnection> units;
    SerializeUnitConnections(false, units, false, false, nullptr, m_app.get());
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].m_strAddress, "10.1.2.3");
}

// A download folder that is gone (an unmounted disk) blocks only a change of that folder.
TEST_F(RunningProgramTest, MissingDownloadFolderBlocksOnlyItsOwnChange) {
    SetRegistryKey("Omrax\\Talvolog\\talvoView_4");
    SetProfileName("TalvoView");
    WriteProfileString("FTPSettings", "DefaultLocalPath", m_dir.file("unmounted"));
    ASSERT_TRUE(start({"-4"}));
    ProgramSettingsCommand command(*m_app, m_gate);
    command.runSheet = [&](CMyProps& sheet) {
        visit(sheet, sheet.Find<CPropProgFTP>());
        child<QCheckBox>(sheet, "actPopup")->click();
        EXPECT_TRUE(sheet.ValidatePages());
        child<QLineEdit>(sheet, "downloadPath")->setText(QString::fromStdString(m_dir.file("other")));
        EXPECT_FALSE(sheet.ValidatePages()) << "a new folder that does not exist";
        child<QLineEdit>(sheet, "downloadPath")->setText(QString::fromStdString(m_dir.file("unmounted")));
        return sheet.ValidatePages() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    command.Run(nullptr, m_app->GetMainFrame());
    EXPECT_EQ(m_app->Settings().Int("NotActPopup"), 0);
}

// Every page set away from its default, the grids' widths and field formats changed: after Exit
// and a new start all of it is as it was.
TEST_F(RunningProgramTest, RestartKeepsEveryValueWidthAndFormat) {
    ASSERT_TRUE(start({"-4"}));
    CMainFrame* frame = m_app->GetMainFrame();
    ProgramSettingsCommand command(*m_app, m_gate);
    command.runSheet = [&](CMyProps& sheet) {
        child<QCheckBox>(sheet, "showMainWin")->click();
        child<QRadioButton>(sheet, "onUnit")->click();
        child<QCheckBox>(sheet, "menuPlayTo")->click();
        child<QLineEdit>(sheet, "refreshLimit")->setText("777");
        child<QCheckBox>(sheet, "limitWarn")->click();
        child<QCheckBox>(sheet, "unitError")->click();
        child<QCheckBox>(sheet, "traceColor")->click();
        child<QCheckBox>(sheet, "localLogRegen")->click();
        child<QCheckBox>(sheet, "extended")->click();
        child<QRadioButton>(sheet, "relTime")->click();
        visit(sheet, sheet.Find<CPropProgFTP>());
        child<QLineEdit>(sheet, "retries")->setText("7");
        visit(sheet, sheet.Find<CPropCfgTime>());
        child<QCheckBox>(sheet, "syncEnable")->click();
        return int(QDialog::Accepted);
    };
    command.Run(nullptr, frame);
    CMyGridCtrl* grid = frame->LogView()->PageGrid(0);
    ASSERT_NE(grid, nullptr);
    ASSERT_FALSE(grid->IsEmpty());
    const int dateColumn = grid->ColumnOf(LogColumn::Date);
    ASSERT_GE(dateColumn, 0);
    grid->SetCurrentWidth(dateColumn, 123);
    LogFieldFormatTable().table[1] = 2;  // time with seconds
    const std::string gridName = grid->GridName().toStdString();
    exitProgram();

    // What the frame holds is forgotten: the new start must read it back.
    LogFieldFormatTable().table.fill(0);
    ASSERT_TRUE(start({"-4"}));
    const CAppSettings& s = m_app->Settings();
    EXPECT_EQ(s.Int("ShowMainWin"), 1);
    EXPECT_EQ(s.Int("Tables"), 1);
    EXPECT_EQ(m_app->m_bPerUnitTables, 1);
    EXPECT_EQ(s.Int("MenuPlayTo"), 0);
    EXPECT_EQ(s.Int("RefreshLimit"), 777);
    EXPECT_EQ(s.Int("LimitWarn"), 0);
    EXPECT_EQ(s.Int("NotTypUnitEr"), 0);
    EXPECT_EQ(s.Int("TraceColor"), 0);
    EXPECT_EQ(s.Int("LocalLogRegen"), 0);
    EXPECT_EQ(s.Int("LevelEx"), 0);
    EXPECT_EQ(s.Int("AbsTime"), 0);
    EXPECT_EQ(s.Int("DefaultRetries"), 7);
    EXPECT_EQ(s.Int("bSyncEn"), 1);
    EXPECT_EQ(LogFieldFormatTable().table[1], 2);
    CMyGridCtrl* again = m_app->GetMainFrame()->LogView()->PageGrid(0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GridName().toStdString(), gridName);
    EXPECT_EQ(again->ColumnWidth(again->ColumnOf(LogColumn::Date)), 123);
    EXPECT_FALSE(m_app->GetMainFrame()->Playback().PlayStatusWnd()->settings.absTime);
}

// Three wrong passwords give three "Bad Password" boxes, the fourth the alert; then access stays
// refused.
TEST_F(RunningProgramTest, FourthWrongAccessPasswordRaisesTheAlert) {
    ASSERT_TRUE(start({"-4"}));
    ASSERT_TRUE(m_app->SetAccessPassword(true, "Secret"));
    ProgramSettingsCommand command(*m_app, m_gate);
    int sheets = 0;
    command.runSheet = [&](CMyProps&) {
        ++sheets;
        return int(QDialog::Rejected);
    };
    command.askPassword = [] { return std::optional<std::string>("wrong"); };
    m_boxes.clear();
    EXPECT_FALSE(command.Run(nullptr, m_app->GetMainFrame()));
    ASSERT_EQ(m_boxes.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m_boxes[size_t(i)], AccessTryAgainText());
    EXPECT_EQ(m_boxes[3], AccessRefusedText());
    command.askPassword = [] { return std::optional<std::string>("Secret"); };
    EXPECT_FALSE(command.Run(nullptr, m_app->GetMainFrame()));
    EXPECT_EQ(sheets, 0);
}

// A tone changed in the Signal Generation dialog, driven by keys, is kept over Exit and a new
// start of the profile.
TEST_F(RunningProgramTest, SignalGeneratorToneIsKeptOverARestart) {
    ASSERT_TRUE(start({"-4"}));
    ASSERT_EQ(m_app->SignalGen().SGTone1Fr.load(), 37);  // 1000 Hz
    QString shown;
    QTimer::singleShot(0, [&] {
        auto* dlg = dynamic_cast<CSignalGenDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->Tone1Check()->setFocus();
        QTest::keyClick(dlg->Tone1Check(), Qt::Key_Space);  // Tone 1 on
        dlg->Tone1Freq()->setFocus();
        QTest::keyClick(dlg->Tone1Freq(), Qt::Key_Right);
        shown = dlg->ValueText(dlg->Tone1Freq());
        QTest::keyClick(dlg, Qt::Key_Return);  // the default button, Close
    });
    EXPECT_TRUE(m_app->GetMainFrame()->OnCommand(32945));
    EXPECT_EQ(shown, "1100 Hz");
    exitProgram();

    ASSERT_TRUE(start({"-4"}));
    EXPECT_EQ(m_app->SignalGen().SGTone1.load(), 1);
    EXPECT_EQ(m_app->SignalGen().SGTone1Fr.load(), 38);
    EXPECT_EQ(m_app->SignalGen().SGTone2Fr.load(), 63);  // untouched: still the default
}

// The Local explorer reopens where it was left: the folder, the sort and the column widths.
TEST_F(RunningProgramTest, LocalExplorerReopensWithItsFolderSortAndWidths) {
    const QString folder = QString::fromStdString(m_dir.file("records/day"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile f(folder + "/a.wav");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ASSERT_TRUE(start({"-4"}));
    const auto diskList = [this] {
        return m_app->GetMainFrame()->Panes()->listView()->DiskView()->GetShellList();
    };
    m_app->GetMainFrame()->Panes()->DiskTree()->TunnelTree(folder);
    ASSERT_EQ(diskList()->ShownFolder(), folder);
    QHeaderView* header = diskList()->horizontalHeader();
    header->sectionClicked(1);  // Size, ascending
    header->resizeSection(0, 251);
    ASSERT_TRUE(diskList()->SelectItemByName("a.wav"));
    exitProgram();

    ASSERT_TRUE(start({"-4"}));
    EXPECT_EQ(diskList()->ShownFolder(), folder);
    EXPECT_EQ(diskList()->SortColumnIndex(), 1);
    EXPECT_TRUE(diskList()->SortAscending());
    EXPECT_EQ(diskList()->columnWidth(0), 251);
    EXPECT_EQ(diskList()->GetSelectedName(), "a.wav");
}

// Monitor mode, set in the settings: its own tool bar and menu without the call-log commands,
// no log-mode band, unit bars of the monitor template with 8 channels, a log pane of its caption.
TEST_F(RunningProgramTest, MonitorModeFrameHasItsOwnBarsAndPanes) {
    {
        CVornexApp writer;
        writer.SelectProfile(4);
        WriteProfileInt("AppSetting", "MenuMonitor", 1);
        std::vector<CMyDataConnection> units(2);
        units[0].m_strName = "front";
        units[0].m_nChannels = 16;
        units[1].m_strName = "back";
        ASSERT_TRUE(SerializeUnitConnections(true, units, false, false, nullptr, &writer));
    }
    ASSERT_TRUE(start({"-4", "-N"}));
    CMainFrame* frame = m_app->GetMainFrame();
    auto texts = [](const QList<QAction*>& actions) {
        QStringList out;
        for (const QAction* a : actions) out << a->text();
        return out;
    };
    QToolBar* tools = frame->findChild<QToolBar*>("bar59392");
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->property("resourceId").toInt(), 364);
    const QStringList buttons = texts(tools->actions());
    EXPECT_FALSE(buttons.contains("Load Log")) << buttons.join('|').toStdString();
    EXPECT_FALSE(buttons.contains("Clear Logs"));
    EXPECT_TRUE(buttons.contains("Monitor All"));
    EXPECT_EQ(frame->menuBar()->property("resourceId").toInt(), 365);
    const QStringList menus = texts(frame->menuBar()->actions());
    EXPECT_FALSE(menus.contains("&Edit")) << menus.join('|').toStdString();
    EXPECT_TRUE(menus.contains("&Monitor"));
    for (QAction* m : frame->menuBar()->actions()) {
        if (!m->menu()) continue;
        const QStringList items = texts(m->menu()->actions());
        EXPECT_FALSE(items.contains("Export to XML...")) << m->text().toStdString();
        EXPECT_FALSE(items.contains("Log &Mode")) << m->text().toStdString();
    }
    EXPECT_TRUE(frame->findChild<QToolBar*>("barMode")->isHidden());
    ASSERT_EQ(frame->Units().GetUnitCount(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(frame->Units().GetUnitBar(i)->TemplateId(), IDD_UNITBAR_MONITOR);
        EXPECT_EQ(frame->Units().GetUnitBar(i)->ChannelCount(), 8);
    }
    EXPECT_EQ(m_app->Settings().Int("LogLoadMode"), 0);
    // The log pane is its caption, as high as the pane: no pages, no grids, and the rows the
    // frame adds (its start row among them) go nowhere.
    auto* log = frame->findChild<CChildView*>("logView");
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->findChild<QTabWidget*>(), nullptr);
    EXPECT_TRUE(log->findChildren<QAbstractItemView*>().isEmpty());
    EXPECT_EQ(log->PageGrid(0), nullptr);
    EXPECT_EQ(log->UnitGrid(0), nullptr);
    log->AddEventRow(1, "event", QDateTime::currentDateTime(), 2);
    EXPECT_EQ(log->RowCount(1), 0);
    const auto* caption = log->findChild<QLabel*>("logCaption");
    ASSERT_NE(caption, nullptr);
    EXPECT_TRUE(caption->isVisible());
    EXPECT_EQ(caption->parentWidget()->geometry(), log->rect());
}

// The archive explorer keeps its own folder, sort and column widths, apart from the local one's.
TEST_F(RunningProgramTest, ArchiveExplorerReopensWithItsOwnState) {
    const QString archive = QString::fromStdString(archiveDir());
    const QString folder = archive + "/unit/CHANNEL1";
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile f(folder + "/120000AB.wav");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ASSERT_TRUE(start({"-4"}));
    const auto list = [this](bool archiveList) {
        CMyListView* views = m_app->GetMainFrame()->Panes()->listView();
        return (archiveList ? views->ArchiveView() : views->DiskView())->GetShellList();
    };
    m_app->GetMainFrame()->Panes()->ArchiveTree()->TunnelTree(folder);
    ASSERT_EQ(list(true)->ShownFolder(), folder);
    list(true)->horizontalHeader()->sectionClicked(2);  // Type, ascending
    list(true)->horizontalHeader()->sectionClicked(2);  // and descending
    list(true)->horizontalHeader()->resizeSection(0, 233);
    list(false)->horizontalHeader()->resizeSection(0, 251);
    exitProgram();

    ASSERT_TRUE(start({"-4"}));
    EXPECT_EQ(list(true)->ShownFolder(), folder);
    EXPECT_EQ(list(true)->SortColumnIndex(), 2);
    EXPECT_FALSE(list(true)->SortAscending());
    EXPECT_EQ(list(true)->columnWidth(0), 233);
    EXPECT_EQ(list(false)->columnWidth(0), 251);
    EXPECT_NE(list(false)->SortColumnIndex(), 2) << "the local list keeps its own sort";
}

// The saved volume and balance are the output's from the start; a change made outside the
// program is stored as the user's volume.
TEST_F(RunningProgramTest, VolumeAndBalanceAreKeptAcrossARestart) {
    ASSERT_TRUE(start({"-4"}));
    CAppPlayer* player = m_app->GetPlayer();
    ASSERT_TRUE(player->HasVolume());
    const uint32_t volume = player->GetVolumeMinimum() + 1234;
    player->SetVolumeValue(volume);
    player->SetBalance(-7);
    exitProgram();
    // Meanwhile another program moves the mixer.
    auto outside = WaveMixer::Open(-1);
    outside->SetValues(std::vector<uint32_t>(size_t(std::max(outside->Channels(), 1)),
                                             outside->Minimum() + 99));

    ASSERT_TRUE(start({"-4"}));
    player = m_app->GetPlayer();
    EXPECT_EQ(player->mixer()->GetBalance(), -7);
    EXPECT_EQ(player->GetVolumeValue(), volume);
    EXPECT_EQ(m_app->Settings().Int("SoundBalance"), -7);

    // A change made outside while the program runs becomes the stored volume.
    const uint32_t moved = outside->Minimum() + 555;
    outside->SetValues(std::vector<uint32_t>(size_t(std::max(outside->Channels(), 1)), moved));
    QElapsedTimer t;
    t.start();
    while (uint32_t(m_app->Settings().Int("SoundVolume")) != moved && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(uint32_t(m_app->Settings().Int("SoundVolume")), moved);
}

// The entry starts the profile it was set in, for this user by default; an all-users entry
// that cannot be written is told and the box unticked.
TEST_F(RunningProgramTest, AutostartEntryStartsItsProfileAndARefusalIsTold) {
    ASSERT_TRUE(start({"-4"}));
    EXPECT_EQ(m_app->Settings().Int("StartupUser"), 1) << "this user by default";
    ProgramSettingsCommand command(*m_app, m_gate);
    command.runSheet = [&](CMyProps& sheet) {
        child<QCheckBox>(sheet, "startup")->click();
        return int(QDialog::Accepted);
    };
    command.Run(nullptr, m_app->GetMainFrame());
    QFile entry(QString::fromStdString(m_dir.file("xdg/autostart/TalvoView4.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\nExec=\"[^\n]+\" \"-4\"\n"))))
        << text.toStdString();
    EXPECT_EQ(m_app->Settings().Int("Startup"), 1);

    // All users, where the folder cannot be made: said, and the box is unticked.
    writeFile(m_dir.file("etc-xdg"), "a file where the folder belongs");
    m_boxes.clear();
    command.runSheet = [&](CMyProps& sheet) {
        child<QCheckBox>(sheet, "startupUser")->click();
        return int(QDialog::Accepted);
    };
    command.Run(nullptr, m_app->GetMainFrame());
    ASSERT_FALSE(m_boxes.empty());
    EXPECT_TRUE(m_boxes.back().startsWith("The program cannot start with the system"))
        << m_boxes.back().toStdString();
    EXPECT_EQ(m_app->Settings().Int("Startup"), 0);
    EXPECT_FALSE(entry.exists()) << "the old entry went as the choice changed";
}

// A damaged third unit record keeps the units after it at their numbers, and is named.
TEST_F(RunningProgramTest, DamagedThirdRecordKeepsLaterUnitsAtTheirNumbers) {
    {
        CVornexApp writer;
        writer.SelectProfile(4);
        std::vector<CMyDataConnection> units(5);
        for (int i = 0; i < 5; ++i) units[size_t(i)].m_strName = "unit" + std::to_string(i);
        ASSERT_TRUE(SerializeUnitConnections(true, units, false, false, nullptr, &writer));
        HKEY key;
        ASSERT_EQ(RegistryStore::instance().createKey(
                      HKEY_CURRENT_USER, UnitConnectionsKeyPath(false, &writer), &key),
                  ERROR_SUCCESS);
        RegistryStore::instance().setValue(key, "2", REG_BINARY, "\x05" "ab", 3);
    }
    ASSERT_TRUE(start({"-4"}));
    CMainFrame* frame = m_app->GetMainFrame();
    ASSERT_EQ(frame->Units().GetUnitCount(), 5);
    EXPECT_EQ(frame->Units().GetUnitName(1), "unit1");
    EXPECT_EQ(frame->Units().GetUnitName(3), "unit3");
    EXPECT_EQ(frame->Units().GetUnitName(4), "unit4");
    ASSERT_FALSE(m_boxes.empty());
    EXPECT_TRUE(m_boxes[0].contains("Connection\\2 (unit 3)")) << m_boxes[0].toStdString();
}

// Exit while the local list fills a folder ends the fill: the list is left empty, not half.
TEST_F(RunningProgramTest, ExitCancelsARunningFill) {
    const QString folder = QString::fromStdString(m_dir.file("many"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int i = 0; i < 2100; ++i) {
        QFile f(folder + QStringLiteral("/%1.wav").arg(i, 5, 10, QLatin1Char('0')));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(start({"-4"}));
    CMainFrame* frame = m_app->GetMainFrame();
    CCJShellList* list = frame->Panes()->listView()->DiskView()->GetShellList();
    // Exit comes while the fill shows its first rows.
    QTimer::singleShot(0, frame, [frame] { frame->OnExit(); });
    frame->Panes()->DiskTree()->TunnelTree(folder);
    EXPECT_TRUE(g_bAppClosing);
    EXPECT_EQ(list->model()->rowCount(), 0);
    // Nothing changes on the disk any more either.
    CDiskFileOps ops;
    EXPECT_FALSE(ops.DeleteFile((folder + "/00000.wav").toStdString()));
    EXPECT_TRUE(QFile::exists(folder + "/00000.wav"));
    exitProgram();
}

// About from the frame's Help command shows the version and the build.
TEST_F(RunningProgramTest, AboutShowsVersionAndBuild) {
    ASSERT_TRUE(start({"-4"}));
    QString build, title;
    m_app->m_runAbout = [&](CAboutDlg& dlg) {
        build = dlg.findChild<QLabel*>(QStringLiteral("build"))->text();
        title = dlg.windowTitle();
    };
    EXPECT_TRUE(m_app->GetMainFrame()->OnCommand(ID_APP_ABOUT));
    EXPECT_EQ(title, "About TalvoView");
    // One version, the program's: in the version line, and no other in the build line.
    EXPECT_EQ(AboutVersionText(),
              QStringLiteral("Remote Monitor TalvoView. Version ") + QLatin1String(TALVO_VERSION));
    EXPECT_FALSE(build.contains(QRegularExpression(QStringLiteral("[0-9]+\\.[0-9]+"))))
        << build.toStdString();
}

// The first start without arguments shows the welcome dialog (its box stored as "StartTip");
// later ones the splash, which a key press closes and takes; any argument shows neither.
TEST_F(RunningProgramTest, WelcomeThenSplashAndNeitherWithArguments) {
    ASSERT_TRUE(start({}));
    EXPECT_EQ(m_welcomes, 1);
    EXPECT_EQ(CSplashWnd::Instance(), nullptr);
    EXPECT_EQ(GetProfileInt("AppSetting", "StartTip", 0), 1);
    exitProgram();

    ASSERT_TRUE(start({}));
    EXPECT_EQ(m_welcomes, 1);
    CMainFrame* frame = m_app->GetMainFrame();
    // The main window opening ends the splash: it never stays on top of it.
    const auto splashOverHiddenFrame = [&] {
        frame->hide();
        if (!CSplashWnd::Instance()) CSplashWnd::ShowSplashScreen(frame);
        return CSplashWnd::Instance();
    };
    if (frame->isVisible()) EXPECT_EQ(CSplashWnd::Instance(), nullptr);
    CSplashWnd* splash = splashOverHiddenFrame();
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->isVisible());
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    EXPECT_TRUE(QApplication::sendEvent(frame, &key) && key.isAccepted());
    EXPECT_EQ(CSplashWnd::Instance(), nullptr) << "the key closed it";
    // Its time over, it goes by itself.
    ASSERT_NE(splashOverHiddenFrame(), nullptr);
    CSplashWnd::Instance()->OnTimer();
    EXPECT_EQ(CSplashWnd::Instance(), nullptr);
    ASSERT_NE(splashOverHiddenFrame(), nullptr);
    frame->OnOpenMainWindow();
    EXPECT_EQ(CSplashWnd::Instance(), nullptr) << "the main window closed it";
    exitProgram();

    // A missing picture shows none and says nothing.
    auto picture = CSplashWnd::bitmap;
    CSplashWnd::bitmap = [] { return QPixmap(); };
    m_boxes.clear();
    ASSERT_TRUE(start({}));
    CSplashWnd::bitmap = picture;
    EXPECT_EQ(CSplashWnd::Instance(), nullptr);
    EXPECT_TRUE(m_boxes.empty());
    exitProgram();

    ASSERT_TRUE(start({"-4"}));
    EXPECT_EQ(CSplashWnd::Instance(), nullptr);
    EXPECT_EQ(m_welcomes, 1);
}

// A settings store that cannot be written (its path a folder): the first change lost is told,
// with the path; later ones, and the exit, say nothing more.
TEST_F(RunningProgramTest, AStoreThatCannotBeWrittenIsToldOnceWithItsPath) {
    ASSERT_TRUE(start({"-4"}));
    const std::string path = RegistryStore::instance().targetPath();
    std::filesystem::remove(path);
    ASSERT_TRUE(std::filesystem::create_directories(path));
    m_boxes.clear();
    ASSERT_TRUE(m_app->GetMainFrame()->OnCommand(32949));  // View, Period, Week: saved at once
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_TRUE(m_boxes[0].contains("could not be saved")) << m_boxes[0].toStdString();
    EXPECT_TRUE(m_boxes[0].contains(QString::fromStdString(path))) << m_boxes[0].toStdString();
    ASSERT_TRUE(m_app->GetMainFrame()->OnCommand(32950));
    exitProgram();
    EXPECT_EQ(m_boxes.size(), 1u);
    std::filesystem::remove(path);
}

// Another process holds the settings store: Exit reports it once and waits for the lock once, not
// once for every window that saves its state as it closes.
TEST_F(RunningProgramTest, ExitWithTheStoreLockedWaitsOnce) {
    ASSERT_TRUE(start({"-4"}));
    // The transfer manager shown once saves its placement when it closes.
    ASSERT_TRUE(m_app->GetMainFrame()->OnCommand(ID_VIEW_TRANSFER_MANAGER));
    const std::string lockPath = RegistryStore::instance().targetPath() + ".lock";
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);  // a lock of another open file: as another process's
    constexpr int kWaitMs = 2000;
    RegistryStore::setLockTimeout(kWaitMs);
    m_boxes.clear();
    QElapsedTimer timer;
    timer.start();
    exitProgram();
    const qint64 elapsed = timer.elapsed();
    ::close(fd);
    RegistryStore::setLockTimeout(10000);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_TRUE(m_boxes[0].contains("could not be saved")) << m_boxes[0].toStdString();
    // One wait (the transfer manager's five values alone would add five more).
    EXPECT_LT(elapsed, kWaitMs * 5 / 2) << "ms";
}

// Properties > General > Russian > Restart brings the program up in Russian with no box, its
// menus and the sheet's texts from the bundle; English takes the same way back.
TEST_F(RunningProgramTest, RussianThroughTheGeneralPageAndBack) {
    std::filesystem::create_directories(m_dir.file("prog"));
    std::filesystem::copy_file(TALVO_RU_BUNDLE, m_dir.file("prog/TVru.lang"));
    int restarts = 0;
    auto choose = [&](const char* language) {
        ProgramSettingsCommand command(*m_app, m_gate);
        command.restart = [&](const QString&) { return ++restarts, true; };
        QString englishText, russianText;
        command.runSheet = [&](CMyProps& sheet) {
            sheet.show();
            auto* russian = child<QRadioButton>(sheet, "russian");
            EXPECT_TRUE(russian->isEnabled()) << "its bundle is there";
            englishText = child<QRadioButton>(sheet, "english")->text();
            russianText = russian->text();
            child<QRadioButton>(sheet, language)->click();
            return int(QDialog::Accepted);
        };
        m_answer = 6;  // Yes, restart
        command.Run(nullptr, m_app->GetMainFrame());
        return std::pair{englishText, russianText};
    };
    auto fileMenu = [&] { return m_app->GetMainFrame()->menuBar()->actions().value(0)->text(); };

    ASSERT_TRUE(start({"-4"}));
    EXPECT_EQ(fileMenu(), QStringLiteral("&File"));
    EXPECT_EQ(choose("russian").second, QStringLiteral("Russian"));
    EXPECT_EQ(m_boxes, std::vector<QString>{RestartQuestionText()});
    EXPECT_EQ(restarts, 1);
    exitProgram();

    m_boxes.clear();
    ASSERT_TRUE(start({"-4"}));
    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front().toStdString();
    EXPECT_TRUE(languageBundleLoaded());
    EXPECT_EQ(fileMenu(), QString::fromUtf8("&Файл"));
    // Qt's own texts (file dialogs, box buttons) and dates follow the bundle's language, and the
    // file browser's first tab keeps its Russian text whatever key it gets.
    EXPECT_EQ(QLocale().language(), QLocale::Russian);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("Отмена"))
        << "Debian's qt6-translations-l10n is missing";
    EXPECT_TRUE(AboutBuildText().contains(QRegularExpression(QString::fromUtf8("[а-я]+ \\d{4}$"))))
        << AboutBuildText().toStdString();
    EXPECT_EQ(m_app->GetMainFrame()->Panes()->tabView()->tabs()->tabText(0).remove(u'&'),
              QString::fromUtf8("Локальные"));
    const auto [english, russian] = choose("english");
    EXPECT_EQ(english, QStringLiteral("English"));  // a language names itself
    EXPECT_EQ(russian, QString::fromUtf8("Русский"));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0], QString::fromUtf8("Изменены важные настройки.\nНужен перезапуск "
                                            "программы.\nПерезапустить сейчас?"));
    exitProgram();

    m_boxes.clear();
    ASSERT_TRUE(start({"-4"}));
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_FALSE(languageBundleLoaded());
    EXPECT_EQ(fileMenu(), QStringLiteral("&File"));
}
