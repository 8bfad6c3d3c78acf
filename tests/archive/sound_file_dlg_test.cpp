// The open-sound-file dialog: the tag text of the selected file, the name filters, and the
// AutoPlay and Info choices.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "archive/sound_file_dlg.h"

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

// Selecting files fills the panel while Info is on and previews them while AutoPlay is on;
// toggling Info refreshes the panel without playing the file again.
TEST(SoundFileDlg, InfoAndAutoPlay) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString upper = QDir(dir.path()).filePath(QStringLiteral("CALL.WAV"));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(fixture("tagged.wav")), upper));
    QStringList previewed;
    CSoundFileDlg dlg(nullptr, QStringLiteral("Open Sound File"),
                      QStringLiteral("Audio Files|*.wav||"), false, true,
                      [&](const QString& p) { previewed << p; });
    EXPECT_EQ(QStringLiteral("Open Sound File"), dlg.windowTitle());
    dlg.OnFileNameChange(upper);
    EXPECT_TRUE(dlg.InfoText().startsWith(QStringLiteral("<left>Channel: <b>3</b>")));
    EXPECT_TRUE(previewed.isEmpty());  // AutoPlay is off

    auto* info = dlg.findChild<QCheckBox*>(QStringLiteral("info"));
    auto* autoPlay = dlg.findChild<QCheckBox*>(QStringLiteral("autoPlay"));
    ASSERT_TRUE(info && autoPlay);
    info->setChecked(false);
    EXPECT_EQ(QStringLiteral("None Data"), dlg.InfoText());
    autoPlay->setChecked(true);  // the selected file plays at once
    EXPECT_EQ(QStringList{upper}, previewed);
    info->setChecked(true);
    EXPECT_TRUE(dlg.InfoText().startsWith(QStringLiteral("<left>Channel:")));
    EXPECT_EQ(1, previewed.size());

    dlg.OnFileNameChange(QString::fromStdString(fixture("played_plain.wav")));
    EXPECT_EQ(QStringLiteral("None Data"), dlg.InfoText());
    EXPECT_EQ(2, previewed.size());
    dlg.OnFileNameChange(dir.path());  // a folder: nothing to show or play
    EXPECT_EQ(QStringLiteral("None Data"), dlg.InfoText());
    EXPECT_EQ(2, previewed.size());
    EXPECT_TRUE(dlg.AutoPlay());
    EXPECT_TRUE(dlg.Info());
}

// Without a preview there is no AutoPlay box; the remembered choice is handed back unchanged.
TEST(SoundFileDlg, NoPreviewKeepsAutoPlayChoice) {
    CSoundFileDlg dlg(nullptr, QString(), QStringLiteral("All|*.*||"), true, false);
    EXPECT_EQ(nullptr, dlg.findChild<QCheckBox*>(QStringLiteral("autoPlay")));
    EXPECT_TRUE(dlg.AutoPlay());
    EXPECT_FALSE(dlg.Info());
    dlg.OnFileNameChange(QString::fromStdString(fixture("tagged.wav")));
    EXPECT_EQ(QStringLiteral("None Data"), dlg.InfoText());  // Info is off
}

}  // namespace
