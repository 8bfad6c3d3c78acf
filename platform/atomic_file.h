#pragma once

// Whole-file writes that never leave a half-written target: the bytes go to a temporary file in
// the target's folder, are flushed to disk, and the temporary file is renamed over the target.
// A crash or a failed write leaves the previous content (and at worst a stray temporary file
// named ".<name>.tmp.XXXXXX", which readers ignore).

#include <sys/types.h>
#include <string>
#include <string_view>

namespace talvo {

// Writes `data` to `path` atomically with the given mode. Returns false and sets `error` (when
// given) to a readable reason on failure; the target is then unchanged.
bool writeFileAtomically(const std::string& path, std::string_view data, mode_t mode = 0600,
                         std::string* error = nullptr);

// Reads a whole file. Returns false when it cannot be read; `missing` (when given) tells a file
// that does not exist apart from other failures.
bool readWholeFile(const std::string& path, std::string* data, bool* missing = nullptr,
                   std::string* error = nullptr);

// Downloads and other long writes: "<target>.part" is written by the caller and renamed over the
// target only when complete.
std::string partFileName(const std::string& target);
// Flushes the ".part" file to disk and renames it over `target`. On failure the target stays as
// it was and the ".part" file is left for the caller to remove or resume.
bool commitPartFile(const std::string& target, std::string* error = nullptr);
// A temporary file of one download's own beside `target` ("<target>.XXXXXX.part", made
// exclusively), so that two downloads to one target never write into the same file. Its path,
// or empty with *error.
std::string createPartFile(const std::string& target, std::string* error = nullptr);
// Flushes `part` to disk and renames it over `target`; on failure the target stays as it was.
bool commitPartFile(const std::string& part, const std::string& target,
                    std::string* error = nullptr);

// The mode a new file made with 0666 gets under the process's umask (read without changing it,
// so other threads are not affected).
mode_t newFileMode();

// Creates the folder and its missing parents (new folders with `mode`).
bool makeFolders(const std::string& path, mode_t mode = 0700, std::string* error = nullptr);

}  // namespace talvo
