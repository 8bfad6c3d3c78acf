/*
 * Shows a tooltip for the list line under the mouse. The view's tooltip event is turned into a
 * row, ExListTooltip makes the text for that row, and the supplied function is asked for the unit,
 * whose number is one less than the row.
 */
#include "controls/color_list_box.h"

#include <QHelpEvent>
#include <QToolTip>

#include "controls/control_strings.h"

QString ExListTooltip(int line, const std::function<QString(int unit)>& unitDescription) {
    // Without a description function a unit's line gets an empty text, and QToolTip shows no tip
    // for that.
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
        // Given the line's rectangle, Qt hides the tip once the mouse leaves that line.
        QToolTip::showText(help->globalPos(), ExListTooltip(index.row(), m_description),
                           viewport(), visualRect(index));
        return true;
    }
    return QListView::viewportEvent(e);
}
