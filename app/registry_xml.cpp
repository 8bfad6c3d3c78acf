/*
 * Turns registry trees into XML and back, with nested k elements for keys and v elements for
 * values. An export opens the key first, then writes one k element per path component and walks
 * the subtree recursively, rendering each value's bytes as text. An import runs in two phases:
 * reader events fill a stack of open keys and two pending lists, and these lists reach the store
 * only if the whole document passed. The text conversions at the end are shared by both
 * directions, so the output format of registryValueText and the parsing in registryDataFromText
 * have to change together.
 */
#include "app/registry_xml.h"

#include "app/error_report_hook.h"
#include "platform/xml_element.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <unordered_set>

using namespace talvo;

namespace {

constexpr std::size_t kMaxKeyName = 255;

// Folds ASCII letters only; other bytes, including those of multi-byte characters, must match
// exactly. foldCase uses the same folding, so set lookups and direct comparisons agree on which
// names are equal.
bool equalNoCase(const std::string& a, const std::string& b) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return fold(x) == fold(y); });
}

// Bytes are compared as unsigned so that those from 0x80 up sort after ASCII on platforms where
// char is signed.
bool lessNoCase(const std::string& a, const std::string& b) {
    auto fold = [](char c) {
        return static_cast<unsigned char>((c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c);
    };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return fold(x) < fold(y); });
}

// Empty parts are kept: "a\\b" with two backslashes gives "a", "", "b", and an empty path gives
// one empty part, not an empty list. Callers that can't use an empty part have to deal with it
// themselves.
std::vector<std::string> splitAll(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('\\', start);
        parts.push_back(path.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// Joins the parts from index first on; callers pass 1 to leave out the root name. The result is
// empty when there is nothing after the root.
std::string joinFrom(const std::vector<std::string>& parts, std::size_t first) {
    std::string out;
    for (std::size_t i = first; i < parts.size(); ++i) {
        if (i > first) out += '\\';
        out += parts[i];
    }
    return out;
}

// One pass from left to right that does not look again at what it produced.
std::string replaceAll(const std::string& text, const std::string& from, const std::string& to) {
    // The searched text must not be empty, since the position would then never advance and the
    // loop would not end.
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t found = text.find(from, pos);
        if (found == std::string::npos) break;
        out.append(text, pos, found - pos);
        out += to;
        pos = found + from.size();
    }
    out.append(text, pos, std::string::npos);
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads two hex digits at the given offset. It fails when the text is too short or a character is
// no hex digit, and leaves the output byte untouched in that case.
bool hexByte(const std::string& text, std::size_t at, uint8_t* out) {
    if (at + 1 >= text.size()) return false;
    const int hi = hexDigit(text[at]), lo = hexDigit(text[at + 1]);
    if (hi < 0 || lo < 0) return false;
    *out = static_cast<uint8_t>(hi * 16 + lo);
    return true;
}

// Data without a zero byte is taken whole, so a string stored without its terminator still gives
// its full text.
std::string upToZero(const std::vector<uint8_t>& data) {
    return std::string(data.begin(), std::find(data.begin(), data.end(), 0));
}

// Two lower-case digits per byte with one space between, so bytes 01 AB give "01 ab".
// registryDataFromText relies on this spacing: byte i starts at character 3 * i.
std::string hexBytes(const std::vector<uint8_t>& data) {
    std::string out;
    char b[4];
    for (std::size_t i = 0; i < data.size(); ++i) {
        std::snprintf(b, sizeof b, "%02x", data[i]);
        if (i) out += ' ';
        out += b;
    }
    return out;
}

// Picks the length from the size of the code point, one to four bytes. For example 0x20AC takes
// the three-byte branch and gives E2 82 AC. Surrogates must be combined or replaced before the
// call, as nothing here rejects them.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// A 16-bit string (little-endian, up to its first zero unit) as UTF-8.
std::string utf16ToUtf8(const std::vector<uint8_t>& data) {
    std::string out;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        uint32_t unit = data[i] | (data[i + 1] << 8);
        if (unit == 0) break;
        // A high surrogate followed by a low one forms a single code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i skips the low unit. A
        // surrogate without its partner falls through and is replaced by U+FFFD below.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < data.size()) {
            const uint32_t low = data[i + 2] | (data[i + 3] << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        appendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
    }
    return out;
}

// A value as it will be written: the text is already rendered, but not yet escaped for XML.
struct ValueEntry {
    std::string name;
    std::string text;
    uint32_t type = REG_SZ;
};

// Stands for the unnamed value both in the exported document and in messages; the import turns it
// back into an empty name.
const char* const kDefaultName = "(Default)";
// A marker, not data: exportKey compares against it to leave out a default value that holds
// nothing.
const char* const kValueNotSet = "(value not set)";

// Collects the values of a key until the store reports no further one, then sorts them by name so
// the output does not depend on the store's order. An unnamed value with no data counts as not
// set.
std::vector<ValueEntry> listValues(RegistryStore& store, const HKEY& key) {
    std::vector<ValueEntry> entries;
    std::string name;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    for (uint32_t i = 0; store.enumValue(key, i, &name, &type, &data) == ERROR_SUCCESS; ++i) {
        if (!name.empty())
            entries.push_back({name, registryValueText(type, data), type});
        else if (!data.empty())
            entries.push_back({kDefaultName, registryValueText(type, data), type});
        else
            entries.push_back({kDefaultName, kValueNotSet, type});
    }
    // Neighbour exchanges until a pass exchanges none; "(Default)" stays before what follows it.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
            // Only a strictly smaller name moves forward. Exchanging equal names as well would
            // keep the passes going for ever.
            if (entries[i].name != kDefaultName &&
                lessNoCase(entries[i + 1].name, entries[i].name)) {
                std::swap(entries[i], entries[i + 1]);
                swapped = true;
            }
        }
    }
    // The list then has a default entry even if the store holds none; the placeholder never
    // reaches the document because exportKey skips it.
    if (std::none_of(entries.begin(), entries.end(),
                     [](const ValueEntry& e) { return e.name == kDefaultName; }))
        entries.insert(entries.begin(), {kDefaultName, kValueNotSet, REG_SZ});
    return entries;
}

