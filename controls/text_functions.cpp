#include "controls/text_functions.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Length in bytes of the UTF-8 character that starts with b (1 for stray bytes).
int charLength(unsigned char b) {
    if (b >= 0xF0 && b < 0xF8) return 4;
    if (b >= 0xE0) return b < 0xF0 ? 3 : 1;
    if (b >= 0xC0) return 2;
    return 1;
}

// One character's lower-case form; bytes that are not a whole character compare as themselves.
char32_t lowerChar(const char* p, int len) {
    const QString s = QString::fromUtf8(p, len);
    if (s.isEmpty() || s.contains(QChar::ReplacementCharacter))
        return static_cast<unsigned char>(*p) | 0x80000000u;
    return QChar::toLower(s.toUcs4().value(0));
}

bool sameChar(const char* a, const char* b, int len) {
    if (std::memcmp(a, b, static_cast<size_t>(len)) == 0) return true;
    return lowerChar(a, len) == lowerChar(b, len);
}

// Compares the rest of find with text at p; both stepped by find's characters.
bool matchesAt(const char* p, const char* find) {
    while (*find) {
        const int lf = charLength(static_cast<unsigned char>(*find));
        const int lp = charLength(static_cast<unsigned char>(*p));
        if (!*p || strnlen(find, lf) < size_t(lf) || strnlen(p, lp) < size_t(lp))
            return false;
        if (lf == lp ? !sameChar(p, find, lf) : lowerChar(p, lp) != lowerChar(find, lf))
            return false;
        p += lp;
        find += lf;
    }
    return true;
}

}  // namespace

const char* StrFindNoCase(const char* text, const char* find) {
    if (!text || !find || !*find) return nullptr;
    for (const char* p = text; *p;) {
        const int len = charLength(static_cast<unsigned char>(*p));
        if (strnlen(p, len) < size_t(len)) return nullptr;
        if (matchesAt(p, find)) return p;
        p += len;
    }
    return nullptr;
}

void SetClipboardText(const QString& text) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}
