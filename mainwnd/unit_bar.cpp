/*
 * Shows one unit as a row of labels: name, on/off, state, clock and a numbered indicator per
 * channel. Setters such as SetUnitState and SetChannelState store a value and call refresh, which
 * rebuilds texts, colours and visibility from the stored fields. SetBufferUsage just stores, so
 * its figure appears with the next clock update. The running clock is not ticked here: it is
 * worked out on demand from the last unit time and the desktop time at which it arrived.
 */
#include "mainwnd/unit_bar.h"

#include <QLabel>

namespace {
// Line states 0..5 as indicator colours: idle, on hook, off hook, ringing, talking, fault.
QColor lineColour(int state, bool write) {
    // Recording wins over the line state: a writing channel is red whatever its line does.
    if (write) return QColor(0xD0, 0x20, 0x20);
    switch (state) {
        case 1:
            return QColor(0x40, 0xA0, 0x40);
        case 2:
            return QColor(0xE0, 0xC0, 0x20);
        case 3:
            return QColor(0xF0, 0x80, 0x10);
        case 4:
            return QColor(0x20, 0x70, 0xD0);
        case 5:
            return QColor(0x80, 0x20, 0x80);
        default:
            // State 0 and values outside 1..5 share this grey.
            return QColor(0xA0, 0xA0, 0xA0);
    }
}
}  // namespace

// The channel count is clamped first, 0 to 1 and 40 to 32, and the visible count and both state
// vectors are sized from the clamped member. This relies on m_channels being declared before them.
CSimpleUnitBar::CSimpleUnitBar(int channels, bool compact, QWidget* parent)
    : CInitDialogBar(parent),
      m_channels(std::clamp(channels, 1, 32)),
      m_visible(m_channels),
      m_compact(compact),
      m_lineStates(static_cast<size_t>(m_channels), 0),
      m_writes(static_cast<size_t>(m_channels), false),
      m_now([] { return QDateTime::currentDateTime(); }) {
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("unitName"));
    QFont bold = m_name->font();
    bold.setBold(true);
    m_name->setFont(bold);
    m_name->setMinimumWidth(80);
    addWidget(m_name);
    m_onOff = new QLabel(this);
    m_onOff->setObjectName(QStringLiteral("unitOnOff"));
    m_onOff->setMinimumWidth(30);
    m_onOff->setAlignment(Qt::AlignCenter);
    addWidget(m_onOff);
    m_stateLabel = new QLabel(this);
    m_stateLabel->setMinimumWidth(60);
    addWidget(m_stateLabel);
    m_clock = new QLabel(this);
    m_clock->setObjectName(QStringLiteral("unitClock"));
    m_clock->setMinimumWidth(compact ? 60 : 150);
    addWidget(m_clock);
    addSeparator();
    // The captions count from 1, while the channel arguments of the methods count from 0. One
    // indicator per channel keeps m_leds as long as the state vectors, which refresh indexes
    // together.
    for (int i = 0; i < m_channels; ++i) {
        auto* led = new QLabel(QString::number(i + 1), this);
        led->setAlignment(Qt::AlignCenter);
        led->setFixedSize(20, 18);
        m_leds.push_back(led);
        addWidget(led);
    }
    // Must come last, because refresh writes to the labels created above.
    refresh();
}

void CSimpleUnitBar::SetUnit(int unit, const QString& name, const QString& address) {
    m_unit = unit;
    m_name->setText(name);
    m_name->setToolTip(address);
    setWindowTitle(QString::number(unit));
    // Replaces every channel tip, including texts from SetChannelText, so those have to be set
    // again after this call.
    for (size_t i = 0; i < m_leds.size(); ++i)
        m_leds[i]->setToolTip(QStringLiteral("%1 ch%2").arg(name).arg(i + 1));
}

void CSimpleUnitBar::SetVisibleChannels(int count) {
    // Hidden channels keep taking state: the range checks use m_channels, not this count.
    m_visible = std::clamp(count, 0, m_channels);
    refresh();
}

void CSimpleUnitBar::UpdateBandSize(bool relayout) {
    // Channel indicators are shown only while the unit is on.
    for (size_t i = 0; i < m_leds.size(); ++i)
        m_leds[i]->setVisible(static_cast<int>(i) < m_visible);
    if (relayout) adjustSize();
}

void CSimpleUnitBar::SetConnected(bool connected, bool force) {
    // An unchanged state is skipped unless force asks for the display to be redone.
    if (m_connected == connected && !force) return;
    m_connected = connected;
    // A time from the lost connection would otherwise run on. The channel states are kept and show
    // again on reconnecting.
    if (!connected) ResetUnitClock();
    refresh();
}

void CSimpleUnitBar::SetUnitState(int state) {
    m_state = state;
    refresh();
}

void CSimpleUnitBar::SetChannelState(int channel, int lineState, bool write) {
    if (channel < 0 || channel >= m_channels) return;
    m_lineStates[static_cast<size_t>(channel)] = lineState;
    m_writes[static_cast<size_t>(channel)] = write;
    refresh();
}