// Counts over all exports in the process and is not reset, hence atomic. The first cancel check of
// an export can therefore fall on any of its first 50 keys.
std::atomic<uint64_t> g_keysExported{0};

// Writes one key and then its subkeys by recursion. An empty name means the caller has already
// written the element, so only the content is added. False means a cancel or a key whose counts
// could not be queried, and it ends the whole walk, not just this branch.
bool exportKey(CXmlFileWriter& writer, RegistryStore& store, const std::string& name,
               const HKEY& key, const std::function<bool()>& cancel) {
    uint32_t subKeys = 0, values = 0;
    if (store.queryInfoKey(key, &subKeys, &values) != ERROR_SUCCESS) return false;
    // Decides between an empty tag and a start tag, and the end tag below depends on the same
    // flag; the two must stay in step or the elements no longer nest.
    const bool hasContent = subKeys > 0 || values > 0;
    CXmlElement element("k");
    if (!name.empty()) {
        element.SetAttribute("name", escapeRegistryXml(name));
        if (hasContent)
            element.WriteStartTag(writer, 1, true, true);
        else
            element.WriteEmptyTag(writer, 1, true, true);
    }
    if (g_keysExported++ % 50 == 0 && cancel && cancel()) return false;

    for (const auto& entry : listValues(store, key)) {
        if (entry.name == kDefaultName && entry.text == kValueNotSet) continue;
        CXmlElement v("v");
        v.SetAttribute("name", escapeRegistryXml(entry.name));
        v.SetAttribute("value", escapeRegistryXml(entry.text));
        // REG_SZ is what the import assumes when no type is given, so it needs no attribute.
        // REG_NONE gets none either and therefore comes back as a REG_SZ.
        if (entry.type != REG_SZ && entry.type != REG_NONE)
            v.SetAttribute("type", escapeRegistryXml(registryTypeName(entry.type)));
        v.WriteEmptyTag(writer, 1, true, true);
    }

    std::string child;
    for (uint32_t i = 0; store.enumKey(key, i, &child) == ERROR_SUCCESS; ++i) {
        if (child.empty()) continue;
        HKEY sub;
        // A subkey that can't be opened is left out and the export goes on with its siblings.
        if (store.openKey(key, child, &sub, KEY_READ) != ERROR_SUCCESS) continue;
        if (!exportKey(writer, store, child, sub, cancel)) return false;
    }
    if (!name.empty() && hasContent) element.WriteEndTag(writer, -1, true, true);
    return true;
}

