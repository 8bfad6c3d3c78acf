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

// The private folder for temporary files of one profile ("" for the default profile):
// <cache>/<profile or "default">, created with mode 0700. Start-up cleans only this folder.
// Returns "" when it cannot be made private (created, owned by this user, not a link).
std::string profileTempDir(std::string_view profile, std::string* error = nullptr);

// Creates `path` (and its parents) when missing and checks that it is a real folder owned by
// this user; its mode is set to 0700.
bool ensurePrivateDir(const std::string& path, std::string* error = nullptr);

}  // namespace talvo
