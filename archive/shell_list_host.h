#pragma once

// What the archive explorer's lists and trees need of the main window: the view settings, the
// message bar, playing and opening files, and the command-bar update. The frame implements it.

#include <QString>

#include <string>

class QMenu;

struct ShellListSettings {
    bool showFolder = true;  // "ShowFolder": subfolders and ".." listed
    bool recurseDir = false;  // "RecurceDir": files of all subfolders listed
    bool filter = false;      // "Filtr" and the kinds it passes
    bool filterTel = false, filterWav = false, filterMp3 = false, filterMidi = false;
    bool filterAnySound = false;
    bool browserColor = true;  // sound files drawn in the sound-file colours
    std::string playable = ";wav;mp3;flac;";  // playable extensions, each between ';'
};

class IShellListHost {
public:
    virtual ~IShellListHost() = default;
    virtual ShellListSettings GetShellListSettings() = 0;
    // The message bar; an empty text restores the idle text.
    virtual void SetShellStatusText(const QString& text) = 0;
    // A recording to play (toFile: into a WAV file), by its path's bytes.
    virtual void PlayShellFile(const std::string& path, bool toFile) = 0;
    // Any other file, in the desktop's program for it; false when none could be started.
    virtual bool OpenShellFile(const QString& path) = 0;
    // A fill started or ended (the frame's Cancel command follows it).
    virtual void UpdateShellCommands() {}
    virtual bool IsAppClosing() { return false; }
    // The error boxes of the tree ("Path not found"); the frame shows them.
    virtual void ShellError(const QString& text, const QString& caption) = 0;
    // The frame's commands for the shown list (views, sorting, folder switches, Refresh), added
    // to a list's context menu.
    virtual void AddShellListCommands(QMenu* /*menu*/) {}
};