// A key name read from a document must name one key: no separators, no "." or "..", no control
// characters, and short enough for the registry.
bool plainKeyName(const std::string& name) {
    if (name.size() > kMaxKeyName || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return c == '\\' || c == '/' || u < 0x20 || u == 0x7F;
    });
}

// One open k element on the import's stack. It copies the path and the blocked state of its
// parent, so closing an element needs no more than a pop.
struct ImportEntry {
    std::vector<std::string> path;  // root name first
    bool blocked = false;           // a refused name on the way: nothing below it is written
    bool inside = false;            // path is the target or below it
    long key = -1;                  // index of the key to write, when inside
};

// What a document writes, gathered before anything is written.
struct PendingKey {
    RegRoot root;
    std::string rest;  // path below the root key
    // Filled with names already passed through foldCase; a lookup has to fold its name in the same
    // way.
    std::unordered_set<std::string> valueNames;  // folded, seen so far: a name given twice
};

std::string foldCase(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// The keys in the store's own order (root, then each level by name without regard to case), so
// that each new key lands at the end of its parent's list: a wide document costs n log n, not
// a shift of every sibling per key.
std::vector<std::size_t> creationOrder(const std::vector<PendingKey>& keys) {
    std::vector<std::vector<std::string>> folded(keys.size());
    // The root key itself keeps an empty list, which sorts before all others; splitAll would give
    // it one empty part.
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (!keys[i].rest.empty()) folded[i] = splitAll(foldCase(keys[i].rest));
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Comparing level by level puts a parent directly before its own subtree: "a", "a\c", "a b".
    // Comparing the joined strings would place "a b" between "a" and "a\c", as a space sorts
    // before a backslash. Entries with the same path stay in document order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (keys[a].root != keys[b].root) return keys[a].root < keys[b].root;
        return folded[a] < folded[b];
    });
    return order;
}
struct PendingValue {
    // Index into the list of pending keys in document order, which is also the index of the key's
    // handle while writing.
    std::size_t key;
    std::string name;  // "" for the unnamed value
    uint32_t type;
    std::vector<uint8_t> data;
};

}  // namespace

// Returns 0 on success. An unknown root name or a null key pointer gives 1 before the store is
// asked; other results are the store's own codes.
long OpenRegistryPath(const std::string& rootName, const std::string& path, HKEY* key) {
    const RegRoot root = regRootFromName(rootName);
    if (root == RegRoot::None || !key) return 1;
    return RegistryStore::instance().openKey(HKEY::predefined(root), path, key, KEY_ALL_ACCESS);
}

// The path starts with the root name, and a path without a backslash exports that whole root. The
// key is opened before the first tag is written, so a path that can't be opened adds nothing to
// the writer.
bool ExportRegistryTree(CXmlFileWriter& writer, const std::string& path,
                        const std::function<bool()>& cancel) {
    if (path.empty()) return false;
    const auto slash = path.find('\\');
    const std::string rootName = path.substr(0, slash);
    const std::string rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    HKEY key;
    if (OpenRegistryPath(rootName, rest, &key) != 0) return false;

    const std::vector<std::string> components = splitAll(path);
    for (const auto& component : components) {
        CXmlElement k("k");
        k.SetAttribute("name", escapeRegistryXml(component));
        k.WriteStartTag(writer, 1, true, true);
    }
    // The empty name keeps exportKey from writing the last component's element a second time.
    const bool ok = exportKey(writer, RegistryStore::instance(), "", key, cancel);
    // The path's elements are closed even after a cancel.
    for (std::size_t i = 0; i < components.size(); ++i)
        CXmlElement("k").WriteEndTag(writer, -1, true, true);
    // Write errors are not checked tag by tag; they show up here, once the tree has been walked.
    return ok && !writer.HasFailed();
}

namespace {

// One import: the document is read whole first, and the first problem refuses all of it, so a
// refused import writes nothing; then everything is written in one save of the store.
class RegistryImport {
public:
    RegistryImport(const std::string& filePath, const std::string& targetPath)
        : m_filePath(filePath) {
        // Empty parts are dropped, so a trailing backslash in the target makes no difference to
        // the comparison with document paths.
        for (auto& part : splitAll(targetPath))
            if (!part.empty()) m_target.push_back(part);
    }

