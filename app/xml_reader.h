#pragma once

// A small line-oriented pull reader: one event per Read call, in the order the file holds them.
// It knows no entities, namespaces or document structure. Calling order: SetShowErrors,
// SetFileName, Read until it returns false (taking the event after each call), Close.

#include <fstream>
#include <memory>
#include <string>
#include <vector>

class CXmlReader {
public:
    enum Event {
        EventNothing = 0,        // a step with nothing to report
        EventElementStart = 1,   // element name
        EventElementEnd = 2,     // element name (end tag, or the element closed by a slash)
        EventAttribute = 3,      // attribute name and value; element name of the open tag
        EventText = 4,           // characters after '>' up to '<' or the end of the line
        EventDeclaration = 5,    // declaration name, with its leading '?' or '!'
        EventComment = 6,        // inside a comment
        EventCharacterData = 7,  // inside a character-data section
    };

    CXmlReader();
    virtual ~CXmlReader();

    // Not open, show errors off.
    void Reset();
    void SetFileName(const std::string& path);  // only while not open
    void SetShowErrors(bool on) { m_showErrors = on; }

    // One step; true while there is something to read and no error occurred. A parse error is
    // stored as "Parse error in line %d : (%s)" and shown through the error report hook when
    // show errors is on. Beside the scanner's own errors, an end tag must close the element
    // open last, and the document must not end inside a tag, a comment, a character-data
    // section or an element: a cut or patched document is an error, never a shorter one. Nor
    // may it hold a second element after the root, an attribute value without quotes or with
    // a '<', an attribute given twice in one tag, a value that is not UTF-8, or a declaration
    // of another encoding.
    virtual bool Read();

    // Lines longer than this are an error: no document of ours holds one (a value is bounded
    // well below it), and a reader must not hold a file's worth of bytes as one line.
    static constexpr std::size_t kMaxLine = std::size_t(16) << 20;
    void Close();

    int GetEvent() const { return m_event; }
    const std::string& GetElementName() const { return m_elementName; }
    void GetAttribute(std::string& name, std::string& value) const {
        name = m_attributeName;
        value = m_attributeValue;
    }
    const std::string& GetText() const { return m_text; }
    const std::string& GetDeclarationName() const { return m_declarationName; }
    int GetLineNumber() const { return m_lineNumber; }

    // Why reading ended early: the parse error text, or that the file could not be opened. ""
    // when reading ended at the end of the file.
    const std::string& GetErrorText() const { return m_errorText; }
    bool HasFailed() const { return !m_errorText.empty(); }

private:
    bool step(std::string* error);
    void skipBlanks();
    bool fail(const std::string& why);
    bool readLine(bool* tooLong);
    std::string unfinished() const;
    bool closeElement(const std::string& name, std::string* error);
    bool checkAttribute(std::string* error);

    std::unique_ptr<std::ifstream> m_file;
    bool m_open = false;
    std::string m_fileName;
    bool m_showErrors = false;
    std::string m_errorText;
    std::string m_line;
    long long m_position = -1;  // -1: a new line must be read
    int m_lineNumber = 0;
    int m_event = EventNothing;
    std::string m_elementName, m_text, m_attributeName, m_attributeValue, m_declarationName;
    bool m_inComment = false, m_inCharacterData = false, m_inTag = false, m_awaitingValue = false,
         m_inText = false;
    std::vector<std::string> m_openElements;  // started and not yet ended, outermost first
    std::vector<std::string> m_tagAttributes;  // names given in the open tag so far
    bool m_rootEnded = false;                  // the root element has ended
};
