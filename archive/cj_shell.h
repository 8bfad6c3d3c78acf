#pragma once

// Path and file-system helpers of the archive explorer and of the folder pickers: the size and
// date texts of the file lists, whether a path exists, the folder chooser and volume labels. On
// Linux a "drive" is a mount: the volume of a path is the mount that holds it (see
// platform/shell.h).

#include <QString>

#include <cstdint>
#include <optional>

class QWidget;

class CCJShell {
public:
    explicit CCJShell(const QString& path = {});
    virtual ~CCJShell() = default;

    // "0 KB", "1 KB", whole kilobytes rounded up, "%d,%03d KB" from 1000 KB on (one separator).
    // The input is decimal text read like strtol (blanks and sign allowed, stops at the first
    // other character) and taken as an unsigned 32-bit count.
    static QString FormatSize(const QString& decimal);
    static QString FormatSize(uint32_t bytes);
    // "dd.mm.yy hh:mm" in local time; empty for no time.
    static QString FormatDate(std::optional<int64_t> secondsSinceEpoch);

    // True when the path (or the constructor's) names something that exists, links included.
    bool FileExists(const QString& path = {}) const;

    // The folder chooser over owner, opening at m_strInitialFolder (else m_strRootFolder); true
    // with m_strPath set when a folder was chosen. newStyle false lists the files too.
    bool BrowseForFolder(QWidget* owner, bool newStyle);

    // The label of the volume that holds path (its mount's label or name); unchanged when none.
    bool GetVolumeName(const QString& path, QString* name) const;

    int m_nImage = 0;
    QString m_strPath;
    QString m_strTitle;
    QString m_strInitialFolder;
    QString m_strRootFolder;
    QString m_strFullPath;
};
