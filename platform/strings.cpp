/*
 * Resolves texts by id or by their English wording, and swaps language bundles in and out while
 * other threads read. One Texts object holds the id tables, the bundle, its patterns and a cache
 * of results. loadString tries the bundle's id, then takes the English text and passes it to
 * lookup; translateText goes to lookup through the cache. lookup tries the whole text, then the
 * part before a tab, then the trimmed text, each by exact key and then by pattern. Readers share
 * Texts::mutex and writers hold it alone; cacheMutex is taken only after it, in that order.
 */
#include "platform/strings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "platform/paths.h"
#include "platform/ui_translator.h"
#include "platform/version.h"

namespace talvo {

namespace {

constexpr qint64 kMaxBundleBytes = 16 * 1024 * 1024;
// Texts shown once (clocks, file names) would otherwise fill the cache without end.
constexpr int kMaxCachedTexts = 20000;

// printf conversions and Qt's %1..%99 markers.
const QRegularExpression& specifierPattern() {
    // %% comes first so that its second percent sign cannot start a specifier: in "%%d" the match
    // is "%%" and the d stays literal text.
    static const QRegularExpression re(
        QStringLiteral("%(?:%|L?[1-9][0-9]?|[-+ 0#]*[0-9]*(?:\\.[0-9]+)?(?:hh|h|ll|l|L|z|j|t|I64)?"
                       "[diouxXcsSfFeEgGp])"));
    return re;
}

// A bundle text whose English key holds specifiers: the key as an anchored expression with one
// group per specifier.
struct TextPattern {
    QRegularExpression english;
    QString key;
    QString translation;
    qsizetype literalLength = 0;  // more literal text first: the most specific pattern wins
};

// Picks the group by the marker's last character. Text is matched lazily and may be empty, so the
// literal text after it sets where it ends; numbers accept the leading blanks that a printf width
// pads with, and the floating-point group also takes exponents, inf and nan.
QString captureFor(const QString& marker) {
    const QChar kind = marker.back();
    if (kind.isDigit() || kind == u's' || kind == u'S') return QStringLiteral("(.*?)");
    if (kind == u'c') return QStringLiteral("(.)");
    if (kind == u'u') return QStringLiteral("( *[0-9]+)");
    if (kind == u'x' || kind == u'X' || kind == u'p')
        return QStringLiteral("( *(?:0x)?[0-9A-Fa-f]+)");
    if (kind == u'd' || kind == u'i' || kind == u'o') return QStringLiteral("( *[-+]?[0-9]+)");
    return QStringLiteral("( *[-+]?[0-9.eEinfa]+)");
}

// Builds the expression from escaped literal text and one group per specifier. Apart from
// escaping, "Port %d: %s" becomes "^Port ( *[-+]?[0-9]+): (.*?)$" with literalLength 5 + 2 = 7. A
// key without a value to capture returns false and is left to the exact lookup. literalLength is
// added to, so out must come in fresh.
bool makePattern(const QString& key, const QString& value, TextPattern* out) {
    QString expr = QStringLiteral("^");
    qsizetype last = 0;
    int groups = 0;
    auto it = specifierPattern().globalMatch(key);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        expr += QRegularExpression::escape(key.mid(last, m.capturedStart() - last));
        out->literalLength += m.capturedStart() - last;
        if (m.captured() == QLatin1String("%%")) {
            expr += QLatin1Char('%');
        } else {
            expr += captureFor(m.captured());
            ++groups;
        }
        last = m.capturedEnd();
    }
    if (groups == 0) return false;
    // The closing anchor makes a lazy group at the end take the rest of the text; without it the
    // group would match nothing.
    expr += QRegularExpression::escape(key.mid(last)) + QLatin1Char('$');
    out->literalLength += key.size() - last;
    out->english.setPattern(expr);
    out->english.setPatternOptions(QRegularExpression::DotMatchesEverythingOption);
    out->key = key;
    out->translation = value;
    return out->english.isValid();
}

// The translation with the captured values put into its specifiers: printf ones in order,
// %N by the English position of %N. A captured text goes through inner first ("ERROR : %s"
// around a message of its own).
QString fillPattern(const TextPattern& p, const QRegularExpressionMatch& m,
                    const std::function<QString(const QString&)>& inner) {
    // Reads the key's specifiers in the order makePattern made the groups, from group 1 because
    // group 0 is the whole match. Skipping %% here keeps the numbers in step.
    QStringList byPosition;
    QHash<QString, QString> byMarker;
    auto keys = specifierPattern().globalMatch(p.key);
    int group = 1;
    while (keys.hasNext()) {
        const QString marker = keys.next().captured();
        if (marker == QLatin1String("%%")) continue;
        const QChar kind = marker.back();
        QString value = m.captured(group++);
        if (kind.isDigit() || kind == u's' || kind == u'S') value = inner(value);
        byPosition << value;
        if (marker.back().isDigit()) byMarker.insert(marker, value);
    }
    // With key "Copied %1 of %2", translation "%2 / %1" and text "Copied 3 of 9", byMarker gives
    // "9 / 3". Marker hits advance next too, so that later printf specifiers keep their position.
    // A translation with more specifiers than values gets empty strings for the rest, since
    // value() returns a default past the end.
    QString out;
    qsizetype last = 0;
    int next = 0;
    auto it = specifierPattern().globalMatch(p.translation);
    while (it.hasNext()) {
        const QRegularExpressionMatch s = it.next();
        out += p.translation.mid(last, s.capturedStart() - last);
        const QString marker = s.captured();
        if (marker == QLatin1String("%%"))
            out += QLatin1Char('%');
        else if (marker.back().isDigit() && byMarker.contains(marker))
            out += byMarker.value(marker), ++next;
        else
            out += byPosition.value(next++);
        last = s.capturedEnd();
    }
    return out + p.translation.mid(last);
}

// mutex guards everything except the cache. Readers fill the cache while holding mutex only
// shared, hence its own lock.
struct Texts {
    std::shared_mutex mutex;
    QHash<uint32_t, QString> tables;  // built-in plus registered
    QHash<uint32_t, QString> bundle;
    QHash<QString, QString> bundleTexts;
    std::vector<TextPattern> patterns;
    bool bundleLoaded = false;
    QString bundleLocale;
    std::mutex cacheMutex;
    QHash<QString, QString> cache;  // null: looked up, none

