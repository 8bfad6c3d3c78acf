#pragma once

// CExListBox: a list box with a tooltip per line naming the total or the unit of that line (the
// Units List).

#include <QListView>
#include <QString>

#include <functional>

// The tooltip of line `line`: "Total" for line 0, else the description of unit line-1, leading
// blanks trimmed, at most 80 characters.
QString ExListTooltip(int line, const std::function<QString(int unit)>& unitDescription);

class CExListBox : public QListView {
public:
    explicit CExListBox(QWidget* parent = nullptr);
    void SetUnitDescription(std::function<QString(int unit)> description) {
        m_description = std::move(description);
    }

protected:
    bool viewportEvent(QEvent* e) override;

private:
    std::function<QString(int unit)> m_description;
};
