/*
 * Computes where page items go, in dialog units, and converts such rectangles to pixels. RowLayout
 * keeps a running row position: PlaceItem asks ModeRect for a rectangle that fits the mode,
 * adjusts it for the item kind and passes it to Add, which records it, moves the row and grows the
 * template rectangle that later sizes the page window. When no mode rectangle applies, Add builds
 * a standard row itself. Since each placement starts from the row left by the one before, items
 * must be added in their visual order.
 */
#include "config/dyn_layout.h"

#include <array>
#include <atomic>
#include <string_view>

#include "config/setup_item.h"

namespace talvo::config {

namespace {

struct KindClass {
    int kind;
    std::string_view name;
};

// Names are matched by prefix and the first hit wins, so order matters. Kinds 134 and 135 share a
// name, and a lookup by name therefore yields 134. Matching is case-sensitive, which keeps
// "ComboBoxEx32" apart from "COMBOBOX".
constexpr std::array<KindClass, 20> kClasses = {{
    {128, "BUTTON"},
    {129, "EDIT"},
    {130, "STATIC"},
    {131, "LISTBOX"},
    {132, "SCROLLBAR"},
    {133, "COMBOBOX"},
    {134, "msctls_updown32"},
    {135, "msctls_updown32"},
    {136, "msctls_progress32"},
    {137, "msctls_trackbar32"},
    {138, "msctls_hotkey32"},
    {139, "SysListView32"},
    {140, "SysTreeView32"},
    {141, "SysTabControl32"},
    {142, "SysAnimate32"},
    {143, "RICHEDIT"},
    {144, "SysDateTimePick32"},
    {145, "SysMonthCal32"},
    {146, "SysIPAddress32"},
    {147, "ComboBoxEx32"},
}};

constexpr int kDateTimeKind = 144;
constexpr int kIpAddressKind = 146;
constexpr int kListExtra = 100;
constexpr int kTemplateMargin = 5;

// The class a page item kind is created with.
int BaseKind(int kind) {
    switch (kind) {
        case IK_DATE:
        case IK_TIME: return kDateTimeKind;
        default: return kind;
    }
}

}  // namespace

LayoutValues ScaledLayout(int dpi) {
    LayoutValues v;
    if (dpi <= 96) return v;
    // The factor is the single-precision 1/96 times dpi; divided in double, exact quotients
    // land just below the integer.
    const double factor = dpi * static_cast<double>(0.010416667f);
    for (int* p : {&v.rowHeight, &v.leftMargin, &v.baseWidth, &v.wideExtra, &v.pickerCut,
                   &v.controlColumn, &v.valueColumn, &v.spinShift, &v.valueWidth, &v.spinCut,
                   &v.labelGap})
        *p = static_cast<int>(*p / factor);
    return v;
}

int KindForClassName(const std::string& className) {
    for (const KindClass& k : kClasses)
        if (std::string_view(className).substr(0, k.name.size()) == k.name) return k.kind;
    return 0;
}

// Average letter width, rounded to the nearest pixel: an alphabet 364 pixels wide gives 364 / 26 =
// 14, then (14 + 1) / 2 = 7.
BaseUnits DialogBaseUnits(int alphabetWidth, int fontHeight) {
    return {(alphabetWidth / 26 + 1) / 2, fontHeight};
}

// Horizontal units are quarters of u.x and vertical ones eighths of u.y, rounded to nearest with
// halves going away from zero. With u.x = 7, 5 gives (35 + 2) / 4 = 9 and -5 gives -9. The product
// is taken in 64 bits so that large coordinates cannot overflow before Clamp.
DlgRect MapDialogRect(const DlgRect& r, BaseUnits u) {
    auto mx = [&](int v) {
        return RowLayout::Clamp((static_cast<long long>(v) * u.x + (v >= 0 ? 2 : -2)) / 4);
    };
    auto my = [&](int v) {
        return RowLayout::Clamp((static_cast<long long>(v) * u.y + (v >= 0 ? 4 : -4)) / 8);
    };
    return {mx(r.left), my(r.top), mx(r.right), my(r.bottom)};
}

// One counter serves all pages, and being atomic it never gives two callers the same id. Ids
// chosen by callers are not checked against it.
int NextAutoControlId() {
    static std::atomic<int> next{1034};
    return next++;
}

// With no rectangle the item gets a standard row; one whose left and top are both 0 gives just a
// size, set at the margin on the current row; any other is taken as an absolute position. The row
// then continues from the item's bottom, even if that lies higher than before.
DlgRect RowLayout::Add(int kind, const DlgRect* given) {
    const int base = BaseKind(kind);
    DlgRect r;
    if (!given) {
        r = {v_.leftMargin, row_, v_.baseWidth + v_.wideExtra, row_ + v_.rowHeight};
        if (base == kDateTimeKind) r.right = v_.baseWidth + v_.pickerCut;
        if (base == kIpAddressKind) r.bottom = row_ + v_.rowHeight + v_.rowHeight / 4;
    } else if (given->left == 0 && given->top == 0) {
        r = {v_.leftMargin, row_, Clamp(static_cast<long long>(v_.leftMargin) + given->right),
             Clamp(static_cast<long long>(row_) + given->bottom)};
    } else {
        r = *given;
    }
    r = {Clamp(r.left), Clamp(r.top), Clamp(r.right), Clamp(r.bottom)};
    row_ = r.bottom;
    if (r.left < template_.left) template_.left = r.left;
    if (r.top < template_.top) template_.top = r.top;
    // The margin is added only when the edge grows. A right edge of 200 makes the template 205; a
    // later item ending at 203 leaves it there, and one ending at 206 makes it 211.
    if (r.right > template_.right) template_.right = r.right + kTemplateMargin;
    if (r.bottom > template_.bottom) template_.bottom = r.bottom + kTemplateMargin;
    return r;
}

int RowLayout::ControlRight(int kind) const {
    switch (kind) {
        case IK_EDIT:
        case IK_EDIT_INFO:
        case IK_EDIT_HEXPASSW:
        case IK_SLIDER: return v_.baseWidth + v_.wideExtra;
        case IK_SPIN:
        case IK_SPIN_WIDE: return v_.baseWidth - v_.spinCut;
        case IK_RADIO_FIRST:
        case IK_RADIO_ITEM: return v_.baseWidth + 2 * v_.wideExtra / 3;
        default: return v_.baseWidth + v_.wideExtra / 2;
    }
}

// Returns false, leaving *r untouched, when the mode has no rectangle of its own or a group has no
// width; PlaceItem then falls back to the standard row.
bool RowLayout::ModeRect(int kind, int mode, DlgRect* r, const std::function<int(int)>& centred) {
    const int y = row_, bottom = row_ + v_.rowHeight;
    const int X = v_.leftMargin, C = v_.controlColumn, V = v_.valueColumn, D = v_.valueWidth,
              S = v_.spinShift, O = groupOffset_, Z = groupWidth_;
    switch (mode) {
        case kPlaceLabel: *r = {X, y, X + V + D - v_.labelGap, bottom}; return true;
        case kPlaceControl: *r = {X + C, y, ControlRight(kind), bottom}; return true;
        case kPlaceValue: *r = {X + V + D, y, X + V + 2 * D, bottom}; return true;
        case kPlaceAfterValue: {
            // Other kinds move right by S with their width unchanged, while a slider keeps its
            // right edge and becomes narrower.
            const int right = kind == IK_SLIDER ? v_.baseWidth + v_.wideExtra : ControlRight(kind) + S;
            *r = {X + C + S, y, right, bottom};
            return true;
        }
        case kPlaceCentred: {
            const int right = v_.baseWidth + v_.wideExtra;
            // The left edge takes a third of the free space: a right edge of 240 and a measured 60
            // give (240 - 60) / 3 = 60. Without a measuring function, or with a negative result,
            // the item starts at 0.
            const int chars = centred ? centred(right) : -1;
            *r = {chars >= 0 ? (right - chars) / 3 : 0, y, right, bottom};
            return true;
        }
        case kPlaceGroup:
            if (Z == 0) return false;
            *r = {X + C + O, y, X + C + O + Z, bottom};
            // Cancels the one-unit drop that PlaceItem gives this kind, so within a group the
            // field stays level with its row.
            if (kind == IK_EDIT_INFO) {
                --r->top;
                --r->bottom;
            }
            return true;
        case kPlaceGroupSpin:
            *r = {X + C + O + S, y, v_.baseWidth + O - v_.spinCut + S, bottom};
            return true;
        default: return false;
    }
}

DlgRect RowLayout::PlaceItem(int kind, int mode, const std::function<int(int)>& measureCentred) {
    DlgRect r;
    const bool given = ModeRect(kind, mode, &r, measureCentred);
    if (given) {
        switch (kind) {
            case IK_LABEL: r.top += 2, r.bottom += 2; break;
            case IK_LISTBOX:
            case IK_COMBOBOX: r.bottom += kListExtra; break;
            case IK_SPIN_WIDE: r.left += 3, r.right += 3; break;
            case IK_VALUE_WIDE: r.right += 4; break;
            case IK_RADIO_FIRST:
            case IK_RADIO_ITEM: r.bottom += 2; break;
            case IK_IPADR:
            case IK_DATE:
            case IK_TIME: r.right -= v_.pickerCut; break;
            case IK_EDIT_INFO: r.top += 1, r.bottom += 1; break;
            case IK_BUTTON: r.bottom += v_.rowHeight / 2; break;
            default: break;
        }
    }
    // Add always moves the row, so the old position is kept for kinds that must not. For a combo
    // box the list height is taken back instead: row 40 with height 12 gives a bottom of 152, and
    // 152 - 100 = 52 is the next row. A list box keeps its full height.
    const int savedRow = row_;
    const DlgRect placed = Add(kind, given ? &r : nullptr);
    // Labels and value boxes sit beside the control of their row and never advance it.
    if (kind == IK_LABEL || kind == IK_VALUE || kind == IK_VALUE_WIDE) row_ = savedRow;
    // A combo box's rectangle includes its drop-down; the row advances by one line only.
    if (kind == IK_COMBOBOX && given) row_ -= kListExtra;
    // Each label placed in a group doubles the offset for what follows, so a start of 30 leads to
    // 60 and then 120. The label itself still uses the old offset, hence the update after Add.
    if (kind == IK_LABEL && mode == kPlaceGroup && groupWidth_ != 0)
        groupOffset_ = Clamp(2LL * groupOffset_);
    return placed;
}

}  // namespace talvo::config
