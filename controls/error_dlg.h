#pragma once

// The error dialog of the configuration program (and the flasher): a stop icon, the text, OK; the
// caption is the application's name. The text is shown as plain text, never interpreted.

#include <QDialog>
#include <QString>

class QLabel;

namespace talvo::config {

class CErrorDlg : public QDialog {
    Q_OBJECT
public:
    explicit CErrorDlg(const QString& text, QWidget* parent = nullptr);
    int DoModal() { return exec(); }
    QString text() const { return m_strText; }

private:
    QString m_strText;
    QLabel* m_label = nullptr;
};

}  // namespace talvo::config
