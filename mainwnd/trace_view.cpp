#include "mainwnd/trace_view.h"

#include <QAction>
#include <QFontDatabase>
#include <QListWidget>
#include <QMenu>
#include <QPalette>
#include <QVBoxLayout>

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

    const int count = m_list->count();
    if (count > 0 && line == m_lastText) {
        QListWidgetItem* last = m_list->item(count - 1);
        if (!last->text().isEmpty()) {
            const bool visible = isVisible();
            if (visible) m_list->setUpdatesEnabled(false);
            last->setText(last->text() + QLatin1Char('*'));
            if (visible) {
                m_list->setUpdatesEnabled(true);
                m_list->viewport()->repaint();
            }
        }
        return;
    }

    m_lastText = line;
    if (count >= kMaxLines) delete m_list->takeItem(0);
    auto* item = new QListWidgetItem(line);
    item->setForeground(LevelColor(m_colorOn ? level : 0));
    m_list->addItem(item);

    // A user reading an older line keeps the selection; otherwise the new line is followed.
    const int n = m_list->count();
    if (m_list->hasFocus() && m_list->currentRow() != n - 2) return;
    m_list->setCurrentRow(n - 1);
    m_list->scrollToItem(item);
}

void CTraceView::Clear() {
    m_list->clear();
}

int CTraceView::LineCount() const {
    return m_list->count();
}

QString CTraceView::LineText(int row) const {
    QListWidgetItem* item = m_list->item(row);
    return item ? item->text() : QString();
}

QColor CTraceView::LineColor(int row) const {
    QListWidgetItem* item = m_list->item(row);
    return item ? item->foreground().color() : QColor();
}

QMenu* CTraceView::CreatePopupMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    QAction* clear = menu->addAction(tr("&Clear"), this, &CTraceView::Clear);
    clear->setEnabled(m_list->count() > 0);
    return menu;
}
