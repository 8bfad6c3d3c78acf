/*
 * Registers or unregisters the file-manager extensions by running an outside tool once per
 * library, and tests their approval by comparing registry values. Both jobs walk the same table
 * and skip entries by the same rule, so they cover the same set for a given library folder. The
 * test reads the registry afresh and knows nothing of how an earlier run ended.
 */
#include "app/shell_extensions.h"

#include <QFileInfo>
#include <QStringList>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"

using namespace talvo;

namespace {
constexpr char kApprovedKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";

QString libraryPath(const std::string& folder, const char* file) {
    return QString::fromStdString(folder) + QLatin1Char('/') + QLatin1String(file);
}
}  // namespace

const std::vector<ShellExtensionEntry>& ShellExtensionTable() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<ShellExtensionEntry> table = {
        {"VXNInfo.so", "{1F3534EB-B9BF-4C15-8C69-43B090D462F3}", "CVXNInfoShlExt extension", false},
        {"VXNTagViewer.so", "{45B389ED-23FD-47D8-802A-E442C47E61B4}", "VXN TALV viewer column ext",
         true},
        {"VXNProperty.so", "{A265B251-C13A-49BD-BF43-7AA013366918}", "VXNProperty Shell Extension",
         true},
    };
    return table;
}

bool AreShellExtensionsRegistered(const std::string& libraryFolder) {
    RegistryStore& store = RegistryStore::instance();
    HKEY key;
    if (store.openKey(HKEY_LOCAL_MACHINE, kApprovedKey, &key, KEY_READ) != ERROR_SUCCESS)
        return false;
    for (const ShellExtensionEntry& e : ShellExtensionTable()) {
        // Only an entry not marked delivered can be skipped for a missing file; a delivered one
        // needs its registry value whether its library is there or not.
        if (!e.delivered && !QFileInfo::exists(libraryPath(libraryFolder, e.file))) continue;
        std::string text;
        // Exact, case-sensitive.
        if (store.queryString(key, e.clsid, &text) != ERROR_SUCCESS || text != e.approval)
            return false;
    }
    return true;
}

ShellRegistration RegisterShellExtensions(bool enable, const std::string& toolFolder,
                                          const std::string& libraryFolder, int timeoutMs) {
    // talvo-regsvr's code when the server was registered but GNOME Files will not load the module.
    constexpr int kModuleNotLoaded = 6;
    ShellRegistration r;
    const QString tool = libraryPath(toolFolder, "talvo-regsvr");
    QStringList failures;
    bool moduleMissing = false;
    // A failed run does not end the loop: the remaining libraries are still tried and their errors
    // gathered. timeoutMs is passed to each run separately.
    for (const ShellExtensionEntry& e : ShellExtensionTable()) {
        const QString library = libraryPath(libraryFolder, e.file);
        if (!e.delivered && !QFileInfo::exists(library)) continue;
        const QStringList args = {QStringLiteral("/s"),
                                  enable ? QStringLiteral("/c") : QStringLiteral("/u"), library};
        const RunResult run = runProgramAndWait(tool, args, timeoutMs);
        if (!run.ok)
            failures << run.error;
        else if (run.exitCode == kModuleNotLoaded)
            moduleMissing = true;
        else if (run.exitCode != 0)
            failures << QStringLiteral("%1: talvo-regsvr ended with code %2")
                            .arg(QLatin1String(e.file))
                            .arg(run.exitCode);
    }
    // The flag turns several such exits into a single hint, placed after the other errors.
    if (moduleMissing)
        failures << QStringLiteral(
                        "GNOME Files loads its modules only from %1, and the module is not there: "
                        "the recording columns and the \"Talvolog Record\" page will not show.\n"
                        "Install the talvolog package, or link %2 into that folder as root.")
                        .arg(QString::fromStdString(fileManagerModuleDir()),
                             QString::fromStdString(fileManagerModulePath()));
    // Exits 0, 6 and 1 in table order give the code 1 line for VXNProperty.so, then the hint, and
    // ok is false.
    r.ok = failures.isEmpty();
    r.error = failures.join(QLatin1Char('\n'));
    return r;
}
