/*
 * Shows the units as a numbered list with an "All" line on top, and sends the user's choice of
 * lines to the main window. The lines are copied into a model when the dialog is built and do not
 * change afterwards. The four action buttons post line numbers and leave the dialog open; OK
 * stores the current line and accepts, and Exit rejects without storing it.
 */
#include "unitpanels/all_list_dialog.h"

#include <QAbstractListModel>
#include <QGridLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

#include "controls/color_list_box.h"
#include "platform/strings.h"
#include "unitpanels/unit_icons.h"
#include "unitpanels/unit_panel_messages.h"

namespace talvo {

namespace {

// The ids also form the button object names, such as "button1219", by which Button() finds them.
constexpr int kIdMonitorOn = 1219;
constexpr int kIdMonitorOff = 1220;
constexpr int kIdLoadLog = 1221;
constexpr int kIdClearLog = 1222;
constexpr int kGutterDigits = 3;
// Carries only yes or no: the delegate applies bold to the view's own font, so the model needs no
// font.
constexpr int kBoldRole = Qt::UserRole + 1;

// The lines: "  All" then "  <unit name>", green for a monitored unit.
class UnitsLineModel : public QAbstractListModel {
public:
    struct Line {
        QString text;
        bool green = false;
    };
    UnitsLineModel(std::vector<Line> lines, int bold, QObject* parent)
        : QAbstractListModel(parent), m_lines(std::move(lines)), m_bold(bold) {}
    int rowCount(const QModelIndex& parent = {}) const override {
        // A list is flat, so a valid parent, which is one of the lines, has no children.
        return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const Line& line = m_lines[static_cast<size_t>(index.row())];
        switch (role) {
            case Qt::DisplayRole:
                return line.text;
            case Qt::ForegroundRole:
                return line.green ? QColor(0, 128, 0) : QColor(Qt::black);
            case kBoldRole:
                return index.row() == m_bold;
            default:
                return {};
        }
    }

private:
    std::vector<Line> m_lines;
    int m_bold;
};

// A gutter with the line number counted from 1, then the line in its colour on white.
class GutterDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Paints the whole line without the base class, so selection, colour and focus must all be
    // handled here. The gutter stays grey on a selected line.
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int gutter = gutterWidth(option.fontMetrics);
        const QRect numberRect(option.rect.left(), option.rect.top(), gutter, option.rect.height());
        QRect textRect = option.rect.adjusted(gutter, 0, 0, 0);
        p->fillRect(numberRect, QColor(0xE8, 0xE8, 0xE8));
        p->setFont(option.font);
        p->setPen(QColor(0x60, 0x60, 0x60));
        p->drawText(numberRect.adjusted(0, 0, -4, 0), Qt::AlignVCenter | Qt::AlignRight,
                    QString::number(index.row() + 1));
        const bool selected = option.state & QStyle::State_Selected;
        p->fillRect(textRect, selected ? option.palette.color(QPalette::Highlight) : Qt::white);
        // The font changes only after the number is drawn, so the number stays regular on the bold
        // line.
        QFont f = option.font;
        f.setBold(index.data(kBoldRole).toBool());
        p->setFont(f);
        // The highlight colour wins over the model's, so a monitored unit is not green while
        // selected.
        p->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                           : index.data(Qt::ForegroundRole).value<QColor>());
        p->drawText(textRect.adjusted(2, 0, -2, 0),
                    Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                    index.data(Qt::DisplayRole).toString());
        if (option.state & QStyle::State_HasFocus) {
            p->setPen(QPen(option.palette.color(QPalette::WindowText), 1, Qt::DotLine));
            // An outline one pixel wide reaches one pixel past the rectangle's size, hence the -1
            // on the right and bottom.
            p->drawRect(textRect.adjusted(0, 0, -1, -1));
        }
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(option.fontMetrics.height() + 3);
        return s;
    }
    static int gutterWidth(const QFontMetrics& fm) {
        // Room for three digits plus 8 pixels, of which paint() leaves 4 free on the right. With
        // digits 7 pixels wide the gutter is 3 * 7 + 8 = 29.
        return fm.horizontalAdvance(QString(kGutterDigits, QLatin1Char('8'))) + 8;
    }
};

}  // namespace

