#pragma once

// Export of a registry key tree into an XML document and import of such a document back into the
// registry. Document: nested "k" elements (attribute "name"), one per key, starting with the root
// key's name; "v" empty elements (attributes "name", "value", "type") for the values, before the
// subkeys. Names and texts are escaped (&amp; &quot; &lt; &gt; &apos;, and &#10; for a line feed
// that is not part of a CR LF pair).

#include "platform/xml_file_writer.h"
#include "app/xml_reader.h"
#include "platform/registry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Writes the key named by `path` (root key name first, components separated by backslashes) with
// all its values and subkeys through `writer`, whose caller writes the root element around it.
// `cancel` is asked at the first key exported and at every 50th after it; when it answers true
// the export stops and returns false (elements opened so far stay open). False as well when the
// path cannot be opened or the writer could not write.
bool ExportRegistryTree(CXmlFileWriter& writer, const std::string& path,
                        const std::function<bool()>& cancel = {});

// Reads the document `filePath` and writes its keys and values into the registry, confined to
// `targetPath` (whole path components, compared without regard to case): keys outside it are not
// written. Key names from the file are plain names: one with a backslash, "." or "..", a control
// character or more than 255 characters is refused. All or nothing: the whole document is read
// and checked first (parse errors, names, value texts, a value named twice in one key, keys
// nested too deep), and only a document without a problem is written, in one save. True when it
// was written; the first problem is shown through the error report hook ("couldn't create key
// %s\%s", "couldn't set value %s", parse errors) and nothing is written.
bool ImportRegistryTree(CXmlReader& reader, const std::string& filePath,
                        const std::string& targetPath);

// The largest value an import writes (its bytes in the store): settings are small, and a larger
// value would be carried by every later save of the store. A larger one refuses the document.
inline constexpr std::size_t kMaxImportedValue = std::size_t(1) << 20;
// The most keys and values one document brings: far above any settings tree of ours, and a
// document past them is refused as soon as it is seen rather than read whole.
inline constexpr std::size_t kMaxImportedKeys = 50000;
inline constexpr std::size_t kMaxImportedValues = 100000;

// Opens `path` below the root key named `rootName` ("HKEY_CURRENT_USER" etc., any case).
// 0 on success; 1 for an unknown root name or a missing `key`; else the registry's result.
long OpenRegistryPath(const std::string& rootName, const std::string& path, talvo::HKEY* key);

namespace talvo {

// The "value" attribute text of a value of the given type.
std::string registryValueText(uint32_t type, const std::vector<uint8_t>& data);
// The "type" attribute text ("" for types without a name).
std::string registryTypeName(uint32_t type);
// The type of a "type" attribute; REG_SZ for a missing, empty or unknown name.
uint32_t registryTypeFromName(const std::string& name);
// The value's bytes from its text; false when the text cannot be read as the type.
bool registryDataFromText(uint32_t type, const std::string& text, std::vector<uint8_t>* data);

std::string escapeRegistryXml(const std::string& text);
std::string decodeRegistryXml(const std::string& text);

}  // namespace talvo