    Texts() {
        for (const StringEntry& e : builtinStrings())
            tables.insert(e.id, QString::fromUtf8(e.text));
    }
};

Texts& texts() {
    static Texts t;
    return t;
}

// Call with t.mutex held. A null result means no translation.
QString lookupLocked(Texts& t, const QString& english, int depth = 0) {
    auto exact = t.bundleTexts.constFind(english);
    if (exact != t.bundleTexts.constEnd()) return *exact;
    // Sentences inside a pattern are translated once more; single words are names, kept.
    auto inner = [&t, depth](const QString& value) {
        // depth stops the recursion after one level: a value inside an inner pattern is put back
        // as it is.
        if (depth > 0 || !value.trimmed().contains(u' ')) return value;
        const QString found = lookupLocked(t, value, depth + 1);
        return found.isNull() ? value : found;
    };
    for (const TextPattern& p : t.patterns) {
        const QRegularExpressionMatch m = p.english.match(english);
        if (m.hasMatch()) return fillPattern(p, m, inner);
    }
    return {};
}

QString lookup(Texts& t, const QString& english) {
    QString found = lookupLocked(t, english);
    if (!found.isNull()) return found;
    // "Open\tCtrl+O": the shortcut stays as it is.
    const qsizetype tab = english.indexOf(u'\t');
    if (tab > 0) {
        found = lookupLocked(t, english.left(tab));
        if (!found.isNull()) return found + english.mid(tab);
    }
    const QString trimmed = english.trimmed();
    if (!trimmed.isEmpty() && trimmed.size() != english.size()) {
        found = lookupLocked(t, trimmed);
        if (!found.isNull()) {
            // For "  Exit " lead is 2, so the two blanks before and the one from position 6 on are
            // put back around the translation.
            const qsizetype lead = english.indexOf(trimmed);
            return english.left(lead) + found + english.mid(lead + trimmed.size());
        }
    }
    return {};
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
    const QString english = t.tables.value(id);
    if (!t.bundleLoaded || english.isEmpty()) return english;
    const QString found = lookup(t, english);
    return found.isNull() ? english : found;
}

QString translateText(const QString& english) {
    Texts& t = texts();
    // Held until the result is cached: a bundle change needs this lock alone, so a result from the
    // old bundle cannot enter the new one's cache.
    std::shared_lock lock(t.mutex);
    if (!t.bundleLoaded || english.isEmpty()) return {};
    {
        std::lock_guard cacheLock(t.cacheMutex);
        auto it = t.cache.constFind(english);
        if (it != t.cache.constEnd()) return *it;
    }
    // Runs without cacheMutex so that a slow pattern search does not hold up cached texts; two
    // threads may both look up one text and store the same result.
    const QString found = lookup(t, english);
    std::lock_guard cacheLock(t.cacheMutex);
    if (t.cache.size() >= kMaxCachedTexts) t.cache.clear();
    t.cache.insert(english, found);
    return found;
}

QString translated(const QString& english) {
    const QString found = translateText(english);
    return found.isNull() ? english : found;
}

bool hasString(uint32_t id) {
    Texts& t = texts();
    std::shared_lock lock(t.mutex);
    return (t.bundleLoaded && t.bundle.contains(id)) || t.tables.contains(id);
}

// Parses into locals first and takes the lock only for the swap, so a failure at any point leaves
// the current bundle in use and readers wait only briefly.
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
    const QJsonValue textValues = root.value(QLatin1String("texts"));
    const QJsonValue locale = root.value(QLatin1String("locale"));
    if (!(locale.isUndefined() || locale.isString())) return BundleStatus::Unreadable;
    if (!version.isString() || !(strings.isObject() || textValues.isObject()) ||
        !(strings.isUndefined() || strings.isObject()) ||
        !(textValues.isUndefined() || textValues.isObject()))
        return BundleStatus::Unreadable;
    if (version.toString() != QLatin1String(programVersion())) return BundleStatus::VersionMismatch;

