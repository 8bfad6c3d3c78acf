#pragma once

// The pages of the Options sheet. Each shows its part of OptionsValues (Load), takes it back
// (Store) and checks what was typed (Validate: a message shown on the page, which then stays
// open). Enabling follows the pure rules of options_values.h.

#include <QWidget>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/options_values.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// A folder picker: title, start folder; the chosen folder or empty when cancelled.
using FolderPicker = std::function<QString(const QString& title, const QString& start)>;
QString PickFolderWithDialog(QWidget* parent, const QString& title, const QString& start);

class COptionsPage : public QWidget {
public:
    explicit COptionsPage(const QString& caption, QWidget* parent = nullptr);
    QString Caption() const { return m_caption; }
    virtual void Load(const OptionsValues& v) = 0;
    virtual void Store(OptionsValues* v) const = 0;
    // Empty when every value may be stored; the message is also shown on the page.
    QString Validate();
    QString ErrorText() const;
    // Pages that load and store their own values do it only once they were shown.
    bool WasShown() const { return m_shown; }

protected:
    virtual QString check() const { return {}; }
    void showEvent(QShowEvent* e) override;
    // The page's content above the message line.
    QWidget* Body() const { return m_body; }
    QCheckBox* Check(const QString& text, const char* name, QWidget* parent);
    QRadioButton* Radio(const QString& text, const char* name, QWidget* parent,
                        QButtonGroup* group, int id);
    QLineEdit* Edit(const char* name, QWidget* parent);

private:
    QString m_caption;
    QWidget* m_body;
    QLabel* m_error;
    bool m_shown = false;
};

// The number typed into an edit field: the message for a missing number or one outside the
// setting's range, else empty and *value set.
QString ReadNumber(const QLineEdit* edit, const char* key, const QString& label, int* value);

class CPropProgSart : public COptionsPage {
public:
    explicit CPropProgSart(QWidget* parent = nullptr);
    void Load(const OptionsValues& v) override;
    void Store(OptionsValues* v) const override;
    // Whether a password is stored (enabling without one needs a new password).
    void SetPasswordStored(bool stored) { m_passwordStored = stored; }
    // Without a way to register the file-manager extensions the check only shows the state.
    void SetShellIntegrationAvailable(bool available);
    // The colours in use, taken again when the colour dialog is not closed with OK.
    void SetColoursInUse(const AppColourTable& colours, const CustomColourTable& custom);
    // Opens the colour dialog on the working copy (the button's action).
    void OnAdjustColors();
    // Runs the colour dialog; tests replace it.
    std::function<bool(AppColourTable*, CustomColourTable*)> m_runColourDialog;

protected:
    QString check() const override;

private:
    QCheckBox *m_usePass, *m_startup, *m_startupUser, *m_showMain, *m_adminPassw, *m_shellExt;
    QCheckBox *m_browserColor, *m_browserRefresh;
    QLineEdit* m_password;
    QButtonGroup* m_language;
    AppColourTable m_colours{}, m_coloursInUse{};
    CustomColourTable m_custom{}, m_customInUse{};
    bool m_passwordStored = false;
};

class CPropPath : public COptionsPage {
public:
    explicit CPropPath(QWidget* parent = nullptr);
    void Load(const OptionsValues& v) override;
    void Store(OptionsValues* v) const override;
    void SetFolderPicker(FolderPicker picker) { m_pick = std::move(picker); }
    // The "&Browse..." of field 0 archive, 1 plugin, 2 tools, 3 temp.
    void Browse(int field);

protected:
    QString check() const override;

private:
    std::array<QLineEdit*, 4> m_fields{};
    QCheckBox* m_keepLocalLog;
    OptionsValues m_loaded;
    FolderPicker m_pick;
};

class CPropProgAudio : public COptionsPage {
public:
    explicit CPropProgAudio(QWidget* parent = nullptr);
    void SetDevices(const std::vector<QString>& names);
    void Load(const OptionsValues& v) override;
    void Store(OptionsValues* v) const override;
    void UpdateEnabling();

private:
    QButtonGroup *m_play, *m_meter, *m_level, *m_time, *m_ftpPlay, *m_packed;
    QCheckBox *m_dc, *m_peak, *m_extended;
    QLineEdit *m_playerBuff, *m_playerRT;
    QComboBox* m_device;
};

