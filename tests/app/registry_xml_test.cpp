/*
 * Tests the conversion of registry trees to XML documents and back. The plain tests check the text
 * functions by themselves: value text, type names, parsing and escaping. The fixture tests run
 * against a registry store kept in a temporary directory; they build keys through the store or
 * write a document by hand, export or import it, then compare the resulting keys and values with
 * what was expected. Messages that would go to the error report hook are collected, so a test can
 * check both that an import failed and what it reported. Several tests also compare the store's
 * save count, which shows whether an import reached the disk once or not at all.
 */
#include "app/registry_xml.h"
#include "app/error_report_hook.h"
#include "platform/xml_element.h"
#include "platform/registry_key.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <map>

using namespace talvo;

namespace {

// The view carries its length, so embedded zero bytes survive when a std::string of explicit size
// is passed. A bare literal such as "raw" gives 3 bytes without its terminator.
std::vector<uint8_t> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

// Equality covers the type as well as the bytes, so comparing two trees also catches a value that
// came back with the right data under the wrong type.
struct Value {
    uint32_t type;
    std::vector<uint8_t> data;
    bool operator==(const Value&) const = default;
};
// Path below the dumped key (names folded to lower case for keys) -> values.
using Tree = std::map<std::string, std::map<std::string, Value>>;

// Walks a key depth first and records it in the map. It returns void because ASSERT_EQ needs that;
// a failed assertion leaves only the current level of the recursion, and the callers carry on.
void dump(RegistryStore& store, const HKEY& key, const std::string& path, Tree* tree) {
    // Indexing creates the entry even when the key has no values, so an empty key still counts
    // when two trees are compared.
    auto& values = (*tree)[path];
    std::string name;
    uint32_t type;
    std::vector<uint8_t> data;
    for (uint32_t i = 0; store.enumValue(key, i, &name, &type, &data) == ERROR_SUCCESS; ++i)
        values[name] = {type, data};
    // Enumeration goes by index until the store returns something other than success, so the store
    // must not be changed while a dump runs.
    for (uint32_t i = 0; store.enumKey(key, i, &name) == ERROR_SUCCESS; ++i) {
        HKEY sub;
        ASSERT_EQ(store.openKey(key, name, &sub), ERROR_SUCCESS);
        dump(store, sub, path + "\\" + name, tree);
    }
}

class RegistryXmlTest : public ::testing::Test {
protected:
    // The environment variable is set before the store is reopened, so that the reopened store
    // works on this test's own file. Without the reopen, keys left by an earlier test in the same
    // process could show up here.
    void SetUp() override {
        ::setenv("TALVO_REGISTRY", m_dir.file("registry.dat").c_str(), 1);
        RegistryStore::reopenInstance();
        m_previousHook = setErrorReportHook([this](const std::string& t) { m_shown.push_back(t); });
    }
    // The installed hook captures this fixture, so the previous one has to go back before the
    // fixture is destroyed.
    void TearDown() override { setErrorReportHook(m_previousHook); }

    RegistryStore& store() { return RegistryStore::instance(); }

    // Missing parents are created along with the key, so "Software\\Src" works on an empty store.
    // A failure is recorded with its path, but the test goes on.
    HKEY create(const std::string& path) {
        HKEY key;
        EXPECT_EQ(store().createKey(HKEY_CURRENT_USER, path, &key), ERROR_SUCCESS) << path;
        return key;
    }

    // A missing key gives an empty map, while a key that exists without values or subkeys gives a
    // map with one entry under "". Comparisons can therefore tell the two apart.
    Tree tree(const std::string& path) {
        Tree t;
        HKEY key;
        if (store().openKey(HKEY_CURRENT_USER, path, &key) == ERROR_SUCCESS)
            dump(store(), key, "", &t);
        return t;
    }

    // Exports `path` inside a "registry" root element the way the connections page does.
    bool exportTo(const std::string& file, const std::string& path,
                  const std::function<bool()>& cancel = {}) {
        CXmlFileWriter writer;
        writer.SetFileName(file);
        CXmlElement root("registry");
        root.WriteStartTag(writer, 0, true, true);
        // The result is kept instead of returned at once, so that the root's end tag is written
        // and the file closed after a failed or cancelled export too.
        const bool ok = ExportRegistryTree(writer, path, cancel);
        root.WriteEndTag(writer, 0, true, true);
        // Close stands first in the condition because && would skip it when ok is false.
        return writer.Close() && ok;
    }

    // Each import gets a fresh reader, so no parse state carries over from one document to the
    // next.
    bool importFrom(const std::string& file, const std::string& target) {
        CXmlReader reader;
        return ImportRegistryTree(reader, file, target);
    }

