#pragma once

// "WAV Protect": the dialog in which the operator enters the WAV password that deciphering
// recordings needs. The caller sets m_strPassword before exec() and reads it after an OK end.

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

class CZazavaRADKeys : public QDialog {
    Q_OBJECT
public:
    static constexpr int kIdPassword = 1192;
    static constexpr int kIdClearExit = 1191;

    explicit CZazavaRADKeys(QWidget* parent = nullptr);

    // Shown in the edit when the dialog runs; after OK the edit's text, after "Clear & Exit"
    // empty (the password is cleared), after Cancel unchanged.
    QString m_strPassword;

    QLineEdit* passwordEdit() const { return m_edit; }
    QPushButton* clearExitButton() const { return m_clearExit; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    QLineEdit* m_edit;
    QPushButton* m_clearExit;
};
