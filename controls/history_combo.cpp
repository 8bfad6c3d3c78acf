/*
 * Keeps a combo box and its stored values in step. LoadHistory must come first: it opens the key
 * and sets the section under which AddToHistory saves and ClearHistory deletes. New entries are
 * appended, so index 0 is the first to go when the list is full.
 */
#include "controls/history_combo.h"

#include <string>

#include "platform/registry.h"

CHistoryCombo::CHistoryCombo(QWidget* parent) : QComboBox(parent) {}

void CHistoryCombo::LoadHistory(const QString& section) {
    const std::string path = "Software\\" + talvo::GetRegistryKeyName() + "\\" +
                             talvo::GetProfileName() + "\\" + section.toStdString();
    if (m_key.Create(talvo::HKEY_CURRENT_USER, path) != talvo::ERROR_SUCCESS) return;
    m_section = section;
    // The list is saved whole, with the entries it started with: those come back from the
    // store on the next run and must not be added a second time.
    int added = 0;
    for (int i = 0; added < kMaxEntries; ++i) {
        char buffer[260] = {};
        uint32_t count = sizeof(buffer);
        const std::string name = section.toStdString() + std::to_string(i);
        // The numbering has no gaps: the first missing or empty value ends the list.
        if (m_key.QueryValue(buffer, name, &count) != talvo::ERROR_SUCCESS) break;
        const QString value = QString::fromUtf8(buffer);
        if (value.isEmpty()) break;
        const qsizetype bar = value.indexOf(QLatin1Char('|'));
        const QString text = bar < 0 ? value : value.left(bar);
        // MatchFixedString ignores case, so "Host" and "HOST" are one entry; a skipped one does
        // not count towards kMaxEntries.
        if (findText(text, Qt::MatchFixedString) >= 0) continue;
        if (bar < 0)
            addItem(text);
        else
            addItem(text, value.mid(bar + 1));
        ++added;
    }
}

void CHistoryCombo::AddToHistory(const QString* entry) {
    QString text = entry ? *entry : currentText();
    QString data;
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    if (bar >= 0) {
        // Only the first bar splits: "a|b|c" becomes text "a" and data "b|c".
        data = text.mid(bar + 1);
        text = text.left(bar);
    }
    const int found = findText(text, Qt::MatchFixedString);
    if (found < 0) {
        if (count() >= kMaxEntries) removeItem(0);
        addItem(text, data);
    } else if (entry) {
        // A known entry keeps its place and spelling and takes the new data; without an explicit
        // entry its old data stays.
        setItemData(found, data);
    }
    SaveHistory();
}

QString CHistoryCombo::DataText(int index) const {
    return itemData(index).toString();
}

void CHistoryCombo::SaveHistory() {
    if (!m_key.isOpen()) return;
    for (int i = 0; i < count(); ++i) {
        QString value = itemText(i);
        if (itemData(i).isValid()) value += QLatin1Char('|') + itemData(i).toString();
        m_key.SetStringValue(value.toStdString(), m_section.toStdString() + std::to_string(i));
    }
}

void CHistoryCombo::ClearHistory() {
    if (m_key.isOpen()) {
        // Goes by the store, not by count(), until a delete fails, so values skipped as duplicates
        // go too.
        for (int i = 0;; ++i) {
            if (m_key.DeleteValue(m_section.toStdString() + std::to_string(i)) !=
                talvo::ERROR_SUCCESS)
                break;
        }
    }
    clear();
    clearEditText();
}
