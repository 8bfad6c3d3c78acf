/*
 * Reads an XML document piece by piece: the caller repeats Read, and each true return leaves one
 * event, which may be EventNothing. Read opens the file at the first call and fetches lines, while
 * step consumes one piece of the current line. Flags and the stack of open elements carry the
 * state from step to step and across line ends. A false return with an empty error text is the
 * regular end; otherwise the error stays and blocks further reading until Close.
 */
#include "app/xml_reader.h"

#include "app/error_report_hook.h"

#include <cctype>
#include <cstdio>

namespace {

// A tab is not a blank here.
bool isBlank(char c) {
    return c == ' ' || c == '\n' || c == '\r';
}

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, no surrogates,
// nothing past U+10FFFF. The reader stays free of Qt, as the fuzz target builds it.
bool validUtf8(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const unsigned c = *p;
        int more = 0;
        unsigned low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (c < 0x80) {
            ++p;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            // After E0 a second byte below A0 would be an overlong form, and ED A0 would begin the
            // surrogates at U+D800.
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            // After F0 a second byte below 90 would be overlong, and F4 90 would already be
            // U+110000, past the last code point.
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            // Stray continuation bytes, C0 and C1, which could only begin overlong forms, and F5
            // upwards end here.
            return false;
        }
        // The sequence needs more + 1 bytes, so this must come before p[1] is read: E2 82 at the
        // end leaves 2 bytes with more = 2 and is refused.
        if (end - p <= more) return false;
        if (p[1] < low || p[1] > high) return false;
        for (int i = 2; i <= more; ++i)
            if ((p[i] & 0xC0) != 0x80) return false;
        p += more + 1;
    }
    return true;
}

}  // namespace

CXmlReader::CXmlReader() {
    Reset();
}

CXmlReader::~CXmlReader() = default;

// Also turns error display off, so that must be requested again after Close. The error text and
// last event are left as they were; Read clears them when it next opens a file.
void CXmlReader::Reset() {
    m_open = false;
    m_showErrors = false;
}

void CXmlReader::SetFileName(const std::string& path) {
    if (!m_open) m_fileName = path;
}

void CXmlReader::Close() {
    if (m_open) m_file.reset();
    Reset();
}

void CXmlReader::skipBlanks() {
    while (m_position < static_cast<long long>(m_line.size()) && isBlank(m_line[m_position]))
        ++m_position;
}

bool CXmlReader::fail(const std::string& why) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "Parse error in line %d : (", m_lineNumber);
    m_errorText = buffer + why + ")";
    if (m_showErrors) talvo::reportError(m_errorText);
    return false;
}

// std::getline with a bound: a line past kMaxLine is not held.
bool CXmlReader::readLine(bool* tooLong) {
    m_line.clear();
    std::streambuf* in = m_file->rdbuf();
    bool any = false;
    for (;;) {
        const int c = in->sbumpc();
        // A last line without a line break still counts, while a file ending in a line break does
        // not produce an extra empty line.
        if (c == std::char_traits<char>::eof()) return any;
        any = true;
        if (c == '\n') return true;
        // The rest of the long line stays unread; Read turns this into an error and does not
        // continue from there.
        if (m_line.size() >= kMaxLine) {
            *tooLong = true;
            return true;
        }
        m_line += char(c);
    }
}

// What the document was still inside when it ended; "" when nothing.
std::string CXmlReader::unfinished() const {
    // A comment, a character-data section and a waiting value leave m_inTag set too, so they are
    // tested before it to give the more exact message.
    if (m_inComment) return "the document ends inside a comment";
    if (m_inCharacterData) return "the document ends inside a character-data section";
    if (m_awaitingValue) return "the document ends inside an attribute value";
    if (m_inTag) return "the document ends inside a tag";
    if (!m_openElements.empty())
        return "the document ends before the end tag of <" + m_openElements.back() + ">";
    return {};
}

