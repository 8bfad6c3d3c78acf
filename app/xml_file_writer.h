#pragma once

// The output of CXmlElement: a file opened at the first write (created or emptied), bytes written
// unchanged, the XML declaration written once before the first text, and the indentation level
// shared by every element written through it.

#include <cstdio>
#include <memory>
#include <string>

class CXmlFileWriter {
public:
    CXmlFileWriter();
    virtual ~CXmlFileWriter();
    CXmlFileWriter(const CXmlFileWriter&) = delete;
    CXmlFileWriter& operator=(const CXmlFileWriter&) = delete;

    // Level 0, not open, declaration not written.
    void Reset();
    // Takes effect only while the file is not open.
    void SetFileName(const std::string& path);
    const std::string& GetFileName() const { return m_fileName; }
    int GetLevel() const { return m_level; }
    void SetLevel(int level) { m_level = level; }

    // Opens the file when needed (a file that cannot be created is retried at the next write),
    // writes the declaration before the first text, then the text.
    virtual void Write(const std::string& text);
    // Closes the file. False when anything could not be written since the file name was set
    // (the file could not be created, a write or the final flush failed).
    bool Close();
    // True when a write has failed since the file name was set.
    bool HasFailed() const { return m_failed; }
    bool IsOpen() const { return m_open; }

private:
    struct FileCloser {
        void operator()(std::FILE* f) const {
            if (f) std::fclose(f);
        }
    };

    std::unique_ptr<std::FILE, FileCloser> m_file;
    bool m_open = false;
    bool m_declarationWritten = false;
    bool m_failed = false;
    std::string m_fileName;
    int m_level = 0;
};
