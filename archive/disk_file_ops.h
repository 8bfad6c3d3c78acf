#pragma once

// File and folder operations of the archive tasks, the archive commands and the call-log grid:
// what a path is, deleting a file or a folder tree, removing an empty folder, renaming a file.
// No operation lets an error escape: it keeps the error's text and number and returns false.
//
// Paths are native byte strings (the QString overloads encode with the file-name codec), so a
// name that is not valid text is still handled. Every operation refuses an empty or relative
// path and the file-system root, and none follows a symbolic link: a link is removed as an entry
// of its own, never the thing it points to.

#include <QString>

#include <functional>
#include <string>

class IArchiveAppServices;

class CFExeption {
public:
    // From a system error number: the system's text for it.
    explicit CFExeption(int code);
    // From a text; number 0.
    explicit CFExeption(QString text);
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
    // Answers of the read-only question.
    enum Answer { kYes = 6, kNo = 7, kCancel = 2 };
    // Asked with the text "<name> is read olny. Do you want delete it?".
    using Question = std::function<Answer(const QString& text)>;

    CDiskFileOps();

    void Reset();
    void SetAskIfReadOnly(bool ask) { m_bAskIfReadOnly = ask; }
    // Replaces the question box (the default asks on the GUI thread and answers No elsewhere).
    void SetQuestion(Question question) { m_question = std::move(question); }

    QString GetErrorText() const { return m_strError; }
    int GetErrorCode() const { return m_nError; }
    bool WasKept() const { return m_bKept; }
    // Shows the error text in the application's error box.
    void ShowError(IArchiveAppServices& app) const;

    // A file (or a link, as itself), or a folder with everything below it.
    bool Delete(const std::string& path);
    // A file or link only; a folder is refused, never removed.
    bool DeleteFile(const std::string& path);
    bool RemoveEmptyFolder(const std::string& path);
    // Moves one entry; fails when the new path exists.
    bool Rename(const std::string& oldPath, const std::string& newPath);
    // Renames over the target in one step (the target is replaced, never missing meanwhile).
    bool Replace(const std::string& fromPath, const std::string& targetPath);
    // -1 cannot be told (also an empty or relative path), 0 missing, 1 a file (or a link),
    // 2 a folder.
    int GetPathKind(const std::string& path);

    bool Delete(const QString& path);
    bool DeleteFile(const QString& path);
    bool RemoveEmptyFolder(const QString& path);
    bool Rename(const QString& oldPath, const QString& newPath);
    int GetPathKind(const QString& path);

private:
    // Runs op, catching a CFExeption into the error members; returns op's result or, on an
    // error, whether the error's number was 0 and that counts as success.
    template <class F>
    bool Guard(F&& op, bool zeroIsSuccess);
    void CheckPath(const std::string& path) const;
    void DeleteAt(int dirFd, const std::string& name, const std::string& shownPath);
    void DeleteTreeAt(int dirFd, const std::string& name, const std::string& shownPath);
    // True when the file may be deleted (a read-only file is made writable first).
    bool PrepareDeleteAt(int dirFd, const std::string& name, const std::string& shownPath);

    QString m_strError;
    int m_nError = 0;
    bool m_bAskIfReadOnly = true;
    bool m_bKept = false;
    Question m_question;
};

// Appends '/' unless the path already ends with one.
void AddBackslash(std::string& path);
void AddBackslash(QString& path);
// The system's message for an error number.
QString SystemErrorText(int code);
