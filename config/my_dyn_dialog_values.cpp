// Page values: reading the fields into the items, pushing them into the controls, writing them
// back, defaults, reload and the checks of passwords and folder names.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "config/auto_edit.h"
#include "config/config_strings.h"
#include "config/my_dyn_dialog.h"
#include "config/my_dyn_dialog_row.h"
#include "config/page_controls.h"
#include "config/page_values.h"
#include "platform/strings.h"

namespace talvo::config {

using namespace page_kinds;

// The text is built in a fixed buffer: vsnprintf cuts a message at 1023 bytes instead of
// overrunning it. The variable arguments are not checked against the loaded format, so callers
// pass plain int values and UTF-8 char pointers, and narrow wider numbers first, as CheckRange
// does.
QString PageMessage(uint32_t id, ...) {
    const QByteArray format = loadString(id).toUtf8();
    char text[1024];
    va_list args;
    va_start(args, id);
    std::vsnprintf(text, sizeof text, format.constData(), args);
    va_end(args);
    return QString::fromUtf8(text);
}

// ---- the sheet's view ---------------------------------------------------------------------

bool CMyDynDialog::LoadFields(bool fromImage) {
    // LoadValues pushes lists, spins, sliders and addresses into their controls; texts, radio
    // choices, boxes, dates and times follow in DoDataExchange. A failed load returns before that
    // second half.
    if (!LoadValues(true, fromImage)) return false;
    if (IsCreated()) {
        DoDataExchange(false);
        // A text that came back unchanged gives no change signal: its mark is set here.
        for (auto& r : rows_) MarkCodePage(*r, false);
    }
    return true;
}

bool CMyDynDialog::StoreFields(bool writeAll, bool toImage, bool* rebootNeeded) {
    return WriteValues(writeAll, rebootNeeded, toImage);
}

// The host gets the first chance to make the page, hidden; without a host, or when it made none,
// the page is created with no parent. SetDefaults and Reload call this first because they work
// through the controls.
void CMyDynDialog::EnsureWindow() {
    if (IsCreated()) return;
    if (host_) host_->CreatePageHidden(this);
    if (!IsCreated()) CreatePage(nullptr);
}

// ---- loading ------------------------------------------------------------------------------

std::string CMyDynDialog::UnitText(const uint8_t* bytes) const {
    // A file's texts are read in the code page it was written in, the unit's in its own.
    const UnitCodePage page = !host_          ? UnitCodePage::Western
                              : readingImage_ ? host_->ImageCodePage()
                                              : host_->CodePage();
    // The code page depends on readingImage_, so LoadValues has to set that flag before the first
    // item is loaded and clear it on each way out. Without a host the text is read as Western.
    return Utf8FromUnit(FieldText(bytes, kFieldBuffer), page);
}

// Asks about a bad value until the host says all bad items take their default; an accepted
// question switches that on, so later bad values pass without a question. The host is told a bad
// item was met even when nothing was asked. The result is false in each case, which lets callers
// write "return AskBad(...)" for a refused value.
bool CMyDynDialog::AskBad(const QString& text) {
    if (host_ && !host_->DefaultAllBadItems() && host_->AskError(text))
        host_->SetDefaultAllBadItems();
    if (host_) host_->SetBadItemMet();
    return false;
}

// Both ends belong to the range: with 0 to 3, a 3 passes and a 4 is asked about. The number comes
// in as 64 bits so that it is compared before anything narrows it to int.
bool CMyDynDialog::CheckRange(Row& row, int64_t number, int minimum, int maximum) {
    if (number >= minimum && number <= maximum) return true;
    const SetupItem& it = row.item;
    return AskBad(PageMessage(IDS_OUT_OF_RANGE, it.cmosField, it.cmosLength, it.channel, minimum,
                              maximum, static_cast<int>(number)));
}

// Reads row by row in page order, and later rows rely on earlier ones: a follower bit takes its
// value from the word its holder loaded, and a folder name is compared with the names loaded
// before it. A holder therefore has to stand ahead of its followers in rows_.
bool CMyDynDialog::LoadValues(bool push, bool fromImage) {
    readingImage_ = fromImage;
    for (auto& r : rows_) {
        Row& row = *r;
        SetupItem& it = row.item;
        if (!HasField(it.desc.kind)) continue;
        // A follower bit shares the holder's field, so it causes no read of its own.
        const bool bitFollower = it.desc.kind == IK_CHECKBOX && it.bit >= 0 && !it.bitHolder;
        // The buffer is zeroed for each row, so bytes a short field does not fill read as zero.
        uint8_t buffer[kFieldBuffer] = {};
        int size = kFieldBuffer;
        // A failed read from the unit ends the whole load with false. A field that cannot be read
        // from the image is skipped and its item keeps its present value.
        if (!bitFollower && !(host_ && host_->ReadField(row.Field(), buffer, &size, fromImage))) {
            if (!fromImage) {
                readingImage_ = false;
                return false;
            }
            continue;
        }
        // A refused value does not stop the load: the item keeps what it held and the next row is
        // read.
        LoadItem(row, buffer);
        if (dialogId_ != 0 && it.fieldId != 0) RunFieldAction(it);
    }
    readingImage_ = false;
    // The source decides the change marks: after reading an image each item counts as modified,
    // since the unit has not been sent these values; after reading the unit none does.
    if (push) PushValues(fromImage);
    return true;
}

// Turns the field's bytes into the item's value. On false the item still holds its former value,
// because each check comes before the assignment.
bool CMyDynDialog::LoadItem(Row& row, const uint8_t* b) {
    SetupItem& it = row.item;
    const int n = it.cmosLength;
    switch (it.desc.kind) {
        case IK_EDIT:
        case IK_EDIT_PASSW: it.valueText = UnitText(b); return true;
        case IK_EDIT_INFO:
            it.valueText = UnitText(b);
            if (it.valueText.empty()) it.valueText = loadString(IDS_NOT_AVAILABLE).toStdString();
            return true;
        case IK_LISTBOX:
        case IK_COMBOBOX: it.value = b[0]; return true;
        case IK_SPIN:
        case IK_SLIDER: {
            // The value stays 64 bits wide until the range check has passed; only then is the cast
            // to int known to keep it.
            const int64_t v = SignedFieldNumber(b, n, it.minimum, it.maximum);
            if (!CheckRange(row, v, it.minimum, it.maximum)) return false;
            it.value = static_cast<int>(v);
            return true;
        }
        case IK_NUMBER: {
            const int64_t v = NumberFieldValue(b, n, it.minimum);
            if (!CheckRange(row, v, it.minimum, it.maximum)) return false;
            // A number is kept as text because its control is a line edit; NumberProblem and
            // WriteItem parse it again before a write.
            it.valueText = std::to_string(v);
            return true;
        }
        // An address with its top bit set becomes a negative int. PushValues casts it back to
        // uint32_t, which restores the same 32 bits.
        case IK_IPADR: it.value = static_cast<int>(FieldNumber(b, 4)); return true;
        case IK_EDIT_DIR: {
            const std::string text = TrimTrailingSpaces(UnitText(b));
            // An empty name, or one equal to a name already loaded for a lower channel of the same
            // run, is refused. Trailing blanks are trimmed first, since WriteItem pads these names
            // with blanks and the padding must not count in the comparison.
            if (text.empty() || !CheckUniqueStored(it.desc.controlId, text))
                return AskBad(PageMessage(IDS_NOT_ORIGINAL, it.cmosField, it.cmosLength,
                                          it.channel, text.c_str()));
            it.valueText = text;
            // DoDataExchange leaves the auto edit kinds alone, so their control has to be filled
            // here or it would go on showing the old text.
            if (auto* edit = qobject_cast<QLineEdit*>(row.Control())) edit->setText(Std(text));
            return true;
        }
        case IK_EDIT_HEXPASSW:
        case IK_EDIT_MHEX:
            it.valueText = TrimTrailingSpaces(UnitText(b));
            if (auto* edit = qobject_cast<QLineEdit*>(row.Control()))
                edit->setText(Std(it.valueText));
            return true;
        case IK_RADIO_FIRST: {
            // Counts the radio items that directly follow the first choice. With two of them k is
            // 2, so the stored values 0, 1 and 2 are accepted and 3 is asked about.
            int k = 0;
            for (int i = FindItemById(it.desc.controlId) + 1;
                 i < ItemCount() && rows_[i]->Kind() == IK_RADIO_ITEM; ++i)
                ++k;
            if (!CheckRange(row, b[0], 0, k)) return false;
            it.value = b[0];
            return true;
        }
        default: return LoadDateTimeOrBox(row, b);
    }
}

bool CMyDynDialog::LoadDateTimeOrBox(Row& row, const uint8_t* b) {
    SetupItem& it = row.item;
    switch (it.desc.kind) {
        case IK_CHECKBOX:
            // A box without a bit number owns the whole field and takes its first byte.
            if (it.bit < 0) {
                it.value = b[0];
            } else if (it.bitHolder) {
                // The holder keeps the entire word, for its followers now and for WriteBitHolder
                // later. With a word of 0x0A, bit 1 gives 1 and bit 2 gives 0; the bit number is
                // taken modulo 32, so 35 means bit 3.
                it.holderWord = FieldNumber(b, 4);
                it.value = (it.holderWord >> (it.bit % 32)) & 1;
            } else if (const Row* holder = BitHolderOf(it)) {
                // A follower reads no bytes, only the holder's stored word. If no holder is found,
                // its value stays as it is.
                it.value = (holder->item.holderWord >> (it.bit % 32)) & 1;
            }
            return true;
        case IK_DATE: {
            const DateParts d = DateFromField(b);
            const QDate date(d.year, d.month, d.day);
            // QDate is invalid for an impossible day such as month 13. The user sees the raw parts
            // and the row keeps its earlier date.
            if (!date.isValid()) {
                if (host_)
                    host_->ShowError(QString::asprintf(
                        "Incorrect values DATA field cmos(%d:%d:%d): %2.2d/%2.2d/%4.4d",
                        it.cmosField, it.cmosLength, it.channel, d.day, d.month, d.year));
                return false;
            }
            row.date = date;
            return true;
        }
        case IK_TIME: {
            const TimeParts t = TimeFromField(b);
            const QTime time(t.hour, t.minute, t.second);
            if (!time.isValid()) return false;  // an impossible time keeps the old one
            // The day is only a carrier, since the field holds nothing but a time. clockBase has
            // to be set together with time, because a running clock adds the time elapsed since
            // that moment.
            row.time = QDateTime(QDate(2000, 1, 1), time);
            row.clockBase = Now();
            return true;
        }
        default: return true;
    }
}

// A holder is matched by field number and channel, the same test WriteBitHolder uses to collect
// its boxes. The first match wins, and null means the field has no holder.
const CMyDynDialog::Row* CMyDynDialog::BitHolderOf(const SetupItem& item) const {
    for (const auto& r : rows_)
        if (r->Kind() == IK_CHECKBOX && r->item.bitHolder && r->item.cmosField == item.cmosField &&
            r->item.channel == item.channel)
            return r.get();
    return nullptr;
}

// Fills the controls whose values DoDataExchange does not copy and sets the change marks for the
// page and all its rows. Rows without a control still get their mark and their field action.
// initialising_ is true during the pass, and the result simply repeats fromImage.
bool CMyDynDialog::PushValues(bool fromImage) {
    initialising_ = true;
    for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) {
        Row& row = **it;
        QWidget* control = row.Control();
        // Filling a control must not look like an edit by the user. The blocker accepts a null
        // control, so rows without one need no separate test.
        const QSignalBlocker block(control);
        if (auto* combo = qobject_cast<QComboBox*>(control))
            combo->setCurrentIndex(row.item.value);
        else if (auto* list = qobject_cast<QListWidget*>(control))
            list->setCurrentRow(row.item.value);
        else if (qobject_cast<CSpinButton*>(control))
            SetSpin(row, row.item.value);
        else if (qobject_cast<QSlider*>(control))
            SetSlider(row, row.item.value);
        else if (auto* ip = qobject_cast<CIpAddressCtrl*>(control))
            ip->SetAddress(static_cast<uint32_t>(row.item.value));
        row.item.modified = fromImage;
        if (dialogId_ != 0 && row.item.fieldId != 0) RunFieldAction(row.item);
    }
    modified_ = fromImage;
    initialising_ = false;
    return fromImage;
}

