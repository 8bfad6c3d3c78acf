#pragma once

// The call-log pane as the frame sees it: pages (0 = all units, n = unit n - 1) of call-log
// grids, and a caption. CChildView implements it; the frame only uses this interface.

#include <QByteArray>
#include <QDateTime>
#include <QString>

class QWidget;

class ILogView {
public:
    virtual ~ILogView() = default;
    // An event row (kind 2 system, 3 error) on a page.
    virtual void AddEventRow(int page, const QString& text, const QDateTime& time, int kind) = 0;
    virtual void CloseOpenCalls(int page, int reason) = 0;
    virtual void SetChannelName(int unit, int channel, const QString& name) = 0;
    virtual void UpdateUnitChannels(int unit, int channels) = 0;
    // A live call record of a unit's channel (0-based): the 117-byte body as the link keeps it.
    virtual void UpdateLiveCall(int unit, int channel, const QByteArray& body) = 0;
    virtual void GetCurrentPage(int* page, int* subPage) const = 0;
    virtual void SelectPage(int page, int subPage) = 0;
    virtual QString GetSelectionCaption() const = 0;
    virtual void SetCaptionText(const QString& text) = 0;
    virtual QWidget* widget() = 0;
};
