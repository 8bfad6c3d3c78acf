#pragma once

// The open and save chooser of the configuration files, over Qt's file dialog.

#include <QString>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

namespace talvo::config {

// Chooser flags (the values of the system dialog that the callers pass).
enum : unsigned {
    OFN_OVERWRITEPROMPT = 0x2,
    OFN_HIDEREADONLY = 0x4,
};
enum : int { IDOK = 1, IDCANCEL = 2 };

class CFileChooser {
public:
    // filter: pairs of description and pattern ("Config files", "*.tvf"; several patterns
    // separated by ';'). defaultExtension without the dot.
    CFileChooser(bool open, const QString& defaultExtension, const QString& initialName,
                 unsigned flags, std::vector<std::pair<QString, QString>> filter,
                 QWidget* owner = nullptr);

    void SetTitle(const QString& title) { m_title = title; }
    // IDOK when the user chose a file, IDCANCEL otherwise.
    int Run();
    QString GetPath() const { return m_path; }

    // The Qt filter text of the pairs, e.g. "Config files (*.tvf);;All files (*)".
    static QString QtFilter(const std::vector<std::pair<QString, QString>>& filter);

private:
    bool m_open;
    QString m_defaultExtension;
    QString m_initialName;
    unsigned m_flags;
    std::vector<std::pair<QString, QString>> m_filter;
    QWidget* m_owner;
    QString m_title;
    QString m_path;
};

}  // namespace talvo::config