// ---- data exchange ------------------------------------------------------------------------

void CMyDynDialog::DoDataExchange(bool save) {
    // Moves texts, radio choices, boxes, dates and times between items and controls, in either
    // direction. Lists, spins, sliders, addresses and auto edits are left out: on a save nothing
    // is copied for them, and WriteItem asks their controls directly.
    for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) {
        Row& row = **it;
        QWidget* control = row.Control();
        if (!control) continue;
        const QSignalBlocker block(control);
        const int kind = row.Kind();
        if (IsTextKind(kind)) {
            auto* edit = static_cast<QLineEdit*>(control);
            if (save)
                row.item.valueText = edit->text().toStdString();
            else
                edit->setText(Std(row.item.valueText));
        } else if (kind == IK_RADIO_FIRST && row.group) {
            ExchangeRadio(row, save);
        } else if (kind == IK_CHECKBOX) {
            auto* box = static_cast<QAbstractButton*>(control);
            if (save)
                row.item.value = box->isChecked() ? 1 : 0;
            else
                box->setChecked(row.item.value != 0);
        } else if (kind == IK_DATE) {
            auto* picker = static_cast<QDateTimeEdit*>(control);
            if (save)
                row.date = picker->date();
            else
                picker->setDate(row.date);
        } else if (kind == IK_TIME) {
            auto* picker = static_cast<QDateTimeEdit*>(control);
            if (save) {
                // The clock shows value plus elapsed time: taking what it shows restarts it.
                row.time = QDateTime(QDate(2000, 1, 1), picker->time());
                row.clockBase = Now();
            } else {
                // The running clock's row shows its value advanced to the present; another time
                // row shows the stored time unchanged.
                picker->setTime(&row == clockRow_ ? ClockValue(FindItemById(row.item.desc.controlId)).time()
                                                  : row.time.time());
            }
        }
    }
}

