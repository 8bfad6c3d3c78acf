#pragma once

// File and folder operations of the archive tasks, the archive commands and the call-log grid:
// what a path is, deleting a file, removing an empty folder, putting a file in place of another.
// No operation lets an error escape: it keeps the error's text and number and returns false.
//
// Paths are native byte strings (the QString overloads encode with the file-name codec), so a
// name that is not valid text is still handled. Every operation refuses an empty or relative
// path and the file-system root, and none follows a symbolic link: a link is removed as an entry
// of its own, never the thing it points to.

#include <QString>

#include <functional>
#include <string>

class CFExeption {
public:
    // From a system error number: the system's text for it.
    explicit CFExeption(int code);
    // A text of our own for a system error number.
    CFExeption(int code, QString text);

    QString GetMessage() const { return m_strMessage; }
    int GetCode() const { return m_nCode; }

private:
    QString m_strMessage;
    int m_nCode = 0;
};

class CDiskFileOps {
public:
    CDiskFileOps();

    void Reset();

    QString GetErrorText() const { return m_strError; }
    int GetErrorCode() const { return m_nError; }

    // A file or link only (a read-only file is made writable first); a folder is refused,
    // never removed.
    bool DeleteFile(const std::string& path);
    bool RemoveEmptyFolder(const std::string& path);
    // Renames over the target in one step (the target is replaced, never missing meanwhile).
    bool Replace(const std::string& fromPath, const std::string& targetPath);
    // -1 cannot be told (also an empty or relative path), 0 missing, 1 a file (or a link),
    // 2 a folder.
    int GetPathKind(const std::string& path);

    int GetPathKind(const QString& path);

private:
    // Runs op, catching a CFExeption into the error members; returns op's result. Once the
    // program is closing no operation changes the disk any more: it fails as cancelled.
    template <class F>
    bool Guard(F&& op);
    void CheckPath(const std::string& path) const;

    QString m_strError;
    int m_nError = 0;
};

// Appends '/' unless the path already ends with one.
void AddBackslash(std::string& path);
// The system's message for an error number.
QString SystemErrorText(int code);