    // Reads and checks the document; false when it was refused (and the reason shown).
    bool Read(CXmlReader& reader) {
        // m_ok is tested before the next read, so nothing after the first refusal is processed.
        // The handlers rely on this: they may return without pushing a stack entry once they have
        // refused.
        while (m_ok && reader.Read()) {
            const int event = reader.GetEvent();
            if (event == CXmlReader::EventAttribute)
                OnAttribute(reader);
            else if (event == CXmlReader::EventElementEnd)
                OnElementEnd(reader);
        }
        if (reader.HasFailed()) m_ok = false;  // the reader has shown why
        reader.Close();
        return m_ok;
    }

    // Writes the keys and values read: one save of the store for the whole document.
    bool Write() {
        auto& store = RegistryStore::instance();
        RegistryStore::Batch batch(store);
        // Handles are stored under the key's index in m_keys although creation runs in sorted
        // order, because the pending values refer to that index. All keys are created before the
        // first value is set.
        std::vector<HKEY> handles(m_keys.size());
        for (const std::size_t i : creationOrder(m_keys)) {
            if (!m_ok) break;
            if (store.createKey(HKEY::predefined(m_keys[i].root), m_keys[i].rest, &handles[i]) !=
                ERROR_SUCCESS)
                refuse("couldn't create key " + std::string(regRootName(m_keys[i].root)) + "\\" +
                       m_keys[i].rest);
        }
        for (std::size_t i = 0; i < m_values.size() && m_ok; ++i) {
            const PendingValue& v = m_values[i];
            if (store.setValue(handles[v.key], v.name, v.type, v.data.data(), v.data.size()) !=
                ERROR_SUCCESS)
                refuse("couldn't set value " +
                       (v.name.empty() ? std::string(kDefaultName) : v.name));
        }
        if (batch.commit() != ERROR_SUCCESS) {
            reportError("couldn't save the imported keys: " + store.lastError());
            return false;
        }
        return m_ok;
    }

private:
    void refuse(const std::string& why) {
        reportError(why);
        m_ok = false;
    }
    // True for the target key and what lies below it, ignoring case. With target A\B, path A is
    // too short, while A\B and A\B\C match. Keys above the target or beside it are only walked
    // through. An empty target matches nothing.
    bool isInside(const std::vector<std::string>& path) const {
        if (m_target.empty() || path.size() < m_target.size()) return false;
        for (std::size_t i = 0; i < m_target.size(); ++i)
            if (!equalNoCase(path[i], m_target[i])) return false;
        return true;
    }
    // Builds the message from the path and an optional further name: path R, A with name b gives
    // "couldn't create key R\A\b".
    static std::string keyText(const std::vector<std::string>& path, const std::string& name) {
        std::string rest = joinFrom(path, 1);
        if (!name.empty()) rest += (rest.empty() ? "" : "\\") + name;
        return "couldn't create key " + (path.empty() ? std::string() : path[0]) + "\\" + rest;
    }

    void OnAttribute(CXmlReader& reader) {
        std::string rawName, rawValue;
        reader.GetAttribute(rawName, rawValue);
        const std::string name = decodeRegistryXml(rawName);
        const std::string value = decodeRegistryXml(rawValue);
        const std::string element = reader.GetElementName();
        if (equalNoCase(element, "k") && name == "name")
            OnKeyName(value);
        else if (equalNoCase(element, "v"))
            OnValueAttribute(name, value);
    }

