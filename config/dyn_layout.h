#pragma once

// Layout arithmetic of the run-time pages, in dialog units: the eleven layout values and their
// shrinking on large screens, where the next control goes, the rectangle each item kind takes,
// and the mapping of dialog units to pixels. Plain C++ so that tests need no screen.

#include <functional>
#include <string>

namespace talvo::config {

struct DlgRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const DlgRect&) const = default;
};

struct LayoutValues {
    int rowHeight = 12;     // H
    int leftMargin = 10;    // X
    int baseWidth = 120;    // W
    int wideExtra = 150;    // E
    int pickerCut = 30;     // P
    int controlColumn = 80; // C
    int valueColumn = 60;   // V
    int spinShift = 22;     // S
    int valueWidth = 20;    // D
    int spinCut = 15;       // U
    int labelGap = 6;       // G
    bool operator==(const LayoutValues&) const = default;
};

// Above 96 dpi every value is divided by dpi times the single-precision 1/96, truncated; exact
// quotients come out one lower, as the units' own page layouts were measured with.
LayoutValues ScaledLayout(int dpi);

// The control kind (128..152) of a window class name; 0 when not listed.
int KindForClassName(const std::string& className);

// Dialog base units of a font: average character width (from the width of the 52 letters) and
// the character height. MapDialogRect converts with x * baseX / 4 and y * baseY / 8, rounded.
struct BaseUnits {
    int x = 6;
    int y = 13;
};
BaseUnits DialogBaseUnits(int alphabetWidth, int fontHeight);
DlgRect MapDialogRect(const DlgRect& r, BaseUnits units);

// The program-wide counter of control ids handed out for id 0.
int NextAutoControlId();

// Where the next control of a page goes: the current row, the group offset and width, and the
// template rectangle that covers every control.
class RowLayout {
public:
    explicit RowLayout(const LayoutValues& v = {}) : v_(v) {}
    const LayoutValues& Values() const { return v_; }

    // Positions stay within +-kLimit units whatever a description asks: far beyond any page,
    // and small enough that no sum or pixel mapping of them overflows.
    static constexpr int kLimit = 1 << 20;
    static int Clamp(long long v) { return static_cast<int>(v < -kLimit ? -kLimit : v > kLimit ? kLimit : v); }

    int Row() const { return row_; }
    void SetRow(int row) { row_ = Clamp(row); }
    void AddToRow(int n) { row_ = Clamp(static_cast<long long>(row_) + n); }
    int GroupOffset() const { return groupOffset_; }
    int GroupWidth() const { return groupWidth_; }
    void AddGroupOffset(int n) { groupOffset_ = Clamp(static_cast<long long>(groupOffset_) + n); }
    void SetGroupWidth(int n) {
        groupWidth_ = Clamp(n);
        groupOffset_ = 0;
    }
    const DlgRect& TemplateRect() const { return template_; }
    // Grows the template over a control that was made larger after it was placed.
    void Cover(const DlgRect& r) {
        if (r.right > template_.right) template_.right = r.right + 5;
        if (r.bottom > template_.bottom) template_.bottom = r.bottom + 5;
    }

    // The base class's add: the default rectangle when none is given, a size placed at the
    // margin, else unchanged; the row moves to its bottom and the template grows (plus 5).
    DlgRect Add(int kind, const DlgRect* given);

    // The rectangle of a page item by layout mode and kind, with the kind's adjustments and
    // row rules applied, then added. measureCentred gives the centred text's left edge (mode 6).
    DlgRect PlaceItem(int kind, int mode, const std::function<int(int right)>& measureCentred = {});

private:
    bool ModeRect(int kind, int mode, DlgRect* r, const std::function<int(int)>& centred);
    int ControlRight(int kind) const;

    LayoutValues v_;
    int row_ = 10;
    int groupOffset_ = 0;
    int groupWidth_ = 0;
    DlgRect template_;
};

}  // namespace talvo::config
