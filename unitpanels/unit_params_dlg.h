#pragma once

// "Unit Parameters": the model, processor load and DC level per channel of one monitored unit,
// asked for once a second while "Auto Refresh 1 sec" is ticked. One class serves the eight
// layouts; the unit's channel count picks the layout. Read-only; GUI thread only.

#include <QBasicTimer>
#include <QDialog>

#include <functional>
#include <vector>

#include "unitpanels/unit_params_rules.h"

class QCheckBox;
class QLabel;

namespace talvo {

class IUnitParams;

class CUnitParamsDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTimerId = 1010;
    static constexpr int kTimerPeriodMs = 250;

    // autoRefresh: the stored "bParamsAutoRefresh"; saveAutoRefresh stores a change at once.
    CUnitParamsDlg(int channels, bool autoRefresh, std::function<void(bool)> saveAutoRefresh,
                   QWidget* parent = nullptr);
    ~CUnitParamsDlg() override;

    // The unit's link (not owned); set before the dialog opens.
    void SetConnection(IUnitParams* connection) { m_connection = connection; }
    // Fills the texts from the connection and starts the 250 ms refresh timer.
    void OnInitDialog();
    // One tick of timer 1010.
    void OnTimerTick();
    // The check box was clicked.
    void OnAutoRefreshClicked();

    const UnitParamsLayout& Layout() const { return m_layout; }
    QString ModelText() const;
    QString CpuLoadTextShown() const;
    // The DC text of a 0-based channel row.
    QString ChannelText(int channel) const;
    bool AutoRefresh() const { return m_autoRefresh; }
    bool IsRefreshRunning() const { return m_timer.isActive(); }
    int TickCount() const { return m_ticks; }
    QCheckBox* AutoRefreshBox() const { return m_autoBox; }

    // Dialog-unit sizes in pixels (MS Sans Serif 8).
    static int DluX(int dlu) { return (dlu * 3 + 1) / 2; }
    static int DluY(int dlu) { return (dlu * 13 + 4) / 8; }

protected:
    void timerEvent(QTimerEvent* e) override;
    void done(int result) override;

private:
    void buildLayout();
    // Load and DC texts from the connection; each control only changes when its text does.
    void showValues();
    static void setIfChanged(QLabel* label, const QString& text);

    const UnitParamsLayout& m_layout;
    IUnitParams* m_connection = nullptr;
    bool m_autoRefresh;
    std::function<void(bool)> m_saveAutoRefresh;
    int m_ticks = 0;
    uint32_t m_lastSequence = 0;
    QBasicTimer m_timer;
    QLabel* m_model = nullptr;
    QLabel* m_load = nullptr;
    std::vector<QLabel*> m_channels;
    QCheckBox* m_autoBox = nullptr;
};

}  // namespace talvo
