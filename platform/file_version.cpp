/*
 * Finds a file's version as dotted text and packs it into two 32-bit words. The running program's
 * own file takes the built-in version, a ".lang" file the "version" string of its JSON, and other
 * files count as having none.
 */
#include "platform/file_version.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/version.h"

namespace talvo::config {

// Takes one to four parts of 1 to 5 digits, each at most 65535; absent parts count as 0. The
// length limit keeps stoul from overflowing. The outputs are written only on success.
bool ParseVersionWords(const std::string& text, uint32_t* mostSignificant,
                       uint32_t* leastSignificant) {
    uint32_t parts[4] = {};
    int count = 0;
    size_t at = 0;
    for (;;) {
        const size_t end = text.find('.', at);
        const std::string part =
            text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (count == 4 || part.empty() || part.size() > 5 ||
            part.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const unsigned long v = std::stoul(part);
        if (v > 0xFFFF) return false;
        parts[count++] = static_cast<uint32_t>(v);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    *mostSignificant = parts[0] << 16 | parts[1];
    *leastSignificant = parts[2] << 16 | parts[3];
    return true;
}

long GetFileVersion(const std::string& path, uint32_t* mostSignificant,
                    uint32_t* leastSignificant) {
    const QFileInfo info(QString::fromStdString(path));
    if (!info.isFile()) return kErrorFileNotFound;
    std::string version;
    const QString self = QCoreApplication::applicationFilePath();
    // Canonical paths resolve links, so the program is recognised through a symbolic link too.
    if (!self.isEmpty() && info.canonicalFilePath() == QFileInfo(self).canonicalFilePath()) {
        version = programVersion();
    } else if (info.suffix() == QLatin1String("lang")) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) return kErrorFileNotFound;
        // At most 16 MiB is read. Text that does not parse gives an empty object, which ends as
        // "no version" below.
        const QJsonDocument doc = QJsonDocument::fromJson(file.read(16 * 1024 * 1024));
        const QJsonValue v = doc.object().value(QLatin1String("version"));
        if (!v.isString()) return kErrorResourceTypeNotFound;
        version = v.toString().toStdString();
    } else {
        return kErrorResourceTypeNotFound;
    }
    uint32_t ms = 0, ls = 0;
    if (!ParseVersionWords(version, &ms, &ls)) return 1;  // a version block without numbers
    *mostSignificant = ms;
    *leastSignificant = ls;
    return 0;
}

}  // namespace talvo::config
