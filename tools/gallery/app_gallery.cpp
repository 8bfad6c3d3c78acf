// The Options sheet with each page in front, the access dialogs, the colour dialog and the two
// list boxes, filled with sample values.

#include <QStringListModel>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

#include <memory>

#include "app/about_dlg.h"
#include "app/my_props.h"
#include "app/splash_wnd.h"
#include "app/welcome_dlg.h"
#include "app/prop_access_dlg.h"
#include "app/vornex_app.h"
#include "controls/color_list_box.h"
#include "controls/dlg_color.h"
#include "gallery_sections.h"

namespace {

// Every row sets the current and the default colour to the same value, so the table starts with
// nothing changed from its defaults. Rows with only a background, such as the fourth, leave the
// foreground at 0 and say so through the flag. The array is sized by kAppColourCount: fewer than
// the eleven rows given would not compile, and further entries would be zeroed with both flags
// false.
AppColourTable sampleColours() {
    struct Def {
        bool fg, bg;
        uint32_t f, b;
    } defs[kAppColourCount] = {
        {true, true, 0x000000, 0xF0E2C8},  {true, true, 0x000080, 0xEEFFFF},
        {true, false, 0x941322, 0xF0F0F0}, {false, true, 0, 0xD3F7E7},
        {false, true, 0, 0x69B000},        {false, true, 0, 0x2EDE78},
        {false, true, 0, 0x7E74FF},        {true, true, 0x404040, 0xC6DBD2},
        {true, true, 0x404040, 0xD1E6DC},  {false, true, 0, 0x9E9AED},
        {false, true, 0, 0xBEBBF0},
    };
    AppColourTable t{};
    for (int i = 0; i < kAppColourCount; ++i) {
        auto& e = t[size_t(i)];
        e.hasForeground = defs[i].fg;
        e.hasBackground = defs[i].bg;
        e.foreground = e.defaultForeground = defs[i].f;
        e.background = e.defaultBackground = defs[i].b;
        // The name ids run on from one base in table order: entry 0 gets 33840 and entry 10 gets
        // 33850. Reordering the rows above therefore also moves each colour to another name.
        e.nameId = 33840u + uint32_t(i);
    }
    return t;
}

// Only the fields named here are set; the others stay as default construction leaves them.
OptionsValues sampleValues() {
    OptionsValues v;
    v.bPropPass = 1;
    v.Startup = 1;
    v.StartupUser = 1;
    v.ShowMainWin = 1;
    v.colours = sampleColours();
    v.ArchiveDir = "/home/operator/.local/share/talvolog/Archive";
    v.PlugDir = "/usr/lib/talvolog/plugins";
    v.ToolsDir = "/usr/lib/talvolog";
    v.TMPDir = "/home/operator/.cache/talvolog/0";
    v.LocalLogRegen = 1;
    v.SoundAPI = 1;
    v.LevelEx = 1;
    v.LevelPeak = 1;
    v.RMSLevel = 1;
    v.PlayerBuff = v.PlayerRT = "xdg-open %1";
    v.waveDevice = 1;
    v.Welcome = v.NotEnabel = v.NotActIcon = v.NotTypChannelLog = v.NotTypUnitEr = 1;
    v.NotChLogAll = v.NotChLogBegin = 1;
    v.RefreshType = 1;
    v.RefreshLimit = 10000;
    v.LimitWarn = v.NoDataWarn = 1;
    v.Trace = v.TraceTypeLog = v.TraceTypeFTP = v.TraceTypeSound = v.TraceColor = 1;
    v.TraceTypeSoundStatus = 1;
    v.Sys = v.Chanel = 1;
    v.MenuFTP = v.MenuPlay = v.MenuPlayTo = v.MenuDownload = v.MenuDownloadTo = 1;
    v.MenuEditComment = v.MenuLocalOp = 1;
    // Slots 1 to 11 are shown except 8, and slot 0 is left alone, so the field numbers are used
    // directly as indexes and the container needs at least twelve entries.
    for (int i = 1; i <= 11; ++i) v.fieldShown[size_t(i)] = i != 8;
    v.fieldSecondForm[1] = 1;
    v.bSyncEn = 1;
    v.bSyncStart = 1;
    v.bSyncWarn = 1;
    v.EmailAddress = "operator@example.com";
    v.DefaultLocalPath = "/home/operator/Downloads";
    // The last unit has a host name in place of a numeric address, no description and no channels,
    // so the list also shows a sparsely filled row.
    const struct {
        const char* name;
        const char* address;
        const char* description;
        int channels;
    } units[] = {{"Front desk", "192.168.10.21", "Reception lines 1-8", 8},
                 {"Dispatch", "192.168.10.22", "Dispatch console", 17},
                 {"Warehouse", "talvolog-wh.local", "", 0}};
    // The units differ only in name, address, description, channel count and local folder; login,
    // password and flags are shared. They are listed in the order of the array.
    for (const auto& u : units) {
        CMyDataConnection r;
        r.m_strName = u.name;
        r.m_strAddress = u.address;
        r.m_strDescription = u.description;
        r.m_nChannels = u.channels;
        r.m_strLogin = "operator";
        r.SetPassword("secret");
        r.m_bTCPIP = 1;
        r.m_bStartup = 1;
        // The name has to become a std::string first, because two C strings cannot be joined with
        // a plus sign. The first unit gets a folder ending in Archive/Front desk.
        r.m_strLocalPath = "/home/operator/.local/share/talvolog/Archive/" + std::string(u.name);
        v.connections.push_back(r);
    }
    return v;
}

// Builds the whole Options sheet and brings one page to the front; tab counts from 0. The device
// names and page states go in before LoadValues, which carries the chosen sound device among its
// values.
GallerySample sheet(int tab) {
    RegisterAppStrings();
    auto props = std::make_unique<CMyProps>();
    props->Find<CPropProgAudio>()->SetDevices(
        {QStringLiteral("Default Sound Device"), QStringLiteral("HDA Intel PCH: ALC892 Analog"),
         QStringLiteral("USB Audio Headset")});
    props->Find<CPropProgSart>()->SetShellIntegrationAvailable(false);
    props->Find<CPropProgSart>()->SetPasswordStored(true);
    props->LoadValues(sampleValues(), OptionsBaseline{});
    // Qt ignores an index outside the tabs, so a wrong number would show the page already in front
    // instead of failing.
    props->Tabs()->setCurrentIndex(tab);
    return GallerySample::Own(std::move(props));
}

// The dialog works on the two tables through pointers, so they have to live as long as it does.
// Owner keeps all three together, and as members are destroyed in reverse order the dialog goes
// before the tables.
GallerySample colourDialog() {
    RegisterAppStrings();
    struct Owner {
        AppColourTable table = sampleColours();
        CustomColourTable custom{};
        std::unique_ptr<CDlgColor> dlg;
    };
    // The owner is on the heap before the dialog is made, so the table addresses handed over stay
    // fixed when the sample is copied or moved.
    auto owner = std::make_shared<Owner>();
    owner->dlg = std::make_unique<CDlgColor>(&owner->table, &owner->custom);
    GallerySample s;
    s.window = owner->dlg.get();
    s.owner = owner;
    return s;
}

GallerySample exListBox() {
    auto list = std::make_unique<CExListBox>();
    list->setWindowTitle(QStringLiteral("CExListBox"));
    // A view does not take ownership of its model, so the list is made the model's parent and
    // deletes it.
    list->setModel(new QStringListModel({QStringLiteral("Total      12 ch   3 active"),
                                         QStringLiteral("Front desk  4 ch   1 active"),
                                         QStringLiteral("Dispatch    8 ch   2 active")},
                                        list.get()));
    list->resize(300, 90);
    return GallerySample::Own(std::move(list));
}

}  // namespace

