#pragma once

// Two list boxes: CColorListBox, whose lines each carry their own text colour and which offers a
// popup menu on a right click (the trace window's list), and CExListBox, with a tooltip per
// line naming the total or the unit of that line (the Units List).

#include <QAbstractListModel>
#include <QListView>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QMenu;

// The lines of a CColorListBox: text and colour (0x00BBGGRR) in one row.
class ColourLineModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_lines.size());
    }
    QVariant data(const QModelIndex& index, int role) const override;
    int Append(const QString& text, uint32_t colour);
    void Clear();
    uint32_t Colour(int row) const { return m_lines.at(size_t(row)).colour; }

private:
    struct Line {
        QString text;
        uint32_t colour = 0;
    };
    std::vector<Line> m_lines;
};

class CColorListBox : public QListView {
public:
    // The fills of a line: selected, and holding the focus.
    static constexpr uint32_t kSelectedFill = 0xC8C8C8;  // RGB(200, 200, 200)
    static constexpr uint32_t kFocusFill = 0xF0E2C8;     // RGB(200, 226, 240)

    explicit CColorListBox(QWidget* parent = nullptr);
    ~CColorListBox() override;

    // The popup menu of a right click (null: none, the base handling runs). A chosen action's
    // data() is the command id handed to command, after the click has been handled.
    void SetPopupMenu(std::unique_ptr<QMenu> menu, std::function<void(int)> command);
    // Called with the menu before it opens, so that the owner can adjust it.
    bool SetNotify(std::function<void(QMenu*)> notify);
    // Appends a line in a colour; the new line's index.
    int SetItemDataByString(const QString& text, uint32_t colour);
    ColourLineModel* Lines() const { return m_model; }
    bool HasPopupMenu() const { return m_menu != nullptr; }
    // Opens the popup at a point of the list (the right click); false without a menu.
    bool OpenPopup(const QPoint& point);

protected:
    void mousePressEvent(QMouseEvent* e) override;

private:
    ColourLineModel* m_model;
    std::unique_ptr<QMenu> m_menu;
    std::function<void(int)> m_command;
    std::function<void(QMenu*)> m_notify;
};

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
