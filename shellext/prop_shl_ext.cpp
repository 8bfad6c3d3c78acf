/*
 * Builds the property page of a recording. Initialize takes the path from the host's selection,
 * AddPages makes a page object for each stored recording and hands it to the host's callback, and
 * a page works out its rows through RecordPageRows. The stored paths are the link between the
 * first two calls, so Initialize has to come first. The remaining functions turn tag values into
 * display text.
 */
#include "shellext/prop_shl_ext.h"

#include <sys/stat.h>

#include <cstdio>

namespace talvo::shellext {
namespace {

// Text beyond 95 characters is cut, which bounds a long channel description.
std::string format(const char* fmt, auto... args) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string orDash(const std::string& text) {
    return text.empty() ? "-" : text;
}

class CVXNPropPage : public com::ComObject<CVXNPropPage, IRecordPage> {
public:
    void setPath(std::string path) { m_path = std::move(path); }
    std::string Title() const override { return kRecordPageTitle; }
    std::string Path() const override { return m_path; }
    // The file is read again on each call; the page caches no rows.
    std::vector<PropertyRow> Rows() override { return RecordPageRows(m_path); }

private:
    std::string m_path;  // the page's own copy, freed with the page
};

std::vector<PropertyRow> tagRows(const TagInfo& info) {
    return {
        {"Date & Time", FormatDateTime(info)},
        {"Channel",
         format("%u %s", static_cast<unsigned>(info.channel), info.channelDescription.c_str())},
        {"Activation Type", ActivationWithSecond(info, &PropertyActivationText)},
        {"Ring Duration", info.ringMs == 0 ? "-" : PropertyDurationText(info.ringMs)},
        {"Record Duration", PropertyDurationText(info.recordMs)},
        {"Outgoing Number", orDash(info.outgoingNumber)},
        {"Incoming Number", orDash(info.incomingNumber)},
        {"Dev. s/n", SerialText(info)},
        {"Pack Type", PackText(info, info.formatTag == kFormatTagFlac)},
        {"Sample Rate", format("%u Hz", info.sampleRate)},
        {"Ratio", RatioText(info)},
        {"File Size", ByteSizeText(info.fileSize).substr(0, 31)},
    };
}

}  // namespace

// A selection of several paths or a folder adds nothing, and fails unless an earlier call stored a
// path.
com::HRESULT CVXNPropShlExt::Initialize(const char*, const DropList* dataObject, const void*) {
    if (!dataObject) return com::E_INVALIDARG;
    if (dataObject->paths.size() == 1 && !isFolder(dataObject->paths.front()))
        m_paths.push_back(dataObject->paths.front());
    if (m_paths.size() > kMaxPaths) m_paths.resize(kMaxPaths);
    return m_paths.empty() ? com::E_FAIL : com::S_OK;
}

com::HRESULT CVXNPropShlExt::AddPages(AddPageFn addPage, void* data) {
    if (!addPage) return com::E_POINTER;
    for (const std::string& path : m_paths) {
        if (!IsRecordingExtension(path)) continue;
        com::ComPtr<IRecordPage> page;
        const com::HRESULT hr = com::createObject<CVXNPropPage>(IRecordPage::kIid, page.put());
        if (com::FAILED(hr)) return hr;
        // The cast holds because the object was created as CVXNPropPage just above. createObject
        // passes no constructor arguments, so the path follows here.
        static_cast<CVXNPropPage*>(page.get())->setPath(path);
        addPage(page.get(), data);  // a page not taken goes with our reference
    }
    return com::S_OK;
}

// An unreadable file gives no rows; a file without a tag gives the none row, plus its pack type if
// valid.
std::vector<PropertyRow> RecordPageRows(const std::string& path) {
    TagInfo info;
    if (!ReadTagForProperties(path, info)) return {};
    if (info.valid && info.hasTag) return tagRows(info);
    std::vector<PropertyRow> rows{{"none", "none"}};
    if (info.valid) rows.push_back({"Pack Type", PackText(info, IsFlacExtension(path))});
    return rows;
}

std::string RatioText(const TagInfo& info) {
    if (info.formatTag == 1) return "1:1";
    // An unknown count (no "fact" chunk) has no ratio.
    if (info.sampleCount == 0 || info.sampleCount == kSampleCountNone || info.fileSize == 0)
        return {};
    // Tenths of two bytes per sample over the file size, rounded to nearest by adding half the
    // divisor. 1000000 samples in 300000 bytes: 40300000 / 600000 = 67, shown as 6.7:1. The 64-bit
    // cast keeps the product from overflowing 32 bits.
    const uint64_t r = (uint64_t{info.sampleCount} * 40 + info.fileSize) / (2 * info.fileSize);
    if (r % 10 != 0) return format("%u.%u:1", unsigned(r / 10), unsigned(r % 10));
    return format("%u:1", unsigned(r / 10));
}

std::string ByteSizeText(uint64_t bytes) {
    if (bytes < 1024) return format("%u bytes", unsigned(bytes));
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    // Hundredths of the unit, cut rather than rounded, three significant figures.
    int unit = 0;
    uint64_t scale = 1024;
    // Moving on at 1000 rather than 1024 keeps the number to three digits: 1024000 bytes become
    // 0.97 MB, not 1000 KB.
    while (unit < 5 && bytes / scale >= 1000) {
        scale *= 1024;
        ++unit;
    }
    // In 64-bit integers, bytes * 100 would overflow for very large sizes.
    const uint64_t hundredths =
        static_cast<uint64_t>(static_cast<long double>(bytes) * 100 / scale);
    const unsigned whole = unsigned(hundredths / 100), frac = unsigned(hundredths % 100);
    if (whole < 10) return format("%u.%02u %s", whole, frac, kUnits[unit]);
    // 12650 bytes give 1235 hundredths and show as 12.3 KB.
    if (whole < 100) return format("%u.%u %s", whole, frac / 10, kUnits[unit]);
    return format("%u %s", whole, kUnits[unit]);
}

}  // namespace talvo::shellext
