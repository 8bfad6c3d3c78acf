#pragma once

// The two dialogs before the sheet: the login (the unit's address and password, with the list
// of recent hosts) and the connection (an animation and a status line while the unit is
// reached, its description loaded and every page's values read).

#include <QDialog>
#include <QTimer>

#include "config/config_app.h"

class CAnimateCtrl;
class CHistoryCombo;
class QCheckBox;
class QLineEdit;
class QToolButton;

namespace talvo::config {

class CEllipsisEdit;

class CLoginDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 143;
    static constexpr const char* kHistorySection = "HostHistory";
    explicit CLoginDlg(CTalvoConfigApp& app, QWidget* parent = nullptr);

    CHistoryCombo* HostBox() const { return host_; }
    QLineEdit* PasswordEdit() const { return password_; }
    QString Host() const { return hostText_; }
    QString Password() const { return passwordText_; }

    void OnOK();

protected:
    void showEvent(QShowEvent* event) override;

private:
    CTalvoConfigApp& app_;
    CHistoryCombo* host_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* savePassword_ = nullptr;
    QToolButton* logo_ = nullptr;
    QString hostText_, passwordText_;
    bool confirmPosted_ = false;
};

class CConnectDlg : public QDialog, public IStatusWindow {
    Q_OBJECT
public:
    static constexpr int kDialogId = 164;
    explicit CConnectDlg(CTalvoConfigApp& app, QWidget* parent = nullptr);
    ~CConnectDlg() override;

    void SetStatusText(const QString& text) override;
    bool StatusDue() const override;
    QString StatusText() const;
    // One tick of timer 1000 (its timeout; tests call it in its place).
    void OnTimer();
    int TimerPeriod() const { return timer_.interval(); }
    // Holds the steps (a dialog shown only for its picture).
    void StopSteps() { timer_.stop(); }
    CAnimateCtrl* Animation() const { return animation_; }

protected:
    void reject() override;

private:
    void Finish(int result);
    void Unregister();

    CTalvoConfigApp& app_;
    CAnimateCtrl* animation_ = nullptr;
    CEllipsisEdit* status_ = nullptr;
    QTimer timer_;
    bool connectStarted_ = false;
    bool connected_ = false;
    bool setupLoaded_ = false;
    bool valuesLoaded_ = false;
    bool stepRunning_ = false;
    bool finished_ = false;
};

}  // namespace talvo::config
