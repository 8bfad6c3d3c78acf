/*
 * Turns a call's note into a line of text and back, and appends such lines to COMMENT/COMMENT.LOG
 * in a unit's folder. CommentLineText builds the line that ParseCommentLine takes apart; for an
 * enciphered note the field holds the letters made by EncodeComment, which DecodeComment turns
 * back with the same key. AppendCommentLog adds finished lines exactly as given, so framing and
 * enciphering come before it. The functions share no state; each works only on its arguments and
 * the disk.
 */
#include "mainwnd/comment_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "codecs/block_cipher.h"
#include "platform/atomic_file.h"

namespace {

// Why a name in the unit's folder is not written through, from its own entry (a link is not
// followed); null when it may be.
const char* RefusedEntry(const struct stat& st, bool folder) {
    if (S_ISLNK(st.st_mode))
        return "it is a link; notes are written only into the unit's own folder";
    if (folder) return S_ISDIR(st.st_mode) ? nullptr : "it is not a folder";
    if (S_ISFIFO(st.st_mode)) return "it is a FIFO, not a file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "it is a device, not a file";
    if (S_ISDIR(st.st_mode)) return "it is a folder, not a file";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    // Bytes appended here would show up under the file's other names too, wherever those lie.
    if (st.st_nlink > 1)
        return "it has other names (a hard link); notes are written only into the unit's own "
               "folder";
    // Also for a user whom the system would let write it anyway: read-only is the owner's word.
    if ((st.st_mode & 0222) == 0) return "it is read-only";
    return nullptr;
}

// Stands in for the entry of a link, so that RefusedEntry gives its link wording when no real
// entry was read.
struct stat linkStat() {
    struct stat st {};
    st.st_mode = S_IFLNK;
    return st;
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// Pads with spaces to whole 8-byte blocks, enciphers in place and writes each byte as two letters
// A to P, low half first: 0x2F becomes "PC". A 10-byte note is padded to 16 bytes and gives 32
// letters; an empty one becomes a block of spaces, so the result is never empty.
std::string EncodeComment(const NoteKey& key, std::string_view text) {
    std::string bytes = text.empty() ? std::string(" ") : std::string(text);
    bytes.resize((bytes.size() + 7) / 8 * 8, ' ');
    auto* p = reinterpret_cast<uint8_t*>(bytes.data());
    CryptoEncrypt(key.data(), p, p, static_cast<uint32_t>(bytes.size()));
    std::string letters;
    letters.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        letters.push_back(char('A' + (b & 15)));
        letters.push_back(char('A' + (b >> 4)));
    }
    return letters;
}

// Reverses EncodeComment. Padding can't be told from the note's own trailing spaces, so both are
// cut and an all-space note comes back empty. On false, *text is left untouched.
bool DecodeComment(const NoteKey& key, std::string_view letters, std::string* text) {
    // Eight letters are four bytes, so half a cipher block is accepted too, though EncodeComment
    // writes multiples of 16 letters.
    if (letters.empty() || letters.size() % 8 != 0) return false;
    std::string bytes(letters.size() / 2, '\0');
    for (size_t k = 0; k < bytes.size(); ++k) {
        const int low = letters[2 * k] - 'A', high = letters[2 * k + 1] - 'A';
        if (low < 0 || low > 15 || high < 0 || high > 15) return false;
        bytes[k] = char(high << 4 | low);
    }
    auto* p = reinterpret_cast<uint8_t*>(bytes.data());
    CryptoDecrypt(key.data(), p, p, static_cast<uint32_t>(bytes.size()));  // the tail stays
    const size_t end = bytes.find_last_not_of(' ');
    bytes.resize(end == std::string::npos ? 0 : end + 1);
    *text = std::move(bytes);
    return true;
}

CommentLogWrite AppendCommentLog(const std::string& unitFolder, std::string_view lines) {
    CommentLogWrite r;
    std::string folder = unitFolder;
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    const std::string comment = folder + "/COMMENT";
    r.file = comment + "/COMMENT.LOG";
    // Fills r from the error number and returns a copy; the write failure at the end uses it only
    // for what it does to r.
    const auto fail = [&](const std::string& what, int error) {
        r.file = what;
        r.reason = std::strerror(error);
        r.systemReason = true;
        return r;
    };
    const auto refuse = [&](const std::string& what, const char* why) {
        r.file = what;
        // Null only when the name changed under us: it was replaced by a link.
        r.reason = why ? why : RefusedEntry(linkStat(), true);
        return r;
    };

    // The unit's folder is the operator's choice and is taken as given; below it, no name is
    // followed anywhere else.
    Fd unit, dir, log;
    unit.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (unit.fd < 0 && errno == ENOENT && talvo::makeFolders(folder, 0777))
        unit.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (unit.fd < 0) return fail(folder, errno);
    struct stat st {};
    if (::fstatat(unit.fd, "COMMENT", &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return fail(comment, errno);
        // EEXIST is fine: someone else made the name in between, and the openat below still
        // refuses it unless it is a real folder.
        if (::mkdirat(unit.fd, "COMMENT", 0777) != 0 && errno != EEXIST)
            return fail(comment, errno);
    } else if (const char* why = RefusedEntry(st, true)) {
        return refuse(comment, why);
    }
    // From here on names are resolved against open descriptors, so renaming or replacing a folder
    // on the path can't redirect the write.
    dir.fd = ::openat(unit.fd, "COMMENT", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir.fd < 0) {
        // With O_DIRECTORY and O_NOFOLLOW together, a link may be reported as either error.
        if (errno == ELOOP || errno == ENOTDIR) return refuse(comment, RefusedEntry(st, true));
        return fail(comment, errno);
    }
    const bool existed = ::fstatat(dir.fd, "COMMENT.LOG", &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!existed && errno != ENOENT) return fail(r.file, errno);
    if (existed)
        if (const char* why = RefusedEntry(st, false)) return refuse(r.file, why);
    // Never blocks, never follows: what took the name since it was looked at is refused below.
    log.fd = ::openat(dir.fd, "COMMENT.LOG", O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                      0666);
    if (log.fd < 0)
        return errno == ELOOP ? refuse(r.file, RefusedEntry(st, false)) : fail(r.file, errno);
    // Looks at the opened file itself, not the name, so this answer can't go stale through a later
    // replacement.
    if (::fstat(log.fd, &st) != 0) return fail(r.file, errno);
    if (const char* why = RefusedEntry(st, false)) return refuse(r.file, why);

    // The old size is both where writing starts and the length to cut back to if it fails.
    const off_t old = st.st_size;
    std::string data;
    // Starting as a line end means an empty file gets no leading line break.
    char last = '\n';
    if (old > 0 && ::pread(log.fd, &last, 1, old - 1) != 1) return fail(r.file, errno);
    if (last != '\n') data = "\r\n";  // a line an earlier crash cut is ended first
    data += lines;
    off_t at = old;
    int error = 0;
    // A write may be partial: if 40 of 100 bytes go out, the next round sends the other 60 from 40
    // bytes further on. A result of 0 counts as EIO, since retrying it could loop forever.
    for (size_t done = 0; done < data.size() && !error;) {
        const ssize_t n = ::pwrite(log.fd, data.data() + done, data.size() - done, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += size_t(n);
        at += n;
    }
    // A disk that fills may say so only when the data goes out.
    if (!error && ::fdatasync(log.fd) != 0) error = errno;
    if (!error) {
        r.written = true;
        return r;
    }
    // Cutting back removes any partly written lines, so a later retry doesn't leave them twice.
    fail(r.file, error);
    if (::ftruncate(log.fd, old) != 0 || ::fdatasync(log.fd) != 0)
        r.reason +=
            std::string("; it could not be cut back to its old size: ") + std::strerror(errno);
    return r;
}

// Splits "channel:path:flag:note". "3:a.wav:0:hi: there" gives channel 2 (0-based), path "a.wav"
// and note "hi: there". Use *out only on true, because the channel is stored before the later
// fields are checked.
bool ParseCommentLine(std::string_view line, CommentLine* out) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.size() < 2 || line.size() > kMaxCommentLine) return false;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t colon;
    if (line[1] == ':' && digit(line[0])) {
        out->channel = line[0] - '0' - 1;
        colon = 1;
    } else if (line.size() > 2 && line[2] == ':' && digit(line[0]) && digit(line[1])) {
        out->channel = (line[0] - '0') * 10 + (line[1] - '0') - 1;
        colon = 2;
    } else {
        return false;
    }
    // Channel "0" or "00" comes out as -1.
    if (out->channel < 0) return false;
    // The path ends at the first colon after the channel, so it can't contain one; the note may.
    const size_t pathEnd = line.find(':', colon + 1);
    // The flag and the colon after it must follow the path.
    if (pathEnd == std::string_view::npos || pathEnd + 2 >= line.size() ||
        line[pathEnd + 2] != ':')
        return false;
    const char flag = line[pathEnd + 1];
    if (flag != '0' && flag != '1') return false;
    out->path.assign(line.substr(colon + 1, pathEnd - colon - 1));
    out->enciphered = flag == '1';
    // An enciphered note is still in letters here. The note may be empty, the path may not.
    out->note.assign(line.substr(pathEnd + 3));
    return !out->path.empty();
}

// Takes the channel 1-based, while ParseCommentLine returns it 0-based and reads at most two
// digits. The path goes in unchanged, so it must hold no colon or line break.
std::string CommentLineText(int channel1Based, const std::string& path, bool enciphered,
                            const std::string& note) {
    std::string line = std::to_string(channel1Based);
    line += ':';
    line += path;
    line += enciphered ? ":1:" : ":0:";
    // A line break in a plain note would split the record in two; enciphered letters hold none.
    for (char c : note) line += (!enciphered && (c == '\r' || c == '\n')) ? ' ' : c;
    line += "\r\n";
    return line;
}

// Line breaks become spaces, one per character, so "\r\n" gives two. Tabs stay; other control and
// format characters are dropped, including the zero-width joiner, so joined emoji fall apart into
// their parts.
QString NoteWithoutControls(const QString& note) {
    QString out;
    out.reserve(note.size());
    for (qsizetype i = 0; i < note.size(); ++i) {
        const QChar c = note[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            out += QLatin1Char(' ');
            continue;
        }
        // Must come before the category test, which would drop a tab as a control character.
        if (c == QLatin1Char('\t')) {
            out += c;
            continue;
        }
        // Characters beyond the first plane count by their code point (the tag characters of
        // plane 14 are format characters too); a lone surrogate is no character at all.
        char32_t code = c.unicode();
        qsizetype units = 1;
        if (c.isHighSurrogate() && i + 1 < note.size() && note[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, note[i + 1]);
            units = 2;
        }
        switch (QChar::category(code)) {
            case QChar::Other_Control:
            case QChar::Other_Format:
            case QChar::Other_Surrogate:
            case QChar::Separator_Line:
            case QChar::Separator_Paragraph:
                break;
            default:
                out += note.mid(i, units);
        }
        // Skips the low half of a pair, which was already handled with its high half.
        i += units - 1;
    }
    return out;
}