// Enforces strict nesting: with <a><b> open, </a> is refused and the stack stays as it was.
// Popping the last element marks the root as ended, which makes step refuse a second root.
bool CXmlReader::closeElement(const std::string& name, std::string* error) {
    if (m_openElements.empty()) {
        *error = "End tag </" + name + "> without a start tag";
        return false;
    }
    if (m_openElements.back() != name) {
        *error = "End tag </" + name + "> where </" + m_openElements.back() + "> belongs";
        return false;
    }
    m_openElements.pop_back();
    m_rootEnded = m_openElements.empty();
    return true;
}

// A value is text of the document's encoding (UTF-8), once per tag; the declaration may name
// only that encoding.
bool CXmlReader::checkAttribute(std::string* error) {
    for (const std::string& seen : m_tagAttributes) {
        if (seen == m_attributeName) {
            *error = "Attribute \"" + m_attributeName + "\" given twice";
            return false;
        }
    }
    m_tagAttributes.push_back(m_attributeName);
    if (!validUtf8(m_attributeValue)) {
        *error = "Attribute \"" + m_attributeName + "\" is not UTF-8 text";
        return false;
    }
    // An empty element name marks the tag as a declaration. The test is needed because
    // m_declarationName keeps its value after the declaration, and an ordinary element may have
    // its own "encoding" attribute. ASCII names pass because ASCII is a subset of UTF-8.
    if (m_elementName.empty() && m_declarationName == "?xml" && m_attributeName == "encoding") {
        std::string e;
        for (char c : m_attributeValue) e += char(std::toupper(static_cast<unsigned char>(c)));
        if (e != "UTF-8" && e != "UTF8" && e != "US-ASCII" && e != "ASCII") {
            *error = "Encoding \"" + m_attributeValue + "\" is not read; UTF-8 only";
            return false;
        }
    }
    return true;
}

