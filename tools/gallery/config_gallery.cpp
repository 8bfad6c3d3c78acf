/*
 * Builds sample windows of the configuration program around a real application object that has no
 * unit behind it. Each factory puts the application and its window into one shared holder, whose
 * lifetime the returned sample controls. The sheet samples feed a description file line by line
 * through the application's parser, which builds the pages in the sheet, and then choose a page by
 * its caption once the window is shown. The error, about and reboot windows need no application
 * and own themselves.
 */
#include <QLineEdit>
#include <QTreeWidgetItem>

#include <fstream>
#include <sstream>

#include "config/config_sheet.h"
#include "config/config_ui.h"
#include "config/login_dlg.h"
#include "config/page_tree_controls.h"
#include "config/sheet_dialogs.h"
#include "controls/error_dlg.h"
#include "gallery_sections.h"

namespace {

using namespace talvo::config;

// An application object for the dialogs: started as talvoView starts it, no unit behind it.
struct SampleApp {
    // Declared before the application, which is given its address and so must be destroyed first.
    CWidgetUi ui;
    CTalvoConfigApp app{&ui};
    // The password prompt is answered from a one-line stream instead of a console. The stream ends
    // with this constructor, so InitInstance has to finish with it here. The host and system
    // details are set afterwards, so they stand whatever the start-up left in them.
    explicit SampleApp(const std::vector<std::string>& args) {
        std::istringstream in("password\n");
        app.InitInstance(args, in);
        app.m_strHost = "192.168.0.100";
        app.m_strOsText = "Debian GNU/Linux 12 (Linux 6.1.0 x86_64)";
        app.m_bDiskUtilityPermitted = true;
    }
};

GallerySample configErrorDlg() {
    return GallerySample::Own(std::make_unique<CErrorDlg>(
        QStringLiteral("Unit 10.0.0.21 does not answer.\nCheck its address and the network.")));
}

GallerySample configLoginDlg() {
    // The dialog is built from the application and sits in the same holder by value, so the window
    // pointer points into the holder and is valid only as long as the owner is kept.
    struct Holder {
        SampleApp sample{{"/s", "/a", "192.168.0.100"}};
        CLoginDlg dialog{sample.app};
    };
    auto holder = std::make_shared<Holder>();
    holder->dialog.PasswordEdit()->setText(QStringLiteral("secret"));
    GallerySample s;
    s.window = &holder->dialog;
    s.owner = holder;
    return s;
}

GallerySample configConnectDlg() {
    struct Holder {
        SampleApp sample{{"/a", "192.168.0.100"}};
        std::unique_ptr<CConnectDlg> dialog;
    };
    auto holder = std::make_shared<Holder>();
    // Shown for its picture only: the connection steps are held.
    holder->dialog = std::make_unique<CConnectDlg>(holder->sample.app);
    holder->dialog->StopSteps();
    GallerySample s;
    s.window = holder->dialog.get();
    s.owner = holder;
    return s;
}

// The sheet with a description (the sample one unless named), every page at its defaults.
GallerySample sheetWith(const QString& pageCaption, const char* description = TALVO_SAMPLE_SETUP) {
    struct Holder {
        SampleApp sample{{"/s", "/a", "192.168.0.100"}};
        std::unique_ptr<CConfigSheet> sheet;
        // The parser holds a plain pointer to the sheet, so it is detached before the sheet is
        // deleted. The sheet then goes while the application it was built with still exists.
        ~Holder() {
            sample.app.SetupParser().SetBuilder(nullptr);
            sheet.reset();
        }
    };
    auto holder = std::make_shared<Holder>();
    CTalvoConfigApp& app = holder->sample.app;
    holder->sheet = std::make_unique<CConfigSheet>(app);
    CConfigSheet* sheet = holder->sheet.get();
    sheet->AddStartPages();
    // The builder has to be in place before loading begins, or the parsed lines would have no
    // sheet to go to.
    app.SetupParser().SetBuilder(sheet);
    // An empty pause lets the load run straight through.
    app.SetSetupPause([] {});
    // This is only the name given to the parser; the lines come from the description file opened
    // below.
    app.SetupParser().BeginLoad("setup.dat");
    std::ifstream in(description);
    std::string line;
    // Reading stops at the end of the file or at the first line for which the parser returns
    // false. A file that does not open gives no lines, and EndLoad still runs.
    while (std::getline(in, line) && app.ParseSetupLine(line)) {
    }
    app.SetupParser().EndLoad();
    GallerySample s;
    s.window = sheet;
    s.owner = holder;
    s.shown = [sheet, pageCaption] {
        sheet->PageDefaults(true);
        sheet->RefreshCurrentPage();
        QTreeWidgetItem* item = sheet->FindItemByCaption(pageCaption);
        // A caption that is not in the tree leaves the current page in front.
        if (item) sheet->Tree()->setCurrentItem(item);
        sheet->SetStatus(QStringLiteral(" load for:\"Recording\""));
    };
    return s;
}

GallerySample configAboutDlg() {
    return GallerySample::Own(
        std::make_unique<CConfigAboutDlg>(QStringLiteral("https://talvolog.example/")));
}

GallerySample configRebootWarning() {
    return GallerySample::Own(std::make_unique<CRebootWarnDlg>(false));
}

}  // namespace

void RegisterConfigGallery(GalleryRegistry& registry) {
    registry.Add(QStringLiteral("ConfigErrorDlg"), configErrorDlg);
    registry.Add(QStringLiteral("ConfigLoginDlg"), configLoginDlg);
    registry.Add(QStringLiteral("ConfigConnectDlg"), configConnectDlg);
    registry.Add(QStringLiteral("ConfigSheet"), [] { return sheetWith(QStringLiteral("Unit")); });
    registry.Add(QStringLiteral("ConfigSheetRecording"),
                 [] { return sheetWith(QStringLiteral("Recording")); });
    registry.Add(QStringLiteral("ConfigAdminPage"),
                 [] { return sheetWith(QStringLiteral("Administrator")); });
    registry.Add(QStringLiteral("ConfigAboutPage"), [] { return sheetWith(QStringLiteral("About")); });
    // The only sheet sample that replaces the default description with another one.
    registry.Add(QStringLiteral("ConfigSheetNumbers"),
                 [] { return sheetWith(QStringLiteral("Numbers"), TALVO_WIDE_NUMBERS_SETUP); });
    registry.Add(QStringLiteral("ConfigAboutDlg"), configAboutDlg);
    registry.Add(QStringLiteral("ConfigRebootWarning"), configRebootWarning);
}
