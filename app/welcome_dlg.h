#pragma once

// "Welcome to talvoView", shown once at a start without arguments until its check box is ticked.

#include "controls/common_dialogs.h"

class QCheckBox;

class CWelcomeDlg : public CCodeDialog {
public:
    explicit CWelcomeDlg(QWidget* parent = nullptr);
    int DoModal();
    // "&Don't show this message in the future", read back when the dialog ends.
    int m_bDontShow = 0;

private:
    QCheckBox* m_check;
};
