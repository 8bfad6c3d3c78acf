// Registration of the file-manager extensions: the tool's argument vector and exit code, and the
// approval values read from the store.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "app/shell_extensions.h"
#include "app_fixture.h"
#include "platform/registry.h"

using namespace talvo;

namespace {

class ShellExtensionsTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // A folder name with a blank: each path must stay one argument.
        m_folder = m_dir.file("program folder");
        std::filesystem::create_directories(m_folder);
        // A stand-in for talvo-regsvr: notes its arguments, one per line, and exits with the code
        // in the file "code".
        const std::string tool = m_folder + "/talvo-regsvr";
        writeFile(tool, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$(dirname \"$0\")/args\"; "
                        "done\nexit $(cat \"$(dirname \"$0\")/code\" 2>/dev/null || echo 0)\n");
        ::chmod(tool.c_str(), 0755);
    }
    void approve(const char* clsid, const char* text) {
        HKEY key;
        ASSERT_EQ(RegistryStore::instance().createKey(
                      HKEY_LOCAL_MACHINE,
                      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved", &key),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegistryStore::instance().setString(key, clsid, text), ERROR_SUCCESS);
    }
    std::string m_folder;
};

const char kViewer[] = "{45B389ED-23FD-47D8-802A-E442C47E61B4}";
const char kProperty[] = "{A265B251-C13A-49BD-BF43-7AA013366918}";
const char kInfo[] = "{1F3534EB-B9BF-4C15-8C69-43B090D462F3}";

}  // namespace

TEST_F(ShellExtensionsTest, ToolRunsWithAnArgumentVectorAndItsResultCounts) {
    ShellRegistration r = RegisterShellExtensions(true, m_folder, m_folder);
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(readFile(m_folder + "/args"),
              "/s\n/c\n" + m_folder + "/VXNTagViewer.so\n/s\n/c\n" + m_folder + "/VXNProperty.so\n");
    // Installed, the tool is in the program's folder and the libraries in their own.
    const std::string libraries = m_dir.file("lib");
    std::filesystem::remove(m_folder + "/args");
    EXPECT_TRUE(RegisterShellExtensions(true, m_folder, libraries).ok);
    EXPECT_EQ(readFile(m_folder + "/args"), "/s\n/c\n" + libraries + "/VXNTagViewer.so\n/s\n/c\n" +
                                                libraries + "/VXNProperty.so\n");

    // The outside extension is registered beside them when it is there.
    writeFile(m_folder + "/VXNInfo.so", "");
    std::filesystem::remove(m_folder + "/args");
    r = RegisterShellExtensions(false, m_folder, m_folder);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(readFile(m_folder + "/args").substr(0, 6), "/s\n/u\n");
    EXPECT_NE(readFile(m_folder + "/args").find(m_folder + "/VXNInfo.so\n"), std::string::npos);

    // A failing tool is a failure, with its code in the text.
    writeFile(m_folder + "/code", "5\n");
    r = RegisterShellExtensions(true, m_folder, m_folder);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains("code 5")) << r.error.toStdString();
    // Registered, but GNOME Files will not load the module: no success, and the box says where
    // the module must be and what to do, once.
    writeFile(m_folder + "/code", "6\n");
    ::setenv("TALVO_NAUTILUS_EXTENSION_DIR", "/nowhere/extensions-4", 1);
    r = RegisterShellExtensions(true, m_folder, m_folder);
    ::unsetenv("TALVO_NAUTILUS_EXTENSION_DIR");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.count(QStringLiteral("GNOME Files loads its modules only from "
                                           "/nowhere/extensions-4, and the module is not there")),
              1)
        << r.error.toStdString();
    EXPECT_TRUE(r.error.contains(QStringLiteral("Install the talvolog package, or link")));
    std::filesystem::remove(m_folder + "/talvo-regsvr");
    r = RegisterShellExtensions(true, m_folder, m_folder);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
}

TEST_F(ShellExtensionsTest, RegisteredMeansEveryPresentExtensionApproved) {
    EXPECT_FALSE(AreShellExtensionsRegistered(m_folder));
    approve(kViewer, "VXN TALV viewer column ext");
    EXPECT_FALSE(AreShellExtensionsRegistered(m_folder));
    approve(kProperty, "VXNProperty Shell Extension");
    EXPECT_TRUE(AreShellExtensionsRegistered(m_folder));
    // The texts are compared exactly.
    approve(kProperty, "vxnproperty shell extension");
    EXPECT_FALSE(AreShellExtensionsRegistered(m_folder));
    approve(kProperty, "VXNProperty Shell Extension");
    // The outside extension counts once its library is there.
    writeFile(m_folder + "/VXNInfo.so", "");
    EXPECT_FALSE(AreShellExtensionsRegistered(m_folder));
    approve(kInfo, "CVXNInfoShlExt extension");
    EXPECT_TRUE(AreShellExtensionsRegistered(m_folder));
}