    TempDir m_dir;
    // Texts passed to the error report hook, in order of arrival. Tests that import repeatedly
    // clear it before the next attempt, so that the expected count is one.
    std::vector<std::string> m_shown;
    ErrorReportHook m_previousHook;
};

// Checks the text and the type name that an export gives for raw value data.
TEST(RegistryXmlText, ValueTextsByType) {
    struct Case {
        uint32_t type;
        std::vector<uint8_t> data;
        std::string text;
        std::string typeName;
    };
    // A DWORD is shown as eight hex digits and a signed decimal, so four 0xFF bytes read "(-1)".
    // The big-endian bytes 0, 0, 1, 2 make 0x0102, which is 258, and are named REG_DWORD since the
    // text no longer depends on byte order. Plain strings end at their first zero byte, so "junk"
    // is dropped. The link data is UTF-16: the unit 0x00FC becomes the UTF-8 bytes C3 BC. An empty
    // type name stands for types exported without a name, including the unknown type 12.
    const Case cases[] = {
        {REG_DWORD, {5, 0, 0, 0}, "0x00000005 (5)", "REG_DWORD"},
        {REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}, "0xffffffff (-1)", "REG_DWORD"},
        {REG_DWORD_BIG_ENDIAN, {0, 0, 1, 2}, "0x00000102 (258)", "REG_DWORD"},
        {REG_BINARY, {0x0A, 0x1B, 0xFF}, "0a 1b ff", "REG_BINARY"},
        {REG_RESOURCE_LIST, {1}, "01", "REG_RESOURCE_LIST"},
        {REG_MULTI_SZ, bytes(std::string("a\0b\0\0", 5)), "a\r\nb", "REG_MULTI_SZ"},
        {REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 0x80}, "0x8007060504030201", "REG_QWORD"},
        {REG_SZ, bytes(std::string("text\0junk", 9)), "text", ""},
        {REG_EXPAND_SZ, bytes(std::string("%PATH%\0", 7)), "%PATH%", "REG_EXPAND_SZ"},
        {REG_NONE, bytes(std::string("ab\0c", 4)), "ab", ""},
        {REG_LINK, {'L', 0, 0xFC, 0, 0, 0}, "L\xC3\xBC", "REG_SZ"},
        {REG_FULL_RESOURCE_DESCRIPTOR, bytes(std::string("x\0y", 3)), "x", ""},
        {12, bytes("raw"), "raw", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(registryValueText(c.type, c.data), c.text) << c.type;
        EXPECT_EQ(registryTypeName(c.type), c.typeName) << c.type;
    }
}

// Checks the opposite direction, from the type name and text in a document to the bytes that would
// be stored.
TEST(RegistryXmlText, DataFromText) {
    struct Case {
        std::string typeName;
        std::string text;
        bool ok;
        uint32_t type;
        std::vector<uint8_t> data;
    };
    // Type names match without regard to case, and an empty or unknown name falls back to REG_SZ.
    // A DWORD needs its full form: "0x12" is refused, while empty text counts as zero. For
    // "0x00000102 (258)" the bytes are 2, 1, 0, 0, low byte first. Strings gain a terminating
    // zero, and a multi-string gains one per part plus a final one, so "a\r\nb" becomes a, 0, b,
    // 0, 0. Empty binary text gives a single zero byte, not an empty value.
    const Case cases[] = {
        {"REG_DWORD", "0xffffffff (-1)", true, REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"reg_dword", "0x00000102 (258)", true, REG_DWORD, {2, 1, 0, 0}},
        {"REG_DWORD", "", true, REG_DWORD, {0, 0, 0, 0}},
        {"REG_DWORD", "0x12", false, REG_DWORD, {}},
        {"REG_QWORD", "0x8007060504030201", true, REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 0x80}},
        {"REG_BINARY", "0a 1B ff", true, REG_BINARY, {0x0A, 0x1B, 0xFF}},
        {"REG_BINARY", "", true, REG_BINARY, {0}},
        {"REG_BINARY", "0g", false, REG_BINARY, {}},
        {"REG_MULTI_SZ", "a\r\nb", true, REG_MULTI_SZ, bytes(std::string("a\0b\0\0", 5))},
        {"REG_MULTI_SZ", "", true, REG_MULTI_SZ, {0}},
        {"", "x", true, REG_SZ, {'x', 0}},
        {"REG_SOMETHING", "x", true, REG_SZ, {'x', 0}},
        {"REG_EXPAND_SZ", "", true, REG_EXPAND_SZ, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typeName + " " + c.text);
        const uint32_t type = registryTypeFromName(c.typeName);
        EXPECT_EQ(type, c.type);
        std::vector<uint8_t> data;
        EXPECT_EQ(registryDataFromText(type, c.text, &data), c.ok);
        // On a refused text the output buffer is not compared, so these cases promise nothing
        // about what it holds.
        if (c.ok) {
            EXPECT_EQ(data, c.data);
        }
    }
}

