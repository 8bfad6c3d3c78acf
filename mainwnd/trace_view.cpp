#include "mainwnd/trace_view.h"

#include <QAction>
#include <QFontDatabase>
#include <QListWidget>
#include <QMenu>
#include <QPalette>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

#include "controls/message_pump.h"

namespace {

// The finished text goes through a formatter once more without arguments: only "%%" changes.
QString collapsePercents(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] == u'%') ++i;
    }
    return out;
}

}  // namespace

CTraceView::CTraceView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("traceList"));
    m_list->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    m_list->setUniformItemSizes(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The list stands on the button-face colour, not on the white of an edit field.
    QPalette pal = m_list->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    m_list->setPalette(pal);
    layout->addWidget(m_list);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu* menu = CreatePopupMenu(this);
        menu->exec(m_list->viewport()->mapToGlobal(pos));
        menu->deleteLater();
    });
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kBatchMs);
    connect(&m_flushTimer, &QTimer::timeout, this, [this] { flush(); });
}

CTraceView::~CTraceView() = default;

QColor CTraceView::LevelColor(int level) {
    switch (level) {
        case 1:
            return QColor(0x00, 0x82, 0x00);
        case 2:
            return QColor(0x00, 0x00, 0xFF);
        case 3:
            return QColor(0xFF, 0x00, 0x00);
        default:
            return QColor(0, 0, 0);
    }
}

void CTraceView::AddTrace(int level, const QString& text) {
    if (g_bAppClosing.load()) return;
    const QString line = collapsePercents(text);
    if (line.isEmpty()) return;

    if (line == m_lastText) {
        if (!m_waiting.empty()) {
            m_waiting.back().text += QLatin1Char('*');
            return;
        }
        if (const int count = m_list->count(); count > 0) {
            QListWidgetItem* last = m_list->item(count - 1);
            last->setText(last->text() + QLatin1Char('*'));
            return;
        }
    }

    m_lastText = line;
    m_waiting.push_back({line, LevelColor(m_colorOn ? level : 0)});
    if (!m_flushTimer.isActive()) m_flushTimer.start();
}

void CTraceView::flush() const {
    m_flushTimer.stop();
    if (m_waiting.empty()) return;
    std::vector<Waiting> lines;
    lines.swap(m_waiting);

    // A user reading an older line keeps the selection; otherwise the new lines are followed.
    const int before = m_list->count();
    const bool follow = !m_list->hasFocus() || m_list->currentRow() == before - 1;

    const int fresh = std::min(static_cast<int>(lines.size()), kMaxLines);
    if (const int drop = before + fresh - kMaxLines; drop > 0) m_list->model()->removeRows(0, drop);
    for (size_t i = lines.size() - static_cast<size_t>(fresh); i < lines.size(); ++i) {
        auto* item = new QListWidgetItem(lines[i].text);
        item->setForeground(lines[i].color);
        m_list->addItem(item);
    }
    if (!follow) return;
    const int last = m_list->count() - 1;
    m_list->setCurrentRow(last);
    m_list->scrollToItem(m_list->item(last));
}

void CTraceView::Clear() {
    m_flushTimer.stop();
    m_waiting.clear();
    m_list->clear();
}

QListWidget* CTraceView::list() const {
    flush();
    return m_list;
}

int CTraceView::LineCount() const {
    flush();
    return m_list->count();
}

QString CTraceView::LineText(int row) const {
    flush();
    QListWidgetItem* item = m_list->item(row);
    return item ? item->text() : QString();
}

QColor CTraceView::LineColor(int row) const {
    flush();
    QListWidgetItem* item = m_list->item(row);
    return item ? item->foreground().color() : QColor();
}

QMenu* CTraceView::CreatePopupMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    QAction* clear = menu->addAction(tr("&Clear"), this, &CTraceView::Clear);
    clear->setEnabled(LineCount() > 0);
    return menu;
}

// ---------------------------------------------------------------------------------------------

CTraceInbox::CTraceInbox(Sink sink) : m_sink(std::move(sink)) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(CTraceView::kBatchMs);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { Flush(); });
}

void CTraceInbox::Post(int level, const QString& text) {
    if (QThread::currentThread() == m_timer.thread()) {
        Flush();
        m_sink(level, text);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back({level, text});
        if (m_woken) return;
        m_woken = true;
    }
    // Bound to the timer: a wake-up still queued when the inbox goes is dropped with it.
    QMetaObject::invokeMethod(
        &m_timer, [this] { if (!m_timer.isActive()) m_timer.start(); }, Qt::QueuedConnection);
}

void CTraceInbox::Flush() {
    m_timer.stop();
    std::vector<Line> lines;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        lines.swap(m_lines);
        m_woken = false;
    }
    for (const Line& line : lines) m_sink(line.level, line.text);
}
