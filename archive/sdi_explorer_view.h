#pragma once

// A file-browser view of the main window: a caption strip naming the shown folder
// ("file://<path>", or "archive://<path below the archive folder>" in the archive view) with a
// close button over the shell file list.

#include <QWidget>

class QLabel;
class QToolButton;
class CCJShellList;

class CSDIExplorerView : public QWidget {
    Q_OBJECT
public:
    explicit CSDIExplorerView(QWidget* parent = nullptr);

    CCJShellList* GetShellList() const { return m_list; }
    void SetCaptionText(const QString& text);
    QString CaptionText() const;
    QToolButton* CloseButton() const { return m_btnClose; }
    // The list has been filled with path.
    virtual void OnFolderChanged(const QString& path);
    // The list's column widths in the profile, each view its own (read at the first update,
    // written at exit).
    void LoadColumnWidths();
    void SaveColumnWidths() const;
    // The one builder of both views' captions: "<scheme>://" and the path with '/' separators.
    static QString LocationCaption(const char* scheme, const QString& path);

signals:
    // The close button: the frame hides the file-browser pane.
    void closeClicked();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    // The profile value that keeps this view's column widths.
    virtual const char* ColumnKey() const { return "Column Info"; }

private:
    CCJShellList* m_list;
    QLabel* m_caption;
    QToolButton* m_btnClose;
};

class CArchiveView : public CSDIExplorerView {
    Q_OBJECT
public:
    using CSDIExplorerView::CSDIExplorerView;
    // The caption names the folder relative to the tree's root (the archive folder).
    void OnFolderChanged(const QString& path) override;
    // The caption of a folder below the archive root: "archive://" and the relative path.
    static QString ArchiveCaption(const QString& root, const QString& path);

protected:
    const char* ColumnKey() const override { return "Archive Column Info"; }
};
