#pragma once

// Small text helpers shared by the call-log find, the archive's information scan and the list
// boxes' copy command.

#include <QString>

#include "platform/byte_size.h"

#include <cstddef>
#include <cstdint>

// Position of the first case-insensitive match of find in text (UTF-8, stepped by character), or
// null; an empty or null find never matches.
const char* StrFindNoCase(const char* text, const char* find);

// Puts the text on the clipboard as plain text; nothing when there is no clipboard.
void SetClipboardText(const QString& text);
