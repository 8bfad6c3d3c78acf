/*
 * Shows one unit's model, processor load and DC levels, and keeps the numbers current while it is
 * open. The constructor picks a layout by channel count and creates labels with placeholder texts;
 * SetConnection has to come next, then OnInitDialog, which fills the labels and starts the timer.
 * With auto refresh on, ticks do two separate jobs: they ask the unit for new data now and then,
 * and they compare the parameter sequence number with the last one seen, rewriting the values only
 * when it differs.
 */
#include "unitpanels/unit_params_dlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "unitpanels/unit_bar_rules.h"
#include "unitpanels/unit_icons.h"
#include "unitpanels/unit_params_source.h"

namespace talvo {

namespace {
// Channels fill a column downwards before the next one starts, so 32 channels take four columns.
constexpr int kRowsPerColumn = 8;
// Value labels are named from text1203 upwards; with 32 channels the last is text1234, just below
// the check box's check1235.
constexpr int kFirstChannelId = 1203;
}  // namespace

// m_layout refers to an entry of a static table, so it stays valid for the dialog's whole life.
// saveAutoRefresh may be empty, as the click handler tests it before the call.
CUnitParamsDlg::CUnitParamsDlg(int channels, bool autoRefresh,
                               std::function<void(bool)> saveAutoRefresh, QWidget* parent)
    : QDialog(parent),
      m_layout(ChooseUnitParamsLayout(channels)),
      m_autoRefresh(autoRefresh),
      m_saveAutoRefresh(std::move(saveAutoRefresh)) {
    setObjectName(QString::fromLatin1(m_layout.className));
    setWindowTitle(QStringLiteral("Unit Parameters"));
    buildLayout();
}

CUnitParamsDlg::~CUnitParamsDlg() {
    m_timer.stop();
}

// Qt's parent-child ownership deletes the widgets; m_channels only points at the value labels, and
// its index must remain the 0-based channel that showValues asks for.
void CUnitParamsDlg::buildLayout() {
    const int n = m_layout.channelsShown;
    const bool wide = n >= 24;
    const bool oneColumn = n <= kRowsPerColumn;

    auto* top = new QVBoxLayout(this);
    auto* modelRow = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(MenuCommandIcon(ID_UNIT_PARAMS).scaled(32, 32, Qt::KeepAspectRatio,
                                                          Qt::SmoothTransformation));
    modelRow->addWidget(icon);
    modelRow->addSpacing(8);
    modelRow->addWidget(new QLabel(QStringLiteral("Model:"), this));
    m_model = new QLabel(QStringLiteral("unknown"), this);
    m_model->setObjectName(QStringLiteral("text1201"));
    QFont bold = m_model->font();
    bold.setBold(true);
    m_model->setFont(bold);
    m_model->setMinimumWidth(DluX(120));
    modelRow->addWidget(m_model, 1);
    top->addLayout(modelRow);

    auto* group = new QGroupBox(QStringLiteral("Parameters:"), this);
    auto* grid = new QGridLayout(group);
    grid->setHorizontalSpacing(DluX(6));
    // The gap is the row pitch less the text height: DluY(18) gives 29 pixels, so a 13-pixel font
    // leaves 16.
    grid->setVerticalSpacing(DluY(18) - fontMetrics().height());
    auto* loadLabel = new QLabel(QStringLiteral("CPU Loading, %:"), group);
    m_load = new QLabel(QStringLiteral("none"), group);
    m_load->setObjectName(QStringLiteral("text1202"));
    if (wide) {
        // Its own row: the long label would push the first column's "Ch. n:" values away
        // from their labels.
        auto* loadRow = new QHBoxLayout;
        loadRow->setSpacing(DluX(6));
        loadRow->addWidget(loadLabel);
        loadRow->addWidget(m_load);
        loadRow->addStretch(1);
        // A column span of -1 stretches the row to the grid's right edge, however many columns
        // there are.
        grid->addLayout(loadRow, 0, 0, 1, -1);
    } else {
        grid->addWidget(loadLabel, 0, 0);
        grid->addWidget(m_load, 0, 1);
    }
    grid->addWidget(new QLabel(QStringLiteral("DC Level, Volts:"), group), 1, 0, 1, 2);

    const int textWidth = DluX(oneColumn ? 140 : 30);
    for (int k = 0; k < n; ++k) {
        // Rows 0 and 1 hold the load and the heading, hence the offset of 2. For k = 9, column is
        // 1 and row is 3, which puts the name in grid column 2 and the value in 3.
        const int column = k / kRowsPerColumn;
        const int row = 2 + k % kRowsPerColumn;
        const QString label = wide ? QStringLiteral("Ch. %1:").arg(k + 1)
                                   : QStringLiteral("Channel %1:").arg(k + 1);
        auto* name = new QLabel(label, group);
        auto* value = new QLabel(QStringLiteral("none"), group);
        value->setObjectName(QStringLiteral("text%1").arg(kFirstChannelId + k));
        value->setMinimumWidth(textWidth);
        value->setFont(QFont(QStringLiteral("Monospace"), font().pointSize()));
        grid->addWidget(name, row, column * 2);
        grid->addWidget(value, row, column * 2 + 1);
        m_channels.push_back(value);
    }
    top->addWidget(group, 1);

    auto* bottom = new QHBoxLayout;
    m_autoBox = new QCheckBox(QStringLiteral("Auto Refresh 1 sec"), this);
    m_autoBox->setObjectName(QStringLiteral("check1235"));
    // clicked fires for the user's action only, so the setChecked in OnInitDialog does not store
    // the setting again.
    connect(m_autoBox, &QCheckBox::clicked, this, [this] { OnAutoRefreshClicked(); });
    bottom->addWidget(m_autoBox);
    bottom->addStretch(1);
    auto* exit = new QPushButton(QStringLiteral("&Exit"), this);
    exit->setDefault(true);
    connect(exit, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(exit);
    top->addLayout(bottom);

    // Has to follow the loop, since the load borrows the fixed-width font of the first channel
    // value.
    m_load->setFont(m_channels.empty() ? m_load->font() : m_channels.front()->font());
    setMinimumWidth(DluX(m_layout.widthDlu));
}

// Without a connection or a known model the placeholders "unknown" and "none" stay, yet the timer
// starts, so values can still appear later.
void CUnitParamsDlg::OnInitDialog() {
    m_autoBox->setChecked(m_autoRefresh);
    bool known = false;
    if (m_connection) {
        known = m_connection->CanLimitBitrate() &&
                IsKnownUnitModel(m_connection->GetUnitModel() & 0xFFFF);
        // Remembered even when the model is unknown, so that only a later block counts as new.
        m_lastSequence = m_connection->GetParamsSequence();
    }
    if (known) {
        const IUnitParams& c = *m_connection;
        m_model->setText(UnitModelName(m_layout.rule, c.GetUnitModel() & 0xFFFF,
                                       c.GetModelSubCode(), c.GetModelNumber(), c.GetModelAFlag(),
                                       c.GetChannelCount()));
        showValues();
    }
    m_timer.start(kTimerPeriodMs, this);
}

void CUnitParamsDlg::OnTimerTick() {
    if (!m_autoRefresh) return;
    // The fourth tick resets the count and sends the request: 4 x 250 ms makes the one second
    // named on the check box.
    if (++m_ticks > 3) {
        m_ticks = 0;
        if (m_connection && m_connection->IsConnected()) m_connection->RequestTime();
    }
    if (!m_connection || !IsKnownUnitModel(m_connection->GetUnitModel() & 0xFFFF)) return;
    // The answer to a request is not awaited here; whichever tick first finds a changed number
    // shows it. Inequality is enough, so a wrapped counter does no harm.
    const uint32_t sequence = m_connection->GetParamsSequence();
    if (sequence == m_lastSequence) return;
    m_lastSequence = sequence;
    // The model text stays as it was at opening.
    showValues();
}

void CUnitParamsDlg::OnAutoRefreshClicked() {
    const bool on = m_autoBox->isChecked();
    // Restarts the count, so the first request comes a full four ticks after switching on.
    if (on) m_ticks = 0;
    m_autoRefresh = on;
    if (m_saveAutoRefresh) m_saveAutoRefresh(on);
}

// Needs a non-null m_connection; both callers check that first.
void CUnitParamsDlg::showValues() {
    setIfChanged(m_load, CpuLoadText(m_connection->GetCpuLoad()));
    for (size_t k = 0; k < m_channels.size(); ++k)
        setIfChanged(m_channels[k], DcLevelText(m_connection->GetDcLevel(static_cast<int>(k))));
}

void CUnitParamsDlg::setIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

QString CUnitParamsDlg::ModelText() const {
    return m_model->text();
}

QString CUnitParamsDlg::CpuLoadTextShown() const {
    return m_load->text();
}

// A channel outside the shown rows gives an empty text; the test for negatives comes before the
// cast to size_t.
QString CUnitParamsDlg::ChannelText(int channel) const {
    return channel >= 0 && channel < static_cast<int>(m_channels.size())
               ? m_channels[static_cast<size_t>(channel)]->text()
               : QString();
}

void CUnitParamsDlg::timerEvent(QTimerEvent* e) {
    if (e->timerId() == m_timer.timerId()) OnTimerTick();
    QDialog::timerEvent(e);
}

// Exit arrives here through accept, and a rejected dialog through reject.
void CUnitParamsDlg::done(int result) {
    // The refresh ends with the window.
    m_timer.stop();
    QDialog::done(result);
}

}  // namespace talvo
