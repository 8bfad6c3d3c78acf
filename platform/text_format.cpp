#include "platform/text_format.h"

namespace talvo {

std::string FormatTextV(std::size_t maxChars, const char* format, va_list args) {
    std::string text(maxChars + 1, '\0');
    const int n = std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), maxChars));
    return text;
}

}  // namespace talvo