void CSimpleUnitBar::SetChannelText(int channel, const QString& description,
                                    const QString& number) {
    if (channel < 0 || channel >= m_channels) return;
    // Both texts go into one arg call, so a "%1" inside the number is not taken for a placeholder.
    // Trimming removes the space left when either text is empty.
    m_leds[static_cast<size_t>(channel)]->setToolTip(
        QStringLiteral("%1 %2").arg(number, description).trimmed());
}

void CSimpleUnitBar::SetUnitTime(const QDateTime& time) {
    m_unitTime = time;
    // Taken together with the unit time, since GetUnitTime needs the pair.
    m_arrival = m_now();
    refresh();
}

QDateTime CSimpleUnitBar::GetUnitTime() const {
    if (!m_unitTime.isValid()) return {};
    // A unit time of 10:00:00 that arrived at desktop time 10:00:05 reads 10:00:30 when the
    // desktop shows 10:00:35. A change of the desktop clock shifts the result too.
    return m_unitTime.addMSecs(m_arrival.msecsTo(m_now()));
}

void CSimpleUnitBar::ResetUnitClock() {
    m_unitTime = {};
    // The free space is forgotten with the time; the buffer figures stay but are not shown while
    // the clock reads "none".
    m_freeKnown = false;
    refresh();
}

void CSimpleUnitBar::SetBufferUsage(int used, int total) {
    m_bufferUsed = used;
    m_bufferTotal = total;
}

void CSimpleUnitBar::SetFreeSpace(uint32_t kb) {
    m_freeKB = kb;
    // The flag tells a reported 0 KB from no report at all.
    m_freeKnown = true;
    refresh();
}

void CSimpleUnitBar::UpdateClockText() {
    m_clock->setText(ClockText());
}

void CSimpleUnitBar::SetListenMode(bool on) {
    m_listenMode = on;
    // Leaving listen mode forgets the channel; entering it keeps whatever SetListenChannel stored.
    if (!on) m_listenChannel = -1;
    QFont f = m_name->font();
    f.setUnderline(on);
    m_name->setFont(f);
}

int CSimpleUnitBar::ChannelLineState(int channel) const {
    return channel >= 0 && channel < m_channels ? m_lineStates[static_cast<size_t>(channel)] : 0;
}

bool CSimpleUnitBar::ChannelWrites(int channel) const {
    return channel >= 0 && channel < m_channels && m_writes[static_cast<size_t>(channel)];
}

QString CSimpleUnitBar::ClockText() const {
    const QDateTime t = GetUnitTime();
    if (!t.isValid()) return QStringLiteral("none");
    QString text =
        t.toString(m_compact ? QStringLiteral("HH:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // 30 used of 40 gives 3000 / 40, shown as 75%. A total of 0 leaves the figure out and avoids
    // dividing by zero.
    if (m_bufferTotal > 0)
        text += QStringLiteral(" %1%").arg(std::clamp(m_bufferUsed * 100 / m_bufferTotal, 0, 100));
    // Whole megabytes, rounded down: 2048 KB shows 2 MB and 1023 KB shows 0 MB.
    if (m_freeKnown && !m_compact) text += QStringLiteral(" %1 MB").arg(m_freeKB / 1024);
    return text;
}

QString CSimpleUnitBar::StateText() const {
    switch (m_state) {
        case 0:
            return tr("Active");
        case 1:
            return tr("Waiting");
        case 2:
            return tr("Writing");
        case 3:
            return tr("Error");
        default:
            return tr("Unknown");
    }
}

void CSimpleUnitBar::refresh() {
    m_onOff->setText(m_connected ? tr("ON") : tr("OFF"));
    QPalette pal = m_onOff->palette();
    pal.setColor(QPalette::WindowText, m_connected ? QColor(0, 0x80, 0) : QColor(0x80, 0, 0));
    m_onOff->setPalette(pal);
    m_stateLabel->setText(m_connected ? StateText() : QString());
    m_clock->setText(ClockText());
    for (size_t i = 0; i < m_leds.size(); ++i) {
        // While the unit is off the indicators get one light grey, whatever states are stored.
        const QColor c =
            m_connected ? lineColour(m_lineStates[i], m_writes[i]) : QColor(0xD8, 0xD8, 0xD8);
        m_leds[i]->setStyleSheet(
            QStringLiteral("background-color:%1; border:1px solid #707070;").arg(c.name()));
    }
    UpdateBandSize(false);
}

// The bar starts without a Qt parent and belongs to this holder. If it is given a parent later,
// the holder must be destroyed before that parent, which would otherwise delete the bar first.
CUnitBarBase::CUnitBarBase(int channels, bool compact)
    : m_bar(std::make_unique<CSimpleUnitBar>(channels, compact)) {}

CUnitBarBase::~CUnitBarBase() = default;