// The value is the index of the checked button within the group, or -1 when none is checked.
void CMyDynDialog::ExchangeRadio(Row& row, bool save) {
    const QList<QAbstractButton*> buttons = row.group->buttons();
    if (save) {
        row.item.value = -1;
        for (int i = 0; i < buttons.size(); ++i)
            if (buttons[i]->isChecked()) row.item.value = i;
        return;
    }
    // An exclusive group refuses to uncheck its checked button, so a value of -1 could not clear
    // the choice. Exclusiveness is lifted while the buttons are set and restored afterwards.
    row.group->setExclusive(false);
    for (int i = 0; i < buttons.size(); ++i) {
        // The caller blocks only the row's own control, the first button; the others need their
        // own blocker.
        const QSignalBlocker block(buttons[i]);
        buttons[i]->setChecked(i == row.item.value);
    }
    row.group->setExclusive(true);
}

// ---- writing ------------------------------------------------------------------------------

namespace {

// Kinds whose edit is limited to the field's bytes (one character a byte).
bool LimitedText(int kind) {
    // The range test relies on the numeric order of the kind constants: a kind inserted between
    // IK_EDIT_DIR and IK_EDIT_MHEX would become limited as well.
    return kind == IK_EDIT || (kind >= IK_EDIT_DIR && kind <= IK_EDIT_MHEX && kind != IK_EDIT_INFO);
}

// What a date or time picker shows of a value: an invalid one leaves the picker's own start,
// a date outside its range is brought to the nearest end.
QDate PickerDate(const QDate& date) {
    if (!date.isValid()) return QDate(2000, 1, 1);
    return std::clamp(date, QDate(100, 1, 1), QDate(9999, 12, 31));
}
QTime PickerTime(const QTime& time) { return time.isValid() ? time : QTime(0, 0); }

}  // namespace

