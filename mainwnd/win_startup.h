#pragma once

// Start with the desktop session: an XDG autostart entry named after the application title, in
// ~/.config/autostart for this user or /etc/xdg/autostart for all users. A failed write is
// returned with its reason: the caller tells the user rather than leave a start that never comes.

#include <QString>

// The autostart folder for one user ($XDG_CONFIG_HOME/autostart) or for all users (the first
// of $XDG_CONFIG_DIRS, /etc/xdg by default).
QString WinStartupDir(bool allUsers);
// The entry's file in that folder; empty for a name that is not a plain file name.
QString WinStartupEntryPath(const QString& valueName, bool allUsers);
// Writes the entry for this program (its own file name) with the profile switch ("-3", or
// empty for the default profile). Returns the reason when it could not be written, else empty.
QString WinStartupAdd(const QString& valueName, bool allUsers, const QString& profileArg = {});
// Writes the entry that starts `path` (with `profileArg` when not empty); the reason or empty.
QString WinStartupSetValue(const QString& valueName, const QString& path, bool allUsers,
                           const QString& profileArg = {});
void WinStartupRemove(const QString& valueName, bool allUsers);
// The Exec value of a desktop entry for one program path (quoted as the entry format asks).
QString DesktopEntryExec(const QString& path);
