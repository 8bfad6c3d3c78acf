/*
 * Builds the path and text of an autostart entry for the desktop session, and writes or removes
 * it. WinStartupAdd passes the running program's path to WinStartupSetValue, which gets its file
 * from WinStartupEntryPath and its quoted command from DesktopEntryExec. Writing and removing
 * derive the path the same way, so an entry is found again only with the same name and the same
 * allUsers.
 */
#include "mainwnd/win_startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

QString WinStartupDir(bool allUsers) {
    if (allUsers) {
        const QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
        // The variable is a colon-separated list and only its first folder is used. "/a:/b" gives
        // /a/autostart; an unset, empty or relative first item falls back to /etc/xdg.
        QString first = dirs.section(QLatin1Char(':'), 0, 0);
        if (first.isEmpty() || !QDir::isAbsolutePath(first)) first = QStringLiteral("/etc/xdg");
        return first + "/autostart";
    }
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + "/.config";
    return base + "/autostart";
}

QString WinStartupEntryPath(const QString& valueName, bool allUsers) {
    // The title comes from settings: keep it a plain file name.
    if (valueName.isEmpty() || valueName == "." || valueName == ".." ||
        valueName.contains(QLatin1Char('/')))
        return {};
    // Control characters are refused, so a line break in the title cannot add a line of its own to
    // the entry.
    for (QChar c : valueName) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return {};
    }
    return WinStartupDir(allUsers) + "/" + valueName + ".desktop";
}

QString DesktopEntryExec(const QString& path) {
    QString quoted;
    for (QChar c : path) {
        // These four characters keep a meaning inside double quotes, so each gets a backslash
        // first.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        quoted += c;
    }
    // In a desktop entry "%" starts a field code; a literal one is doubled, and backslashes are
    // escaped once more by the string rules.
    quoted.replace(QLatin1String("%"), QLatin1String("%%"));
    // This must run after the quoting above, so that the added backslashes are doubled too: a
    // dollar sign ends with two backslashes before it, and a literal backslash becomes four.
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString WinStartupAdd(const QString& valueName, bool allUsers, const QString& profileArg) {
    return WinStartupSetValue(valueName, QCoreApplication::applicationFilePath(), allUsers,
                              profileArg);
}

QString WinStartupSetValue(const QString& valueName, const QString& path, bool allUsers,
                           const QString& profileArg) {
    const QString file = WinStartupEntryPath(valueName, allUsers);
    if (file.isEmpty()) return QStringLiteral("Not a file name: \"%1\"").arg(valueName);
    if (!QDir().mkpath(WinStartupDir(allUsers)))
        return QStringLiteral("Cannot create the folder %1").arg(WinStartupDir(allUsers));
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves an earlier entry as it was.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return file + QStringLiteral(": ") + out.errorString();
    QString name = valueName;
    name.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QString exec = DesktopEntryExec(path);
    // The profile it was set in: profile 3's entry starts profile 3.
    if (!profileArg.isEmpty()) exec += QLatin1Char(' ') + DesktopEntryExec(profileArg);
    // Both values go in with one arg call: chained calls would take a "%2" inside the name for a
    // place to fill.
    const QString text = QStringLiteral(
                             "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=%1\n"
                             "Exec=%2\n"
                             "X-GNOME-Autostart-enabled=true\n")
                             .arg(name, exec);
    if (out.write(text.toUtf8()) < 0 || !out.commit())
        return file + QStringLiteral(": ") + out.errorString();
    return {};
}

void WinStartupRemove(const QString& valueName, bool allUsers) {
    const QString file = WinStartupEntryPath(valueName, allUsers);
    // A name that is refused has no entry, so there is nothing to delete.
    if (!file.isEmpty()) QFile::remove(file);
}
