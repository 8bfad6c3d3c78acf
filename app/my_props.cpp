/*
 * Carries the settings through the sheet as one OptionsValues record. LoadFromApp gathers the
 * record and a baseline of what is in use, and LoadValues keeps both and fills the pages. Values
 * lays the pages' fields over the kept record, and StoreToApp hands the result and the baseline to
 * the storing functions. The sheet must therefore be loaded before it is run and stored.
 */
#include "app/my_props.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/prop_prog_connect.h"
#include "app/unit_connections.h"
#include "app/vornex_app.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/my_grid_ctrl.h"
#include "mainwnd/units_part.h"
#include "platform/registry.h"
#include "platform/setting_keys.h"

CMyProps::CMyProps(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Program Settings"));
    m_tabs = new QTabWidget(this);
    // One scrolling row of tabs.
    m_tabs->setUsesScrollButtons(true);
    m_tabs->tabBar()->setExpanding(false);
    m_pages = {new CPropProgConnect(m_tabs), new CPropProgSart(m_tabs),  new CPropProgTables(m_tabs), new CPropProgMon(m_tabs),
               new CPropProgNotify(m_tabs), new CPropProgTrace(m_tabs),  new CPropPath(m_tabs),
               new CPropProgFTP(m_tabs),   new CPropProgAudio(m_tabs),  new CPropCfgTime(m_tabs)};
    for (COptionsPage* p : m_pages) m_tabs->addTab(p, p->Caption());
    // Connected after the tabs are added, so that adding the first one does not run the check. By
    // then the first tab is current, which matches the start value 0 of m_shownPage.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        // Leaving a page takes its fields: one it refuses keeps the user there, with the reason.
        if (index == m_shownPage) return;
        // Validate gives an empty text when the page accepts its fields. m_shownPage still names
        // the page being left here, so going from tab 2 to tab 5 checks page 2 and, on a refusal,
        // returns to 2.
        if (m_shownPage >= 0 && m_shownPage < int(m_pages.size()) &&
            !m_pages[size_t(m_shownPage)]->Validate().isEmpty()) {
            // Keeps the jump back from being signalled as one more page change.
            const QSignalBlocker block(m_tabs);
            m_tabs->setCurrentIndex(m_shownPage);
            return;
        }
        m_shownPage = index;
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CMyProps::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* box = new QVBoxLayout(this);
    box->addWidget(m_tabs);
    box->addWidget(buttons);
}

CMyProps::~CMyProps() = default;

COptionsPage* CMyProps::Page(const QString& caption) const {
    for (COptionsPage* p : m_pages)
        if (p->Caption() == caption) return p;
    return nullptr;
}

void CMyProps::LoadFromApp(CVornexApp& app) {
    OptionsValues v;
    v.manyUnits = app.HasManyUnits();
    CopySettingsIn(app.Settings(), &v);
    v.shellExtensions = app.m_bShellExtRegistered;
    v.colours = app.m_colours;
    v.customColours = app.m_customColours;
    // Both fields start out equal, so the index that was loaded stays known beside the one the
    // page may change.
    v.waveDevice = v.waveDeviceLoaded = app.m_nWaveDeviceListIndex;
    LoadFieldFormats(LogFieldFormatTable().table, &v);
    LoadFtpPage(&v);
    // The Connections page's own copy of the unit list, in bar order once the bars were moved.
    CMainFrame* frame = app.GetMainFrame();
    // Without a main frame there is no bar order to follow, and this stays false.
    v.connectionsBandOrder = frame && frame->Units().IsUnitOrderChanged();
    // The first argument gives the direction: false fills the list here, while
    // StoreUnitConnections passes true to write it.
    SerializeUnitConnections(false, v.connections, false, v.connectionsBandOrder, nullptr, &app);
    if (auto* connect = Find<CPropProgConnect>()) {
        connect->SetApp(&app);
        // The page may call this while the sheet is open, so the frame and the application must
        // outlive the sheet. The path stays empty when there is no frame or no unit has that name.
        connect->localPathOf = [frame, &app](const CMyDataConnection& record) {
            // The folder the main window uses for the running unit of that name, if any.
            QString path;
            for (int i = 0; frame && i < int(app.m_units.size()); ++i)
                if (app.m_units[size_t(i)].m_strName == record.m_strName)
                    frame->Units().GetProfileLocalPath(i, &path);
            return path;
        };
    }
    std::vector<QString> devices;
    for (int i = 0; i < app.GetWaveDeviceCount(); ++i)
        devices.push_back(QString::fromStdString(app.GetWaveDeviceName(i)));
    // Find needs no null check here, because the constructor makes both of these pages.
    Find<CPropProgAudio>()->SetDevices(devices);
    Find<CPropProgSart>()->SetPasswordStored(app.HasAccessPassword());
    // Offered where the registration tool is installed beside the program.
    Find<CPropProgSart>()->SetShellIntegrationAvailable(
        QFileInfo::exists(QString::fromStdString(app.m_strProgramFolder + "/talvo-regsvr")));
    // The state before any edit. It goes to StoreOptions later together with the edited values, so
    // it must be taken now and not after OK.
    OptionsBaseline base;
    base.colours = app.m_colours;
    base.shellExtensions = v.shellExtensions;
    base.MonitorMode = app.Settings().Int(SettingKey::MonitorMode);
    LoadValues(v, base);
}

void CMyProps::LoadValues(const OptionsValues& v, const OptionsBaseline& base) {
    m_loaded = v;
    m_base = base;
    Find<CPropProgSart>()->SetColoursInUse(base.colours, v.customColours);
    for (COptionsPage* p : m_pages) p->Load(v);
}

// Starts from the loaded record, so a value that no page stores comes back as it was loaded.
OptionsValues CMyProps::Values() const {
    OptionsValues v = m_loaded;
    for (COptionsPage* p : m_pages) p->Store(&v);
    return v;
}

bool CMyProps::ValidatePages() {
    for (COptionsPage* p : m_pages) {
        if (!p->Validate().isEmpty()) {
            // Making another page current runs the currentChanged handler, which checks the page
            // being left as well.
            m_tabs->setCurrentWidget(p);
            return false;
        }
    }
    return true;
}

// Returning without the base call is what keeps the sheet open.
void CMyProps::accept() {
    if (!ValidatePages()) return;
    QDialog::accept();
}

bool CMyProps::StoreToApp(CVornexApp& app, IOptionsEffects& effects) {
    // The pages are read once, and all the storing below works on this one snapshot.
    const OptionsValues v = Values();
    // The pages that keep their own values store them only when they were shown.
    if (Find<CPropProgFTP>()->WasShown()) StoreFtpPage(v, app.Settings());
    // The && order matters: a page that was not shown is neither stored nor able to move the next
    // time sync, and a stored one moves it only when StoreSyncPage returns true.
    if (Find<CPropCfgTime>()->WasShown() && StoreSyncPage(v, app.Settings()))
        app.ScheduleNextTimeSync();
    return StoreOptions(v, m_base, app.Settings(), effects);
}