CAllListDialog::CAllListDialog(MessageTarget mainWindow, UnitsListContent content,
                               QWidget* parent)
    : QDialog(parent), m_mainWindow(std::move(mainWindow)) {
    setObjectName(QStringLiteral("CAllListDialog"));
    setWindowTitle(QStringLiteral("Units List"));
    setWindowIcon(QIcon(MenuCommandIcon(32861)));

    std::vector<UnitsLineModel::Line> lines;
    lines.push_back({talvo::translated(QStringLiteral("  All")), false});  // painted by the list
    for (const UnitsListLine& u : content.units)
        lines.push_back({QStringLiteral("  ") + u.name, u.monitored});
    // Taken before the lines are moved into the model.
    const int count = static_cast<int>(lines.size());
    m_boldLine = std::clamp(content.currentPage, 0, count - 1);
    m_model = new UnitsLineModel(std::move(lines), m_boldLine, this);

    m_list = new CExListBox(this);
    m_list->setObjectName(QStringLiteral("list1000"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new GutterDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Holds because sizeHint() derives the height from the font alone, not from the line.
    m_list->setUniformItemSizes(true);
    m_list->SetUnitDescription(std::move(content.description));
    // Integer arithmetic from left to right: 261 by 355, the second being 2847 / 8 rounded down.
    m_list->setMinimumSize(174 * 3 / 2, 219 * 13 / 8);
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this] { OnOK(); });
    // Makes the line current without selecting it. If it were selected, post() would send it as a
    // selection of one instead of using its current-line form.
    m_list->selectionModel()->setCurrentIndex(m_model->index(m_boldLine),
                                              QItemSelectionModel::NoUpdate);

    auto* layout = new QGridLayout(this);
    layout->addWidget(m_list, 0, 0, 8, 1);
    struct ButtonSpec {
        int id;
        const char* text;
        int row;
    };
    const ButtonSpec buttons[] = {{1, "OK", 0},
                                  {2, "Exit", 1},
                                  {kIdMonitorOn, "Monitor On", 3},
                                  {kIdMonitorOff, "Monitor Off", 4},
                                  {kIdLoadLog, "Load Log", 5},
                                  {kIdClearLog, "Clear Log", 6}};
    for (const ButtonSpec& b : buttons) {
        auto* button = new QPushButton(QString::fromLatin1(b.text), this);
        button->setObjectName(QStringLiteral("button%1").arg(b.id));
        // Otherwise a focused push button in a dialog would take over the Enter key from OK.
        button->setAutoDefault(false);
        layout->addWidget(button, b.row, 1);
        switch (b.id) {
            case 1:
                button->setDefault(true);
                connect(button, &QPushButton::clicked, this, [this] { OnOK(); });
                break;
            case 2:
                connect(button, &QPushButton::clicked, this, &QDialog::reject);
                break;
            case kIdMonitorOn:
                connect(button, &QPushButton::clicked, this, [this] { OnMonitorOn(); });
                break;
            case kIdMonitorOff:
                connect(button, &QPushButton::clicked, this, [this] { OnMonitorOff(); });
                break;
            case kIdLoadLog:
                connect(button, &QPushButton::clicked, this, [this] { OnLoadLog(); });
                break;
            case kIdClearLog:
                connect(button, &QPushButton::clicked, this, [this] { OnClearLog(); });
                break;
        }
    }
    // Row 2 has no button and sets OK and Exit apart from the actions; row 7 takes the spare
    // height, so the buttons stay together at the top.
    layout->setRowMinimumHeight(2, 12);
    layout->setRowStretch(7, 1);
    m_list->setFocus();
}

CAllListDialog::~CAllListDialog() = default;

void CAllListDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The current line stands fifth from the top once the list is that long.
    m_list->scrollTo(m_model->index(std::max(0, m_boldLine - 4)),
                     QAbstractItemView::PositionAtTop);
}

void CAllListDialog::post(uint32_t id) {
    QModelIndexList selected = m_list->selectionModel()->selectedRows();
    if (!selected.isEmpty()) {
        std::vector<int> lines;
        lines.reserve(static_cast<size_t>(selected.size()));
        for (const QModelIndex& index : selected) lines.push_back(index.row());
        // The selection model promises no order. Sorting before the cut below means that the
        // lowest line numbers are kept.
        std::sort(lines.begin(), lines.end());
        // Counted before the cut, so it can exceed the number of lines in the payload.
        const uint64_t count = lines.size();
        if (lines.size() > kMaxSelection) lines.resize(kMaxSelection);
        // The page numbers travel as the message's own copy.
        m_mainWindow.post(id, count, 0, Payload::of(std::move(lines)));
        return;
    }
    const QModelIndex current = m_list->currentIndex();
    if (current.isValid()) m_mainWindow.post(id, static_cast<uint64_t>(current.row()), 0);
}

void CAllListDialog::OnMonitorOn() {
    post(UM_LIST_MONITOR_ON);
}
void CAllListDialog::OnMonitorOff() {
    post(UM_LIST_MONITOR_OFF);
}
void CAllListDialog::OnLoadLog() {
    post(UM_LIST_LOAD_LOG);
}
void CAllListDialog::OnClearLog() {
    post(UM_LIST_CLEAR_LOG);
}

void CAllListDialog::OnOK() {
    const QModelIndex current = m_list->currentIndex();
    // Uses the current line, not the selection, and is set before accept() so that it is ready
    // when the dialog returns. A double-click comes here too.
    m_currentIndex = current.isValid() ? current.row() : -1;
    accept();
}

QPushButton* CAllListDialog::Button(int id) const {
    return findChild<QPushButton*>(QStringLiteral("button%1").arg(id));
}

QString CAllListDialog::LineText(int line) const {
    return m_model->data(m_model->index(line), Qt::DisplayRole).toString();
}

bool CAllListDialog::IsLineGreen(int line) const {
    // Must match the green that the model returns for a monitored unit.
    return m_model->data(m_model->index(line), Qt::ForegroundRole).value<QColor>() ==
           QColor(0, 128, 0);
}

bool CAllListDialog::IsLineBold(int line) const {
    return m_model->data(m_model->index(line), kBoldRole).toBool();
}

int CAllListDialog::TopLine() const {
    // Probes just inside the corner of the viewport; with no line there the row is -1.
    return m_list->indexAt(QPoint(2, 2)).row();
}

}  // namespace talvo
