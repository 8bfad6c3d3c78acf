/*
 * Checks the operations of CDiskFileOps on real files: deleting, removing an empty folder,
 * replacing one file by another and telling the kind of a path. A failed operation returns false
 * and leaves an errno value, which GetErrorCode returns and GetErrorText puts into words. The
 * tests look at the disk as well as at the answer, because a refused operation must also leave
 * everything in place.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "archive/disk_file_ops.h"
#include "archive_test_util.h"
#include "controls/message_pump.h"
#include "support/app_closing_guard.h"

using namespace archtest;

namespace {

// A QString cannot be streamed into a gtest message, a std::string can.
std::string S(const QString& s) {
    return s.toStdString();
}

// A tree with a link to a folder outside it and a link to a file outside it.
struct TreeWithLinks {
    // Has to be the first member: tree and outside are initialised from it, in the order of
    // declaration.
    TempDir tmp;
    fs::path tree = tmp / "tree";
    fs::path outside = tmp / "outside";
    TreeWithLinks() {
        WriteFile(tree / "a.wav", "a");
        WriteFile(tree / "sub/b.wav", "b");
        WriteFile(tree / "sub/deeper/c.txt", "c");
        WriteFile(outside / "keep.wav", "keep");
        fs::create_directory_symlink(outside, tree / "sub/link-to-folder");
        fs::create_symlink(outside / "keep.wav", tree / "link-to-file");
    }
};

TEST(DiskFileOps, DeletingALinkRemovesOnlyTheLink) {
    TreeWithLinks t;
    CDiskFileOps ops;
    ASSERT_TRUE(ops.DeleteFile((t.tree / "link-to-file").string()));
    ASSERT_TRUE(ops.DeleteFile((t.tree / "sub/link-to-folder").string()));
    // symlink_status looks at the link itself. A plain exists follows it and would take a link
    // with a lost target for a deleted one.
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.tree / "sub/link-to-folder")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.tree / "link-to-file")));
    EXPECT_EQ(ReadFile(t.outside / "keep.wav"), "keep");
}

// An empty folder name once turned into a walk of the file-system root.
TEST(DiskFileOps, RefusesEmptyRelativeAndRootPaths) {
    TempDir tmp;
    WriteFile(tmp / "x.wav", "x");
    const fs::path cwd = fs::current_path();
    // From here x.wav and ./x.wav name a real file, so a refusal cannot be due to a missing one.
    // The working folder belongs to the whole process and is set back after the loop.
    fs::current_path(tmp.path());
    for (const std::string p : {"", "x.wav", ".", "./x.wav", "/", "//"}) {
        SCOPED_TRACE(p);
        CDiskFileOps ops;
        EXPECT_FALSE(ops.DeleteFile(p));
        EXPECT_NE(ops.GetErrorCode(), 0);
        EXPECT_FALSE(ops.RemoveEmptyFolder(p));
        // The target is a proper absolute path, so the refusal is due to the source.
        EXPECT_FALSE(ops.Replace(p, (tmp / "y.wav").string()));
        // The root is still recognised as a folder (2) although it is never changed. An empty or
        // relative path gives -1, unlike the 0 of an absolute path where nothing exists.
        EXPECT_EQ(ops.GetPathKind(p), p.starts_with("/") ? 2 : -1);
    }
    fs::current_path(cwd);
    EXPECT_EQ(ReadFile(tmp / "x.wav"), "x");
}

TEST(DiskFileOps, MissingPathFailsWithTheSystemText) {
    TempDir tmp;
    CDiskFileOps ops;
    EXPECT_FALSE(ops.DeleteFile((tmp / "missing").string()));
    EXPECT_EQ(ops.GetErrorCode(), ENOENT);
    EXPECT_EQ(ops.GetErrorText(), SystemErrorText(ENOENT));
    // A missing parent folder gives the same code as a missing file.
    EXPECT_FALSE(ops.DeleteFile((tmp / "missing/below").string()));
    EXPECT_EQ(ops.GetErrorCode(), ENOENT);
}

TEST(DiskFileOps, ReadOnlyFileGoesWithoutAQuestion) {
    TempDir tmp;
    WriteFile(tmp / "tree/ro.wav", "r");
    // POSIX asks for write permission on the folder, not on the file, when a file is removed.
    MakeReadOnly(tmp / "tree/ro.wav");
    CDiskFileOps ops;
    EXPECT_TRUE(ops.DeleteFile((tmp / "tree/ro.wav").string())) << S(ops.GetErrorText());
    EXPECT_FALSE(fs::exists(tmp / "tree/ro.wav"));
}

// Once the program is closing nothing changes on the disk any more: each operation fails as
// cancelled and leaves the files.
TEST(DiskFileOps, ClosingCancelsEveryChange) {
    TempDir tmp;
    WriteFile(tmp / "a.wav", "a");
    WriteFile(tmp / "b.wav", "b");
    fs::create_directory(tmp / "empty");
    {
        // The program counts as closing only within this block; the files are checked after it.
        const talvo::test::AppClosingGuard closing(true);
        CDiskFileOps ops;
        EXPECT_FALSE(ops.DeleteFile((tmp / "a.wav").string()));
        EXPECT_EQ(ops.GetErrorCode(), ECANCELED);
        EXPECT_FALSE(ops.RemoveEmptyFolder((tmp / "empty").string()));
        EXPECT_FALSE(ops.Replace((tmp / "a.wav").string(), (tmp / "b.wav").string()));
    }
    EXPECT_EQ(ReadFile(tmp / "a.wav"), "a");
    EXPECT_EQ(ReadFile(tmp / "b.wav"), "b");
    EXPECT_TRUE(fs::exists(tmp / "empty"));
}

TEST(DiskFileOps, FolderOperations) {
    TempDir tmp;
    WriteFile(tmp / "full/x.wav", "x");
    fs::create_directory(tmp / "empty");
    CDiskFileOps ops;
    EXPECT_FALSE(ops.RemoveEmptyFolder((tmp / "full").string()));
    EXPECT_EQ(ops.GetErrorCode(), ENOTEMPTY);
    EXPECT_TRUE(fs::exists(tmp / "full/x.wav"));
    EXPECT_TRUE(ops.RemoveEmptyFolder((tmp / "empty").string()));
    EXPECT_FALSE(fs::exists(tmp / "empty"));
    // A file deletion never takes a folder.
    EXPECT_FALSE(ops.DeleteFile((tmp / "full").string()));
    EXPECT_EQ(ops.GetErrorCode(), EISDIR);
    EXPECT_TRUE(fs::exists(tmp / "full/x.wav"));
}

TEST(DiskFileOps, ReplaceTakesThePlaceOfTheTarget) {
    TempDir tmp;
    WriteFile(tmp / "b.wav", "b");
    WriteFile(tmp / "c.wav", "a");
    CDiskFileOps ops;
    // The contents tell which file won: b.wav existed with "b" and must now hold the "a" of c.wav,
    // whose own name is gone.
    EXPECT_TRUE(ops.Replace((tmp / "c.wav").string(), (tmp / "b.wav").string()));
    EXPECT_EQ(ReadFile(tmp / "b.wav"), "a");
    EXPECT_FALSE(fs::exists(tmp / "c.wav"));
    EXPECT_FALSE(ops.Replace((tmp / "missing").string(), (tmp / "d.wav").string()));
    EXPECT_EQ(ops.GetErrorCode(), ENOENT);
}

TEST(DiskFileOps, PathKinds) {
    TreeWithLinks t;
    CDiskFileOps ops;
    EXPECT_EQ(ops.GetPathKind(t.tree.string()), 2);
    EXPECT_EQ(ops.GetPathKind((t.tree / "a.wav").string()), 1);
    // A link to a folder is of kind 1 like a file, not 2, so a walk that enters only kind 2 cannot
    // leave the tree through it.
    EXPECT_EQ(ops.GetPathKind((t.tree / "sub/link-to-folder").string()), 1);
    EXPECT_EQ(ops.GetPathKind((t.tree / "nothing").string()), 0);
    // Here a file stands where a folder should be. The system has a different error for that than
    // for a missing name, but both count as nothing there.
    EXPECT_EQ(ops.GetPathKind((t.tree / "a.wav/below").string()), 0);
}

}  // namespace
