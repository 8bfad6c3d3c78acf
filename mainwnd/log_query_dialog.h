#pragma once

// The Log Query dialog: the From/To period of a call-log load and its four switches. The rules
// that tie the two dates to "One Day" and "Today" are plain functions of LogQueryState.

#include <QDateTime>
#include <QDialog>

#include <cstdint>
#include <functional>

class QCheckBox;
class QDateEdit;
class QPushButton;

struct LogQueryState {
    QDateTime from, to;
    bool clearLog = true, postSorting = true, oneDay = false, today = false;
};

// The rules as the pickers and switches change; `now` is the desktop's time. Each returns true
// when a date the operator chose was put back (the click beep).
bool LogQueryFromChanged(LogQueryState& s, const QDateTime& now);
bool LogQueryToChanged(LogQueryState& s, const QDateTime& now);
void LogQueryOneDayChecked(LogQueryState& s, const QDateTime& now);
void LogQueryTodayChecked(LogQueryState& s, const QDateTime& now);

class CLogQueryDialog : public QDialog {
    Q_OBJECT
public:
    // longDate: the Date field shows its second form ("dd MMMM yyyy" in the pickers).
    // queryButton: OK reads "&Query".
    CLogQueryDialog(QWidget* parent, const LogQueryState& state, bool longDate, bool queryButton);
    LogQueryState State() const { return m_state; }
    void SetClock(std::function<QDateTime()> now) { m_now = std::move(now); }
    QDateEdit* FromPicker() const { return m_from; }
    QDateEdit* ToPicker() const { return m_to; }
    QCheckBox* OneDayBox() const { return m_oneDay; }
    QCheckBox* TodayBox() const { return m_today; }

private:
    void showState(const LogQueryState& s);

    LogQueryState m_state;
    std::function<QDateTime()> m_now = [] { return QDateTime::currentDateTime(); };
    QDateEdit* m_from;
    QDateEdit* m_to;
    QCheckBox* m_clear;
    QCheckBox* m_sorting;
    QCheckBox* m_oneDay;
    QCheckBox* m_today;
    bool m_showing = false;
};

// From at 00:00:00 of its day and To at 23:59:59 of its day, seconds since 1970 (64-bit: dates
// past 2038 hold).
int64_t QueryDayStart(const QDateTime& t);
int64_t QueryDayEnd(const QDateTime& t);
