#pragma once

// Path and file-system helpers of the archive explorer and of the folder pickers: the size and
// date texts of the file lists, whether a path exists, the folder chooser and volume labels. On
// Linux a "drive" is a mount: the volume of a path is the mount that holds it (see
// platform/shell.h).

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QCompleter;
class QFileIconProvider;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QToolButton;
class QTreeView;
class QWidget;

// The folder chooser of BrowseForFolder. The folder field is taken exactly as typed (absolute,
// "~/...", or relative to the shown folder, with or without a trailing slash): its completion
// only offers names in a pop-up and the list never writes into it while one types. A folder
// picked in the list (click) fills the field; double-click, Enter or Return there moves into
// the folder and Backspace moves up. Choose takes the field's folder, or the shown folder when
// the field is empty; a name that is no folder is refused in the dialog, which stays open.
class CFolderChooser : public QDialog {
    Q_OBJECT
public:
    CFolderChooser(QWidget* parent, const QString& title, const QString& folder, bool listFiles);
    ~CFolderChooser() override;

    // The folder chosen (absolute and clean) once the dialog was accepted.
    QString Chosen() const { return m_chosen; }
    QString ShownFolder() const { return m_shown; }
    // Moves the list into folder; false (nothing changes) when it is no folder.
    bool ShowFolder(const QString& folder);
    // What the field's text names: an absolute clean path, not checked for existence.
    static QString Resolve(const QString& shown, const QString& typed);

    void accept() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onSelectionChanged();
    void enter(const QModelIndex& index);

    // The icons outlive the model, whose reader thread asks them for a file's icon.
    std::unique_ptr<QFileIconProvider> m_icons;
    std::unique_ptr<QFileSystemModel> m_model;
    QString m_shown, m_chosen;
    bool m_freshFolder = true;  // no name typed in the list since it showed this folder
    QLineEdit* m_lookIn = nullptr;
    QToolButton* m_up = nullptr;
    QTreeView* m_list = nullptr;
    QLineEdit* m_name = nullptr;
    QCompleter* m_completer = nullptr;
    QLabel* m_refusal = nullptr;
    QPushButton* m_choose = nullptr;
};

class CCJShell {
public:
    explicit CCJShell(const QString& path = {});
    virtual ~CCJShell() = default;

    // "0 KB", "1 KB", whole kilobytes rounded up, "%d,%03d KB" from 1000 KB on (one separator).
    // The count is 32 bits, as the list has always shown it.
    static QString FormatSize(uint32_t bytes);
    // "dd.mm.yy hh:mm" in local time; empty for no time.
    static QString FormatDate(std::optional<int64_t> secondsSinceEpoch);

    // True when the path (or the constructor's) names something that exists, links included.
    bool FileExists(const QString& path = {}) const;

    // The folder chooser over owner, opening at m_strInitialFolder (else m_strRootFolder); true
    // with m_strPath set when a folder was chosen. newStyle false lists the files too.
    bool BrowseForFolder(QWidget* owner, bool newStyle);

    // The label of the volume that holds path (its mount's label or name); unchanged when none.
    bool GetVolumeName(const QString& path, QString* name) const;

    int m_nImage = 0;
    QString m_strPath;
    QString m_strTitle;
    QString m_strInitialFolder;
    QString m_strRootFolder;
    QString m_strFullPath;
};