    // A key element opens: the key it names, below the key of the enclosing element.
    void OnKeyName(const std::string& value) {
        if (++m_keyElements > kMaxImportedKeys) {
            // Every key of the document counts, inside the target or not.
            return refuse("couldn't import " + m_filePath + ": more than " +
                          std::to_string(kMaxImportedKeys) + " keys");
        }
        // The root key's element and at most kMaxKeyDepth levels below it.
        if (m_stack.size() > kMaxKeyDepth) {
            return refuse("couldn't import " + m_filePath + ": keys nested deeper than " +
                          std::to_string(kMaxKeyDepth) + " levels");
        }
        ImportEntry entry;
        if (!m_stack.empty()) {
            entry.path = m_stack.back().path;
            entry.blocked = m_stack.back().blocked;
        }
        // A refused name stops the import only where it would have been written, that is when its
        // parent is the target or below it. Elsewhere the entry is just marked blocked and reading
        // goes on.
        if (!value.empty() && !plainKeyName(value)) {
            // Refused: it would name another key than the one it stands for.
            if (!entry.blocked && isInside(entry.path)) refuse(keyText(entry.path, value));
            // The refused name is not added, so the path still equals the parent's. Without this
            // flag, keys further down would be taken for children of the parent and could match
            // the target.
            entry.blocked = true;
        } else if (!value.empty()) {
            entry.path.push_back(value);
        }
        entry.inside = !entry.blocked && isInside(entry.path);
        if (m_ok && entry.inside) {
            const RegRoot root = regRootFromName(entry.path[0]);
            if (root == RegRoot::None) {
                m_ok = false;  // no message, as for an unknown root name
            } else if (root == RegRoot::Users || root == RegRoot::CurrentConfig) {
                refuse(keyText(entry.path, ""));  // these roots take no keys
            } else {
                // Only keys to be written get an index; the other entries keep -1, which makes
                // OnElementEnd pass over their values.
                entry.key = long(m_keys.size());
                m_keys.push_back({root, joinFrom(entry.path, 1), {}});
            }
        }
        // Entries outside the target are pushed as well, since each closing k element pops one.
        m_stack.push_back(std::move(entry));
    }

    // Expects the order the export writes: name, value, type. A name resets the other two and a
    // value resets the type, so a type placed before its value is dropped and the value is read as
    // REG_SZ.
    void OnValueAttribute(const std::string& name, const std::string& value) {
        if (name == "name") {
            m_valueNamed = true;
            m_valueName = value;
            m_valueText.clear();
            m_typeName.clear();
        } else if (name == "value") {
            m_valueText = value;
            m_typeName.clear();
        } else if (name == "type") {
            m_typeName = value;
        }
    }

    void OnElementEnd(CXmlReader& reader) {
        const std::string element = decodeRegistryXml(reader.GetElementName());
        if (equalNoCase(element, "k") && !m_stack.empty()) {
            m_stack.pop_back();
        } else if (equalNoCase(element, "v") && !m_stack.empty()) {
            // The value is judged at its end, when its attributes have all been seen. The fields
            // are cleared even for a skipped value, so the next element can't inherit a name, text
            // or type from this one.
            if (m_stack.back().key >= 0) OnValueEnd(std::size_t(m_stack.back().key));
            m_valueName.clear();
            m_valueText.clear();
            m_typeName.clear();
            m_valueNamed = false;
        }
    }

    // A value element of a key to write ends: its value is checked and kept.
    void OnValueEnd(std::size_t keyIndex) {
        PendingKey& key = m_keys[keyIndex];
        // A missing or unknown type name gives REG_SZ here.
        const uint32_t type = registryTypeFromName(m_typeName);
        const std::string storedName =
            equalNoCase(m_valueName, kDefaultName) ? std::string() : m_valueName;
        std::vector<uint8_t> data;
        // Compared after "(Default)" has become the empty name, so an element named "(Default)"
        // and one with an empty name count as the same value. The flag m_valueNamed is what tells
        // an empty name from a missing one.
        const bool twice = key.valueNames.count(foldCase(storedName)) > 0;
        // The checks form a chain in which the first failure wins and only the last branch keeps
        // anything. Text length is tested before the conversion: binary text takes about three
        // characters per byte, so anything longer than three times the limit is refused without
        // decoding it. The exact size is tested on the decoded bytes.
        if (m_values.size() >= kMaxImportedValues)
            refuse("couldn't import " + m_filePath + ": more than " +
                   std::to_string(kMaxImportedValues) + " values");
        else if (!m_valueNamed)
            refuse("couldn't set value: a value without a name");
        else if (twice)
            refuse("couldn't set value " + m_valueName + ": it is given twice");
        else if (m_valueText.size() > 3 * kMaxImportedValue)
            refuse("couldn't set value " + m_valueName + ": larger than " +
                   std::to_string(kMaxImportedValue) + " bytes");
        else if (!registryDataFromText(type, m_valueText, &data) || data.empty())
            refuse("couldn't set value " + m_valueName);
        else if (data.size() > kMaxImportedValue)
            refuse("couldn't set value " + m_valueName + ": larger than " +
                   std::to_string(kMaxImportedValue) + " bytes");
        else {
            key.valueNames.insert(foldCase(storedName));
            m_values.push_back({keyIndex, storedName, type, std::move(data)});
        }
    }

