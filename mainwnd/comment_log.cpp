#include "mainwnd/comment_log.h"

#include "codecs/block_cipher.h"

std::string EncodeNoteLetters(const NoteKey& key, std::string_view text) {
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

bool DecodeNoteLetters(const NoteKey& key, std::string_view letters, std::string* text) {
    if (letters.empty() || letters.size() % 16 != 0) return false;
    std::string bytes(letters.size() / 2, '\0');
    for (size_t k = 0; k < bytes.size(); ++k) {
        const int low = letters[2 * k] - 'A', high = letters[2 * k + 1] - 'A';
        if (low < 0 || low > 15 || high < 0 || high > 15) return false;
        bytes[k] = char(high << 4 | low);
    }
    auto* p = reinterpret_cast<uint8_t*>(bytes.data());
    CryptoDecrypt(key.data(), p, p, static_cast<uint32_t>(bytes.size()));
    const size_t end = bytes.find_last_not_of(' ');
    bytes.resize(end == std::string::npos ? 0 : end + 1);
    *text = std::move(bytes);
    return true;
}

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
    if (out->channel < 0) return false;
    const size_t pathEnd = line.find(':', colon + 1);
    // The flag and the colon after it must follow the path.
    if (pathEnd == std::string_view::npos || pathEnd + 2 >= line.size() ||
        line[pathEnd + 2] != ':')
        return false;
    const char flag = line[pathEnd + 1];
    if (flag != '0' && flag != '1') return false;
    out->path.assign(line.substr(colon + 1, pathEnd - colon - 1));
    out->enciphered = flag == '1';
    out->note.assign(line.substr(pathEnd + 3));
    return !out->path.empty();
}

std::string CommentLineText(int channel1Based, const std::string& path, bool enciphered,
                            const std::string& note) {
    std::string line = std::to_string(channel1Based);
    line += ':';
    line += path;
    line += enciphered ? ":1:" : ":0:";
    for (char c : note) line += (!enciphered && (c == '\r' || c == '\n')) ? ' ' : c;
    line += "\r\n";
    return line;
}

std::string NoteWithoutControls(std::string_view note) {
    std::string out;
    out.reserve(note.size());
    for (char c : note) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7F) continue;
        out += c;
    }
    return out;
}
