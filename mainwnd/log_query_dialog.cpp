/*
 * Turns edits in the dialog's widgets into changes of one LogQueryState. A widget signal copies
 * the widgets into the state, runs the rule that belongs to that widget and writes the result
 * back, so the other widgets follow at once. The rules get the time as a parameter and touch no
 * widget, so they also work without a dialog. QueryDayStart and QueryDayEnd widen the chosen days
 * to a span in seconds.
 */
#include "mainwnd/log_query_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The time of day is ignored: 08:00 and 23:00 of one date count as equal, so a rule leaves a date
// alone when only the hour differs.
bool SameDay(const QDateTime& a, const QDateTime& b) {
    return a.date() == b.date();
}
}  // namespace

// The pickers hold days: a date "differs from now" when its day does.
bool LogQueryFromChanged(LogQueryState& s, const QDateTime& now) {
    // Without One Day, From is free even while Today is on.
    if (!s.oneDay) return false;
    bool beep = false;
    if (s.today && !SameDay(s.from, now)) {
        s.from = now;
        beep = true;
    }
    // Comes after the Today step so that To follows the corrected From. With both switches on and
    // now 10 May, picking 8 May puts From back to 10 May, leaves To there and returns true.
    if (!SameDay(s.to, s.from)) s.to = s.from;
    return beep;
}

bool LogQueryToChanged(LogQueryState& s, const QDateTime& now) {
    bool beep = false;
    if (s.today && !SameDay(s.to, now)) {
        s.to = now;
        beep = true;
    }
    // Here From follows To, the date just edited.
    if (s.oneDay && !SameDay(s.from, s.to)) s.from = s.to;
    return beep;
}

void LogQueryOneDayChecked(LogQueryState& s, const QDateTime& now) {
    if (s.today) {
        if (!SameDay(s.from, now)) s.from = now;
        if (!SameDay(s.to, now)) s.to = now;
    } else {
        // Without Today, From wins: 3 to 9 May becomes 3 May for both.
        s.to = s.from;
    }
}

void LogQueryTodayChecked(LogQueryState& s, const QDateTime& now) {
    s.from = now;
    if (s.oneDay) s.to = now;
}

int64_t QueryDayStart(const QDateTime& t) {
    return QDateTime(t.date(), QTime(0, 0, 0)).toSecsSinceEpoch();
}

// The last second of the day in local time, normally 86399 seconds after QueryDayStart of the same
// date.
int64_t QueryDayEnd(const QDateTime& t) {
    return QDateTime(t.date(), QTime(23, 59, 59)).toSecsSinceEpoch();
}

CLogQueryDialog::CLogQueryDialog(QWidget* parent, const LogQueryState& state, bool longDate,
                                 bool queryButton)
    : QDialog(parent), m_state(state) {
    setWindowTitle(tr("Log Query"));
    setObjectName(QStringLiteral("dialog20650"));
    const QString format = longDate ? QStringLiteral("dd MMMM yyyy") : QStringLiteral("dd.MM.yyyy");
    m_from = new QDateEdit(this);
    m_to = new QDateEdit(this);
    for (QDateEdit* e : {m_from, m_to}) {
        e->setDisplayFormat(format);
        e->setCalendarPopup(true);
        // Days far past 2038 are days like any other.
        e->setDateRange(QDate(1971, 1, 1), QDate(9999, 12, 31));
    }
    auto* params = new QGroupBox(tr("Parameters"), this);
    m_clear = new QCheckBox(tr("Log C&lear"), params);
    m_sorting = new QCheckBox(tr("Log &Sorting"), params);
    m_oneDay = new QCheckBox(tr("&One Day"), params);
    m_today = new QCheckBox(tr("&Today"), params);
    auto* box = new QVBoxLayout(params);
    for (QCheckBox* c : {m_clear, m_sorting, m_oneDay, m_today}) box->addWidget(c);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    if (queryButton) buttons->button(QDialogButtonBox::Ok)->setText(tr("&Query"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* form = new QFormLayout(this);
    form->addRow(tr("&From:"), m_from);
    form->addRow(tr("&To:"), m_to);
    form->addRow(params);
    form->addRow(buttons);
    showState(m_state);

    auto run = [this](auto rule) {
        // showState sets the widgets one by one, and their change signals arrive here. Without
        // this return the state would be overwritten from widgets only partly updated, while
        // showState is still reading that same state.
        if (m_showing) return;
        m_state.from.setDate(m_from->date());
        m_state.to.setDate(m_to->date());
        m_state.clearLog = m_clear->isChecked();
        m_state.postSorting = m_sorting->isChecked();
        m_state.oneDay = m_oneDay->isChecked();
        m_state.today = m_today->isChecked();
        if (rule(m_state, m_now())) QApplication::beep();
        showState(m_state);
    };
    connect(m_from, &QDateEdit::dateChanged, this,
            [run] { run([](LogQueryState& s, const QDateTime& n) { return LogQueryFromChanged(s, n); }); });
    connect(m_to, &QDateEdit::dateChanged, this,
            [run] { run([](LogQueryState& s, const QDateTime& n) { return LogQueryToChanged(s, n); }); });
    // Only switching on adjusts the dates; switching off stores the switch and leaves them as they
    // are.
    connect(m_oneDay, &QCheckBox::toggled, this, [run](bool on) {
        run([on](LogQueryState& s, const QDateTime& n) {
            if (on) LogQueryOneDayChecked(s, n);
            return false;
        });
    });
    connect(m_today, &QCheckBox::toggled, this, [run](bool on) {
        run([on](LogQueryState& s, const QDateTime& n) {
            if (on) LogQueryTodayChecked(s, n);
            return false;
        });
    });
    for (QCheckBox* c : {m_clear, m_sorting})
        connect(c, &QCheckBox::toggled, this,
                [run] { run([](LogQueryState&, const QDateTime&) { return false; }); });
}

void CLogQueryDialog::showState(const LogQueryState& s) {
    m_showing = true;
    m_from->setDate(s.from.date());
    m_to->setDate(s.to.date());
    m_clear->setChecked(s.clearLog);
    m_sorting->setChecked(s.postSorting);
    m_oneDay->setChecked(s.oneDay);
    m_today->setChecked(s.today);
    m_showing = false;
}
