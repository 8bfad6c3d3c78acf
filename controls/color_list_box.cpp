#include "controls/color_list_box.h"

#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>

#include "controls/control_strings.h"

namespace {

QColor fromRef(uint32_t ref) {
    return QColor(int(ref & 0xFF), int(ref >> 8 & 0xFF), int(ref >> 16 & 0xFF));
}

// Draws a line: grey when selected, light blue while it holds the focus, the text in the line's
// own colour (grey text for a disabled list), tabs expanded.
class ColourLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        const bool focus = option.state & QStyle::State_HasFocus;
        const bool enabled = option.state & QStyle::State_Enabled;
        if (focus)
            p->fillRect(option.rect, fromRef(CColorListBox::kFocusFill));
        else if (selected)
            p->fillRect(option.rect, fromRef(CColorListBox::kSelectedFill));
        const QColor text = !enabled && !selected
                                ? option.palette.color(QPalette::Disabled, QPalette::Text)
                                : index.data(Qt::ForegroundRole).value<QColor>();
        p->setPen(text);
        const QString line = index.data(Qt::DisplayRole).toString();
        p->drawText(option.rect.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft |
                                                           Qt::TextSingleLine | Qt::TextExpandTabs,
                    line);
        if (focus) {
            p->setPen(QPen(option.palette.color(QPalette::WindowText), 1, Qt::DotLine));
            p->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(option.fontMetrics.height() + 2);
        return s;
    }
};

}  // namespace

QVariant ColourLineModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_lines.size())) return {};
    const Line& line = m_lines[size_t(index.row())];
    if (role == Qt::DisplayRole) return line.text;
    if (role == Qt::ForegroundRole) return fromRef(line.colour);
    return {};
}

int ColourLineModel::Append(const QString& text, uint32_t colour) {
    const int row = int(m_lines.size());
    beginInsertRows({}, row, row);
    m_lines.push_back({text, colour});
    endInsertRows();
    return row;
}

void ColourLineModel::Clear() {
    beginResetModel();
    m_lines.clear();
    endResetModel();
}

CColorListBox::CColorListBox(QWidget* parent)
    : QListView(parent), m_model(new ColourLineModel(this)) {
    setModel(m_model);
    setItemDelegate(new ColourLineDelegate(this));
    setUniformItemSizes(true);
}

CColorListBox::~CColorListBox() = default;

void CColorListBox::SetPopupMenu(std::unique_ptr<QMenu> menu, std::function<void(int)> command) {
    m_menu = std::move(menu);
    m_command = m_menu ? std::move(command) : nullptr;
}

bool CColorListBox::SetNotify(std::function<void(QMenu*)> notify) {
    m_notify = std::move(notify);
    return true;
}

int CColorListBox::SetItemDataByString(const QString& text, uint32_t colour) {
    return m_model->Append(text, colour);
}

bool CColorListBox::OpenPopup(const QPoint& point) {
    if (!m_menu) return false;
    if (m_notify) m_notify(m_menu.get());
    QAction* chosen = m_menu->exec(viewport()->mapToGlobal(point));
    if (chosen && m_command) {
        // Posted, as a command message is: it runs after the click has been handled.
        const int id = chosen->data().toInt();
        QTimer::singleShot(0, this, [cb = m_command, id] { cb(id); });
    }
    return true;
}

void CColorListBox::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton && OpenPopup(e->position().toPoint())) return;
    QListView::mousePressEvent(e);
}

QString ExListTooltip(int line, const std::function<QString(int unit)>& unitDescription) {
    QString text = line == 0 ? ControlString(5037)
                             : (unitDescription ? unitDescription(line - 1) : QString());
    qsizetype lead = 0;
    while (lead < text.size() && text.at(lead) == QLatin1Char(' ')) ++lead;
    text.remove(0, lead);
    // The tip's buffer held 80 characters with its terminator.
    return text.left(79);
}

CExListBox::CExListBox(QWidget* parent) : QListView(parent) {
    setMouseTracking(true);
}

bool CExListBox::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QModelIndex index = indexAt(help->pos());
        if (!index.isValid()) {
            QToolTip::hideText();
            e->ignore();
            return true;
        }
        QToolTip::showText(help->globalPos(), ExListTooltip(index.row(), m_description),
                           viewport(), visualRect(index));
        return true;
    }
    return QListView::viewportEvent(e);
}
