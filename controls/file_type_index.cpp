/*
 * Sorts a path into a browser type by its last component alone. The component is split into name
 * and extension, and GetFileTypeIndex then runs its tests in a fixed order, the first match
 * deciding. IsPlayableFileType uses the same split and list search without the other types.
 */
#include "controls/file_type_index.h"

#include <algorithm>
#include <cctype>

namespace {

std::string lower(std::string s) {
    // tolower needs a value in the unsigned char range; a plain char above 127 could arrive
    // negative.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Extension with its dot (lower case) and the name without it, of the last path component.
void split(const std::string& path, std::string* name, std::string* ext) {
    const size_t slash = path.find_last_of("/\\");
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    // The last dot counts: "a.tar.gz" gives "a.tar" and ".gz".
    const size_t dot = file.rfind('.');
    *name = dot == std::string::npos ? file : file.substr(0, dot);
    *ext = dot == std::string::npos ? std::string() : lower(file.substr(dot));
}

bool inList(const std::string& ext, const std::string& playable) {
    // substr(1) would throw on an empty extension, and a lone dot would search for ";;".
    if (ext.size() < 2) return false;
    return lower(playable).find(';' + ext.substr(1) + ';') != std::string::npos;
}

}  // namespace

bool IsPlayableFileType(const std::string& path, const std::string& playable) {
    std::string name, ext;
    split(path, &name, &ext);
    return inList(ext, playable);
}

int GetFileTypeIndex(const std::string& path, const std::string& playable) {
    std::string name, ext;
    split(path, &name, &ext);
    // A unit's log file: ".01" to ".12" and a name that begins with a figure after a separator.
    if (ext.size() == 3 && std::isdigit((unsigned char)ext[1]) && std::isdigit((unsigned char)ext[2])) {
        // ".07" gives 0 * 10 + 7 = 7; ".13" fails the range and goes on to the tests below.
        const int month = (ext[1] - '0') * 10 + (ext[2] - '0');
        const size_t slash = path.find_last_of("/\\");
        if (month >= 1 && month <= 12 && slash != std::string::npos && slash + 1 < path.size() &&
            std::isdigit((unsigned char)path[slash + 1]))
            return 1;
    }
    if (ext == ".wav") return 2;
    if (ext == ".mp3") return 3;
    if (ext == ".mid") return 4;
    // Comes after the three types above, which keep their own index even when playable lists them.
    if (inList(ext, playable)) return 5;
    if (ext == ".exe" || ext == ".bat") return 6;
    if (ext == ".zip" || ext == ".arj" || ext == ".rar" || ext == ".gz") return 7;
    if (ext == ".txt" || ext == ".doc" || ext == ".wri" || ext == ".me" || ext == ".rtf" ||
        lower(name) == "readme")
        return 8;
    if (ext == ".jpg" || ext == ".jpeg" || ext == ".bmp" || ext == ".gif" || ext == ".pcx" ||
        ext == ".png")
        return 9;
    return 0;
}
