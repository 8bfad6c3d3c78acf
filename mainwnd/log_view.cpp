/*
 * Shows events and live calls as rows of text on tabbed tables. Page 0 collects the rows of all
 * units, and page n belongs to unit n - 1, so tabs, tables and unit names must keep the same
 * order. New rows go through addRow, which appends to one page; the callers build the cells once
 * and add them to the unit's page and to page 0. Channel names are kept per unit and looked up
 * when a live call row is written, so a later rename does not change rows already shown.
 */
#include "mainwnd/log_view.h"

#include <QHeaderView>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "mainwnd/frame_strings.h"

namespace {
// The column order here must match the cell lists built in AddEventRow and UpdateLiveCall.
QTableWidget* makeTable(QWidget* parent) {
    auto* t = new QTableWidget(0, 4, parent);
    t->setHorizontalHeaderLabels(
        {QObject::tr("Time"), QObject::tr("Unit"), QObject::tr("Channel"), QObject::tr("Event")});
    t->horizontalHeader()->setStretchLastSection(true);
    t->verticalHeader()->setVisible(false);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    return t;
}
}  // namespace

CEventLogView::CEventLogView(const std::vector<QString>& unitNames, QWidget* parent)
    : QWidget(parent), m_unitNames(unitNames), m_channelNames(unitNames.size()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("logCaption"));
    // A label does not paint its Window colour by itself; without this the white text would lose
    // its dark background.
    m_caption->setAutoFillBackground(true);
    m_caption->setMargin(3);
    QPalette pal = m_caption->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Dark));
    pal.setColor(QPalette::WindowText, Qt::white);
    m_caption->setPalette(pal);
    QFont f = m_caption->font();
    f.setBold(true);
    m_caption->setFont(f);
    layout->addWidget(m_caption);
    m_tabs = new QTabWidget(this);
    m_tabs->setTabPosition(QTabWidget::South);
    layout->addWidget(m_tabs, 1);
    // One unit needs no "All" page of its own, but the page numbers stay the same.
    m_tables.push_back(makeTable(m_tabs));
    m_tabs->addTab(m_tables[0], talvo::FrameString(5036));
    for (const QString& name : unitNames) {
        m_tables.push_back(makeTable(m_tabs));
        m_tabs->addTab(m_tables.back(), name);
    }
}

// A page out of range is ignored, and cells beyond the table's columns are dropped. The table
// takes ownership of the items. Each new row scrolls its page to the end.
void CEventLogView::addRow(int page, const QStringList& cells) {
    if (page < 0 || page >= static_cast<int>(m_tables.size())) return;
    QTableWidget* t = m_tables[static_cast<size_t>(page)];
    const int row = t->rowCount();
    t->insertRow(row);
    for (int c = 0; c < cells.size() && c < t->columnCount(); ++c)
        t->setItem(row, c, new QTableWidgetItem(cells[c]));
    t->scrollToBottom();
}

// Page 2 takes the unit name at index 1; page 0 has no unit, so that cell stays empty. Kind 3 puts
// "! " before the text.
void CEventLogView::AddEventRow(int page, const QString& text, const QDateTime& time, int kind) {
    const QString unit = page > 0 && page <= static_cast<int>(m_unitNames.size())
                             ? m_unitNames[static_cast<size_t>(page - 1)]
                             : QString();
    const QStringList cells{time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), unit, QString(),
                            kind == 3 ? QStringLiteral("! ") + text : text};
    addRow(page, cells);
    // Unit rows also show on the all-units page.
    if (page > 0) addRow(0, cells);
}

void CEventLogView::CloseOpenCalls(int, int) {}

void CEventLogView::SetChannelName(int unit, int channel, const QString& name) {
    if (unit < 0 || unit >= static_cast<int>(m_channelNames.size()) || channel < 0) return;
    auto& names = m_channelNames[static_cast<size_t>(unit)];
    // The list grows on demand: naming channel 4 first makes five entries, the first four empty.
    // UpdateLiveCall shows an empty name as the channel number.
    if (names.size() <= static_cast<size_t>(channel))
        names.resize(static_cast<size_t>(channel) + 1);
    names[static_cast<size_t>(channel)] = name;
}

void CEventLogView::UpdateUnitChannels(int, int) {}

void CEventLogView::UpdateLiveCall(int unit, int channel, int type, const QString& record) {
    // Channels count from 0 but are shown from 1, so channel 0 without a name reads "1".
    QString chName = QString::number(channel + 1);
    if (unit >= 0 && unit < static_cast<int>(m_channelNames.size())) {
        const auto& names = m_channelNames[static_cast<size_t>(unit)];
        if (static_cast<size_t>(channel) < names.size() &&
            !names[static_cast<size_t>(channel)].isEmpty())
            chName = names[static_cast<size_t>(channel)];
    }
    // The record is filled in last, so a "%1" inside its text stays as it is. Type 2 with record
    // "abc" gives "[2] abc".
    const QStringList cells{
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
        unit >= 0 && unit < static_cast<int>(m_unitNames.size())
            ? m_unitNames[static_cast<size_t>(unit)]
            : QString(),
        chName, QStringLiteral("[%1] %2").arg(type).arg(record)};
    addRow(unit + 1, cells);
    addRow(0, cells);
}

// Either pointer may be null when the caller does not need that value. There are no sub-pages, so
// that number is 0.
void CEventLogView::GetCurrentPage(int* page, int* subPage) const {
    if (page) *page = m_tabs->currentIndex();
    if (subPage) *subPage = 0;
}

void CEventLogView::SelectPage(int page, int) {
    if (page >= 0 && page < m_tabs->count()) m_tabs->setCurrentIndex(page);
}

QString CEventLogView::GetSelectionCaption() const {
    const int page = m_tabs->currentIndex();
    if (page <= 0) return QStringLiteral("(%1)").arg(talvo::FrameString(5036));
    return QStringLiteral("(%1)").arg(m_unitNames[static_cast<size_t>(page - 1)]);
}

void CEventLogView::SetCaptionText(const QString& text) {
    m_caption->setText(text);
}

QString CEventLogView::CaptionText() const {
    return m_caption->text();
}

int CEventLogView::RowCount(int page) const {
    if (page < 0 || page >= static_cast<int>(m_tables.size())) return 0;
    return m_tables[static_cast<size_t>(page)]->rowCount();
}

// A cell that was never set, or a row or column outside the table, has no item and reads as an
// empty string.
QString CEventLogView::RowText(int page, int row, int column) const {
    if (page < 0 || page >= static_cast<int>(m_tables.size())) return {};
    QTableWidgetItem* item = m_tables[static_cast<size_t>(page)]->item(row, column);
    return item ? item->text() : QString();
}
