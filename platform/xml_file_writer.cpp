/*
 * Collects output in a hidden temporary file in the target's folder and renames it over the target
 * at the end. The first Write creates that file and, unless switched off, sends the XML
 * declaration through a nested Write; later calls append. Each error goes to fail, whose mark
 * lasts until SetFileName is called again, and Close renames or deletes according to that mark.
 */
#include "platform/xml_file_writer.h"

#include "platform/xml_element.h"
#include "platform/atomic_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary file must share the target's folder, since rename cannot cross file systems.
// "a.xml" gives "." and "/a.xml" gives "/".
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A new file gets what the umask allows; a replaced one keeps its mode.
mode_t targetMode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    return talvo::newFileMode();
}

}  // namespace

CXmlFileWriter::CXmlFileWriter() {
    Reset();
}

CXmlFileWriter::~CXmlFileWriter() {
    // A writer dropped without Close leaves no temporary file and no changed target.
    if (m_open) {
        m_file.reset();
        Discard();
    }
}

void CXmlFileWriter::Reset() {
    m_level = 0;
    m_written = m_writebackFrom = 0;
    m_open = false;
    m_declarationWritten = false;
}

void CXmlFileWriter::SetFileName(const std::string& path) {
    if (m_open) return;
    m_fileName = path;
    m_failed = false;
    m_errno = 0;
}

void CXmlFileWriter::Write(std::string_view text) {
    if (!m_open) {
        const auto slash = m_fileName.rfind('/');
        m_tempName = folderOf(m_fileName) + "/." +
                     (slash == std::string::npos ? m_fileName : m_fileName.substr(slash + 1)) +
                     ".tmp.XXXXXX";
        const int fd = ::mkostemp(m_tempName.data(), O_CLOEXEC);
        // mkostemp creates the file for its owner alone, so without the mode set here the rename
        // would narrow the target's permissions.
        if (fd >= 0) {
            ::fchmod(fd, targetMode(m_fileName));
            m_file.reset(::fdopen(fd, "wb"));
            if (!m_file) {
                // close and unlink may change errno, which must still hold fdopen's error when
                // fail reads it below.
                const int err = errno;
                ::close(fd);
                ::unlink(m_tempName.c_str());
                errno = err;
            }
        }
        m_open = m_file != nullptr;
        if (!m_open) {
            fail(errno);
            m_tempName.clear();
            return;
        }
    }
    if (!m_declarationWritten && m_writeDeclaration) {
        // Set before writing, because the declaration comes back through this same Write and would
        // otherwise recurse without end.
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
        fail(errno);
    m_written += text.size();
    // A large file starts going to disk while the rest is being made, so that Close's flush
    // has only the tail to wait for.
    if (m_written - m_writebackFrom >= kWritebackStep && !m_failed) {
        // sync_file_range acts only on what has left stdio's buffer, hence the flush first.
        if (std::fflush(m_file.get()) != 0) {
            fail(errno);
            return;
        }
        ::sync_file_range(::fileno(m_file.get()), static_cast<off_t>(m_writebackFrom),
                          static_cast<off_t>(m_written - m_writebackFrom),
                          SYNC_FILE_RANGE_WRITE);
        m_writebackFrom = m_written;
    }
}

bool CXmlFileWriter::Close() {
    if (m_open) {
        std::FILE* f = m_file.release();
        // Synced before the rename, so that a crash cannot leave the target's name on data that
        // never reached the disk.
        if (std::fflush(f) != 0 || ::fsync(::fileno(f)) != 0) fail(errno);
        if (std::fclose(f) != 0) fail(errno);
        if (!m_failed && ::rename(m_tempName.c_str(), m_fileName.c_str()) != 0) fail(errno);
        if (m_failed) Discard();
        m_tempName.clear();
    }
    // Reset leaves m_failed and m_errno alone, so the result below and HasFailed stay readable
    // after closing.
    Reset();
    return !m_failed;
}

void CXmlFileWriter::fail(int err) {
    if (!m_failed) m_errno = err;
    m_failed = true;
}

void CXmlFileWriter::Discard() {
    if (!m_tempName.empty()) ::unlink(m_tempName.c_str());
    m_tempName.clear();
}
