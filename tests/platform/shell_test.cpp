// Shortcut targets: symbolic links and desktop entries of type Link.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "platform/shell.h"

namespace {

// A failed ASSERT_TRUE here returns from this helper only; the calling test is marked failed but
// goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(ResolveShellLink, LinksAndEntries) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The temporary directory may itself lie behind a symbolic link; the canonical path keeps the
    // comparison with the resolved target exact.
    const QString root = QDir(dir.path()).canonicalPath();
    // The space matters: it is %20 in fileUrl but stays a plain space in plain.desktop, and both
    // must lead to this same path.
    const QString target = root + QStringLiteral("/call 1.wav");
    writeFile(target, "RIFF");
    ASSERT_TRUE(QFile::link(target, root + QStringLiteral("/call.wav.lnk")));
    // A relative link to another link: it is resolved from its own directory, then followed on to
    // the wave file.
    ASSERT_TRUE(QFile::link(QStringLiteral("call.wav.lnk"), root + QStringLiteral("/chain.lnk")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/gone.wav"), root + QStringLiteral("/dangling.lnk")));
    const QByteArray fileUrl = QUrl::fromLocalFile(target).toEncoded();
    writeFile(root + QStringLiteral("/url.desktop"),
              "[Desktop Entry]\nName=Call\nType=Link\nURL=" + fileUrl + "\n");
    writeFile(root + QStringLiteral("/plain.desktop"),
              "[Desktop Entry]\nType=Link\nURL=" + target.toUtf8() + "\n");
    writeFile(root + QStringLiteral("/web.desktop"),
              "[Desktop Entry]\nType=Link\nURL=http://example.org/x.wav\n");
    // This entry and the next each differ from url.desktop in one deciding point, the type or the
    // group name, so a valid URL alone is not enough.
    writeFile(root + QStringLiteral("/app.desktop"),
              "[Desktop Entry]\nType=Application\nURL=" + fileUrl + "\n");
    writeFile(root + QStringLiteral("/other.desktop"),
              "[Other Group]\nType=Link\nURL=" + fileUrl + "\n");
    writeFile(root + QStringLiteral("/missing.desktop"),
              "[Desktop Entry]\nType=Link\nURL=file:///nowhere/x.wav\n");
    // The explicit length keeps the zero bytes, which would otherwise end the string after the L.
    writeFile(root + QStringLiteral("/windows.lnk"), QByteArray("L\0\0\0", 4));

    const struct {
        const char* name;
        bool resolved;
    } cases[] = {
        {"call.wav.lnk", true},   {"chain.lnk", true},       {"url.desktop", true},
        {"plain.desktop", true},  {"dangling.lnk", false},   {"web.desktop", false},
        {"app.desktop", false},   {"other.desktop", false},  {"missing.desktop", false},
        {"windows.lnk", false},   {"absent.lnk", false},
    };
    for (const auto& c : cases) {
        // Starting from a stale value shows that a failed call empties out rather than leaving it
        // untouched.
        std::string out = "stale";
        const std::string path = (root + QLatin1Char('/') + QLatin1String(c.name)).toStdString();
        EXPECT_EQ(c.resolved, talvo::ResolveShellLink(path, out)) << c.name;
        EXPECT_EQ(c.resolved ? target.toStdString() : std::string(), out) << c.name;
    }
}

}  // namespace
