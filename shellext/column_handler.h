// The column handler: ten columns of a recording's tag for the file manager's details view.
#pragma once

#include <list>
#include <string>

#include "shellext/com.h"
#include "shellext/tag_info.h"

namespace talvo::shellext {

inline constexpr com::CLSID CLSID_TALVTagViewer =
    com::makeGuid("45B389ED-23FD-47D8-802A-E442C47E61B4");

// File attributes of an item, as the file manager passes them.
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t FILE_ATTRIBUTE_OFFLINE = 0x1000;

struct SHCOLUMNID {
    com::GUID fmtid;
    uint32_t pid = 0;
};

enum class ColumnAlign { Left, Right };
enum class ColumnKind { Text, Integer, Date };
enum class ValueType { Empty, String, Int32 };

struct SHCOLUMNINFO {
    SHCOLUMNID scid;
    ValueType vt = ValueType::Empty;  // the type announced: always a string
    ColumnAlign fmt = ColumnAlign::Left;
    uint32_t cChars = 0;
    ColumnKind csFlags = ColumnKind::Text;
    std::string title;        // at most 80 characters
    std::string description;  // at most 128
};

struct SHCOLUMNINIT {
    std::string folder;
};

struct SHCOLUMNDATA {
    uint32_t attributes = 0;
    std::string extension;  // with its dot
    std::string path;       // the file's path as the file system names it
};

struct VARIANT {
    ValueType vt = ValueType::Empty;
    std::string text;
    int32_t number = 0;
};

class IColumnProvider : public com::IUnknown {
public:
    static constexpr com::IID kIid = com::makeGuid("E8025004-1C42-11D2-BE2C-00A0C9A83DA1");
    virtual com::HRESULT Initialize(const SHCOLUMNINIT& init) = 0;
    virtual com::HRESULT GetColumnInfo(uint32_t index, SHCOLUMNINFO* info) = 0;
    virtual com::HRESULT GetItemData(const SHCOLUMNID& column, const SHCOLUMNDATA& item,
                                     VARIANT* value) = 0;

protected:
    ~IColumnProvider() = default;
};

inline constexpr uint32_t kColumnCount = 10;

class CTALVTagViewer : public com::ComObject<CTALVTagViewer, IColumnProvider> {
public:
    com::HRESULT Initialize(const SHCOLUMNINIT& init) override;
    com::HRESULT GetColumnInfo(uint32_t index, SHCOLUMNINFO* info) override;
    com::HRESULT GetItemData(const SHCOLUMNID& column, const SHCOLUMNDATA& item,
                             VARIANT* value) override;

    // The value of one column for a decoded tag (S_FALSE: none).
    static com::HRESULT ColumnValue(uint32_t column, const TagInfo& info, VARIANT* value);

private:
    struct CacheEntry {
        std::string path;
        TagInfo info;
    };
    const TagInfo* lookUp(const std::string& path);

    std::list<CacheEntry> m_cache;  // newest first, at most 5
};

// A column's value as a text that sorts like the value where the file manager compares texts
// only (GNOME Files): the date as "YYYY-MM-DD hh:mm", the channel as two figures, times as
// "hh:mm:ss"; the other columns as ColumnValue gives them.
std::string SortableColumnText(uint32_t column, const TagInfo& info, const VARIANT& value);

}  // namespace talvo::shellext
