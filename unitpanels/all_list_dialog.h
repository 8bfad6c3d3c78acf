#pragma once

// "Units List": one line for the All page and one per unit, monitored units in green and the page
// the log pane shows in bold. Monitor On, Monitor Off, Load Log and Clear Log post to the main
// window for every selected line (or the current line) while the dialog stays open; OK or a
// double click closes it with the current line as the page to show.

#include <QDialog>

#include <functional>
#include <vector>

#include "platform/messages.h"

class QAbstractListModel;
class QPushButton;
class CExListBox;

namespace talvo {

struct UnitsListLine {
    QString name;
    bool monitored = false;
};

// What the dialog reads of the main frame when it opens.
struct UnitsListContent {
    std::vector<UnitsListLine> units;
    int currentPage = 0;  // 0 All, p unit p - 1
    std::function<QString(int unit)> description;
};

class CAllListDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxSelection = 1000;

    CAllListDialog(MessageTarget mainWindow, UnitsListContent content, QWidget* parent = nullptr);
    ~CAllListDialog() override;

    // The line of the page to show after OK (0 All, p unit p - 1); -1 before.
    int CurrentIndex() const { return m_currentIndex; }
    CExListBox* List() const { return m_list; }
    // The buttons' actions (also reached by clicking them).
    void OnMonitorOn();
    void OnMonitorOff();
    void OnLoadLog();
    void OnClearLog();
    void OnOK();
    QPushButton* Button(int id) const;
    // A line's text, whether it is drawn green and bold.
    QString LineText(int line) const;
    bool IsLineGreen(int line) const;
    bool IsLineBold(int line) const;
    int TopLine() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void post(uint32_t id);

    MessageTarget m_mainWindow;
    CExListBox* m_list = nullptr;
    QAbstractListModel* m_model = nullptr;
    int m_currentIndex = -1;
    int m_boldLine = 0;
};

}  // namespace talvo
