#pragma once

// Whole-file writes that never leave a half-written target: the bytes go to a temporary file in
// the target's folder, are flushed to disk, and the temporary file is renamed over the target.
// A crash or a failed write leaves the previous content (and at worst a stray temporary file
// named ".<name>.tmp.XXXXXX", which readers ignore).

#include <sys/types.h>
#include <cstdint>
#include <string>
#include <string_view>

namespace talvo {

// Writes `data` to `path` atomically with the given mode. Returns false and sets `error` (when
// given) to a readable reason on failure; the target is then unchanged.
bool writeFileAtomically(const std::string& path, std::string_view data, mode_t mode = 0600,
                         std::string* error = nullptr);

// The most readWholeFile takes unless told otherwise.
inline constexpr int64_t kMaxWholeFile = int64_t(256) << 20;

// Reads a whole regular file of at most `maxBytes` bytes. Returns false when it cannot be read,
// is no regular file (a FIFO would block for good, a device never end) or is larger; `missing`
// (when given) tells a file that does not exist apart from other failures.
bool readWholeFile(const std::string& path, std::string* data, bool* missing = nullptr,
                   std::string* error = nullptr, int64_t maxBytes = kMaxWholeFile);

// An outside text file read line by line, for files that are not ours to trust: regular files
// only, at most `maxBytes` bytes read (the rest is left unread and said so), and lines longer
// than `maxLine` bytes skipped as they stream by, never held whole. A line is what lies before
// '\n' (a CR before it stays). Reads go in pieces of 64 KiB.
class LineFileReader {
public:
    enum class Opened { Ok, Missing, NotRegular, Failed };
    LineFileReader(size_t maxLine, int64_t maxBytes) : m_maxLine(maxLine), m_maxBytes(maxBytes) {}
    ~LineFileReader();
    LineFileReader(const LineFileReader&) = delete;
    LineFileReader& operator=(const LineFileReader&) = delete;

    Opened open(const std::string& path, std::string* error = nullptr);
    // The next line that fits, valid until the next call; false at the end of what is read.
    bool next(std::string_view* line);

    int64_t fileSize() const { return m_size; }
    int64_t consumed() const { return m_consumed; }  // bytes of the file taken so far
    int64_t longLines() const { return m_longLines; }
    // The file is longer than maxBytes: what lies past it was not read.
    bool cut() const { return m_cut; }
    // A read failed; error() says why.
    bool failed() const { return !m_error.empty(); }
    const std::string& error() const { return m_error; }

private:
    bool fill();

    size_t m_maxLine;
    int64_t m_maxBytes;
    int m_fd = -1;
    std::string m_path;
    int64_t m_size = 0, m_read = 0, m_consumed = 0, m_longLines = 0;
    bool m_cut = false, m_eof = false, m_overlong = false, m_lineDone = false;
    std::string m_error;
    std::string m_buffer;  // read and not yet taken, from m_at
    size_t m_at = 0;
    std::string m_line;  // a line that spans pieces
};

// Downloads and other long writes: "<target>.part" is written by the caller and renamed over the
// target only when complete.
std::string partFileName(const std::string& target);
// Flushes the ".part" file to disk and renames it over `target`. On failure the target stays as
// it was and the ".part" file is left for the caller to remove or resume.
bool commitPartFile(const std::string& target, std::string* error = nullptr);
// A temporary file of one download's own beside `target` ("<target>.XXXXXX.part", made
// exclusively; a long name is shortened so that the ".part" name still fits), so that two
// downloads to one target never write into the same file. The download holds it (a lock on
// it) while it lives: the ".part" files of a target that nobody holds are what a killed
// download left, and creating a new one removes them first. The file stays when the object
// goes; commit or remove it.
class PartFile {
public:
    PartFile() = default;
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    // False with *error when it cannot be made.
    bool create(const std::string& target, std::string* error = nullptr);
    const std::string& path() const { return m_path; }
    // Flushes it and renames it over the target (see commitPartFile).
    bool commit(const std::string& target, std::string* error = nullptr);
    void remove();

private:
    void release();
    int m_lock = -1;
    std::string m_path;
};
// Removes the ".part" files of `target` that no download holds; their number.
int removeStalePartFiles(const std::string& target);
// Flushes `part` to disk and renames it over `target`; on failure the target stays as it was.
bool commitPartFile(const std::string& part, const std::string& target,
                    std::string* error = nullptr);

// The mode a new file made with 0666 gets under the process's umask (read without changing it,
// so other threads are not affected).
mode_t newFileMode();

// Creates the folder and its missing parents (new folders with `mode`).
bool makeFolders(const std::string& path, mode_t mode = 0700, std::string* error = nullptr);

}  // namespace talvo
