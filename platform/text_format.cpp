/*
 * Builds a length-limited text from printf arguments and a printable form of raw outside bytes;
 * neither function keeps any state.
 */
#include "platform/text_format.h"

namespace talvo {

std::string FormatTextV(std::size_t maxChars, const char* format, va_list args) {
    // The extra byte is for the terminating zero that vsnprintf writes.
    std::string text(maxChars + 1, '\0');
    const int n = std::vsnprintf(text.data(), text.size(), format, args);
    // vsnprintf returns the length of the uncut text: with maxChars 5 and a text of 8 characters,
    // n is 8 and the result keeps 5. A negative n, a format error, gives an empty text.
    text.resize(n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), maxChars));
    return text;
}

std::string EscapeOutsideBytes(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char ch = bytes[i];
        const auto c = static_cast<unsigned char>(ch);
        // A carriage return alone would let the text overwrite a terminal's line.
        const bool lineBreak =
            c == '\n' || (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n');
        if (c == '\\') {
            out += "\\\\";
        } else if ((c >= 0x20 && c < 0x7F) || c == '\t' || lineBreak) {
            out += ch;
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace talvo