void RegisterAppGallery(GalleryRegistry& r) {
    // The position of a name is the tab index passed to sheet(), so this order has to follow the
    // sheet's tabs. OptionsDirectories stands at 6, the index the refused folder sample below uses
    // as well.
    const char* tabs[] = {"OptionsConnections", "OptionsGeneral", "OptionsTables",
                          "OptionsMonitor",     "OptionsNotify",  "OptionsTrace",
                          "OptionsDirectories", "OptionsFtp",     "OptionsAudio",
                          "OptionsSyncTime"};
    // The index is captured by value because the factory runs after the loop variable is gone.
    for (int i = 0; i < 10; ++i) r.Add(QString::fromLatin1(tabs[i]), [i] { return sheet(i); });
    // OK refused: a temporary folder typed in that does not exist.
    r.Add(QStringLiteral("OptionsRefusedFolder"), [] {
        GallerySample s = sheet(6);
        auto* props = static_cast<CMyProps*>(s.window);
        // The text is entered before the pages are validated, so the check meets the new folder.
        // The raw pointer holds only while the sample keeps its sheet alive.
        s.shown = [props] {
            // The field is found by its object name, and the result is used directly, so the
            // directories page has to keep a line edit called tmpDir.
            props->findChild<QLineEdit*>(QStringLiteral("tmpDir"))
                ->setText(QStringLiteral("/home/operator/tmp/talvolog"));
            props->ValidatePages();
        };
        return s;
    });
    r.Add(QStringLiteral("SettingsAccess"),
          [] { return GallerySample::Own(std::make_unique<CPropAccessDlg>()); });
    r.Add(QStringLiteral("DeviceReLogin"),
          [] { return GallerySample::Own(std::make_unique<CPropReLoginDlg>()); });
    r.Add(QStringLiteral("AdjustColour"), colourDialog);
    r.Add(QStringLiteral("About"), [] {
        // Without its fade started, the version shows as it ends, fully drawn.
        return GallerySample::Own(std::make_unique<CAboutDlg>());
    });
    r.Add(QStringLiteral("Welcome"),
          [] { return GallerySample::Own(std::make_unique<CWelcomeDlg>()); });
    r.Add(QStringLiteral("Splash"), [] {
        auto label = std::make_unique<QLabel>();
        label->setWindowTitle(QStringLiteral("TalvoView"));
        label->setPixmap(CSplashWnd::SplashBitmap());
        // The pixmap has to be set before this, since the label takes its fixed size from it.
        label->setFixedSize(label->pixmap().size());
        return GallerySample::Own(std::move(label));
    });
    r.Add(QStringLiteral("ExListBox"), exListBox);
}
