#pragma once

#include <QSet>
#include <QString>

// The local paths one download order has taken. A hostile or broken server may list a folder
// and a file of one name: both would land on one local path, the file over the folder or the
// folder's files into it. Claim says whether a target is still free: not taken by another
// target, not a folder where a file was taken, and not below a file that was taken.
class FtpLocalClaims {
public:
    bool Claim(const QString& local, bool folder);

private:
    QSet<QString> m_files, m_folders;
};