    const std::string m_filePath;
    std::vector<std::string> m_target;
    bool m_ok = true;
    std::size_t m_keyElements = 0;
    std::vector<ImportEntry> m_stack;
    std::vector<PendingKey> m_keys;
    std::vector<PendingValue> m_values;
    // The value element being read.
    std::string m_valueName, m_valueText, m_typeName;
    bool m_valueNamed = false;
};

}  // namespace

bool ImportRegistryTree(CXmlReader& reader, const std::string& filePath,
                        const std::string& targetPath) {
    // Read adds no message of its own when the reader fails, so the reader has to be set to show
    // its errors, with the file name, before reading starts.
    reader.SetShowErrors(true);
    reader.SetFileName(filePath);
    RegistryImport import(filePath, targetPath);
    return import.Read(reader) && import.Write();
}

namespace talvo {

// Renders data by type without failing on odd lengths. Missing bytes of a number count as zero: a
// REG_DWORD holding the single byte 2A gives "0x0000002a (42)".
std::string registryValueText(uint32_t type, const std::vector<uint8_t>& data) {
    auto byteAt = [&](std::size_t i) -> uint32_t { return i < data.size() ? data[i] : 0; };
    char buffer[64];
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ:
            return upToZero(data);
        case REG_BINARY:
        case REG_RESOURCE_LIST:
        case REG_RESOURCE_REQUIREMENTS_LIST:
            return hexBytes(data);
        case REG_DWORD: {
            // The number in brackets is signed, so four FF bytes give "0xffffffff (-1)". The
            // import reads the hex digits and ignores the brackets.
            const uint32_t v = byteAt(0) | byteAt(1) << 8 | byteAt(2) << 16 | byteAt(3) << 24;
            std::snprintf(buffer, sizeof buffer, "0x%08x (%d)", v, static_cast<int32_t>(v));
            return buffer;
        }
        case REG_DWORD_BIG_ENDIAN: {
            // The digits appear in the order of the bytes, which here is already most significant
            // first, so the text looks the same as for a REG_DWORD of equal value.
            const uint32_t v = byteAt(0) << 24 | byteAt(1) << 16 | byteAt(2) << 8 | byteAt(3);
            std::snprintf(buffer, sizeof buffer, "0x%02x%02x%02x%02x (%d)", byteAt(0), byteAt(1),
                          byteAt(2), byteAt(3), static_cast<int32_t>(v));
            return buffer;
        }
        case REG_LINK:
            return utf16ToUtf8(data);
        case REG_MULTI_SZ: {
            // Drops at most two closing zeros, the end of the last string and the end of the list;
            // the zeros left are separators. Bytes a 0 b 0 0 give "a", a CR LF and "b", which
            // registryDataFromText turns back into the same five bytes.
            std::size_t end = data.size();
            for (int i = 0; i < 2 && end > 0 && data[end - 1] == 0; ++i) --end;
            std::string out;
            for (std::size_t i = 0; i < end; ++i) {
                if (data[i] == 0)
                    out += "\r\n";
                else
                    out += static_cast<char>(data[i]);
            }
            return out;
        }
        case REG_QWORD: {
            uint64_t v = 0;
            for (int i = 7; i >= 0; --i) v = v << 8 | byteAt(std::size_t(i));
            std::snprintf(buffer, sizeof buffer, "0x%016llx", static_cast<unsigned long long>(v));
            return buffer;
        }
        default:
            return upToZero(data);  // REG_NONE, 9, 12 and above
    }
}

// Names the type an import should create, which is not always the stored one. Big-endian numbers
// come back as REG_DWORD with the same value, and links as plain strings, matching the text
// registryValueText made of them. Types without a name give an empty string, read back as REG_SZ.
std::string registryTypeName(uint32_t type) {
    switch (type) {
        case REG_EXPAND_SZ:
            return "REG_EXPAND_SZ";
        case REG_BINARY:
            return "REG_BINARY";
        case REG_DWORD:
        case REG_DWORD_BIG_ENDIAN:
            return "REG_DWORD";
        case REG_LINK:
            return "REG_SZ";
        case REG_MULTI_SZ:
            return "REG_MULTI_SZ";
        case REG_RESOURCE_LIST:
            return "REG_RESOURCE_LIST";
        case REG_RESOURCE_REQUIREMENTS_LIST:
            return "REG_RESOURCE_REQUIREMENTS_LIST";
        case REG_QWORD:
            return "REG_QWORD";
        default:
            return "";
    }
}

