#pragma once

// The page's row of one item, shared by the page's source files.

#include <QButtonGroup>
#include <QDateTime>
#include <QPointer>
#include <QString>

#include "config/my_dyn_dialog.h"

namespace talvo::config {

struct CMyDynDialog::Row {
    SetupItem item;
    CDynDlgItem* dlg = nullptr;
    QDate date;           // a DATE item's value
    QDateTime time;       // a TIME item's value
    QDateTime clockBase;  // when that value was taken
    QPointer<QButtonGroup> group;  // the first choice of a radio group holds the group
    QWidget* Control() const { return dlg ? dlg->control.data() : nullptr; }
    int Kind() const { return item.desc.kind; }
    FieldAddress Field() const { return {item.cmosField, item.cmosLength, item.channel}; }
};

namespace page_kinds {

inline bool IsTextKind(int kind) {
    return kind == IK_EDIT || kind == IK_EDIT_PASSW || kind == IK_EDIT_INFO || kind == IK_NUMBER;
}
inline bool IsAutoEditKind(int kind) {
    return kind == IK_EDIT_DIR || kind == IK_EDIT_HEXPASSW || kind == IK_EDIT_MHEX;
}
inline bool IsList(int kind) { return kind == IK_LISTBOX || kind == IK_COMBOBOX; }
// Kinds whose item reads and writes a field.
inline bool HasField(int kind) {
    return IsTextKind(kind) || IsAutoEditKind(kind) || IsList(kind) || kind == IK_SPIN ||
           kind == IK_SLIDER || kind == IK_IPADR || kind == IK_RADIO_FIRST ||
           kind == IK_CHECKBOX || kind == IK_DATE || kind == IK_TIME;
}
// A spin holds 16 bits: signed when its range reaches below zero.
inline int SpinPosition(int value, int minimum) {
    int p = value & 0xFFFF;
    if (minimum < 0 && (p & 0x8000)) p = static_cast<int16_t>(p);
    return p;
}
inline QString Std(const std::string& s) { return QString::fromStdString(s); }

}  // namespace page_kinds

}  // namespace talvo::config
