/*
 * Checks the XML writer and the XML reader against each other's format, through real files in a
 * temporary folder. The writer tests build a document tag by tag and compare the bytes on disk
 * once Close has returned. The reader tests go the other way: a document is written raw, the
 * events helper drains a reader over it and flattens what it saw into one line, and that line or
 * the error text is compared with the expected one. The error test also swaps the error report
 * hook, which has to be put back before the test can end.
 */
#include "app/error_report_hook.h"
#include "platform/xml_element.h"
#include "platform/xml_file_writer.h"
#include "app/xml_reader.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

// The events of a document, one word each, nothing-events left out: "1:k 3:name=a 2:k".
std::string events(const std::string& path, std::string* error = nullptr) {
    CXmlReader reader;
    reader.SetFileName(path);
    std::string out;
    // Read returns false at the end of the document and on an error alike; the error text copied
    // after the loop is what tells the two apart.
    while (reader.Read()) {
        std::string name, value;
        switch (reader.GetEvent()) {
            case CXmlReader::EventNothing:
                // This continues the while loop, so a nothing-event adds neither a word nor the
                // blank after it.
                continue;
            case CXmlReader::EventAttribute:
                reader.GetAttribute(name, value);
                out += "3:" + name + "=" + value;
                break;
            case CXmlReader::EventText:
                out += "4:" + reader.GetText();
                break;
            case CXmlReader::EventDeclaration:
                out += "5:" + reader.GetDeclarationName();
                break;
            default:
                // Start (1), end (2), comment (6) and character data (7) share this form. The
                // element name can be a leftover: a comment after the root <a/> gives "6:a", one
                // before any element just "6:".
                out += std::to_string(reader.GetEvent()) + ":" + reader.GetElementName();
        }
        out += ' ';
    }
    if (error) *error = reader.GetErrorText();
    reader.Close();
    // Drops the blank after the last word. The check matters because pop_back on an empty string
    // is undefined.
    if (!out.empty()) out.pop_back();
    return out;
}