uint32_t registryTypeFromName(const std::string& name) {
    static const std::pair<const char*, uint32_t> names[] = {
        {"REG_BINARY", REG_BINARY},
        {"REG_DWORD", REG_DWORD},
        {"REG_SZ", REG_SZ},
        {"REG_EXPAND_SZ", REG_EXPAND_SZ},
        {"REG_MULTI_SZ", REG_MULTI_SZ},
        {"REG_QWORD", REG_QWORD},
        {"REG_RESOURCE_LIST", REG_RESOURCE_LIST},
        {"REG_RESOURCE_REQUIREMENTS_LIST", REG_RESOURCE_REQUIREMENTS_LIST},
    };
    for (const auto& [text, type] : names)
        if (equalNoCase(name, text)) return type;
    return REG_SZ;
}

// The reverse of registryValueText for the types registryTypeFromName can return. On false the
// output may hold part of the bytes and must not be used.
bool registryDataFromText(uint32_t type, const std::string& text, std::vector<uint8_t>* data) {
    data->clear();
    switch (type) {
        case REG_BINARY:
        case REG_RESOURCE_LIST:
        case REG_RESOURCE_REQUIREMENTS_LIST: {
            if (text.empty()) {
                data->push_back(0);
                return true;
            }
            // n bytes take 3n - 1 characters, so "01 ab ff" with 8 characters gives (8 + 1) / 3 =
            // 3 pairs, at offsets 0, 3 and 6.
            const std::size_t count = (text.size() + 1) / 3;
            for (std::size_t i = 0; i < count; ++i) {
                uint8_t b = 0;
                if (!hexByte(text, 3 * i, &b)) return false;
                data->push_back(b);
            }
            return !data->empty();
        }
        case REG_DWORD:
        case REG_QWORD: {
            const std::size_t width = type == REG_DWORD ? 4 : 8;
            if (text.empty()) {
                data->assign(width, 0);
                return true;
            }
            // The digits start after the two characters of "0x". For "0x0000002a (42)" the pairs
            // at 2, 4, 6 and 8 are 00 00 00 2a, stored from the last byte to the first as 2A 00 00
            // 00. Text without the prefix or with too few digits is refused.
            data->resize(width);
            for (std::size_t i = 0; i < width; ++i) {
                uint8_t b = 0;
                if (!hexByte(text, 2 + 2 * i, &b)) return false;
                (*data)[width - 1 - i] = b;  // the first pair is the most significant byte
            }
            return true;
        }
        case REG_MULTI_SZ: {
            if (text.empty()) {
                data->push_back(0);
                return true;
            }
            // Each line feed ends a string and carriage returns are dropped, so CR LF and a single
            // line feed give the same result. The two zeros added after the loop close the last
            // string and the list.
            for (char c : text) {
                if (c == '\r') continue;
                data->push_back(c == '\n' ? 0 : static_cast<uint8_t>(c));
            }
            data->push_back(0);
            data->push_back(0);
            return true;
        }
        default:  // REG_SZ, REG_EXPAND_SZ
            data->assign(text.begin(), text.end());
            data->push_back(0);
            return true;
    }
}

std::string escapeRegistryXml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '<':
                out += "&lt;";
                break;
            // The reader ends a value at '>' and at an apostrophe as well.
            case '>':
                out += "&gt;";
                break;
            case '\'':
                out += "&apos;";
                break;
            // A line feed without its carriage return would come back as a CR LF pair.
            case '\n':
                out += (i > 0 && text[i - 1] == '\r') ? "\n" : "&#10;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The ampersand must come last. The escaped form of the literal text "&lt;" is "&amp;lt;";
// decoding the ampersand first would produce "&lt;" and a later step would turn that into "<".
std::string decodeRegistryXml(const std::string& text) {
    std::string out = replaceAll(text, "&lt;", "<");
    out = replaceAll(out, "&quot;", "\"");
    out = replaceAll(out, "&gt;", ">");
    out = replaceAll(out, "&apos;", "'");
    out = replaceAll(out, "&#10;", "\n");
    return replaceAll(out, "&amp;", "&");
}

}  // namespace talvo
