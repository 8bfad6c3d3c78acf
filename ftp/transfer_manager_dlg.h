#pragma once

// The transfer manager's window, "Process Manager": the queue's rows in a list, with the
// commands to cancel, start again, select and close. Closing only hides it; the work goes on.
// Its place on the screen is kept in section "TransferManager" while "SavePosition" is on.

#include <QDialog>

#include <functional>
#include <vector>

class QMenu;
class QTableView;
class CTransferQueue;

class CTransferManagerDlg : public QDialog {
    Q_OBJECT
public:
    // Command ids of the window's menu.
    enum : int {
        ID_PROCESS_CANCEL = 32901,
        ID_PROCESS_RESUBMIT = 32902,
        ID_PROCESS_EXIT = 32903,
        ID_EDIT_INVERT = 32904,
        ID_PROCESS_CLEARALL = 33818,
        ID_EDIT_SELECT_ALL = 57642,
    };

    explicit CTransferManagerDlg(CTransferQueue* queue, QWidget* parent = nullptr);
    ~CTransferManagerDlg() override;

    // Shows or hides the window as the setting says; restores the saved place first.
    bool ShowManager(bool show);
    // Runs a menu command (also for tests).
    void OnCommand(int id);
    // Called when Close or Exit has hidden the window (the frame stores "ShowTransferManager" 0).
    std::function<void()> onHidden;
    // "SavePosition": read by the window when it is shown first and when it goes.
    bool m_bSavePosition = true;

    std::vector<int> SelectedRows() const;
    QTableView* List() const { return m_list; }
    QMenu* ProcessMenu() const { return m_processMenu; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void restorePlacement();
    void savePlacement();
    void sizeColumns();
    void scheduleStatusFit();
    void fitStatusColumn();

    CTransferQueue* m_queue;
    QTableView* m_list = nullptr;
    QMenu* m_processMenu = nullptr;
    bool m_placed = false;
    bool m_columnsSized = false;
    bool m_sizing = false;     // the window itself is setting widths
    bool m_userSized = false;  // the user has sized a column: widths stay his
    bool m_statusFitPending = false;
};
