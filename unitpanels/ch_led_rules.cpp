/*
 * Computes pictures, texts, grid positions and menu states from the arguments alone, with no state
 * kept between calls. A matrix cell's picture goes through ChLedIcon and then MatrixSubstitute,
 * while a single button uses the first result directly. MatrixColumns sets the row length that
 * MatrixCellAt needs to turn a point back into a cell.
 */
#include "unitpanels/ch_led_rules.h"

#include <algorithm>

#include "unitpanels/unit_panel_strings.h"

namespace talvo {

namespace {
// [line state 0..4][not heard, writing, heard, heard + writing]: normal, then monitor layout.
constexpr int kIcons[5][4] = {{203, 237, 222, 239},
                              {144, 218, 224, 221},
                              {236, 238, 228, 225},
                              {313, 309, 311, 310},
                              {219, 218, 318, 221}};
constexpr int kMonitorIcons[5][4] = {{369, 368, 375, 380},
                                     {370, 373, 383, 379},
                                     {371, 387, 376, 384},
                                     {372, 386, 377, 382},
                                     {374, 373, 385, 379}};
constexpr int kLineTexts[6] = {60468, 60469, 60470, 60540, 60547, 60551};
}  // namespace

std::optional<int> ChLedIcon(int line, int listen, bool write, bool monitor) {
    if (line < 0 || line > 5 || listen < 0 || listen > 2) return std::nullopt;
    const int row = std::min(line, 4);
    const int col = (listen != 0 ? 2 : 0) + (write ? 1 : 0);
    return monitor ? kMonitorIcons[row][col] : kIcons[row][col];
}

// Covers both heard columns of kIcons, plus 309, the unheard writing picture of line state 3.
// Other numbers pass through unchanged.
int MatrixSubstitute(int icon) {
    static constexpr std::pair<int, int> kSubs[] = {{221, 401}, {222, 403}, {224, 399},
                                                    {225, 406}, {228, 405}, {239, 404},
                                                    {309, 402}, {310, 407}, {311, 408},
                                                    {318, 400}};
    for (const auto& [from, to] : kSubs)
        if (from == icon) return to;
    return icon;
}

std::optional<int> ChLedCtrlIcon(int line, bool monitor) {
    if (line == 2 || line == 3) return std::nullopt;
    return monitor ? 378 : 158;
}

// Reading stops at the first character that is not a figure, so "12b" gives 12.
int ChannelNumberFromCaption(const QString& caption) {
    if (caption.isEmpty()) return -1;
    const QChar first = caption.at(0);
    if (first >= QLatin1Char('0') && first <= QLatin1Char('9')) {
        int n = 0;
        for (QChar c : caption) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) break;
            n = n * 10 + (c.unicode() - '0');
        }
        return n;
    }
    return first.unicode() - 32;
}

// Reverses the letter case of ChannelNumberFromCaption: 33 + 32 = 65, which is A.
QString ChannelNumberText(int number) {
    return number <= 32 ? QString::number(number) : QString(QChar(number + 32));
}

QString ChannelTooltip(const QString& channelText, const QString& name, const QString& number,
                       int line, int listen, bool write) {
    const QString label =
        !name.isEmpty() ? name : (!number.isEmpty() ? number : QStringLiteral("noname"));
    QString text = UnitPanelString(60466);
    // String 60466 must hold two "%s". The channel text takes the first and the label goes in
    // last, so a "%s" within a name is not replaced.
    text.replace(text.indexOf(QLatin1String("%s")), 2, channelText);
    text.replace(text.indexOf(QLatin1String("%s")), 2, label);
    text += UnitPanelString(60467);
    if (line >= 0 && line <= 5) text += UnitPanelString(static_cast<uint32_t>(kLineTexts[line]));
    if (write) text += UnitPanelString(60471);
    if (listen == 1 || listen == 2) text += UnitPanelString(33937);
    return text;
}

QString ChannelTextFromUnit(const QString& text, int maxLength) {
    QString cut = text.left(maxLength);
    const qsizetype zero = cut.indexOf(QChar(0));
    if (zero >= 0) cut.truncate(zero);
    return cut.trimmed();
}

// The cells fill two rows, rounded up to a multiple of 4 columns: 18 cells need 9 and get 12.
// Counts below 8 are treated as 8, those above 32 as 32.
int MatrixColumns(int cells) {
    if (cells <= 0) return 16;
    int b = std::max(cells, 8);
    if (b % 2 != 0) ++b;
    const int c = std::min(b, 32) / 2;
    return (c + 3) / 4 * 4;
}

// With 8 columns, the point (30, 13) is 2 + 1 * 8 = cell 10, which exists only if there are at
// least 11 cells.
int MatrixCellAt(int x, int y, int columns, int cells) {
    if (x < 0 || y < 0 || x >= columns * 12 || y >= 24) return -1;
    const int cell = x / 12 + (y / 12) * columns;
    return cell < cells ? cell : -1;
}

// Each dash toggles skipping, so the marker from an earlier call drops out. "Record\tR" with 7
// becomes "Record-  7 -\tR", and a second call with 12 gives "Record- 12 -\tR". Text without a tab
// gets no number.
QString RewriteMenuItemChannel(const QString& text, int number) {
    constexpr int kMax = 69;
    QString out;
    bool skipping = false;
    for (QChar c : text) {
        if (out.size() >= kMax) break;
        if (c == QLatin1Char('-')) {
            skipping = !skipping;
            continue;
        }
        if (skipping) continue;
        if (c == QLatin1Char('\t')) {
            out += QLatin1String("- ");
            out += number < 10 ? QChar(' ') : QChar('0' + (number / 10) % 10);
            out += QChar('0' + number % 10);
            out += QLatin1String(" -");
        }
        out += c;
    }
    // The marker can push the text past the limit after the check at the loop's start.
    return out.left(kMax);
}

MenuRules ChannelMenuRules(bool hasChannel, bool connected, bool write) {
    MenuRules r;
    if (!hasChannel) {
        for (int id : {ID_CH_HEAR_PLUS, ID_CH_EXAMINE, ID_CH_RECORD_START, ID_CH_RECORD_STOP,
                       ID_CH_WORK, ID_CH_IDLE, ID_CH_SETTINGS})
            r.push_back({id, ItemAction::Gray, {}});
        return r;
    }
    const auto on = [](bool b) { return b ? ItemAction::Enable : ItemAction::Gray; };
    r.push_back({ID_CH_HEAR_PLUS, ItemAction::Gray, {}});
    for (int id : {ID_CH_EXAMINE, ID_CH_SETTINGS, ID_CH_WORK, ID_CH_IDLE})
        r.push_back({id, on(connected), {}});
    // Write decides between start and stop, so at most one of them is enabled.
    r.push_back({ID_CH_RECORD_START, on(connected && !write), {}});
    r.push_back({ID_CH_RECORD_STOP, on(connected && write), {}});
    return r;
}

}  // namespace talvo
