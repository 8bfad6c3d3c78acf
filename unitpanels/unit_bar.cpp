/*
 * Builds a unit's tool bar and ties its buttons, menus and indicators to the bar's command
 * handling. The constructor creates the child widgets first, then sets up the buttons, and last
 * loads the menus that fit the access level. A menu command ends in OnCommand, either straight
 * from a button or through the bar's own message receiver. The menu rules read the unit's state
 * afresh each time they are applied, so the setters need not touch the menus.
 */
#include "unitpanels/unit_bar.h"
#include "platform/setting_keys.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QTimerEvent>

#include "controls/command_registry.h"
#include "controls/st_button.h"
#include "playback/play_messages.h"
#include "unitpanels/ch_led.h"
#include "unitpanels/unit_bar_host.h"
#include "unitpanels/unit_icons.h"
#include "unitpanels/unit_menus.h"
#include "unitpanels/unit_panel_messages.h"
#include "unitpanels/unit_panel_strings.h"

namespace talvo {

namespace {
// Pixel sizes of the controls: small layouts, then the monitor layout.
struct Metrics {
    int height, onOff, unit, op, channel, gap;
};
constexpr Metrics kSmall{30, 124, 112, 26, 40, 3};
constexpr Metrics kMonitor{46, 140, 150, 44, 58, 3};
}  // namespace

// The count is clamped because it bounds the indexes into m_leds and m_ch. m_visible copies the
// clamped value, which relies on m_channels being declared before it in the class.
CUnitBar::CUnitBar(IUnitBarHost* host, UnitBarLayout layout, int channels, QWidget* parent)
    : QToolBar(parent),
      m_host(host),
      m_layout(layout),
      m_channels(std::clamp(channels, 0, kMaxChannels)),
      m_visible(m_channels) {
    // The clock is valid from the start: a time asked for before any report is the local time.
    m_unitTimeMs = m_receivedAtMs = nowMs();
    setObjectName(QStringLiteral("unitBar"));
    setMovable(true);
    m_receiver.map().on(UM_MENU_ACCESS, [this](Message& m) { OnMenuAccessChanged(m.wParam != 0); });
    m_receiver.map().on(WM_COMMAND, [this](Message& m) { OnCommand(static_cast<int>(m.wParam)); });
    createControls();
    setupButtons();
}

CUnitBar::~CUnitBar() {
    StopBlinkTimer();
}

// Null for an index out of range and also for a channel without an indicator of its own, as in the
// matrix layout, so callers test the result.
CChLed* CUnitBar::Led(int channel) const {
    return channel >= 0 && channel < kMaxChannels ? m_leds[static_cast<size_t>(channel)] : nullptr;
}

void CUnitBar::createControls() {
    const Metrics& m = monitor() ? kMonitor : kSmall;
    m_panel = new QWidget(this);
    m_onOff = new CButtonST(m_panel);
    m_onOff->setCheckable(true);
    m_onOff->setGeometry(2, 2, m.onOff, m.height - 4);
    m_unitButton = new CButtonST(m_panel);
    // QRect::right() is the last pixel inside, so a gap of 3 leaves two free pixels. In the small
    // layouts the on/off button covers x 2 to 125, the unit button starts at 128, the operation
    // button at 242 and the first indicator at 271.
    m_unitButton->setGeometry(m_onOff->geometry().right() + m.gap, 2, m.unit, m.height - 4);
    m_unitButton->setText(QStringLiteral("none"));
    m_opButton = new CButtonST(m_panel);
    m_opButton->setGeometry(m_unitButton->geometry().right() + m.gap, 2, m.op, m.height - 4);
    int x = m_opButton->geometry().right() + m.gap + 1;
    if (matrix()) {
        m_matrix = new CChLedM(m_host, m_panel);
        m_matrix->setGeometry(x, 2, 12 * 16 + 12, m.height - 4);
        m_matrix->InitLed();
    } else {
        for (int i = 0; i < m_channels; ++i) {
            auto* led = new CChLed(m_host, monitor(), m_panel);
            // Each indicator is one pixel narrower than its step. SetVisibleChannels relies on
            // this when it works out the bar's width from either the last shown or the first
            // hidden indicator.
            led->setGeometry(x + i * m.channel, 2, m.channel - 1, m.height - 4);
            led->InitLed(QString::number(i + 1));
            led->setStatusTip(
                UnitPanelString(monitor() ? 21101 : (i == 0 ? 21001 : 21002)).replace(
                    QLatin1String("%d"), QString::number(i + 1)));
            m_leds[static_cast<size_t>(i)] = led;
            if (monitor()) connect(led, &QAbstractButton::clicked, this, [this, i] { OnChannelButton(i); });
        }
    }
    // A new bar is not connected and shows the on/off button alone; UpdateBandSize brings out the
    // others once the unit is connected.
    for (QWidget* w : m_panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->hide();
    m_onOff->show();
    m_panel->setFixedHeight(m.height);
    addWidget(m_panel);
}

void CUnitBar::setupButtons() {
    m_opButton->SetFontPixelHeight(10);
    m_opButton->SetFaceColors(QColor(), monitor() ? QColor(0xEC, 0xEC, 0xFF) : QColor(),
                              QColor(0x20, 0x20, 0x20));
    m_opButton->setToolTip(UnitPanelString(60520));
    m_opButton->setStatusTip(UnitPanelString(monitor() ? 21100 : 21200));
    m_opButton->SetCommandSink([this](int id) { OnCommand(id); });
    if (monitor()) {
        m_opButton->SetMenu(LoadUnitMenu(IDR_UNIT_MONITOR, true), CButtonST::MenuButton::Right);
        connect(m_opButton, &QAbstractButton::clicked, this, [this] { OnRtAudioButton(); });
    } else {
        m_opButton->SetMenu(LoadUnitMenu(IDR_UNIT_OPS, true));
        m_opButton->SetRightClickCommand(ID_UNIT_SELECT);
    }
    // The false leaves out the rules for the local archive items; the unit and on/off buttons pass
    // true below.
    m_opButton->SetMenuInit([this](QMenu* menu) { ApplyUnitMenuRules(menu, false); });
    UpdateRecordIcon();

    m_unitButton->SetFlat(true);
    if (monitor()) m_unitButton->SetFontPixelHeight(14);
    else m_unitButton->SetFontPixelHeight(11);
    m_unitButton->setStatusTip(UnitPanelString(1131));
    connect(m_unitButton, &QAbstractButton::clicked, this, [this] { OnUnitButton(); });

    m_onOff->SetAlwaysBorder(true);
    m_onOff->setToolTip(UnitPanelString(60493));
    m_onOff->setStatusTip(UnitPanelString(1132));
    m_onOff->setCursor(Qt::PointingHandCursor);
    connect(m_onOff, &QAbstractButton::clicked, this, [this] { OnMonitorToggle(); });
    for (CButtonST* b : {m_unitButton, m_onOff}) {
        b->SetCommandSink([this](int id) { OnCommand(id); });
        b->SetMenuInit([this](QMenu* menu) { ApplyUnitMenuRules(menu, true); });
    }
    // This needs the buttons and indicators to exist. In the small layouts it also replaces the
    // operation menu set above with the one for the host's access level.
    OnMenuAccessChanged(m_host->IsFullMenu());
    UpdateOnOffIcon();
}

void CUnitBar::OnMenuAccessChanged(bool full) {
    // The monitor layout keeps its own menus: the operation button's click records there and its
    // menu is on the right button.
    if (!monitor()) m_opButton->SetMenu(LoadUnitMenu(full ? IDR_UNIT_OPS : IDR_UNIT_OPS_RESTRICTED, true));
    // In the monitor layout the access level makes no difference to the bar's own menus; there it
    // matters only to the indicators, which are told below.
    const int unitMenu = monitor() ? IDR_UNIT_MONITOR : (full ? IDR_UNIT : IDR_UNIT_RESTRICTED);
    m_unitButton->SetMenu(LoadUnitMenu(unitMenu, true), CButtonST::MenuButton::Right);
    m_onOff->SetMenu(LoadUnitMenu(unitMenu, true), CButtonST::MenuButton::Right);
    // The assignment deletes the previous bar menu and its connection with it, so the new menu has
    // to be connected again.
    m_barMenu = LoadUnitMenu(unitMenu, true);
    if (m_barMenu)
        connect(m_barMenu.get(), &QMenu::triggered, this, [this](QAction* a) {
            // The command goes to the bar's own receiver, whose WM_COMMAND handler set in the
            // constructor passes it to OnCommand.
            target().post(WM_COMMAND, static_cast<uint64_t>(ActionCommandId(a)));
        });
    for (CChLed* led : m_leds)
        if (led) led->target().post(UM_LED_MENU_ACCESS, full ? 1 : 0);
    if (m_matrix) m_matrix->target().post(UM_LED_MENU_ACCESS, full ? 1 : 0);
}

void CUnitBar::ApplyUnitMenuRules(QMenu* menu, bool full) {
    UnitMenuInputs in;
    in.connected = m_connected;
    in.bufferPresent = m_bufferPresent;
    in.flushActive = m_flushActive;
    in.menuFtp = m_host->GetSetting(SettingKey::MenuFTP) != 0;
    in.menuLocalOp = m_host->GetSetting(SettingKey::MenuLocalOp) != 0;
    const UnitModelInfo model = m_host->GetUnitModel(m_unit);
    in.modelKnown = model.known;
    in.model = model.model;
    in.bitrateCode = m_bitrate;
    ApplyMenuRules(menu, UnitMenuRules(in, full));
    // This has to come last: the rules may enable an item that the frame does not serve, and would
    // undo the greying if they ran afterwards.
    greyUnserved(menu);
}

void CUnitBar::greyUnserved(QMenu* menu) {
    // An item whose message the frame does not take yet would do nothing.
    for (QAction* a : menu->actions()) {
        if (QMenu* sub = a->menu()) {
            greyUnserved(sub);
            continue;
        }
        // Items without a message, such as separators or ID_UNIT_REPORT, keep what the rules gave
        // them. The bitrate items all share one message, so they are greyed together.
        const uint32_t message = UnitCommandRouteOf(ActionCommandId(a)).message;
        if (message && !m_host->ServesMessage(message)) a->setEnabled(false);
    }
}

QWidget* CUnitBar::channelControl(int index) const {
    // The matrix stands for all channels and answers to index 0 only, so a loop over the channels
    // handles it once and skips the null results.
    if (matrix()) return index == 0 ? static_cast<QWidget*>(m_matrix) : nullptr;
    return Led(index);
}

}  // namespace talvo