class CPropProgFTP : public COptionsPage {
public:
    explicit CPropProgFTP(QWidget* parent = nullptr);
    void Load(const OptionsValues& v) override;
    void Store(OptionsValues* v) const override;
    void SetFolderPicker(FolderPicker picker) { m_pick = std::move(picker); }
    void Browse();

protected:
    QString check() const override;

private:
    struct Number {
        QLineEdit* edit;
        const char* key;
        QString label;
        int OptionsValues::*member;
    };
    std::vector<Number> m_numbers;
    std::vector<std::pair<QCheckBox*, int OptionsValues::*>> m_checks;
    QLineEdit *m_email, *m_downloadPath;
    std::string m_loadedDownloadPath;  // checked only when changed
    FolderPicker m_pick;
};

class CPropCfgTime : public COptionsPage {
public:
    explicit CPropCfgTime(QWidget* parent = nullptr);
    void Load(const OptionsValues& v) override;
    void Store(OptionsValues* v) const override;
    void UpdateEnabling();

protected:
    QString check() const override;

private:
    QCheckBox *m_enable, *m_atConnect, *m_warn;
    QLineEdit* m_period;
    QLabel* m_periodLabel;
};

// The log query values the Monitor page's "&Parameters.." edits.
struct LogQueryValues {
    int clearLog = 1, postSorting = 1, oneDay = 0, thisDay = 0;
    int64_t from = 0, to = 0;
};
// The Log Query dialog: true on OK with the values taken back.
using LogQueryRunner = std::function<bool(LogQueryValues*)>;
bool RunLogQueryDialog(QWidget* parent, LogQueryValues* values);
// What OK of the query dialog leaves: From at the start of its day, To at the end of its day.
void ApplyLogQuery(const LogQueryValues& chosen, OptionsValues* v);

class CPropProgMon : public COptionsPage {
public:
    explicit CPropProgMon(QWidget* parent = nullptr);
    void Load(const OptionsValues& v) override;
    void Store(OptionsValues* v) const override;
    void SetQueryRunner(LogQueryRunner runner) { m_runQuery = std::move(runner); }
    void OnParameters();

protected:
    QString check() const override;

private:
    QButtonGroup* m_period;
    QLineEdit* m_limit;
    QCheckBox *m_noData, *m_rowsLimit, *m_crypt;
    OptionsValues m_query;  // the query values only
    LogQueryRunner m_runQuery;
};

class CPropProgNotify : public COptionsPage {
public:
    explicit CPropProgNotify(QWidget* parent = nullptr);
    void Load(const OptionsValues& v) override;
    void Store(OptionsValues* v) const override;
    void UpdateEnabling();

private:
    std::vector<std::pair<QCheckBox*, int OptionsValues::*>> m_checks;
    QCheckBox* find(int OptionsValues::*member) const;
};

class CPropProgTrace : public COptionsPage {
public:
    explicit CPropProgTrace(QWidget* parent = nullptr);
    void Load(const OptionsValues& v) override;
    void Store(OptionsValues* v) const override;
    void UpdateEnabling();

private:
    std::vector<std::pair<QCheckBox*, int OptionsValues::*>> m_checks;
    QCheckBox* find(int OptionsValues::*member) const;
};

class CPropProgTables : public COptionsPage {
public:
    explicit CPropProgTables(QWidget* parent = nullptr);
    void Load(const OptionsValues& v) override;
    void Store(OptionsValues* v) const override;
    void UpdateEnabling();
    bool Changed() const { return m_changed; }

private:
    struct Field {
        int index;
        QCheckBox* check;
        QRadioButton* first = nullptr;
        QRadioButton* second = nullptr;
    };
    std::vector<Field> m_fields;
    std::vector<std::pair<QCheckBox*, int OptionsValues::*>> m_checks;
    QRadioButton *m_onChannel, *m_onUnit;
    bool m_manyUnits = false;
    bool m_changed = false;
};
