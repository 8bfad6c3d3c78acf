#pragma once

// What the description parser hands to the pages it builds: the item record, the control
// description, and the builder interfaces the page tree and its dynamic pages implement. Plain
// C++ so that the parser is tested without widgets.

#include <cstdint>
#include <string>

namespace talvo::config {

// A field is addressed by 16-bit numbers on the wire, and its bytes travel in one datagram of at
// most 255 bytes: the 28-byte frame header and the 8-byte field header leave 219.
inline constexpr int kMaxFieldNumber = 65535;
inline constexpr int kMaxFieldLength = 219;
// Layout attributes beyond this many dialog units cannot lie on any page.
inline constexpr int kMaxLayoutUnits = 1000;

enum ItemKind : int {
    IK_EDIT = 129,
    IK_TEXT = 130,
    IK_LISTBOX = 131,
    IK_COMBOBOX = 133,
    IK_SPIN = 134,
    IK_SPIN_WIDE = 135,
    IK_SLIDER = 137,
    IK_IPADR = 146,
    IK_EDIT_DIR = 148,
    IK_EDIT_PASSW = 149,
    IK_EDIT_INFO = 150,
    IK_EDIT_HEXPASSW = 151,
    IK_EDIT_MHEX = 152,
    IK_RADIO_ITEM = 153,
    IK_RADIO_FIRST = 154,
    IK_CHECKBOX = 155,
    IK_DATE = 156,
    IK_TIME = 157,
    IK_LABEL = 158,
    IK_VALUE = 159,
    IK_VALUE_WIDE = 160,
    IK_BUTTON = 161,
    IK_NUMBER = 162,
};

// Where the page builder places a control.
enum Placement : int {
    kPlaceText = 0,
    kPlaceLabel = 1,
    kPlaceControl = 3,
    kPlaceValue = 4,
    kPlaceAfterValue = 5,
    kPlaceCentred = 6,
    kPlaceGroup = 7,
    kPlaceGroupSpin = 8,
};

struct ControlDesc {
    int kind = 0;
    int placement = 0;
    int controlId = 0;
    std::string text;
    std::string defaultText;
    std::string helpText;
    std::string secondText;
    bool disabled = false;
    bool rebootNeeded = false;
};

// One item of a dynamic page. The page owns it; the parser fills the field address and the
// numbers after the page made it.
struct SetupItem {
    ControlDesc desc;
    // The list pieces of list kinds ("a|b"), the text of the edit kinds and value boxes.
    std::string valueText;
    int value = 0;
    int defaultValue = 0;
    int minimum = 0;
    int maximum = 0;
    int cmosField = 0;
    int cmosLength = 0;
    int channel = 1;
    int fieldId = 0;
    int bit = -1;
    bool bitHolder = false;
    bool modified = false;
    bool infoOnly = false;
    uint32_t holderWord = 0;
};

// A dynamic page as the parser sees it.
class ISetupPage {
public:
    virtual ~ISetupPage() = default;
    // The new item, or nullptr for a kind the page does not know.
    virtual SetupItem* AddItem(const ControlDesc& desc) = 0;
    virtual void AddRowSpace() = 0;
    virtual void RemoveRowSpace() = 0;
    virtual void AddHalfRowSpace() = 0;
    virtual void AddThirdRowSpace() = 0;
    virtual void AddToRow(int n) = 0;
    virtual void AddGroupOffset(int n) = 0;
    virtual void SetGroupWidth(int n) = 0;  // also clears the group offset
    virtual void SetClockItem(SetupItem* item) = 0;
    virtual void SetDialogId(int id) = 0;
};

struct PageDesc {
    std::string caption;
    std::string helpText;
    std::string html;  // not empty: an HTML page showing this document
    int parent = -1;   // handle of the parent page, -1 for a top page
    int iconMark = 0;
    bool closeFlag = false;
};

struct PageRef {
    int handle = -1;              // -1: the page could not be made
    ISetupPage* page = nullptr;   // the dynamic page; nullptr for an HTML page
};

// The page tree of the main sheet.
class ISetupBuilder {
public:
    virtual ~ISetupBuilder() = default;
    virtual PageRef AddPage(const PageDesc& desc) = 0;
};

}  // namespace talvo::config