// Gives the text as a length-limited edit would hold it: with a field of 8 bytes, "longfoldername"
// becomes "longfold". A length of zero or less means no cut.
QString CMyDynDialog::ModelText(const Row& row) const {
    const QString text = Std(row.item.valueText);
    return LimitedText(row.Kind()) && row.item.cmosLength > 0 ? text.left(row.item.cmosLength)
                                                             : text;
}

// Lets the checks and writes work with or without a window: the edit's text when there is a
// control, otherwise the text the edit would show. A control that is not a line edit gives an
// empty string.
QString CMyDynDialog::ControlText(const Row& row) const {
    if (!row.Control()) return ModelText(row);
    auto* edit = qobject_cast<QLineEdit*>(row.Control());
    return edit ? edit->text() : QString();
}

// Runs where the window would be made (a write, a check), in the order its controls are filled,
// and leaves in the items what the made window's controls would hand back: a list value its
// pieces do not hold is asked about and replaced by the default, texts are cut to their field,
// a box is 0 or 1, a radio choice no button has is -1, dates and times are what a picker shows.
void CMyDynDialog::SettleModel() {
    bool replaced = false;
    for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) {
        Row& row = **it;
        SetupItem& item = row.item;
        const int kind = row.Kind();
        if (IsList(kind)) {
            const int count = static_cast<int>(SplitListValue(item.valueText).size());
            // Valid list values run from 0 to count - 1: with three pieces, 2 stays and 3 is
            // replaced.
            if (item.value < 0 || item.value >= count) {
                AskBad(PageMessage(IDS_OUT_OF_RANGE, item.cmosField, item.cmosLength,
                                   item.channel, 0, count, item.value));
                item.value = item.defaultValue;
                // WriteValues runs this function just before its loop, so the mark makes the
                // replacement go out even when only changed items are written.
                item.modified = true;
                replaced = true;
            }
        } else if (IsTextKind(kind) || IsAutoEditKind(kind)) {
            if (IsTextKind(kind)) item.valueText = ModelText(row).toStdString();
            // DefaultItem takes its text from desc.defaultText, so from here on a reset of this
            // kind restores the current text.
            if (kind == IK_EDIT_MHEX) item.desc.defaultText = item.valueText;
        } else if (kind == IK_CHECKBOX) {
            item.value = item.value != 0 ? 1 : 0;
        } else if (kind == IK_RADIO_FIRST) {
            // The first choice is a button itself, so counting starts at 1. Rows of other kinds do
            // not end the group here; only the next first choice or the end of the page does.
            int buttons = 1;
            for (std::size_t j = FindItemById(item.desc.controlId) + 1; j < rows_.size(); ++j) {
                if (rows_[j]->Kind() == IK_RADIO_FIRST) break;
                if (rows_[j]->Kind() == IK_RADIO_ITEM) ++buttons;
            }
            if (item.value < 0 || item.value >= buttons) item.value = -1;
        } else if (kind == IK_DATE) {
            row.date = PickerDate(row.date);
        } else if (kind == IK_TIME) {
            // The clock's shown time becomes the new value and the base moves to now, so elapsed
            // time is not added twice. A value of 10:00:00 taken five seconds ago turns into
            // 10:00:05 with nothing elapsed.
            const QTime shown = &row == clockRow_
                                    ? ClockValue(FindItemById(item.desc.controlId)).time()
                                    : row.time.time();
            row.time = QDateTime(QDate(2000, 1, 1), PickerTime(shown));
            row.clockBase = Now();
        }
    }
    if (replaced) SetModified();
}

