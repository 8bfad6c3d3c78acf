// The call-log find: the rows' number fields are searched where they lie (a million rows in a
// blink), the notes as text, or every shown cell text through a regular expression.

#include <QRegularExpression>

#include <array>

#include "mainwnd/my_grid_ctrl.h"

CallLogFindState& CallLogFind() {
    static CallLogFindState state;
    return state;
}

namespace {

// The search text against the log's one-byte fields as the grid shows them (Latin-1, control
// characters as '?'), folded by a table unless case matters.
class FieldMatcher {
public:
    FieldMatcher(const QString& text, bool matchCase) {
        for (int c = 0; c < 256; ++c) {
            int shown = c < 0x20 || c == 0x7F ? '?' : c;
            if (!matchCase) {
                const QChar folded = QChar(shown).toCaseFolded();
                if (folded.unicode() < 256) shown = folded.unicode();
            }
            m_fold[static_cast<size_t>(c)] = static_cast<uint8_t>(shown);
        }
        for (QChar ch : text) {
            if (ch.unicode() > 0xFF) {
                m_possible = false;  // no one-byte field can hold it
                return;
            }
            m_needle.push_back(static_cast<char>(m_fold[ch.unicode()]));
        }
    }

    bool Matches(const char* field, size_t width) const {
        if (!m_possible) return false;
        size_t length = 0;
        while (length < width && field[length]) ++length;
        if (m_needle.size() > length) return false;
        const auto* p = reinterpret_cast<const uint8_t*>(field);
        const auto* needle = reinterpret_cast<const uint8_t*>(m_needle.data());
        for (size_t i = 0; i + m_needle.size() <= length; ++i) {
            if (m_fold[p[i]] != needle[0]) continue;
            size_t k = 1;
            while (k < m_needle.size() && m_fold[p[i + k]] == needle[k]) ++k;
            if (k == m_needle.size()) return true;
        }
        return false;
    }

private:
    std::array<uint8_t, 256> m_fold{};
    std::string m_needle;
    bool m_possible = true;
};

}  // namespace

int CMyGridCtrl::FindNextMatch(int current, const CallLogFindState& find) const {
    const int rows = Rows();
    if (rows == 0 || find.text.isEmpty()) return -1;
    const Qt::CaseSensitivity cs = find.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    QRegularExpression pattern;
    if (find.regex) {
        pattern.setPattern(find.text);
        if (!find.matchCase) pattern.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
        if (!pattern.isValid()) return -1;  // a pattern that does not compile matches nothing
    }
    const FieldMatcher fields(find.text, find.matchCase);
    const bool incoming = find.incoming && ColumnOf(LogColumn::Incoming) >= 0;
    const bool outgoing = find.outgoing && ColumnOf(LogColumn::Outgoing) >= 0;
    const bool notes = find.notes && ColumnOf(LogColumn::Notes) >= 0;
    auto cellMatches = [&](const CallLogRow& row, LogColumn column) {
        if (find.regex) return pattern.match(CellText(row, column)).hasMatch();
        if (column == LogColumn::Notes) return row.Notes().contains(find.text, cs);
        return column == LogColumn::Incoming ? fields.Matches(row.incoming, sizeof row.incoming)
                                             : fields.Matches(row.outgoing, sizeof row.outgoing);
    };
    auto matches = [&](int index) {
        const CallLogRow& row = *m_rows[static_cast<size_t>(index)];
        if (row.hidden) return false;
        return (incoming && cellMatches(row, LogColumn::Incoming)) ||
               (notes && row.hasExtras && cellMatches(row, LogColumn::Notes)) ||
               (outgoing && cellMatches(row, LogColumn::Outgoing));
    };

    if (find.down) {
        // From the row after the current one; past the last row the last row is tried again.
        const int start = current < 0 ? 0 : std::min(current + 1, rows - 1);
        for (int i = start; i < rows; ++i)
            if (matches(i)) return i;
        if (find.wrap) {
            for (int i = 0; i < start; ++i)
                if (matches(i)) return i;
        }
    } else {
        // From the row before the current one; above the first row nothing is left before
        // the wrap.
        const int start = current < 0 ? rows - 1 : current - 1;
        for (int i = start; i >= 0; --i)
            if (matches(i)) return i;
        if (find.wrap) {
            for (int i = rows - 1; i > start; --i)
                if (matches(i)) return i;
        }
    }
    return -1;
}
