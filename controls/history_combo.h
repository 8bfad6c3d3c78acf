#pragma once

// The recent-entries combo box shared by the programs (server addresses, unit hosts, folders).

#include <QComboBox>
#include <QString>

#include "platform/registry_key.h"

// A combo box remembering up to ten entries under the profile's key, one value per entry
// ("<section><index>" = text, plus "|" and the data text when there is one).
class CHistoryCombo : public QComboBox {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 10;
    explicit CHistoryCombo(QWidget* parent = nullptr);

    void LoadHistory(const QString& section);
    // "text" or "text|data"; null takes the edit text without data.
    void AddToHistory(const QString* entry = nullptr);
    void SaveHistory();
    void ClearHistory();
    QString DataText(int index) const;

private:
    QString m_section;
    CRegistryKey m_key;
};
