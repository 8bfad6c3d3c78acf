// The sound-file dialogs: the tag text of the selected file, the name filters, the AutoPlay and
// Info choices with the pre-listen window, and the save dialog's name boxes.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include "archive/sound_file_dlg.h"
#include "playback/capture_device.h"
#include "playback/play_messages.h"
#include "playback/pre_listen_wnd.h"

namespace {

std::string fixture(const char* name) {
    return std::string(TALVO_FIXTURES) + "/playback/" + name;
}

TEST(ReadSoundFileInfo, TagOfEachKind) {
    const struct {
        const char* name;
        const char* start;  // null: no tag
    } cases[] = {
        {"tagged.wav", "<left>Channel: <b>3</b>  Front desk"},
        {"protected.wav", "<left>Channel: <b>3</b>  Front desk"},
        {"tagged.flac", "<left>Channel: <b>4</b>  Hi-Fi A"},
        {"played_plain.wav", nullptr},
        {"no such file.wav", nullptr},
    };
    for (const auto& c : cases) {
        std::string text = "stale";
        EXPECT_EQ(c.start != nullptr, ReadSoundFileInfo(fixture(c.name), text)) << c.name;
        EXPECT_EQ(0u, text.rfind(c.start ? c.start : "", 0)) << c.name << ": " << text;
        if (!c.start) {
            EXPECT_EQ("", text) << c.name;
        }
    }
    std::string text;
    ASSERT_TRUE(ReadSoundFileInfo(fixture("tagged.wav"), text));
    EXPECT_NE(std::string::npos, text.find("Activation: <b>incoming</b>")) << text;
}

TEST(SoundFileNameFilters, LabelsKeptPatternsCaseless) {
    EXPECT_EQ((QStringList{QStringLiteral("Audio Files (*.wav,*.mp3,*.flac) "
                                          "(*.[wW][aA][vV] *.[mM][pP]3 *.[fF][lL][aA][cC])"),
                           QStringLiteral("All Files (*.*) (*)")}),
              SoundFileNameFilters(QStringLiteral(
                  "Audio Files (*.wav,*.mp3,*.flac)|*.wav; *.mp3; *.flac|All Files (*.*)|*.*||")));
    EXPECT_TRUE(SoundFileNameFilters(QString()).isEmpty());
}

bool pumpUntil(const std::function<bool()>& done, int ms = 8000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The main window's side: counts the "Stop Play" commands it is posted.
struct MainWindow {
    talvo::MessageReceiver box;
    int stopPlay = 0;
    MainWindow() {
        box.map().on(WM_COMMAND, [this](talvo::Message& m) {
            if (m.wParam == 32886) ++stopPlay;
        });
    }
};

// Selecting files fills the panel while Info is on and pre-listens them; AutoPlay plays each
// at once, and the first play stops the program's own playback, once per dialog. The dialog's
// end stops what it plays.
TEST(SoundFileDlg, InfoAndPreListen) {
    CaptureDevice cap("sound-file-dlg");
    cap.device->SetPaced(true);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString upper = QDir(dir.path()).filePath(QStringLiteral("CALL.WAV"));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(fixture("tagged.wav")), upper));
    const QString plain = QString::fromStdString(fixture("played_plain.wav"));
    MainWindow main;
    CSoundFileDlg dlg(nullptr, QStringLiteral("Open Sound File"),
                      QStringLiteral("Audio Files|*.wav||"), false, true, main.box.target());
    dlg.PreListen().SetDeviceSelector([&] { return cap.id; });
    EXPECT_EQ(QStringLiteral("Open Sound File"), dlg.windowTitle());
    ASSERT_NE(nullptr, dlg.PreListen().GetWindow());
    dlg.OnFileNameChange(upper);
    EXPECT_TRUE(dlg.InfoText().startsWith(QStringLiteral("<left>Channel: <b>3</b>")));
    EXPECT_EQ(upper, dlg.PreListen().GetFileName());
    EXPECT_EQ(MCI_MODE_STOP, dlg.PreListen().GetMode());  // AutoPlay is off

    auto* info = dlg.findChild<QCheckBox*>(QStringLiteral("info"));
    auto* autoPlay = dlg.findChild<QCheckBox*>(QStringLiteral("autoPlay"));
    ASSERT_TRUE(info && autoPlay);
    info->setChecked(false);
    EXPECT_EQ(QStringLiteral("None Data"), dlg.InfoText());
    info->setChecked(true);
    EXPECT_TRUE(dlg.InfoText().startsWith(QStringLiteral("<left>Channel:")));
    EXPECT_EQ(MCI_MODE_STOP, dlg.PreListen().GetMode());  // the panel only

