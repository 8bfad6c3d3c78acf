#include "mainwnd/win_startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

QString WinStartupDir(bool allUsers) {
    if (allUsers) return QStringLiteral("/etc/xdg/autostart");
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + "/.config";
    return base + "/autostart";
}

QString WinStartupEntryPath(const QString& valueName, bool allUsers) {
    // The title comes from settings: keep it a plain file name.
    if (valueName.isEmpty() || valueName == "." || valueName == ".." ||
        valueName.contains(QLatin1Char('/')))
        return {};
    for (QChar c : valueName) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return {};
    }
    return WinStartupDir(allUsers) + "/" + valueName + ".desktop";
}

QString DesktopEntryExec(const QString& path) {
    QString quoted;
    for (QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        quoted += c;
    }
    // In a desktop entry "%" starts a field code; a literal one is doubled, and backslashes are
    // escaped once more by the string rules.
    quoted.replace(QLatin1String("%"), QLatin1String("%%"));
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void WinStartupAdd(const QString& valueName, bool allUsers) {
    WinStartupSetValue(valueName, QCoreApplication::applicationFilePath(), allUsers);
}

void WinStartupSetValue(const QString& valueName, const QString& path, bool allUsers) {
    const QString file = WinStartupEntryPath(valueName, allUsers);
    if (file.isEmpty()) return;
    if (!QDir().mkpath(WinStartupDir(allUsers))) return;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return;
    QString name = valueName;
    name.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString text = QStringLiteral(
                             "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=%1\n"
                             "Exec=%2\n"
                             "X-GNOME-Autostart-enabled=true\n")
                             .arg(name, DesktopEntryExec(path));
    out.write(text.toUtf8());
    out.commit();
}

void WinStartupRemove(const QString& valueName, bool allUsers) {
    const QString file = WinStartupEntryPath(valueName, allUsers);
    if (!file.isEmpty()) QFile::remove(file);
}
