#pragma once

// The call log's find dialog: find-only, modeless, over the grid of the current page. It closes
// itself when it loses activation (a click into the grid) and after every hit.

#include <QDialog>

#include "mainwnd/my_grid_ctrl.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

class CMyFindDlg : public QDialog {
    Q_OBJECT
public:
    explicit CMyFindDlg(QWidget* owner);
    // Fills the controls from a search state, and reads them back.
    void SetState(const CallLogFindState& state);
    CallLogFindState State() const;
    // Closes by itself when another window is activated (on by default).
    void SetCloseOnDeactivate(bool on) { m_closeOnDeactivate = on; }

signals:
    // "Find Next" was pressed.
    void findNext();

protected:
    void changeEvent(QEvent* event) override;

private:
    QLineEdit* m_text;
    QCheckBox* m_wrap;
    QCheckBox* m_matchCase;
    QCheckBox* m_regex;
    QCheckBox* m_wholeWord;
    QCheckBox* m_incoming;
    QCheckBox* m_outgoing;
    QCheckBox* m_notes;
    QRadioButton* m_up;
    QRadioButton* m_down;
    bool m_closeOnDeactivate = true;
};