    QHash<uint32_t, QString> loaded;
    const QJsonObject entries = strings.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        bool ok = false;
        // A key such as "0x67" fails the base 10 conversion and refuses the whole file.
        const uint32_t id = it.key().toUInt(&ok, 10);
        if (!ok || !it.value().isString()) return BundleStatus::Unreadable;
        loaded.insert(id, it.value().toString());
    }
    QHash<QString, QString> loadedTexts;
    std::vector<TextPattern> patterns;
    const QJsonObject textEntries = textValues.toObject();
    for (auto it = textEntries.begin(); it != textEntries.end(); ++it) {
        if (!it.value().isString()) return BundleStatus::Unreadable;
        loadedTexts.insert(it.key(), it.value().toString());
        TextPattern p;
        if (makePattern(it.key(), it.value().toString(), &p)) patterns.push_back(std::move(p));
    }
    // lookupLocked takes the first match, so "ERROR : %s" with 8 literal characters must come
    // before "%s" with 0, which matches anything.
    std::stable_sort(patterns.begin(), patterns.end(), [](const auto& a, const auto& b) {
        return a.literalLength > b.literalLength;
    });
    Texts& t = texts();
    std::unique_lock lock(t.mutex);
    t.bundle = std::move(loaded);
    t.bundleTexts = std::move(loadedTexts);
    t.patterns = std::move(patterns);
    t.bundleLocale = locale.toString();
    t.bundleLoaded = true;
    // Cleared before mutex is released, or readers would get the previous bundle's translations.
    std::lock_guard cacheLock(t.cacheMutex);
    t.cache.clear();
    return BundleStatus::Loaded;
}

void unloadLanguageBundle() {
    Texts& t = texts();
    std::unique_lock lock(t.mutex);
    t.bundle.clear();
    t.bundleTexts.clear();
    t.patterns.clear();
    t.bundleLocale.clear();
    t.bundleLoaded = false;
    std::lock_guard cacheLock(t.cacheMutex);
    t.cache.clear();
}

bool languageBundleLoaded() {
    Texts& t = texts();
    std::shared_lock lock(t.mutex);
    return t.bundleLoaded;
}

QString languageBundleLocale() {
    Texts& t = texts();
    std::shared_lock lock(t.mutex);
    return t.bundleLoaded ? t.bundleLocale : QString();
}

QString languageBundlePath(const QString& languageCode) {
    // A plain code only, so the path stays in the program folder.
    if (languageCode.isEmpty() || languageCode.size() > 16) return {};
    for (QChar c : languageCode) {
        // isLetterOrNumber also accepts non-ASCII letters, hence the second test; dots and slashes
        // are refused.
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'_' && c != u'-') return {};
    }
    return QString::fromStdString(programDataDir()) + QLatin1String("/TV") + languageCode +
           QLatin1String(".lang");
}

bool languageBundleAvailable(const QString& path) {
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.isReadable();
}

}  // namespace talvo
