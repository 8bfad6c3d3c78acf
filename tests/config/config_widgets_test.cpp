// The error dialog, the file chooser, the local addresses and the file versions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "config/file_chooser.h"
#include "config/local_host_info.h"
#include "controls/error_dlg.h"
#include "platform/file_version.h"
#include "platform/version.h"
#include "temp_env.h"

using namespace talvo::config;
using talvo::config::test::TempEnv;

namespace {

// The text carries markup and a line break on purpose: the dialog has to show both literally,
// because error texts are not meant as HTML.
TEST(ConfigDialogs, ErrorDialogShowsPlainTextUnderTheProgramName) {
    const QString text = QStringLiteral("Microsoft Socket Error\r\n<b>sendto()</b> - ER10061");
    CErrorDlg dialog(text);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("talvoConfig"));
    // Looks the label up by its Qt object name, so renaming it in the dialog breaks this test.
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("text"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), text);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // DoModal blocks until the dialog closes, so the acceptance is queued first and runs once the
    // dialog's event loop has started.
    QTimer::singleShot(0, &dialog, &QDialog::accept);
    EXPECT_EQ(dialog.DoModal(), QDialog::Accepted);
}

// Acts on the chooser once it is open: types name and accepts, or cancels when name is empty.
void AnswerChooser(const QString& name) {
    // Must be called before Run, which blocks. The name is captured by value because the timer
    // fires after this function has returned.
    QTimer::singleShot(0, [name] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        if (name.isEmpty()) return dialog->reject();
        dialog->selectFile(name);
        // accept is protected in QFileDialog, so it is called by name through the meta-object
        // system.
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

TEST(ConfigDialogs, FileChooserCancelAndSaveWithDefaultExtension) {
    TempEnv env;
    const std::vector<std::pair<QString, QString>> filter = {{"Config files", "*.tvf"},
                                                             {"All files", "*.*"}};
    EXPECT_EQ(CFileChooser::QtFilter(filter),
              QStringLiteral("Config files (*.tvf);;All files (*.*)"));

    CFileChooser open(true, "tvf", {}, OFN_HIDEREADONLY, filter);
    open.SetTitle(QStringLiteral("Load"));
    AnswerChooser({});
    EXPECT_EQ(open.Run(), IDCANCEL);
    // Cancelling leaves no path behind.
    EXPECT_TRUE(open.GetPath().isEmpty());

    CFileChooser save(false, "tvf", {}, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter);
    AnswerChooser(QString::fromStdString(env.dir() + "/unit7"));
    EXPECT_EQ(save.Run(), IDOK);
    // The typed name had no extension, so the default one was added: "unit7" becomes "unit7.tvf".
    EXPECT_EQ(save.GetPath(), QString::fromStdString(env.dir() + "/unit7.tvf"));
}

// Records each address as dotted text with its index. Returning false ends the enumeration, and
// since the address is stored before the check, stopAfter = 1 gives exactly one entry.
struct Collector : CLocalHostInfo {
    std::vector<std::pair<int, std::string>> seen;
    size_t stopAfter = 1000;
    bool OnAddress(int index, const uint8_t a[4]) override {
        seen.emplace_back(index, std::to_string(a[0]) + "." + std::to_string(a[1]) + "." +
                                     std::to_string(a[2]) + "." + std::to_string(a[3]));
        return seen.size() < stopAfter;
    }
};

TEST(ConfigSystem, LocalAddressesInOrderUntilTheCallbackStops) {
    Collector all;
    std::string name;
    ASSERT_TRUE(all.Enumerate(&name));
    EXPECT_FALSE(name.empty());
    ASSERT_FALSE(all.seen.empty());
    bool loopback = false;
    for (size_t i = 0; i < all.seen.size(); ++i) {
        // Indexes count up from 0 without gaps, in the order of the calls.
        EXPECT_EQ(all.seen[i].first, static_cast<int>(i));
        loopback = loopback || all.seen[i].second == "127.0.0.1";
    }
    EXPECT_TRUE(loopback);

    Collector first;
    first.stopAfter = 1;
    // Stopping early still counts as success, and a caller that does not want the host name may
    // pass null.
    ASSERT_TRUE(first.Enumerate(nullptr));
    EXPECT_EQ(first.seen.size(), 1u);
}

TEST(ConfigSystem, FileVersions) {
    TempEnv env;
    env.Write("good.lang", R"({"version": "2.5.1", "strings": {}})");
    env.Write("bare.lang", R"({"strings": {}})");
    env.Write("notes.txt", "no version here");
    uint32_t programMs = 0, programLs = 0;
    ASSERT_TRUE(ParseVersionWords(talvo::programVersion(), &programMs, &programLs));
    struct Case {
        std::string path;
        long result;
        uint32_t ms, ls;
    };
    // Each word holds two 16-bit parts of the version. For "2.5.1" the first is 2 << 16 | 5 =
    // 0x00020005 and the second is 1 << 16 | 0 = 0x00010000, the absent fourth part counting as
    // zero.
    const Case cases[] = {
        {QCoreApplication::applicationFilePath().toStdString(), 0, programMs, programLs},
        {env.dir() + "/good.lang", 0, 0x00020005, 0x00010000},
        {env.dir() + "/bare.lang", kErrorResourceTypeNotFound, 0, 0},
        {env.dir() + "/notes.txt", kErrorResourceTypeNotFound, 0, 0},
        {env.dir() + "/missing.lang", kErrorFileNotFound, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Starts from values that no case expects, so a success that fails to write its results is
        // noticed.
        uint32_t ms = 0xAAAA, ls = 0xAAAA;
        EXPECT_EQ(GetFileVersion(c.path, &ms, &ls), c.result);
        if (c.result == 0) {
            EXPECT_EQ(ms, c.ms);
            EXPECT_EQ(ls, c.ls);
        }
    }
    uint32_t ms, ls;
    // Refused are an empty string, an empty part, more than four parts, a part above 65535, which
    // does not fit in 16 bits, and a part that is not a number.
    for (const char* bad : {"", "1..2", "1.2.3.4.5", "70000", "1.x"})
        EXPECT_FALSE(ParseVersionWords(bad, &ms, &ls)) << bad;
}

}  // namespace
