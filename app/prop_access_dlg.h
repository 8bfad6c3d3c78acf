#pragma once

// The two small dialogs of the settings area: the access password asked before the Options sheet
// opens, and the device re-login. Beside them the rule that counts failed access attempts.

#include <QString>

#include <functional>
#include <optional>
#include <string>

#include "controls/common_dialogs.h"

class QCheckBox;
class QLineEdit;

// "Settings Access": a masked password and "Full Menu"; ends with 1 (OK) or 2 (Cancel).
class CPropAccessDlg : public CCodeDialog {
public:
    explicit CPropAccessDlg(QWidget* parent = nullptr);
    int DoModal();

    std::string m_strPassword;
    bool m_bFullMenu = false;

private:
    QLineEdit* m_password;
    QCheckBox* m_fullMenu;
};

// "Device Re-Login": ends with 1 (OK), 1227 ("Clear") or 2 ("Close Window"); the members hold
// the edited values whatever the button.
class CPropReLoginDlg : public CCodeDialog {
public:
    static constexpr int kClear = 1227;
    explicit CPropReLoginDlg(QWidget* parent = nullptr);
    int DoModal();

    std::string m_strLogin;
    std::string m_strPassword;
    bool m_bReconnect = false;

private:
    void readBack();
    QLineEdit* m_login;
    QLineEdit* m_password;
    QCheckBox* m_reconnect;
};

// Failed attempts at the access password, counted over the whole run (a cancelled dialog keeps
// the count). Each of the first three failures is told with "Bad Password"; the fourth raises
// the alert, and settings access stays refused for the rest of the run.
class AccessGate {
public:
    static constexpr int kMaxFailures = 3;
    enum class Outcome { Granted, TryAgain, Refused };

    bool Refused() const { return m_failures > kMaxFailures; }
    int Failures() const { return m_failures; }
    Outcome Attempt(bool accepted);

    // The whole exchange: ask (nothing: cancelled) until a password is accepted, the user
    // cancels or access is refused; box shows the failure texts. True when access is granted.
    using AskPassword = std::function<std::optional<std::string>()>;
    using Check = std::function<bool(const std::string&)>;
    using Box = std::function<void(const QString& text)>;
    bool Pass(const AskPassword& ask, const Check& check, const Box& box);

private:
    int m_failures = 0;
};

QString AccessTryAgainText();
QString AccessRefusedText();