namespace {

// Why a number field's text cannot be written, or empty.
QString NumberProblem(const SetupItem& it) {
    // The limits depend on the field's byte length as well as on the item's own range. Text that
    // does not parse as a number is refused in the same way as a number outside the limits.
    const auto [lo, hi] = NumberRange(it.minimum, it.maximum, it.cmosLength);
    const std::optional<int64_t> v = ParseSignedFieldNumber(Std(it.valueText));
    if (v && *v >= lo && *v <= hi) return {};
    return QString::asprintf("CMOS Field(%d:%d:%d) out of range[%lld..%lld]: \"%s\"", it.cmosField,
                             it.cmosLength, it.channel, static_cast<long long>(lo),
                             static_cast<long long>(hi), it.valueText.c_str());
}

QString IpRefusal(const CIpAddressCtrl& ip) {
    const int part = ip.BadPart();
    return QStringLiteral("%1 is not a valid entry. Specify a value between 0 and 255.")
        .arg(part >= 0 ? ip.Part(part)->text() : QString());
}

}  // namespace

// Shows the reason with the field's name in front. It returns false so that WriteItem can refuse
// and leave in one statement.
bool CMyDynDialog::RefuseValue(const Row& row, const QString& why) {
    if (host_) host_->ShowError(QStringLiteral("\"%1\": %2").arg(FieldName(row), why));
    return false;
}

// A check ahead of the write: it looks at the rows a write with the same writeAll would consider
// for their change mark, writes nothing, and returns the first problem in row order or an empty
// string.
std::string CMyDynDialog::FieldProblem(bool writeAll) {
    for (auto& r : rows_) {
        Row& row = *r;
        if (!(row.item.modified || writeAll)) continue;
        // A text from a file written in another code page may hold characters this unit
        // lacks, shown or not; everything else a page never shown holds it read or defaulted.
        QString problem = CodePageProblem(row);
        if (problem.isEmpty() && IsCreated() && row.Kind() == IK_NUMBER) {
            // The edit's current text goes into a copy, so checking leaves the item itself as it
            // was.
            SetupItem probe = row.item;
            if (auto* edit = qobject_cast<QLineEdit*>(row.Control()))
                probe.valueText = edit->text().toStdString();
            problem = NumberProblem(probe);
        } else if (problem.isEmpty() && IsCreated() && row.Kind() == IK_IPADR) {
            auto* ip = qobject_cast<CIpAddressCtrl*>(row.Control());
            if (ip && !ip->Address()) problem = IpRefusal(*ip);
        }
        if (!problem.isEmpty())
            return QStringLiteral("\"%1\": %2").arg(FieldName(row), problem).toStdString();
    }
    return {};
}

