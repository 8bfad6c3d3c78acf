#pragma once

// An XML element to be written: its name and attributes, written through a CXmlFileWriter as a
// start tag, empty-element tag, declaration or end tag. Nothing is escaped here: callers escape
// names and values.

#include <string>
#include <vector>

class CXmlFileWriter;

class CXmlElement {
public:
    explicit CXmlElement(std::string name);
    virtual ~CXmlElement() = default;

    // Replaces the value of the attribute of exactly that name, else appends the pair: attributes
    // are written in the order of their first setting.
    void SetAttribute(const std::string& name, const std::string& value);
    const std::string& GetName() const { return m_name; }

    // Nesting is expressed with level deltas: a start tag with +1, its end tag with -1, an empty
    // element with +1 (restored after writing). An element written at level n gets n spaces.
    void WriteStartTag(CXmlFileWriter& writer, int levelDelta, bool indent, bool newline) const;
    void WriteEmptyTag(CXmlFileWriter& writer, int levelDelta, bool indent, bool newline) const;
    void WriteDeclaration(CXmlFileWriter& writer, int levelDelta) const;
    void WriteEndTag(CXmlFileWriter& writer, int levelDelta, bool indent, bool newline) const;

private:
    std::string attributesText() const;

    std::string m_name;
    std::vector<std::string> m_names;
    std::vector<std::string> m_values;
};
