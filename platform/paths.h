#pragma once

// Per-user folders of the programs. Each one can be overridden by an environment variable so that
// tests and parallel runs use folders of their own:
//   TALVO_CONFIG_DIR   settings folder      (default $XDG_CONFIG_HOME/talvolog, ~/.config/talvolog)
//   TALVO_DATA_DIR     data folder          (default $XDG_DATA_HOME/talvolog,
//                                            ~/.local/share/talvolog); the archive is
//                                            <data>/Archive
//   TALVO_CACHE_DIR    cache folder         (default $XDG_CACHE_HOME/talvolog, ~/.cache/talvolog)
//   TALVO_RUNTIME_DIR  runtime folder       (default $XDG_RUNTIME_DIR/talvolog, else a private
//                                            /tmp/talvolog-<uid>)
//   TALVO_PROGRAM_DIR  the program's folder (default the folder of /proc/self/exe)
//   TALVO_REGISTRY     the registry store file (default <config>/registry.dat)
// Relative XDG_* values are ignored, as the XDG base-directory rules ask.

#include <string>
#include <string_view>

namespace talvo {

std::string configDir();
std::string dataDir();
std::string archiveDir();
std::string cacheDir();
std::string runtimeDir();
std::string programDir();
std::string registryFilePath();

// Where the programs find their own files. Installed, a program lives in <prefix>/bin and its
// files in <prefix>/share/talvolog (language bundles, the sample description) and
// <prefix>/lib/talvolog (the file-manager extension libraries); in a build folder everything
// lies beside the programs.
// installPrefix: <prefix> when the program's folder is <prefix>/bin and <prefix>/share/talvolog
// is a folder; "" otherwise (a build).
std::string installPrefix();
std::string programDataDir();
std::string extensionLibraryDir();
// The GNOME Files module this installation carries (<prefix>/lib/.../nautilus/extensions-4 or
// the program's folder), and the folder a stock GNOME Files loads modules from (the system's
// folder; TALVO_NAUTILUS_EXTENSION_DIR overrides it for tests).
std::string fileManagerModulePath();
std::string fileManagerModuleDir();
inline constexpr const char* kFileManagerModuleName = "libtalvo-nautilus.so";

// The private folder for temporary files of one profile ("" for the default profile):
// <cache>/<profile or "default">, created with mode 0700. Start-up cleans only this folder.
// Returns "" when it cannot be made private (created, owned by this user, not a link).
std::string profileTempDir(std::string_view profile, std::string* error = nullptr);

// Creates `path` (and its parents) when missing and checks that it is a real folder owned by
// this user; its mode is set to 0700.
bool ensurePrivateDir(const std::string& path, std::string* error = nullptr);

}  // namespace talvo