// Brings the items up to date first, from the controls or through SettleModel, then writes row by
// row. The first failed row ends the write: rows before it are already written and, when the
// target is the unit, no longer marked, so a later write of changed items resumes with the rest.
bool CMyDynDialog::WriteValues(bool writeAll, bool* rebootNeeded, bool toImage) {
    // A page that was never shown writes from its items: making thousands of windows only to
    // read them back would cost far more than the writes.
    if (IsCreated()) {
        DoDataExchange(true);
        // This test stands before the loop, so a page whose fields were not initialised writes
        // nothing.
        if (!fieldsInitialised_) {
            if (host_) host_->ShowError(loadString(IDS_FIELDS_NOT_INITIALISED));
            return false;
        }
    } else {
        SettleModel();
    }
    for (auto& r : rows_) {
        Row& row = *r;
        SetupItem& it = row.item;
        if (!HasField(it.desc.kind)) continue;
        // A holder is visited even when it is unchanged itself, because a changed follower reaches
        // the unit only through the holder's word.
        const bool holder = it.desc.kind == IK_CHECKBOX && it.bit >= 0 && it.bitHolder;
        if (!(it.modified || writeAll || holder)) continue;
        // Information-only items are not written, except that an IK_EDIT_INFO text does go into an
        // image.
        if (it.infoOnly && !(toImage && it.desc.kind == IK_EDIT_INFO)) continue;
        // The flag is only raised, so the caller has to clear it beforehand. It is set before the
        // write and stays set if that write fails.
        if (rebootNeeded && it.desc.rebootNeeded) *rebootNeeded = true;
        if (!WriteItem(row, writeAll, toImage)) return false;
        // A copy into a file leaves what the unit has not been sent still pending.
        if (!toImage) it.modified = false;
    }
    return true;
}

bool CMyDynDialog::WriteBytes(const Row& row, const void* data, int size, bool toImage) {
    return host_ && host_->WriteField(row.Field(), data, size, toImage);
}

bool CMyDynDialog::WriteItem(Row& row, bool writeAll, bool toImage) {
    SetupItem& it = row.item;
    // The unit's bytes of a text, padded with pad to the field's length when pad is given.
    auto text = [&](const std::string& utf8, char pad = 0) {
        // Conversion comes before padding, because the field's length counts the unit's bytes and
        // not UTF-8 bytes.
        std::string s = UnitFromUtf8(utf8, host_ ? host_->CodePage() : UnitCodePage::Western);
        if (pad && !s.empty()) s = PadText(s, it.cmosLength, pad);
        // An empty text clears the field (one zero byte; the rest is zero-filled).
        static const char kEmpty[1] = {0};
        return s.empty() ? WriteBytes(row, kEmpty, 1, toImage)
                         : WriteBytes(row, s.data(), static_cast<int>(s.size()), toImage);
    };
    auto int4 = [&](int32_t v) {
        // Numbers go to the host as four bytes whatever the item's field length is.
        const auto bytes = Int4Field(v);
        return WriteBytes(row, bytes.data(), 4, toImage);
    };
    switch (it.desc.kind) {
        case IK_EDIT:
        case IK_EDIT_INFO: return text(it.valueText);
        case IK_EDIT_PASSW:
            // Both edits of a password pair have to agree before either one is written.
            if (!CheckPasswordConfirm(it.desc.controlId)) {
                if (host_)
                    host_->ShowError(PageMessage(IDS_PASSWORD_CONFIRM, it.cmosField, it.cmosLength,
                                                 it.channel));
                return false;
            }
            return text(it.valueText);
        case IK_EDIT_DIR: {
            // The text comes from the control because DoDataExchange does not copy this kind into
            // valueText.
            const std::string s = ControlText(row).toStdString();
            if (!CheckUniqueText(it.desc.controlId)) {
                if (host_)
                    host_->ShowError(PageMessage(IDS_REQUEST_ORIGINAL, it.cmosField,
                                                 it.cmosLength, it.channel, s.c_str()));
                return false;
            }
            return text(s, ' ');
        }
        case IK_EDIT_HEXPASSW:
        case IK_EDIT_MHEX: {
            // An empty key stays empty on the unit: padding it would store "0000..." that
            // the page never showed.
            return text(ControlText(row).toStdString(), '0');
        }
        case IK_LISTBOX:
        case IK_COMBOBOX: return int4(Selection(row));
        case IK_SPIN: {
            // The minimum and maximum are put in order because std::clamp needs its lower bound
            // first. Only the low 16 bits are written: -5 goes out as 65531 (0xFFFB), and
            // SpinPosition turns that back into -5 when the minimum is below zero.
            auto* spin = qobject_cast<CSpinButton*>(row.Control());
            // Without the window: where the spin would stand, within its range.
            const int position =
                spin ? spin->Pos()
                     : std::clamp(SpinPosition(it.value, it.minimum),
                                  std::min(it.minimum, it.maximum), std::max(it.minimum, it.maximum));
            return int4(position & 0xFFFF);
        }
        case IK_SLIDER: {
            auto* slider = qobject_cast<QSlider*>(row.Control());
            // A slider whose maximum lies below its minimum has the minimum as both ends.
            return int4(slider ? slider->value()
                               : std::clamp(it.value, it.minimum, std::max(it.minimum, it.maximum)));
        }
        case IK_IPADR: {
            auto* ip = qobject_cast<CIpAddressCtrl*>(row.Control());
            // Without a control the stored value always yields an address, so an empty result
            // implies that ip is set and IpRefusal can use it.
            const std::optional<uint32_t> address =
                ip ? ip->Address() : std::optional<uint32_t>(static_cast<uint32_t>(it.value));
            if (!address) return RefuseValue(row, IpRefusal(*ip));
            return int4(static_cast<int32_t>(*address));
        }
        case IK_RADIO_FIRST: return int4(it.value);
        case IK_CHECKBOX:
            // A follower bit reports success without writing; its value travels in the holder's
            // word.
            if (it.bit < 0) return int4(it.value);
            return it.bitHolder ? WriteBitHolder(row, writeAll, toImage) : true;
        case IK_DATE: {
            const auto bytes = DateField({row.date.day(), row.date.month(), row.date.year()});
            return WriteBytes(row, bytes.data(), 4, toImage);
        }
        case IK_TIME: {
            // DoDataExchange or SettleModel has just taken this time, so a running clock is
            // written as it stood at the start of this write.
            const QTime t = row.time.time();
            const auto bytes = TimeField({t.hour(), t.minute(), t.second()});
            return WriteBytes(row, bytes.data(), 3, toImage);
        }
        case IK_NUMBER: {
            // Only a number the field holds is written: never cut or wrapped.
            const QString problem = NumberProblem(it);
            if (!problem.isEmpty()) return RefuseValue(row, problem);
            // The parse cannot come back empty here, since NumberProblem has already refused text
            // that is no number.
            const int64_t v = *ParseSignedFieldNumber(Std(it.valueText));
            // Going through uint32_t keeps the low 32 bits, so an unsigned 4294967295 is stored as
            // four 0xFF bytes.
            return int4(static_cast<int32_t>(static_cast<uint32_t>(v)));
        }
        default: return true;
    }
}