TEST(XmlWriter, IndentsDeclaresOnceAndKeepsAttributeOrder) {
    TempDir dir;
    CXmlFileWriter writer;
    writer.SetFileName(dir.file("out.xml"));
    CXmlElement root("registry");
    root.SetAttribute("a", "1");
    root.SetAttribute("b", "2");
    root.SetAttribute("a", "3");  // replaced in place
    // The number moves the level. A start tag raises it before indenting and an end tag lowers it
    // after, so both registry tags stand at one blank. The empty tag v gives its level back, which
    // is why k follows at two blanks as well.
    root.WriteStartTag(writer, 1, true, true);
    CXmlElement v("v");
    v.SetAttribute("value", "");
    v.WriteEmptyTag(writer, 1, true, true);
    // The first flag asks for the indent, the second for the line end. k opens with the indent
    // only and closes with the line end only, so both tags share a line.
    CXmlElement("k").WriteStartTag(writer, 1, true, false);
    CXmlElement("k").WriteEndTag(writer, -1, false, true);
    root.WriteEndTag(writer, -1, true, true);
    EXPECT_EQ(writer.GetLevel(), 0);
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(readFile(dir.file("out.xml")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              " <registry a=\"3\" b=\"2\">\r\n"
              "  <v value=\"\"/>\r\n"
              "  <k></k>\r\n"
              " </registry>\r\n");

    // The same writer starts a new file with a new declaration.
    writer.SetFileName(dir.file("second.xml"));
    // The level indents tags, not plain text: x must follow the declaration without blanks.
    writer.SetLevel(3);
    writer.Write("x");
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(readFile(dir.file("second.xml")), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\nx");
}

TEST(XmlWriter, FileThatCannotBeCreatedIsAFailure) {
    TempDir dir;
    CXmlFileWriter writer;
    writer.SetFileName(dir.file("no/such/folder.xml"));
    // The parent folders do not exist and are not created. The failure shows after the Write, and
    // Close has to report it too.
    writer.Write("text");
    EXPECT_TRUE(writer.HasFailed());
    EXPECT_FALSE(writer.Close());
}

// A large file goes to disk in steps while it is written; what arrives must be every byte in
// order, the last partial step included.
TEST(XmlWriter, LargeFileArrivesWholeAcrossWritebackSteps) {
    TempDir dir;
    CXmlFileWriter writer;
    writer.SetWriteDeclaration(false);
    writer.SetFileName(dir.file("big.txt"));
    std::string want;
    // 3 MiB a chunk; with the separators, seven rounds make 7 * 3145729 = 22020103 bytes. The
    // single separator byte keeps later chunks from starting at a round offset.
    std::string chunk(3 << 20, '\0');
    for (int i = 0; i < 7; ++i) {
        // Each round starts one letter later (a, h, o, then b, i, p), so a lost, repeated or
        // swapped chunk changes the result.
        for (size_t k = 0; k < chunk.size(); ++k) chunk[k] = char('a' + (k * 7 + size_t(i)) % 26);
        writer.Write(chunk);
        want += chunk;
        writer.Write("|");
        want += '|';
    }
    EXPECT_TRUE(writer.Close());
    // Compared as a bool because a failing EXPECT_EQ would print both 22 MB strings.
    EXPECT_TRUE(readFile(dir.file("big.txt")) == want);
}

TEST(XmlReader, EventsOfDocuments) {
    struct Case {
        const char* what;
        std::string document;
        std::string expected;
    };
    // Blanks before a tag come as text without their line end, while a line end alone gives no
    // event. A line break inside a value is returned as \r\n even where the file has \n, an empty
    // tag gives both a start and an end, and a comment over two lines gives one event for each
    // line.
    const Case cases[] = {
        {"declaration and nested keys",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<registry>\r\n <k name=\"a\">\r\n"
         "  <v name=\"x\" value=\"\"/>\r\n </k>\r\n</registry>\r\n",
         "5:?xml 3:version=1.0 3:encoding=UTF-8 1:registry 4:  1:k 3:name=a 4:   1:v 3:name=x "
         "3:value= 2:v 4:  2:k 2:registry"},
        {"value over two lines", "<k name=\"first\nsecond\">\n</k>",
         "1:k 3:name=first\r\nsecond 2:k"},
        {"value with an empty line inside", "<k name=\"a\n\nb\"/>", "1:k 3:name=a\r\n\r\nb 2:k"},
        {"apostrophes", "<k a='x' b=\"y\"></k>", "1:k 3:a=x 3:b=y 2:k"},
        {"a value ends at its own quote", "<k a=\"it's > 1\" b='say \"hi\"'/>",
         "1:k 3:a=it's > 1 3:b=say \"hi\" 2:k"},
        {"comment after the root", "<a/>\n<!-- end -->\n", "1:a 2:a 6:a"},
        {"text between tags", "<a>hello<b/></a>", "1:a 4:hello 1:b 2:b 2:a"},
        {"comment over lines", "<!-- one\ntwo --><k/>", "6: 6: 1:k 2:k"},
        {"character data", "<![CDATA[ x < y ]]><k/>", "7: 1:k 2:k"},
        {"blank after the bracket", "< k name = \"v\" ></k>", "1:k 3:name=v 2:k"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir.file("doc.xml"), c.document);
        std::string error;
        EXPECT_EQ(events(dir.file("doc.xml"), &error), c.expected);
        EXPECT_EQ(error, "");
    }
}

TEST(XmlReader, ParseErrorsAreReportedWithTheirLine) {
    struct Case {
        std::string document;
        std::string error;
    };
    const Case cases[] = {
        {"<k <v>", "Parse error in line 1 : (Bad '<' symbol)"},
        {"<k>\n<", "Parse error in line 2 : ('<' symbol not allowed at the end of a line)"},
        {"<k>\n<   ", "Parse error in line 2 : ('<' symbol not allowed at the end of a line)"},
        {"<>", "Parse error in line 1 : (Empty element name)"},
        {"junk", "Parse error in line 1 : (Syntax error)"},
        // Not well-formed.
        {"<k a=y/>", "Parse error in line 1 : (Attribute value without quotes)"},
        {"<k a=\"x<y\"/>", "Parse error in line 1 : ('<' in an attribute value)"},
        {"<k a=\"1\" a=\"2\"/>", "Parse error in line 1 : (Attribute \"a\" given twice)"},
        {"<a/>\n<b/>", "Parse error in line 2 : (Element <b> after the end of the root element)"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a/>",
         "Parse error in line 1 : (Encoding \"ISO-8859-1\" is not read; UTF-8 only)"},
        {"<a v=\"caf\xe9\"/>", "Parse error in line 1 : (Attribute \"v\" is not UTF-8 text)"},
    };
    TempDir dir;
    std::vector<std::string> shown;
    // The hook writes into shown by reference, so it must not stay installed after this test.
    auto previous = talvo::setErrorReportHook([&](const std::string& t) { shown.push_back(t); });
    for (const auto& c : cases) {
        writeFile(dir.file("bad.xml"), c.document);
        std::string error;
        events(dir.file("bad.xml"), &error);
        EXPECT_EQ(error, c.error) << c.document;

        // A second reader over the same file, this one asked to show its errors. Both fail, but
        // each case may add only one text to shown.
        CXmlReader reader;
        reader.SetShowErrors(true);
        reader.SetFileName(dir.file("bad.xml"));
        while (reader.Read()) {
        }
        EXPECT_TRUE(reader.HasFailed());
        reader.Close();
    }
    // Restored before the ASSERT below, which leaves the test at once when it fails.
    talvo::setErrorReportHook(previous);
    // Shown only by the readers that were asked to show errors.
    ASSERT_EQ(shown.size(), std::size(cases));
    EXPECT_EQ(shown[0], cases[0].error);

    // A file that is not there is a failure at the first Read, not an empty document.
    CXmlReader missing;
    missing.SetFileName(dir.file("missing.xml"));
    EXPECT_FALSE(missing.Read());
    EXPECT_TRUE(missing.HasFailed());
}

}  // namespace
