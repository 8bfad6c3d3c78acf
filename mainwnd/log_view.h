#pragma once

// The call-log view as the frame sees it: pages (0 = all units, n = unit n - 1) with event rows,
// live records and a caption. The full call-log grid replaces CEventLogView later; the frame
// only uses this interface.

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class QTabWidget;
class QTableWidget;

class ILogView {
public:
    virtual ~ILogView() = default;
    // An event row (kind 2 system, 3 error) on a page.
    virtual void AddEventRow(int page, const QString& text, const QDateTime& time, int kind) = 0;
    virtual void CloseOpenCalls(int page, int reason) = 0;
    virtual void SetChannelName(int unit, int channel, const QString& name) = 0;
    virtual void UpdateUnitChannels(int unit, int channels) = 0;
    // A live call-log record of a channel (its text as the link gives it).
    virtual void UpdateLiveCall(int unit, int channel, int type, const QString& record) = 0;
    virtual void GetCurrentPage(int* page, int* subPage) const = 0;
    virtual void SelectPage(int page, int subPage) = 0;
    virtual QString GetSelectionCaption() const = 0;
    virtual void SetCaptionText(const QString& text) = 0;
    virtual QWidget* widget() = 0;
};

// A plain log view: one table per page with the event rows and live records.
class CEventLogView : public QWidget, public ILogView {
    Q_OBJECT
public:
    CEventLogView(const std::vector<QString>& unitNames, QWidget* parent = nullptr);

    void AddEventRow(int page, const QString& text, const QDateTime& time, int kind) override;
    void CloseOpenCalls(int page, int reason) override;
    void SetChannelName(int unit, int channel, const QString& name) override;
    void UpdateUnitChannels(int unit, int channels) override;
    void UpdateLiveCall(int unit, int channel, int type, const QString& record) override;
    void GetCurrentPage(int* page, int* subPage) const override;
    void SelectPage(int page, int subPage) override;
    QString GetSelectionCaption() const override;
    void SetCaptionText(const QString& text) override;
    QWidget* widget() override { return this; }

    QString CaptionText() const;
    int RowCount(int page) const;
    QString RowText(int page, int row, int column) const;

private:
    void addRow(int page, const QStringList& cells);

    QLabel* m_caption;
    QTabWidget* m_tabs;
    std::vector<QTableWidget*> m_tables;  // 0 = all units
    std::vector<QString> m_unitNames;
    std::vector<std::vector<QString>> m_channelNames;
};
