#pragma once

// Texts by numeric id: the built-in table, tables other libraries register, and a language
// bundle beside the program that overrides them when its version is the program's.
//
// Bundle file (UTF-8 JSON), e.g. "TVru.lang", built from resources/lang/:
//   { "version": "1.0.0", "strings": { "103": "..." }, "texts": { "Exit": "..." } }
// "strings" by decimal id; "texts" keyed by the English text itself, so that texts written in
// code are reached too. A key holding format specifiers (%s, %d, %1 ...) also matches the
// formatted text, and its values go into the translation's specifiers in the same order.

#include <QString>

#include <cstdint>
#include <span>

namespace talvo {

struct StringEntry {
    uint32_t id;
    const char* text;  // UTF-8
};

// The program's own texts (string_table.cpp; add entries there).
std::span<const StringEntry> builtinStrings();

// Adds a table of static storage duration; its entries win over the built-in ones and over
// earlier registrations.
void registerStrings(std::span<const StringEntry> table);

// The text of id from the language bundle (by id, else by its English text), else from the
// tables; empty when nobody has it.
QString loadString(uint32_t id);
bool hasString(uint32_t id);

enum class BundleStatus { Loaded, Missing, Unreadable, VersionMismatch };

// Loads a bundle for use by loadString. Only a readable bundle whose version equals
// programVersion() replaces the current one; otherwise the current texts stay.
BundleStatus loadLanguageBundle(const QString& path);
void unloadLanguageBundle();
// True while a bundle is in use.
bool languageBundleLoaded();

// The bundle's translation of an English text shown to the user: exact, then by format pattern,
// then the part before a tab (menu shortcut) or without surrounding blanks. A null string when
// no bundle is in use or it has none. Safe from any thread.
QString translateText(const QString& english);
// translateText, or the text itself.
QString translated(const QString& english);

// "<program folder>/TV<code>.lang", e.g. code "ru"; empty for a code that is not a plain name.
QString languageBundlePath(const QString& languageCode);
// True when the bundle file is there to be chosen.
bool languageBundleAvailable(const QString& path);

}  // namespace talvo