// Decoding must undo escaping exactly, including for text that already looks like an entity.
TEST(RegistryXmlText, EscapingRoundTrips) {
    for (std::string text : {"plain", "a & b", "&amp; already", "&lt;&quot;&gt;&apos;&#10;",
                             "say \"hi\" <there> it's", "line\nfeed", "cr\r\nlf", "", "\xC3\xBC"}) {
        const std::string escaped = escapeRegistryXml(text);
        // The ampersand is left out of this search because the escaped text needs it to begin each
        // entity.
        EXPECT_EQ(escaped.find_first_of("\"'<>"), std::string::npos) << escaped;
        EXPECT_EQ(decodeRegistryXml(escaped), text);
    }
    // An ampersand is escaped even where it already starts an entity. Otherwise a value holding
    // the literal text "&amp;" would come back as "&".
    EXPECT_EQ(escapeRegistryXml("&amp;"), "&amp;amp;");
}

// Fixes the exported document byte for byte: indentation, CRLF line ends, order of values and the
// enclosing keys from the root name down. A deliberate change of layout has to be made in the
// expected text as well.
TEST_F(RegistryXmlTest, ExportWritesTheDocumentLayout) {
    HKEY key = create("Software\\Src");
    // The values are added in the reverse of the order expected in the file, where the unnamed
    // value comes first as "(Default)", then A, then b.
    ASSERT_EQ(store().setDword(key, "b", 5), ERROR_SUCCESS);
    ASSERT_EQ(store().setString(key, "A", "x&y"), ERROR_SUCCESS);
    ASSERT_EQ(store().setString(key, "", "def"), ERROR_SUCCESS);
    create("Software\\Src\\Empty");
    HKEY unset = create("Software\\Src\\Unset");
    // A string value with no data at all is not written as a <v>. The key still gets separate
    // start and end tags, unlike "Empty", which has no values and is written as a single
    // self-closing tag.
    ASSERT_EQ(store().setValue(unset, "", REG_SZ, nullptr, 0), ERROR_SUCCESS);

    ASSERT_TRUE(exportTo(m_dir.file("out.xml"), "HKEY_CURRENT_USER\\Software\\Src"));
    EXPECT_EQ(readFile(m_dir.file("out.xml")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              "<registry>\r\n"
              " <k name=\"HKEY_CURRENT_USER\">\r\n"
              "  <k name=\"Software\">\r\n"
              "   <k name=\"Src\">\r\n"
              "    <v name=\"(Default)\" value=\"def\"/>\r\n"
              "    <v name=\"A\" value=\"x&amp;y\"/>\r\n"
              "    <v name=\"b\" value=\"0x00000005 (5)\" type=\"REG_DWORD\"/>\r\n"
              "    <k name=\"Empty\"/>\r\n"
              "    <k name=\"Unset\">\r\n"
              "    </k>\r\n"
              "   </k>\r\n"
              "  </k>\r\n"
              " </k>\r\n"
              "</registry>\r\n");

    // An unknown root name, a key that does not exist and an empty path each make the export
    // return false.
    EXPECT_FALSE(exportTo(m_dir.file("none.xml"), "HKEY_NOWHERE\\Software"));
    EXPECT_FALSE(exportTo(m_dir.file("none.xml"), "HKEY_CURRENT_USER\\Software\\Missing"));
    EXPECT_FALSE(exportTo(m_dir.file("none.xml"), ""));

    // A document that cannot be written is not a successful export.
    CXmlFileWriter unwritable;
    // The parent folder does not exist, and the failure must show in the export's own result,
    // before any call to Close.
    unwritable.SetFileName(m_dir.file("no/such/folder.xml"));
    EXPECT_FALSE(ExportRegistryTree(unwritable, "HKEY_CURRENT_USER\\Software\\Src"));
}

TEST_F(RegistryXmlTest, TreeRoundTripsThroughAFile) {
    HKEY key = create("Software\\Src\\Connection");
    // Used below both as a value name and as its data, so quotes, brackets, line breaks, a literal
    // entity and non-ASCII text pass through both attributes.
    const std::string awkward = "a&amp;b \"quoted\" <tag> it's\nnext\r\nline \xC3\xBC";
    ASSERT_EQ(store().setString(key, "", "default value"), ERROR_SUCCESS);
    ASSERT_EQ(store().setString(key, awkward, awkward), ERROR_SUCCESS);
    ASSERT_EQ(store().setString(key, "expand", "%HOME%", REG_EXPAND_SZ), ERROR_SUCCESS);
    ASSERT_EQ(store().setDword(key, "minus one", 0xFFFFFFFF), ERROR_SUCCESS);
    ASSERT_EQ(store().setQword(key, "big", 0x0123456789ABCDEFull), ERROR_SUCCESS);
    // The last byte is zero, so a conversion that trimmed trailing zeros would be noticed.
    const std::vector<uint8_t> blob = {0x0A, 0x1B, 0xFF, 0x00};
    ASSERT_EQ(store().setValue(key, "blob", REG_BINARY, blob.data(), blob.size()), ERROR_SUCCESS);
    const std::string multi("one\0two\0\0", 9);
    ASSERT_EQ(store().setValue(key, "multi", REG_MULTI_SZ, multi.data(), multi.size()), 0);
    HKEY deep = create("Software\\Src\\Connection\\Unit 1\\Deeper");
    ASSERT_EQ(store().setString(deep, "host", "10.0.0.1"), ERROR_SUCCESS);
    // A key without values or subkeys has to survive the trip too; it appears in the compared tree
    // as an entry with no values.
    create("Software\\Src\\Connection\\Empty");
    const Tree before = tree("Software\\Src");

    // The root name is given in lower case here and in upper case for the import, so the two
    // spellings must lead to the same key.
    ASSERT_TRUE(exportTo(m_dir.file("tree.xml"), "hkey_current_user\\Software\\Src"));
    // The source is deleted first, so whatever the final comparison finds must have come from the
    // file.
    ASSERT_EQ(store().deleteTree(HKEY_CURRENT_USER, "Software\\Src"), ERROR_SUCCESS);
    ASSERT_TRUE(importFrom(m_dir.file("tree.xml"), "HKEY_CURRENT_USER\\Software\\Src"));
    EXPECT_EQ(tree("Software\\Src"), before);
    EXPECT_TRUE(m_shown.empty());
}

// Some types lose their identity in the document, and this pins down what they turn into. The
// big-endian bytes 0, 0, 0, 7 are exported as a REG_DWORD of 7 and return as 7, 0, 0, 0. The
// UTF-16 link "ab" and the untyped "x" return as zero-terminated REG_SZ values.
TEST_F(RegistryXmlTest, TypesWithoutAnImportNameComeBackAsTheirNearestType) {
    HKEY key = create("Software\\Src");
    const uint8_t be[] = {0, 0, 0, 7};
    const uint8_t link[] = {'a', 0, 'b', 0};
    ASSERT_EQ(store().setValue(key, "none", REG_NONE, "x", 2), ERROR_SUCCESS);
    ASSERT_EQ(store().setValue(key, "be", REG_DWORD_BIG_ENDIAN, be, 4), ERROR_SUCCESS);
    ASSERT_EQ(store().setValue(key, "link", REG_LINK, link, 4), ERROR_SUCCESS);
    ASSERT_TRUE(exportTo(m_dir.file("t.xml"), "HKEY_CURRENT_USER\\Software\\Src"));
    ASSERT_EQ(store().deleteTree(HKEY_CURRENT_USER, "Software\\Src"), ERROR_SUCCESS);
    ASSERT_TRUE(importFrom(m_dir.file("t.xml"), "HKEY_CURRENT_USER\\Software\\Src"));
    // The map for the key itself is copied out here, because the Tree it belongs to is a temporary
    // that ends with this statement.
    const auto values = tree("Software\\Src")[""];
    EXPECT_EQ(values.at("none"), (Value{REG_SZ, {'x', 0}}));
    EXPECT_EQ(values.at("be"), (Value{REG_DWORD, {7, 0, 0, 0}}));
    EXPECT_EQ(values.at("link"), (Value{REG_SZ, {'a', 'b', 0}}));
}

// A document may describe more than the target key. Values of an ancestor, a sibling and the same
// path under another root are skipped without making the import fail. The sibling "Ab" begins with
// the target's name, so a plain prefix comparison would wrongly let it in, while "a" must match
// the target "A" despite its case.
TEST_F(RegistryXmlTest, ImportStaysInsideTheTarget) {
    writeFile(m_dir.file("doc.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<registry>\r\n"
              "<k name=\"HKEY_CURRENT_USER\"><k name=\"Software\">\r\n"
              "<v name=\"ancestor\" value=\"no\"/>\r\n"
              "<k name=\"Ab\"><v name=\"sibling\" value=\"no\"/></k>\r\n"
              "<k name=\"a\"><v name=\"inside\" value=\"yes\"/>\r\n"
              "  <k name=\"Sub\"><v name=\"deeper\" value=\"yes\"/></k>\r\n"
              "</k>\r\n"
              "</k></k>\r\n"
              "<k name=\"HKEY_LOCAL_MACHINE\"><k name=\"Software\"><k name=\"A\">\r\n"
              "<v name=\"otherRoot\" value=\"no\"/></k></k></k>\r\n"
              "</registry>\r\n");
    ASSERT_TRUE(importFrom(m_dir.file("doc.xml"), "HKEY_CURRENT_USER\\Software\\A"));
    // Comparing the whole tree shows that both inner values arrived and that nothing else was
    // added below the target.
    EXPECT_EQ(tree("Software\\A"), (Tree{{"", {{"inside", {REG_SZ, {'y', 'e', 's', 0}}}}},
                                         {"\\Sub", {{"deeper", {REG_SZ, {'y', 'e', 's', 0}}}}}}));
    EXPECT_FALSE(store().keyExists(HKEY_CURRENT_USER, "Software\\Ab"));
    EXPECT_EQ(store().queryValue(HKEY_CURRENT_USER, "ancestor", nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);
    // Software itself now exists as the parent of the target, so it can be opened to check that
    // the ancestor's value was not set on it.
    HKEY software;
    ASSERT_EQ(store().openKey(HKEY_CURRENT_USER, "Software", &software), ERROR_SUCCESS);
    EXPECT_EQ(store().queryValue(software, "ancestor", nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(store().keyExists(HKEY_LOCAL_MACHINE, "Software\\A"));
}

// Key names holding a backslash or a control character, or consisting of dots, are refused. Split
// at its backslashes, a name such as "x\\..\\..\\Other" would be a path instead of one key.
TEST_F(RegistryXmlTest, KeyNamesThatAreNotPlainNamesAreRefused) {
    for (const char* name : {"..", "x\\..\\..\\Other", "Sub\\Other", "ctl\x01", "."}) {
        SCOPED_TRACE(name);
        // Each name starts from a store without Software, so the last check of the loop cannot be
        // confused by an earlier pass. The result is ignored because there may be nothing to
        // delete.
        store().deleteTree(HKEY_CURRENT_USER, "Software");
        m_shown.clear();
        writeFile(m_dir.file("doc.xml"),
                  std::string("<registry><k name=\"HKEY_CURRENT_USER\"><k name=\"Software\">"
                              "<k name=\"A\"><k name=\"") +
                      escapeRegistryXml(name) +
                      "\"><v name=\"planted\" value=\"1\"/></k></k></k></k></registry>\r\n");
        EXPECT_FALSE(importFrom(m_dir.file("doc.xml"), "HKEY_CURRENT_USER\\Software\\A"));
        ASSERT_EQ(m_shown.size(), 1u);
        // Searching backwards from position 0 can only match at the very start, so this tests that
        // the message begins with the target's path.
        EXPECT_EQ(m_shown[0].rfind("couldn't create key HKEY_CURRENT_USER\\Software\\A\\", 0), 0u)
            << m_shown[0];
        // Nothing was written anywhere: not the target, not below it, not beside it.
        EXPECT_FALSE(store().keyExists(HKEY_CURRENT_USER, "Software"));
    }
}

TEST_F(RegistryXmlTest, BrokenDocumentsAreFailures) {
    // Parse error after one value: nothing is written, the import says it failed.
    writeFile(m_dir.file("broken.xml"),
              "<registry><k name=\"HKEY_CURRENT_USER\"><k name=\"Software\"><k name=\"A\">\r\n"
              "<v name=\"before\" value=\"1\"/>\r\n"
              "<v name=\"x\" <oops/>\r\n");
    EXPECT_FALSE(importFrom(m_dir.file("broken.xml"), "HKEY_CURRENT_USER\\Software\\A"));
    ASSERT_EQ(m_shown.size(), 1u);
    // The line number counts from the start of the document: the faulty tag stands on the third
    // line of the text above.
    EXPECT_EQ(m_shown[0], "Parse error in line 3 : (Bad '<' symbol)");
    EXPECT_FALSE(store().keyExists(HKEY_CURRENT_USER, "Software\\A"));

    EXPECT_FALSE(importFrom(m_dir.file("missing.xml"), "HKEY_CURRENT_USER\\Software\\A"));

    // A value whose text does not fit its type, or a value given twice: refused whole.
    m_shown.clear();
    // The faulty value comes before a correct one, and neither may be stored. One message is
    // expected, naming the value that failed.
    writeFile(m_dir.file("value.xml"),
              "<registry><k name=\"HKEY_CURRENT_USER\"><k name=\"Software\"><k name=\"A\">\r\n"
              "<v name=\"bad\" value=\"0xZZ\" type=\"REG_DWORD\"/>\r\n"
              "<v name=\"good\" value=\"0x00000001 (1)\" type=\"REG_DWORD\"/>\r\n"
              "</k></k></k></registry>\r\n");
    EXPECT_FALSE(importFrom(m_dir.file("value.xml"), "HKEY_CURRENT_USER\\Software\\A"));
    EXPECT_EQ(m_shown, std::vector<std::string>{"couldn't set value bad"});
    EXPECT_FALSE(store().keyExists(HKEY_CURRENT_USER, "Software\\A"));
    m_shown.clear();
    // Both entries share a name and type and differ in data, so accepting them would make the
    // result depend on which one was applied last.
    writeFile(m_dir.file("twice.xml"),
              "<registry><k name=\"HKEY_CURRENT_USER\"><k name=\"Software\"><k name=\"A\">\r\n"
              "<v name=\"1\" value=\"01\" type=\"REG_BINARY\"/>\r\n"
              "<v name=\"1\" value=\"02\" type=\"REG_BINARY\"/>\r\n"
              "</k></k></k></registry>\r\n");
    EXPECT_FALSE(importFrom(m_dir.file("twice.xml"), "HKEY_CURRENT_USER\\Software\\A"));
    EXPECT_EQ(m_shown, std::vector<std::string>{"couldn't set value 1: it is given twice"});
    EXPECT_FALSE(store().keyExists(HKEY_CURRENT_USER, "Software\\A"));

    // A key that cannot be created stops the import.
    m_shown.clear();
    // The document itself is well formed; the failure comes from creating a key directly under
    // HKEY_USERS.
    writeFile(m_dir.file("users.xml"),
              "<registry><k name=\"HKEY_USERS\"><k name=\"X\"><v name=\"v\" value=\"1\"/>"
              "</k></k></registry>\r\n");
    EXPECT_FALSE(importFrom(m_dir.file("users.xml"), "HKEY_USERS\\X"));
    EXPECT_EQ(m_shown, std::vector<std::string>{"couldn't create key HKEY_USERS\\X"});
}

// A cut or patched document is refused whole: nothing of it is written, not even what came
// before the fault, and the store stays as it was.
TEST_F(RegistryXmlTest, CutAndUnbalancedDocumentsWriteNothing) {
    HKEY kept = create("Software\\A");
    ASSERT_EQ(store().setString(kept, "old", "1"), ERROR_SUCCESS);
    // The target already holds a value, so the comparison notices both data that was added and
    // data that was lost.
    const Tree before = tree("Software\\A");
    const std::string head =
        "<registry><k name=\"HKEY_CURRENT_USER\"><k name=\"Software\"><k name=\"A\">\r\n"
        "<v name=\"first\" value=\"1\"/>\r\n";
    // One byte over the limit, the smallest size that must be refused.
    const std::string big(kMaxImportedValue + 1, 'b');
    // The head leaves the registry element and three keys open. Cases about something other than a
    // cut therefore supply the matching end tags, so that their own fault is the one reported.
    const struct {
        const char* name;
        std::string doc;
        const char* shown;
    } cases[] = {
        {"cut mid-tag", head + "<k name=\"B\"><v name=\"x\" val", "ends inside a tag"},
        {"cut mid-value", head + "<v name=\"x\" value=\"abc", "ends inside an attribute value"},
        {"cut in a comment", head + "<!-- a comment that never ends", "ends inside a comment"},
        {"cut before the end tags", head, "ends before the end tag of <k>"},
        {"stray end tag", head + "</k></k></k></registry></v>\r\n", "End tag </v> without"},
        {"end tag of another element", head + "<k name=\"B\"></v></k></k></k></k></registry>\r\n",
         "End tag </v> where </k> belongs"},
        {"a value past the bound",
         head + "<v name=\"big\" value=\"" + big + "\"/></k></k></k></registry>\r\n",
         "couldn't set value big: larger than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_shown.clear();
        const uint64_t saves = store().saveCount();
        writeFile(m_dir.file("cut.xml"), c.doc);
        EXPECT_FALSE(importFrom(m_dir.file("cut.xml"), "HKEY_CURRENT_USER\\Software\\A"));
        ASSERT_EQ(m_shown.size(), 1u);
        EXPECT_NE(m_shown[0].find(c.shown), std::string::npos) << m_shown[0];
        // An equal tree alone could hide a save that wrote the same content again, so the count is
        // checked as well.
        EXPECT_EQ(store().saveCount(), saves);
        EXPECT_EQ(tree("Software\\A"), before);
    }
    // The same document whole goes in.
    writeFile(m_dir.file("whole.xml"), head + "</k></k></k></registry>\r\n");
    // The import merges into the existing key: "first" is added and "old", which the document does
    // not mention, stays.
    EXPECT_TRUE(importFrom(m_dir.file("whole.xml"), "HKEY_CURRENT_USER\\Software\\A"));
    EXPECT_EQ(store().queryValue(kept, "first", nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(store().queryValue(kept, "old", nullptr, nullptr), ERROR_SUCCESS);
}

// A wide document, its keys in no order the store keeps: every key and value goes in, in one
// save. Each new key lands at the end of its parent's list, so 200,000 keys take ten times as
// long as 20,000, not a hundred times.
TEST_F(RegistryXmlTest, AWideImportInAnyOrderGoesInWhole) {
    const int keys = 20000;
    std::string doc =
        "<registry><k name=\"HKEY_CURRENT_USER\"><k name=\"Software\"><k name=\"W\">\r\n";
    for (int i = keys - 1; i >= 0; --i) {
        // Descending, and case mixed: the worst order for a sorted list of siblings.
        const std::string name = (i % 2 ? "K" : "k") + std::to_string(i);
        doc +=
            " <k name=\"" + name + "\"><v name=\"v\" value=\"" + std::to_string(i) + "\"/></k>\r\n";
    }
    doc += "</k></k></k></registry>\r\n";
    writeFile(m_dir.file("wide.xml"), doc);
    const uint64_t saves = store().saveCount();
    ASSERT_TRUE(importFrom(m_dir.file("wide.xml"), "HKEY_CURRENT_USER\\Software\\W"));
    // One save for the whole import, not one per key; with 20,000 keys the difference would be
    // large.
    EXPECT_EQ(store().saveCount(), saves + 1);
    HKEY w;
    ASSERT_EQ(store().openKey(HKEY_CURRENT_USER, "Software\\W", &w), ERROR_SUCCESS);
    uint32_t subKeys = 0, values = 0;
    ASSERT_EQ(store().queryInfoKey(w, &subKeys, &values), ERROR_SUCCESS);
    EXPECT_EQ(subKeys, uint32_t(keys));
    // Takes both ends and the middle of the range. Odd keys were written with a capital K, so
    // opening "k1" and "k19999" also relies on lookup that ignores case. Each value equals its
    // key's number, which would show values attached to the wrong key.
    for (int i : {0, 1, keys / 2, keys - 1}) {
        HKEY k;
        ASSERT_EQ(store().openKey(w, "k" + std::to_string(i), &k), ERROR_SUCCESS) << i;
        std::string text;
        EXPECT_EQ(store().queryString(k, "v", &text), ERROR_SUCCESS);
        EXPECT_EQ(text, std::to_string(i));
    }
}

// A callback that returns true stops the export and makes it report failure. It must not be asked
// again after that, hence the count of one.
TEST_F(RegistryXmlTest, ExportCanBeCancelled) {
    for (int i = 0; i < 60; ++i) create("Software\\Many\\k" + std::to_string(i));
    int asked = 0;
    EXPECT_FALSE(exportTo(m_dir.file("c.xml"), "HKEY_CURRENT_USER\\Software\\Many", [&] {
        ++asked;
        return true;
    }));
    EXPECT_EQ(asked, 1);
    // The keys of the exported path are closed all the same.
    const std::string cancelled = readFile(m_dir.file("c.xml"));
    // These are the end tags of Many, Software, HKEY_CURRENT_USER and the root element, so even a
    // cancelled file ends properly nested.
    const std::string tail = "   </k>\r\n  </k>\r\n </k>\r\n</registry>\r\n";
    // Stops the test if the file is too short, since the unsigned subtraction below would wrap
    // around.
    ASSERT_GE(cancelled.size(), tail.size());
    EXPECT_EQ(cancelled.substr(cancelled.size() - tail.size()), tail);
    EXPECT_TRUE(
        exportTo(m_dir.file("c.xml"), "HKEY_CURRENT_USER\\Software\\Many", [&] { return false; }));
}

// The names of the files in `folder` that a write left under a temporary name.
std::vector<std::string> temporaryFiles(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().find(".tmp.") != std::string::npos)
            out.push_back(e.path().filename().string());
    return out;
}

// An export that fails midway must leave the earlier file untouched and no temporary file beside
// it.
TEST_F(RegistryXmlTest, FailedExportKeepsThePreviousFile) {
    HKEY key = create("Software\\Big");
    // 65,536 characters, far more than the 4,096 bytes allowed below, so the export cannot fit.
    ASSERT_EQ(store().setString(key, "text", std::string(1 << 16, 'x')), ERROR_SUCCESS);
    const std::string file = m_dir.file("export.xml");
    writeFile(file, "previous export");

    // A full disk, as far as the writer can tell: writes past the limit fail.
    bool ok;
    {
        // The limit applies within this block only. It must be lifted before the second export,
        // which has to succeed and so shows that the limit caused the failure.
        const FileSizeLimit full(4096);
        ASSERT_TRUE(full.ok());
        ok = exportTo(file, "HKEY_CURRENT_USER\\Software\\Big");
    }

    EXPECT_FALSE(ok);
    EXPECT_EQ(readFile(file), "previous export");
    EXPECT_EQ(temporaryFiles(m_dir.path()), std::vector<std::string>{});
    ASSERT_TRUE(exportTo(file, "HKEY_CURRENT_USER\\Software\\Big"));
    EXPECT_NE(readFile(file).find("name=\"Big\""), std::string::npos);
}

TEST_F(RegistryXmlTest, ImportIsOneSaveAndRefusesKeysTooDeep) {
    // Builds a single chain of keys n0, n1 and so on under Software, with one value in the
    // innermost key.
    auto nested = [](int levels) {
        std::string doc = "<registry><k name=\"HKEY_CURRENT_USER\"><k name=\"Software\">";
        for (int i = 0; i < levels; ++i) doc += "<k name=\"n" + std::to_string(i) + "\">";
        doc += "<v name=\"v\" value=\"1\"/>";
        for (int i = 0; i < levels; ++i) doc += "</k>";
        return doc + "</k></k></registry>\r\n";
    };
    const std::string folder = m_dir.path();
    // Software counts as a level of its own: with a limit of 64, the 63 nested keys plus Software
    // fit exactly.
    writeFile(m_dir.file("fits.xml"), nested(int(kMaxKeyDepth) - 1));
    const uint64_t saves = store().saveCount();
    EXPECT_TRUE(importFrom(m_dir.file("fits.xml"), "HKEY_CURRENT_USER\\Software"));
    EXPECT_EQ(store().saveCount(), saves + 1);
    EXPECT_EQ(m_shown, std::vector<std::string>{});
    std::string path = "Software";
    for (int i = 0; i < int(kMaxKeyDepth) - 1; ++i) path += "\\n" + std::to_string(i);
    HKEY deepest;
    ASSERT_EQ(store().openKey(HKEY_CURRENT_USER, path, &deepest), ERROR_SUCCESS);
    EXPECT_EQ(store().queryValue(deepest, "v", nullptr, nullptr), ERROR_SUCCESS);

    // Removes the chain just imported; otherwise the check below for n0 would find it and say
    // nothing about the refused documents.
    ASSERT_EQ(store().deleteTree(HKEY_CURRENT_USER, "Software\\n0"), ERROR_SUCCESS);
    // Far deeper: stopped at the limit with a message, quickly, and nothing left behind.
    for (int levels : {int(kMaxKeyDepth), 3000}) {
        SCOPED_TRACE(levels);
        m_shown.clear();
        writeFile(m_dir.file("deep.xml"), nested(levels));
        EXPECT_FALSE(importFrom(m_dir.file("deep.xml"), "HKEY_CURRENT_USER\\Software"));
        ASSERT_EQ(m_shown.size(), 1u);
        EXPECT_NE(m_shown[0].find("deeper than 64 levels"), std::string::npos) << m_shown[0];
        EXPECT_FALSE(store().keyExists(HKEY_CURRENT_USER, "Software\\n0"));
        EXPECT_EQ(temporaryFiles(folder), std::vector<std::string>{});
    }
    // Opens the stored file through a separate store object, so the check covers what is on disk
    // and not just what is in memory.
    EXPECT_EQ(RegistryStore(store().filePath()).loadError(), "");
}

// The root name is matched without regard to case and comes back in upper case, while the rest of
// the path keeps the caller's spelling: "x", although the key was created as "X".
TEST_F(RegistryXmlTest, OpenRegistryPath) {
    create("Software\\X");
    HKEY key;
    EXPECT_EQ(OpenRegistryPath("hkey_current_user", "Software\\x", &key), 0);
    EXPECT_EQ(key.fullPath(), "HKEY_CURRENT_USER\\Software\\x");
    EXPECT_EQ(OpenRegistryPath("HKEY_CURRENT_USER", "Software\\Missing", &key),
              ERROR_FILE_NOT_FOUND);
    // The result 1 marks a request that cannot be carried out, here an abbreviated root name and
    // below a null output pointer. A key that is merely missing gives ERROR_FILE_NOT_FOUND
    // instead.
    EXPECT_EQ(OpenRegistryPath("HKCU", "Software", &key), 1);
    EXPECT_EQ(OpenRegistryPath("HKEY_CURRENT_USER", "Software", nullptr), 1);
}

}  // namespace
