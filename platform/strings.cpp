#include "platform/strings.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>
#include <shared_mutex>

#include "platform/paths.h"
#include "platform/version.h"

namespace talvo {

namespace {

constexpr qint64 kMaxBundleBytes = 16 * 1024 * 1024;

struct Texts {
    std::shared_mutex mutex;
    QHash<uint32_t, QString> tables;  // built-in plus registered
    QHash<uint32_t, QString> bundle;
    bool bundleLoaded = false;

    Texts() {
        for (const StringEntry& e : builtinStrings())
            tables.insert(e.id, QString::fromUtf8(e.text));
    }
};

Texts& texts() {
    static Texts t;
    return t;
}

}  // namespace

void registerStrings(std::span<const StringEntry> table) {
    Texts& t = texts();
    std::unique_lock lock(t.mutex);
    for (const StringEntry& e : table) t.tables.insert(e.id, QString::fromUtf8(e.text));
}

QString loadString(uint32_t id) {
    Texts& t = texts();
    std::shared_lock lock(t.mutex);
    if (t.bundleLoaded) {
        auto it = t.bundle.constFind(id);
        if (it != t.bundle.constEnd()) return *it;
    }
    return t.tables.value(id);
}

bool hasString(uint32_t id) {
    Texts& t = texts();
    std::shared_lock lock(t.mutex);
    return (t.bundleLoaded && t.bundle.contains(id)) || t.tables.contains(id);
}

BundleStatus loadLanguageBundle(const QString& path) {
    QFile file(path);
    if (!file.exists()) return BundleStatus::Missing;
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxBundleBytes) {
        return BundleStatus::Unreadable;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(kMaxBundleBytes), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return BundleStatus::Unreadable;
    const QJsonObject root = doc.object();
    const QJsonValue version = root.value(QLatin1String("version"));
    const QJsonValue strings = root.value(QLatin1String("strings"));
    if (!version.isString() || !strings.isObject()) return BundleStatus::Unreadable;
    if (version.toString() != QLatin1String(programVersion())) return BundleStatus::VersionMismatch;

    QHash<uint32_t, QString> loaded;
    const QJsonObject entries = strings.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        bool ok = false;
        const uint32_t id = it.key().toUInt(&ok, 10);
        if (!ok || !it.value().isString()) return BundleStatus::Unreadable;
        loaded.insert(id, it.value().toString());
    }
    Texts& t = texts();
    std::unique_lock lock(t.mutex);
    t.bundle = std::move(loaded);
    t.bundleLoaded = true;
    return BundleStatus::Loaded;
}

void unloadLanguageBundle() {
    Texts& t = texts();
    std::unique_lock lock(t.mutex);
    t.bundle.clear();
    t.bundleLoaded = false;
}

bool languageBundleLoaded() {
    Texts& t = texts();
    std::shared_lock lock(t.mutex);
    return t.bundleLoaded;
}

QString languageBundlePath(const QString& languageCode) {
    // A plain code only, so the path stays in the program folder.
    if (languageCode.isEmpty() || languageCode.size() > 16) return {};
    for (QChar c : languageCode) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'_' && c != u'-') return {};
    }
    return QString::fromStdString(programDir()) + QLatin1String("/TV") + languageCode +
           QLatin1String(".lang");
}

}  // namespace talvo
