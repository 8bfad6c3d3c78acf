#pragma once

// The output of CXmlElement: bytes written unchanged, the XML declaration written once before the
// first text, and the indentation level shared by every element written through it. The bytes go
// to a temporary file beside the target (made at the first write) that takes the target's name
// at Close only when everything was written, so a failed export leaves the previous file whole.

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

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

    // Opens the temporary file when needed (one that cannot be created is retried at the next
    // write), writes the declaration before the first text, then the text.
    virtual void Write(std::string_view text);
    // Closes the file and renames it over the target. False when anything could not be written
    // since the file name was set (the file could not be created, a write, the flush or the
    // rename failed); the temporary file is then removed and the target stays as it was.
    bool Close();
    // True when a write has failed since the file name was set; the system's error number of
    // the first failure (0 when none was given).
    bool HasFailed() const { return m_failed; }
    int GetErrorNumber() const { return m_errno; }
    // Plain text exports share the writer's all-or-nothing file: they write no declaration.
    void SetWriteDeclaration(bool on) { m_writeDeclaration = on; }
    bool IsOpen() const { return m_open; }

private:
    struct FileCloser {
        void operator()(std::FILE* f) const {
            if (f) std::fclose(f);
        }
    };

    void Discard();
    void fail(int err);

    std::unique_ptr<std::FILE, FileCloser> m_file;
    std::string m_tempName;
    bool m_open = false;
    bool m_declarationWritten = false;
    bool m_failed = false;
    bool m_writeDeclaration = true;
    int m_errno = 0;
    std::string m_fileName;
    int m_level = 0;
    // Bytes written, and where the disk writes not yet asked for begin.
    static constexpr size_t kWritebackStep = size_t(8) << 20;
    size_t m_written = 0, m_writebackFrom = 0;
};
