#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "archive/disk_file_ops.h"
#include "archive_test_util.h"

using namespace archtest;

namespace {

std::string S(const QString& s) {
    return s.toStdString();
}

// A tree with a link to a folder outside it and a link to a file outside it.
struct TreeWithLinks {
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

TEST(DiskFileOps, DeleteRemovesATreeButNothingALinkPointsTo) {
    TreeWithLinks t;
    CDiskFileOps ops;
    ASSERT_TRUE(ops.Delete(t.tree.string())) << S(ops.GetErrorText());
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.tree)));
    EXPECT_EQ(ReadFile(t.outside / "keep.wav"), "keep");
}

TEST(DiskFileOps, DeletingALinkRemovesOnlyTheLink) {
    TreeWithLinks t;
    CDiskFileOps ops;
    ASSERT_TRUE(ops.Delete((t.tree / "sub/link-to-folder").string()));
    ASSERT_TRUE(ops.DeleteFile((t.tree / "link-to-file").string()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.tree / "sub/link-to-folder")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.tree / "link-to-file")));
    EXPECT_EQ(ReadFile(t.outside / "keep.wav"), "keep");
    EXPECT_TRUE(fs::exists(t.tree / "sub/b.wav"));
}

// An empty folder name once turned into a walk of the file-system root.
TEST(DiskFileOps, RefusesEmptyRelativeAndRootPaths) {
    TempDir tmp;
    WriteFile(tmp / "x.wav", "x");
    const fs::path cwd = fs::current_path();
    fs::current_path(tmp.path());
    for (const std::string p : {"", "x.wav", ".", "./x.wav", "/", "//"}) {
        SCOPED_TRACE(p);
        CDiskFileOps ops;
        EXPECT_FALSE(ops.Delete(p));
        EXPECT_NE(ops.GetErrorCode(), 0);
        EXPECT_FALSE(ops.DeleteFile(p));
        EXPECT_FALSE(ops.RemoveEmptyFolder(p));
        EXPECT_FALSE(ops.Rename(p, (tmp / "y.wav").string()));
        EXPECT_EQ(ops.GetPathKind(p), p.starts_with("/") ? 2 : -1);
    }
    fs::current_path(cwd);
    EXPECT_EQ(ReadFile(tmp / "x.wav"), "x");
}

TEST(DiskFileOps, MissingPathFailsWithTheSystemText) {
    TempDir tmp;
    CDiskFileOps ops;
    EXPECT_FALSE(ops.Delete((tmp / "missing").string()));
    EXPECT_EQ(ops.GetErrorCode(), ENOENT);
    EXPECT_EQ(ops.GetErrorText(), SystemErrorText(ENOENT));
    EXPECT_FALSE(ops.Delete((tmp / "missing/below").string()));
    EXPECT_EQ(ops.GetErrorCode(), ENOENT);
}

TEST(DiskFileOps, ReadOnlyQuestion) {
    struct Case {
        CDiskFileOps::Answer answer;
        bool fileGone;
        bool treeGone;
    };
    const Case cases[] = {
        {CDiskFileOps::kYes, true, true},
        {CDiskFileOps::kNo, false, false},
        {CDiskFileOps::kCancel, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.answer));
        TempDir tmp;
        const fs::path tree = tmp / "tree";
        WriteFile(tree / "a/ro.wav", "r");
        WriteFile(tree / "b/z.wav", "z");
        MakeReadOnly(tree / "a/ro.wav");
        std::vector<QString> asked;
        CDiskFileOps ops;
        ops.SetQuestion([&](const QString& text) {
            asked.push_back(text);
            return c.answer;
        });
        // No and Cancel still end as success: the operator chose to keep the file.
        EXPECT_TRUE(ops.Delete(tree.string()));
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(S(asked[0]), "ro.wav is read olny. Do you want delete it?");
        EXPECT_EQ(fs::exists(tree / "a/ro.wav"), !c.fileGone);
        EXPECT_EQ(fs::exists(tree), !c.treeGone);
        // Cancel stops at once: the folder after the kept file is not reached.
        EXPECT_EQ(fs::exists(tree / "b/z.wav"), c.answer == CDiskFileOps::kCancel);
        EXPECT_EQ(ops.WasKept(), c.answer != CDiskFileOps::kYes);
    }
}

TEST(DiskFileOps, ReadOnlyFileGoesWithoutAQuestionWhenAskingIsOff) {
    TempDir tmp;
    WriteFile(tmp / "tree/ro.wav", "r");
    MakeReadOnly(tmp / "tree/ro.wav");
    CDiskFileOps ops;
    ops.SetAskIfReadOnly(false);
    ops.SetQuestion([](const QString&) -> CDiskFileOps::Answer {
        ADD_FAILURE() << "asked";
        return CDiskFileOps::kNo;
    });
    EXPECT_TRUE(ops.Delete((tmp / "tree").string()));
    EXPECT_FALSE(fs::exists(tmp / "tree"));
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

TEST(DiskFileOps, RenameNeverReplacesButReplaceDoes) {
    TempDir tmp;
    WriteFile(tmp / "a.wav", "a");
    WriteFile(tmp / "b.wav", "b");
    CDiskFileOps ops;
    EXPECT_FALSE(ops.Rename((tmp / "a.wav").string(), (tmp / "b.wav").string()));
    EXPECT_EQ(ops.GetErrorCode(), EEXIST);
    EXPECT_EQ(ReadFile(tmp / "b.wav"), "b");
    EXPECT_TRUE(ops.Rename((tmp / "a.wav").string(), (tmp / "c.wav").string()));
    EXPECT_EQ(ReadFile(tmp / "c.wav"), "a");
    EXPECT_TRUE(ops.Replace((tmp / "c.wav").string(), (tmp / "b.wav").string()));
    EXPECT_EQ(ReadFile(tmp / "b.wav"), "a");
    EXPECT_FALSE(fs::exists(tmp / "c.wav"));
    EXPECT_FALSE(ops.Rename((tmp / "missing").string(), (tmp / "d.wav").string()));
    EXPECT_EQ(ops.GetErrorCode(), ENOENT);
}

TEST(DiskFileOps, PathKinds) {
    TreeWithLinks t;
    CDiskFileOps ops;
    EXPECT_EQ(ops.GetPathKind(t.tree.string()), 2);
    EXPECT_EQ(ops.GetPathKind((t.tree / "a.wav").string()), 1);
    EXPECT_EQ(ops.GetPathKind((t.tree / "sub/link-to-folder").string()), 1);
    EXPECT_EQ(ops.GetPathKind((t.tree / "nothing").string()), 0);
    EXPECT_EQ(ops.GetPathKind((t.tree / "a.wav/below").string()), 0);
}

}  // namespace
