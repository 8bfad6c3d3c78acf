#pragma once

// Start with the desktop session: an XDG autostart entry named after the application title, in
// ~/.config/autostart for this user or /etc/xdg/autostart for all users. Failures are silent.

#include <QString>

// The autostart folder for one user ($XDG_CONFIG_HOME/autostart) or for all users.
QString WinStartupDir(bool allUsers);
// The entry's file in that folder; empty for a name that is not a plain file name.
QString WinStartupEntryPath(const QString& valueName, bool allUsers);
// Writes the entry for this program (its own file name).
void WinStartupAdd(const QString& valueName, bool allUsers);
// Writes the entry that starts `path`.
void WinStartupSetValue(const QString& valueName, const QString& path, bool allUsers);
void WinStartupRemove(const QString& valueName, bool allUsers);
// The Exec value of a desktop entry for one program path (quoted as the entry format asks).
QString DesktopEntryExec(const QString& path);