// The holder writes the whole word: every bit box of its field, itself included.
bool CMyDynDialog::WriteBitHolder(Row& row, bool writeAll, bool toImage) {
    SetupItem& holder = row.item;
    std::vector<std::pair<int, bool>> bits;
    // The word is written when any of its boxes changed or everything is to be written; otherwise
    // the function succeeds without a write.
    bool changed = writeAll;
    for (const auto& r : rows_) {
        const SetupItem& it = r->item;
        if (r->Kind() != IK_CHECKBOX || it.bit < 0 || it.cmosField != holder.cmosField ||
            it.channel != holder.channel)
            continue;
        bits.emplace_back(it.bit, it.value != 0);
        changed = changed || it.modified;
    }
    // The stored word is the starting point because the list holds only the bits that have a box.
    // It is updated even when no write follows.
    holder.holderWord = HolderWord(holder.holderWord, bits);
    if (!changed) return true;
    const auto bytes = Int4Field(static_cast<int32_t>(holder.holderWord));
    return WriteBytes(row, bytes.data(), 4, toImage);
}

// ---- defaults and reload ------------------------------------------------------------------

void CMyDynDialog::SetDefaults() {
    // DefaultItem skips a row that has no control, so without the window no default would be set.
    EnsureWindow();
    for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) {
        DefaultItem(**it);
        if (dialogId_ != 0 && (*it)->item.fieldId != 0) RunFieldAction((*it)->item);
    }
    SetModified();
}

