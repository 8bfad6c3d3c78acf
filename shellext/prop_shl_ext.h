// The property-sheet extension: the page "Talvolog Record" with a recording's tag and format.
#pragma once

#include <string>
#include <vector>

#include "shellext/com.h"
#include "shellext/tag_info.h"

namespace talvo::shellext {

inline constexpr com::CLSID CLSID_VXNPropShlExt =
    com::makeGuid("A265B251-C13A-49BD-BF43-7AA013366918");
inline constexpr const char* kRecordPageTitle = "Talvolog Record";
inline constexpr std::size_t kMaxPaths = 100;

// The files the properties were opened for (the drop list of the data object).
struct DropList {
    std::vector<std::string> paths;
};

struct PropertyRow {
    std::string property;
    std::string value;
    friend bool operator==(const PropertyRow&, const PropertyRow&) = default;
};

// One "Talvolog Record" page; it owns its copy of the path and holds the module while it lives.
class IRecordPage : public com::IUnknown {
public:
    static constexpr com::IID kIid = com::makeGuid("6F3C2A10-7D4B-4E59-9A1E-2B8C5D0F4173");
    virtual std::string Title() const = 0;
    virtual std::string Path() const = 0;
    // The rows the page shows, read when the page is first shown.
    virtual std::vector<PropertyRow> Rows() = 0;

protected:
    ~IRecordPage() = default;
};

// Takes a page (and a reference to it) and answers true, or leaves it and answers false.
using AddPageFn = bool (*)(IRecordPage* page, void* data);

class IShellExtInit : public com::IUnknown {
public:
    static constexpr com::IID kIid = com::makeGuid("000214E8-0000-0000-C000-000000000046");
    virtual com::HRESULT Initialize(const char* folder, const DropList* dataObject,
                                    const void* key) = 0;

protected:
    ~IShellExtInit() = default;
};

class IShellPropSheetExt : public com::IUnknown {
public:
    static constexpr com::IID kIid = com::makeGuid("000214E9-0000-0000-C000-000000000046");
    virtual com::HRESULT AddPages(AddPageFn addPage, void* data) = 0;
    virtual com::HRESULT ReplacePage(uint32_t pageId, AddPageFn replacePage, void* data) = 0;

protected:
    ~IShellPropSheetExt() = default;
};

class CVXNPropShlExt : public com::ComObject<CVXNPropShlExt, IShellExtInit, IShellPropSheetExt> {
public:
    com::HRESULT Initialize(const char* folder, const DropList* dataObject,
                            const void* key) override;
    com::HRESULT AddPages(AddPageFn addPage, void* data) override;
    com::HRESULT ReplacePage(uint32_t, AddPageFn, void*) override { return com::E_NOTIMPL; }

private:
    std::vector<std::string> m_paths;
};

// The page's rows for one file: none when it cannot be read.
std::vector<PropertyRow> RecordPageRows(const std::string& path);
std::string RatioText(const TagInfo& info);
// The short byte-size text ("1.22 MB").
std::string ByteSizeText(uint64_t bytes);

}  // namespace talvo::shellext
