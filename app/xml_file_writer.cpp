/*
 * Writes XML text to a file that is opened lazily by Write and finished by Close, which reports
 * the failures collected on the way.
 */
#include "app/xml_file_writer.h"

#include "app/xml_element.h"

CXmlFileWriter::CXmlFileWriter() {
    Reset();
}

CXmlFileWriter::~CXmlFileWriter() = default;

// Leaves m_failed alone, because Close calls this before returning its result.
void CXmlFileWriter::Reset() {
    m_level = 0;
    m_open = false;
    m_declarationWritten = false;
}

void CXmlFileWriter::SetFileName(const std::string& path) {
    if (m_open) return;
    m_fileName = path;
    m_failed = false;
}

void CXmlFileWriter::Write(const std::string& text) {
    if (!m_open) {
        m_file.reset(std::fopen(m_fileName.c_str(), "wb"));
        m_open = m_file != nullptr;
        if (!m_open) {
            m_failed = true;
            return;
        }
    }
    if (!m_declarationWritten) {
        // Set before the declaration goes out, since the element writes through this same method
        // and would otherwise start another declaration.
        m_declarationWritten = true;
        const int level = m_level;
        m_level = 0;
        CXmlElement declaration("xml");
        declaration.SetAttribute("version", "1.0");
        declaration.SetAttribute("encoding", "UTF-8");
        declaration.WriteDeclaration(*this, 0);
        m_level = level;
    }
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), m_file.get()) != text.size())
        m_failed = true;
}

bool CXmlFileWriter::Close() {
    if (m_open) {
        // release() gives up ownership first, so the smart pointer does not close the file again.
        if (std::fclose(m_file.release()) != 0) m_failed = true;
    }
    Reset();
    return !m_failed;
}
