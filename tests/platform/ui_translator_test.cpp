/*
 * Shows that widgets built with English texts display the loaded bundle's translations. The
 * fixture writes a bundle, loads it and installs the translator; each test then creates widgets,
 * lets events run and reads the texts back from the widgets themselves. That works because the
 * translation replaces the stored text and is not just painted. A property on a widget exempts it
 * and its children.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/strings.h"
#include "platform/ui_translator.h"
#include "platform/version.h"

using namespace talvo;

namespace {

class UiTranslatorTest : public testing::Test {
protected:
    // A fatal failure in here makes googletest skip the test body, so the tests can count on a
    // loaded bundle and an installed translator.
    void SetUp() override {
        const QString path = dir_.filePath("TVru.lang");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"version": ")" + QByteArray(programVersion()) + R"(", "texts": {
            "Program": "Программа", "&File": "&Файл", "&Open": "&Открыть", "&Close": "&Закрыть",
            "Ready": "Готово", "Apply": "Применить", "Options": "Параметры", "One": "Один",
            "Two": "Два", "Calls": "Звонки", "Press to apply": "Нажмите, чтобы применить",
            "Units: %1": "Регистраторов: %1", "Quit now?": "Выйти сейчас?"
        }})");
        // Needed before loading: f is still in scope, and QFile may hold the written text in its
        // buffer until it is closed.
        f.close();
        ASSERT_EQ(loadLanguageBundle(path), BundleStatus::Loaded);
        // Runs before every test while TearDown removes only the bundle, so installing again in
        // the same process has to succeed as well.
        ASSERT_TRUE(installUiTranslator());
    }
    void TearDown() override { unloadLanguageBundle(); }

    QTemporaryDir dir_;
};

}  // namespace

// A window built from English texts in code shows the bundle's: when shown, and as its texts
// change later on.
TEST_F(UiTranslatorTest, WindowsShowTheBundlesTexts) {
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Program"));
    // The ampersand that marks the shortcut letter is part of the key, so the bundle entry has to
    // be "&File", not "File".
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
    QAction* open = file->addAction(QStringLiteral("&Open"));
    auto* central = new QWidget(&window);
    auto* layout = new QVBoxLayout(central);
    auto* status = new QLabel(QStringLiteral("Ready"), central);
    auto* apply = new QPushButton(QStringLiteral("Apply"), central);
    apply->setToolTip(QStringLiteral("Press to apply"));
    auto* group = new QGroupBox(QStringLiteral("Options"), central);
    auto* combo = new QComboBox(central);
    combo->addItems({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Office")});
    auto* tabs = new QTabWidget(central);
    tabs->addTab(new QWidget(tabs), QStringLiteral("Calls"));
    // The casts give the braced list a single element type, which the range loop needs.
    for (QWidget* w :
         {static_cast<QWidget*>(status), static_cast<QWidget*>(apply), static_cast<QWidget*>(group),
          static_cast<QWidget*>(combo), static_cast<QWidget*>(tabs)})
        layout->addWidget(w);
    window.setCentralWidget(central);
    // Every text above was set before the window was first shown; showing it and running the
    // pending events is what the checks below depend on.
    window.show();
    QCoreApplication::processEvents();

    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Программа"));
    EXPECT_EQ(file->title(), QString::fromUtf8("&Файл"));
    EXPECT_EQ(open->text(), QString::fromUtf8("&Открыть"));
    EXPECT_EQ(status->text(), QString::fromUtf8("Готово"));
    EXPECT_EQ(apply->text(), QString::fromUtf8("Применить"));
    EXPECT_EQ(apply->toolTip(), QString::fromUtf8("Нажмите, чтобы применить"));
    EXPECT_EQ(group->title(), QString::fromUtf8("Параметры"));
    EXPECT_EQ(combo->itemText(1), QString::fromUtf8("Два"));
    EXPECT_EQ(combo->itemText(2), QStringLiteral("Office")) << "no entry: as it is";
    EXPECT_EQ(tabs->tabText(0), QString::fromUtf8("Звонки"));

    // Changed while on screen: a new menu item, a status text with a number in it.
    QAction* close = file->addAction(QStringLiteral("&Close"));
    // Expected right after the action is added, with no event loop run in between.
    EXPECT_EQ(close->text(), QString::fromUtf8("&Закрыть"));
    // Matches the entry "Units: %1", with 3 carried over into the translation.
    status->setText(QStringLiteral("Units: 3"));
    // Paints the label before returning instead of waiting for the event loop, so the new text has
    // been through a paint when it is read.
    status->repaint();
    EXPECT_EQ(status->text(), QString::fromUtf8("Регистраторов: 3"));
    window.setWindowTitle(QStringLiteral("Program"));
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Программа"));
}

TEST_F(UiTranslatorTest, MessageBoxTexts) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Program"), QStringLiteral("Quit now?"),
                    QMessageBox::Yes | QMessageBox::No);
    QString shown;
    // exec() blocks until the box is closed, so the check has to run from inside its event loop. A
    // zero timer fires once that loop is running, and with the box as context it cannot fire after
    // the box is destroyed.
    QTimer::singleShot(0, &box, [&] {
        // Joins the text of every label in the box, so the comparison below also fails if a second
        // label shows text or the English remains beside the translation.
        for (QLabel* l : box.findChildren<QLabel*>())
            if (!l->text().isEmpty()) shown += l->text();
        // Ends exec(); without it the test would never return.
        box.reject();
    });
    box.exec();
    EXPECT_EQ(shown, QString::fromUtf8("Выйти сейчас?"));
    EXPECT_EQ(box.windowTitle(), QString::fromUtf8("Программа"));
}

// Texts a unit describes itself stay as they are, also where they match an entry.
TEST_F(UiTranslatorTest, WidgetsMarkedToKeepTheirTextsKeepThem) {
    QWidget page;
    // Set on the page only, while the label inside carries no mark: the exemption has to reach
    // child widgets.
    page.setProperty(kKeepTextsProperty, true);
    auto* layout = new QVBoxLayout(&page);
    auto* kept = new QLabel(QStringLiteral("Ready"), &page);
    layout->addWidget(kept);
    // The counterpart: the same text without the mark is translated in the same round, so the
    // unchanged label cannot be explained by a translator that did nothing.
    QWidget ours;
    auto* translatedLabel = new QLabel(QStringLiteral("Ready"), &ours);
    page.show();
    ours.show();
    QCoreApplication::processEvents();
    // Gives the translator one more occasion to change the text, as a repaint follows a text
    // change in the window test.
    kept->repaint();
    EXPECT_EQ(kept->text(), QStringLiteral("Ready"));
    EXPECT_EQ(translatedLabel->text(), QString::fromUtf8("Готово"));
}