// Lists, spins, sliders, addresses and boxes are set in the control, where a later write picks
// them up. Signals are blocked, so no edit handler marks the change and the item is marked at the
// end instead.
void CMyDynDialog::DefaultItem(Row& row) {
    SetupItem& it = row.item;
    QWidget* control = row.Control();
    if (!control) return;
    const QSignalBlocker block(control);
    const int kind = it.desc.kind;
    bool changed = true;
    switch (kind) {
        case IK_LISTBOX:
        case IK_COMBOBOX:
            if (auto* combo = qobject_cast<QComboBox*>(control)) combo->setCurrentIndex(it.defaultValue);
            if (auto* list = qobject_cast<QListWidget*>(control)) list->setCurrentRow(it.defaultValue);
            break;
        case IK_SPIN: SetSpin(row, it.defaultValue); break;
        case IK_SLIDER: SetSlider(row, it.defaultValue); break;
        case IK_IPADR:
            static_cast<CIpAddressCtrl*>(control)->SetAddress(static_cast<uint32_t>(it.defaultValue));
            break;
        case IK_RADIO_FIRST:
            // ExchangeRadio shows item.value, so the default has to be stored before the call.
            it.value = it.defaultValue;
            if (row.group) ExchangeRadio(row, false);
            break;
        case IK_CHECKBOX: static_cast<QAbstractButton*>(control)->setChecked(it.defaultValue != 0); break;
        case IK_TIME:
            // For a time or a date, a default of 1 means the present moment. Another value leaves
            // both the picker and the change mark alone.
            changed = it.defaultValue == 1;
            if (changed) {
                // Value and base are the same moment, so the clock starts with nothing elapsed.
                row.time = row.clockBase = Now();
                static_cast<QDateTimeEdit*>(control)->setTime(row.time.time());
            }
            break;
        case IK_DATE:
            changed = it.defaultValue == 1;
            if (changed) {
                row.date = Now().date();
                static_cast<QDateTimeEdit*>(control)->setDate(row.date);
            }
            break;
        default:
            // An information text has no default and stays as it is, as does a kind that is
            // neither a text nor an auto edit.
            changed = (IsTextKind(kind) && kind != IK_EDIT_INFO) || IsAutoEditKind(kind);
            if (changed) {
                it.valueText = it.desc.defaultText;
                static_cast<QLineEdit*>(control)->setText(Std(it.valueText));
            }
            break;
    }
    // The mark is only added: an item without a default keeps an earlier pending change.
    if (changed) it.modified = true;
}

// Drops pending edits by reading the unit again, which also clears the change marks. If a read
// fails, the exchange is skipped, though items read before the failure already hold the new
// values.
bool CMyDynDialog::Reload() {
    EnsureWindow();
    if (!LoadValues(true, false)) return false;
    DoDataExchange(false);
    return true;
}

// ---- checks -------------------------------------------------------------------------------

bool CMyDynDialog::CheckPasswordConfirm(int controlId) {
    // The two edits of a password stand two rows apart and share one field number, and either may
    // be the one being checked. For row 4, rows 6 and 2 are looked at; a row of another kind or
    // field is ignored, so a password without a partner passes.
    const int i = FindItemById(controlId);
    if (i < 0 || rows_[i]->Kind() != IK_EDIT_PASSW) return true;
    const QString mine = ControlText(*rows_[i]);
    for (int partner : {i + 2, i - 2}) {
        if (partner < 0 || partner >= ItemCount()) continue;
        const Row& p = *rows_[partner];
        if (p.Kind() == IK_EDIT_PASSW && p.item.cmosField == rows_[i]->item.cmosField &&
            ControlText(p) != mine)
            return false;
    }
    return true;
}

// Walks both ways from the item in steps of two rows while the channel moves by one. From row 10
// with channel 3 it expects channel 2 in row 8, channel 1 in row 6 and channel 4 in row 12. The
// first row that breaks the pattern ends that direction. The comparison is exact, including case.
bool CMyDynDialog::CheckUniqueText(int controlId) {
    const int i = FindItemById(controlId);
    if (i < 0) return true;
    const Row& me = *rows_[i];
    const QString mine = ControlText(me);
    for (int step : {-2, 2}) {
        int channel = me.item.channel;
        for (int j = i + step; j >= 0 && j < ItemCount(); j += step) {
            const Row& other = *rows_[j];
            channel += step / 2;
            if (other.Kind() != IK_EDIT_DIR || other.item.channel != channel ||
                other.item.cmosField != me.item.cmosField)
                break;
            if (ControlText(other) == mine) return false;
        }
    }
    return true;
}

// Used during loading, so it looks only backwards: the rows after this one have not been read yet.
// It compares stored texts instead of controls and stops below channel 1. From row 10 with channel
// 3 it compares rows 8 and 6, and row 4 would be channel 0.
bool CMyDynDialog::CheckUniqueStored(int controlId, const std::string& text) {
    const int i = FindItemById(controlId);
    if (i < 0) return true;
    int channel = rows_[i]->item.channel;
    for (int j = i - 2; j >= 0; j -= 2) {
        const Row& other = *rows_[j];
        --channel;
        if (other.Kind() != IK_EDIT_DIR || other.item.channel != channel || channel < 1) break;
        if (other.item.valueText == text) return false;
    }
    return true;
}

}  // namespace talvo::config