    autoPlay->setChecked(true);
    dlg.OnFileNameChange(plain);
    EXPECT_EQ(QStringLiteral("None Data"), dlg.InfoText());  // no tag
    EXPECT_EQ(MCI_MODE_PLAY, dlg.PreListen().GetMode());
    ASSERT_TRUE(pumpUntil([&] { return main.stopPlay > 0 && !cap.device->Bytes().empty(); }));
    EXPECT_TRUE(dlg.StartedPlaying());
    dlg.OnFileNameChange(upper);
    EXPECT_EQ(MCI_MODE_PLAY, dlg.PreListen().GetMode());
    EXPECT_EQ(upper, dlg.PreListen().GetFileName());

    // FLAC: the tag is shown, the file is not pre-listened.
    dlg.OnFileNameChange(QString::fromStdString(fixture("tagged.flac")));
    EXPECT_TRUE(dlg.InfoText().startsWith(QStringLiteral("<left>Channel: <b>4</b>")));
    EXPECT_EQ(MCI_MODE_NOT_READY, dlg.PreListen().GetMode());
    dlg.OnFileNameChange(dir.path());  // a folder: nothing to show or play
    EXPECT_EQ(QStringLiteral("None Data"), dlg.InfoText());
    EXPECT_EQ(MCI_MODE_NOT_READY, dlg.PreListen().GetMode());

    dlg.OnFileNameChange(upper);
    ASSERT_TRUE(pumpUntil([&] { return cap.device->IsOpen(); }));
    dlg.done(QDialog::Rejected);
    EXPECT_EQ(MCI_MODE_NOT_READY, dlg.PreListen().GetMode());
    EXPECT_TRUE(pumpUntil([&] { return !cap.device->IsOpen(); }));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(1, main.stopPlay);
    EXPECT_TRUE(dlg.AutoPlay());
    EXPECT_TRUE(dlg.Info());
}

// The save dialog's two notifying boxes switch the proposed name; lock keeps "Rename MP3" off
// and the renamed-MP3 name out, even when the remembered choice has it on.
TEST(SoundFileDlgTo, BoxesSwitchTheProposedName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const bool lock : {false, true}) {
        CSoundFileDlgTo dlg(nullptr, dir.path(), false, lock, lock, QString());
        dlg.SetShortName(QStringLiteral("short.WAV"));
        dlg.SetLongName(QStringLiteral("long.WAV"));
        dlg.SetLongMp3Name(QStringLiteral("long.MP3"));
        dlg.UpdateProposedName();
        dlg.show();
        auto* name = dlg.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(nullptr, name);
        EXPECT_EQ(QStringLiteral("short.WAV"), name->text());
        EXPECT_FALSE(dlg.RenameMp3Box()->isEnabled());
        const auto click = [](QCheckBox* box) {
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
            QCoreApplication::sendPostedEvents();  // the box's message to the dialog
        };
        click(dlg.LongNamesBox());
        EXPECT_EQ(QStringLiteral("long.WAV"), name->text()) << lock;
        EXPECT_EQ(!lock, dlg.RenameMp3Box()->isEnabled()) << lock;
        if (!lock) {
            click(dlg.RenameMp3Box());
            EXPECT_EQ(QStringLiteral("long.MP3"), name->text());
            EXPECT_TRUE(dlg.RenameMp3());
        }
        click(dlg.LongNamesBox());
        EXPECT_EQ(QStringLiteral("short.WAV"), name->text()) << lock;
        EXPECT_FALSE(dlg.RenameMp3Box()->isEnabled()) << lock;
        EXPECT_FALSE(dlg.LongNames());
    }
}

// An existing sound file selected in the save dialog's folder can be heard; other entries close
// the pre-listen window, and the dialog's end stops it.
TEST(SoundFileDlgTo, PreListensAnExistingFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = QDir(dir.path()).filePath(QStringLiteral("10091044.WAV"));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(fixture("tagged.wav")), existing));
    CSoundFileDlgTo dlg(nullptr, dir.path(), true, false, false, QString());
    dlg.SetLongName(QStringLiteral("long.WAV"));
    dlg.UpdateProposedName();
    dlg.OnFileNameChange(existing);
    EXPECT_EQ(existing, dlg.PreListen().GetFileName());
    EXPECT_EQ(MCI_MODE_STOP, dlg.PreListen().GetMode());
    EXPECT_EQ(QStringLiteral("long.WAV"), dlg.ProposedName());
    dlg.OnFileNameChange(dir.path());
    EXPECT_EQ(MCI_MODE_NOT_READY, dlg.PreListen().GetMode());
}

}  // namespace