// A position of -1 means that a new line is needed. A file that cannot be opened leaves m_open
// false, so the next call tries again; its message has no line number and does not go through
// fail.
bool CXmlReader::Read() {
    if (!m_open) {
        m_position = -1;
        m_lineNumber = 0;
        m_inComment = m_inCharacterData = m_inTag = m_awaitingValue = m_inText = false;
        m_openElements.clear();
        m_tagAttributes.clear();
        m_rootEnded = false;
        m_errorText.clear();
        m_elementName.clear();
        m_text.clear();
        m_attributeName.clear();
        m_attributeValue.clear();
        m_declarationName.clear();
        m_event = EventNothing;
        m_file = std::make_unique<std::ifstream>(m_fileName, std::ios::binary);
        if (!m_file->is_open()) {
            m_file.reset();
            m_errorText = "Cannot open " + m_fileName;
            return false;
        }
        m_open = true;
    }
    if (!m_errorText.empty()) return false;
    if (m_position == -1) {
        bool tooLong = false;
        // At the end of the file the state decides: nothing left open is a normal end, anything
        // else is an error.
        if (!readLine(&tooLong)) {
            const std::string why = unfinished();
            return why.empty() ? false : fail(why);
        }
        ++m_lineNumber;
        if (tooLong) return fail("Line longer than " + std::to_string(kMaxLine) + " bytes");
        // Drops the carriage return of a CRLF line end, so both kinds of line end look alike to
        // step.
        if (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
        m_position = 0;
    }
    std::string error;
    if (!step(&error)) return fail(error);
    return true;
}

// Takes one small piece per call. For <a b="1"/> the calls handle <a (start event), b, =, the
// opening quote, 1" (attribute event), / (end event), > and the end of the line: eight calls,
// three with an event.
bool CXmlReader::step(std::string* error) {
    m_event = EventNothing;
    const auto size = static_cast<long long>(m_line.size());

    // A non-empty line inside a value got its line break when its text was appended, so just the
    // empty line needs one added here.
    if (m_position >= size) {
        // An empty line inside a quoted value is part of the value.
        if (size == 0 && m_awaitingValue && !m_attributeValue.empty()) m_attributeValue += "\r\n";
        m_position = -1;
        return true;
    }
    // Blanks separate the parts of a tag, but inside a quoted value they belong to the value and
    // must not be skipped.
    if (m_inTag && !m_awaitingValue) {
        skipBlanks();
        if (m_position >= size) {
            m_position = -1;
            return true;
        }
    }
    // The content is searched for its end mark but not stored. A comment over several lines
    // repeats its event for each line that has content and no end mark; the step that finds the
    // mark reports nothing.
    if (m_inComment || m_inCharacterData) {
        const char* end = m_inComment ? "-->" : "]]>";
        const auto found = m_line.find(end, std::size_t(m_position));
        if (found == std::string::npos) {
            m_event = m_inComment ? EventComment : EventCharacterData;
            m_position = size;
        } else {
            // m_inTag was set by the opening '<' and must be cleared here, as no separate '>' step
            // follows. Both end marks are three characters long.
            m_inComment = m_inCharacterData = m_inTag = m_awaitingValue = false;
            m_inText = true;
            m_text.clear();
            m_position = static_cast<long long>(found) + 3;
        }
        return true;
    }
    if (m_awaitingValue) {
        // While a value is being read, its first character is the opening quote. An empty string
        // therefore means that the quote has not been found yet, which holds across line ends.
        if (m_attributeValue.empty()) {
            skipBlanks();
            if (m_position >= size) return true;  // keep waiting on the next line
            const char quote = m_line[m_position];
            if (quote != '"' && quote != '\'') {
                *error = "Attribute value without quotes";
                return false;
            }
            m_attributeValue += quote;
            ++m_position;
            return true;
        }
        // The value ends at its own quote; a '<' inside it is never part of a value.
        const char stops[] = {m_attributeValue[0], '<', '\0'};
        // Looking for the value's own quote lets the other kind pass: "it's" is read whole.
        const auto stop = m_line.find_first_of(stops, std::size_t(m_position));
        // Tested before appending, so a value spread over many lines cannot grow without bound.
        // The whole rest of the line is counted, even past the closing quote.
        if (m_attributeValue.size() + (m_line.size() - std::size_t(m_position)) > kMaxLine) {
            *error = "Attribute value longer than " + std::to_string(kMaxLine) + " bytes";
            return false;
        }
        if (stop == std::string::npos) {
            m_attributeValue.append(m_line, std::size_t(m_position));
            m_attributeValue += "\r\n";  // the value goes on in the next line
            m_position = size;
            return true;
        }
        if (m_line[stop] == '<') {
            *error = "'<' in an attribute value";
            return false;
        }
        m_attributeValue.append(m_line, std::size_t(m_position), stop - std::size_t(m_position));
        // Removed before the check, which must see the bare value; for "" this leaves an empty
        // string.
        m_attributeValue.erase(0, 1);  // the opening quote
        if (!checkAttribute(error)) return false;
        m_event = EventAttribute;
        m_awaitingValue = false;
        m_position = static_cast<long long>(stop) + 1;
        return true;
    }
    // Text is delivered line by line without its line break, so a passage over two lines gives two
    // events. In ab<c> the event carries "ab", and the '<' is left for the next step.
    if (m_inText) {
        const auto bracket = m_line.find('<', std::size_t(m_position));
        const std::size_t end = bracket == std::string::npos ? m_line.size() : bracket;
        if (bracket != std::string::npos) m_inText = false;
        m_text = m_line.substr(std::size_t(m_position), end - std::size_t(m_position));
        m_event = m_text.empty() ? EventNothing : EventText;
        m_position = static_cast<long long>(end);
        return true;
    }

    const char c = m_line[m_position];
    if (c == '<') {
        if (m_inTag) {
            *error = "Bad '<' symbol";
            return false;
        }
        m_inTag = true;
        m_inComment = m_inCharacterData = m_inText = m_awaitingValue = false;
        m_tagAttributes.clear();
        ++m_position;
        skipBlanks();
        if (m_position >= size) {
            *error = "'<' symbol not allowed at the end of a line";
            return false;
        }
        if (m_line.compare(std::size_t(m_position), 3, "!--") == 0) {
            m_event = EventComment;
            m_inComment = true;
            m_position += 3;
            return true;
        }
        if (m_line.compare(std::size_t(m_position), 8, "![CDATA[") == 0) {
            m_event = EventCharacterData;
            m_inCharacterData = true;
            m_position += 8;
            return true;
        }
        // A leading '/' stays in the name and marks an end tag, while a later one ends it: </a>
        // gives "/a", and <a/> gives "a" with the slash left for its own step.
        const long long start = m_position;
        while (m_position < size) {
            const char n = m_line[m_position];
            if (isBlank(n) || n == '>' || (n == '/' && m_position != start)) break;
            ++m_position;
        }
        std::string name = m_line.substr(std::size_t(start), std::size_t(m_position - start));
        if (name.empty()) {
            *error = "Empty element name";
            return false;
        }
        if (name[0] == '?' || name[0] == '!') {
            // Declarations are not put on the stack, as no end tag belongs to them. Clearing the
            // element name lets checkAttribute and the '/' branch recognise the tag as a
            // declaration.
            m_declarationName = name;
            m_elementName.clear();
            m_event = EventDeclaration;
        } else if (name[0] == '/') {
            m_elementName = name.substr(1);
            m_event = EventElementEnd;
            if (!closeElement(m_elementName, error)) return false;
        } else {
            // One document, one root: a tree after the root's end is not part of it.
            if (m_rootEnded) {
                *error = "Element <" + name + "> after the end of the root element";
                return false;
            }
            m_elementName = name;
            m_event = EventElementStart;
            m_openElements.push_back(name);
        }
        return true;
    }
    // Passes over the question mark that closes a declaration such as <?xml version="1.0"?>.
    if (c == '?') {
        ++m_position;
        return true;
    }
    if (c == '/') {
        ++m_position;
        while (m_position < size && !isBlank(m_line[m_position]) && m_line[m_position] != '>')
            ++m_position;
        m_event = EventElementEnd;
        // A slash closes the element of its own tag, never one of a declaration.
        if (!m_inTag || m_elementName.empty() || m_openElements.empty() ||
            m_openElements.back() != m_elementName) {
            *error = "Misplaced '/'";
            return false;
        }
        // The element of <a/> was pushed by its start, so the slash has to pop it and update
        // m_rootEnded just as closeElement does. m_elementName still holds the name for the end
        // event.
        m_openElements.pop_back();
        m_rootEnded = m_openElements.empty();
        return true;
    }
    // What follows a tag is text until the next '<'.
    if (c == '>') {
        m_inTag = m_awaitingValue = false;
        m_inText = true;
        m_text.clear();
        ++m_position;
        return true;
    }
    // Outside a tag this is reached by characters before the first '<'; later ones are taken as
    // text further up.
    if (!m_inTag || m_awaitingValue) {
        *error = "Syntax error";
        return false;
    }
    if (c == '=') {
        m_awaitingValue = true;
        ++m_position;
        return true;
    }
    const long long start = m_position;
    while (m_position < size && !isBlank(m_line[m_position]) && m_line[m_position] != '=' &&
           m_line[m_position] != '>')
        ++m_position;
    m_attributeName = m_line.substr(std::size_t(start), std::size_t(m_position - start));
    if (m_attributeName.empty()) {
        *error = "Missing attribute name before '='";
        return false;
    }
    // Must be empty before '=' arrives, since the waiting branch takes an empty value as a sign to
    // look for the opening quote.
    m_attributeValue.clear();
    return true;
}
