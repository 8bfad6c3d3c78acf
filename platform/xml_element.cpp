/*
 * Builds each tag as one string and passes it to the writer in a single Write. The nesting level
 * lives in the writer, not in the element, so tags must be written in document order for the
 * indents to match.
 */
#include "platform/xml_element.h"

#include "platform/xml_file_writer.h"

CXmlElement::CXmlElement(std::string name) : m_name(std::move(name)) {}

void CXmlElement::SetAttribute(const std::string& name, const std::string& value) {
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        if (m_names[i] == name) {
            m_values[i] = value;
            return;
        }
    }
    // Both vectors grow together: attributesText pairs them by index.
    m_names.push_back(name);
    m_values.push_back(value);
}

std::string CXmlElement::attributesText() const {
    std::string out;
    for (std::size_t i = 0; i < m_names.size(); ++i)
        out += " " + m_names[i] + "=\"" + m_values[i] + "\"";
    return out;
}

void CXmlElement::WriteStartTag(CXmlFileWriter& writer, int levelDelta, bool indent,
                                bool newline) const {
    // Moved before indenting: from level 0 with +1 the tag gets one space, and children start from
    // level 1.
    writer.SetLevel(writer.GetLevel() + levelDelta);
    std::string out;
    // A negative level cast to size_t would become a huge count.
    if (indent && writer.GetLevel() > 0) out.append(std::size_t(writer.GetLevel()), ' ');
    out += "<" + m_name + attributesText() + ">";
    if (newline) out += "\r\n";
    writer.Write(out);
}

void CXmlElement::WriteEmptyTag(CXmlFileWriter& writer, int levelDelta, bool indent,
                                bool newline) const {
    writer.SetLevel(writer.GetLevel() + levelDelta);
    std::string out;
    if (indent && writer.GetLevel() > 0) out.append(std::size_t(writer.GetLevel()), ' ');
    out += "<" + m_name + attributesText() + "/>";
    if (newline) out += "\r\n";
    writer.Write(out);
    writer.SetLevel(writer.GetLevel() - levelDelta);
}

// The level change is not undone here, so a nonzero delta also shifts what follows.
void CXmlElement::WriteDeclaration(CXmlFileWriter& writer, int levelDelta) const {
    writer.SetLevel(writer.GetLevel() + levelDelta);
    std::string out;
    if (writer.GetLevel() > 0) out.append(std::size_t(writer.GetLevel()), ' ');
    out += "<?" + m_name + attributesText() + "?>\r\n";
    writer.Write(out);
}

void CXmlElement::WriteEndTag(CXmlFileWriter& writer, int levelDelta, bool indent,
                              bool newline) const {
    std::string out;
    if (indent && writer.GetLevel() > 0) out.append(std::size_t(writer.GetLevel()), ' ');
    out += "</" + m_name + ">";
    if (newline) out += "\r\n";
    writer.Write(out);
    // Moved only after writing, so the end tag lines up with its start tag: at level 1 with -1 it
    // gets one space, then leaves 0.
    writer.SetLevel(writer.GetLevel() + levelDelta);
}
