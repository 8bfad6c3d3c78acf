#pragma once

// A page whose controls are described one by one at run time: class, caption, style, rectangle
// in dialog units and id. The page's window and its controls are made when the page is created
// and placed in pixels from the page font's dialog base units; until then the page is plain
// data (a unit may describe thousands of pages, most never shown).

#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/dyn_layout.h"

class QMouseEvent;

namespace talvo::config {

// Style bits of a dialog item (ours; only what the pages use).
enum DlgStyle : uint32_t {
    kStyleDisabled = 1u << 0,
    kStyleTabStop = 1u << 1,
    kStyleGroup = 1u << 2,
    kStyleBorder = 1u << 3,
    kStyleVScroll = 1u << 4,
    kStylePassword = 1u << 5,
    kStyleReadOnly = 1u << 6,
    kStyleNumber = 1u << 7,
    kStyleRight = 1u << 8,
    kStyleUpperCase = 1u << 9,
    kStyleRadio = 1u << 10,
    kStyleCheck = 1u << 11,
    kStyleTimeFormat = 1u << 12,
};
enum DlgExStyle : uint32_t { kExClientEdge = 1u << 0 };

struct CDynDlgItem {
    std::string className;
    int kind = 0;
    int controlId = 0;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    DlgRect rect;
    QString caption;
    QPointer<QWidget> control;  // made when the page is created, owned by the page
};

class CDynDialogEx;

// The window of a created page: holds the controls and hands mouse presses to its page.
class CDynPageWindow : public QWidget {
    Q_OBJECT
public:
    CDynPageWindow(CDynDialogEx* page, QWidget* parent);
    CDynDialogEx* Page() const { return page_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    CDynDialogEx* page_;
};

class CDynDialogEx {
public:
    explicit CDynDialogEx(QWidget* parent = nullptr, int dpi = 0);
    virtual ~CDynDialogEx();
    CDynDialogEx(const CDynDialogEx&) = delete;
    CDynDialogEx& operator=(const CDynDialogEx&) = delete;

    // The page's window once the page is created, else nullptr.
    QWidget* Window() const { return window_; }

    QWidget* GetParentWnd() const { return parentWnd_; }

    // An item whose rectangle the caller already placed on the rows.
    int AddPlacedControl(const std::string& className, const QString& caption, uint32_t style,
                         uint32_t exStyle, const DlgRect& rect, int id);

    // Creates the controls as a child of parent (hidden until shown); 0, or -1 when it exists.
    int CreatePage(QWidget* parent);
    bool IsCreated() const { return created_; }

    // The font of the page's parent (the application's before there is one).
    QFont PageFont() const;
    DlgRect GetTemplateRect() const { return layout_.TemplateRect(); }
    BaseUnits Units() const;
    int Dpi() const { return dpi_; }
    RowLayout& Layout() { return layout_; }
    const std::vector<std::unique_ptr<CDynDlgItem>>& DlgItems() const { return dlgItems_; }

protected:
    friend class CDynPageWindow;
    // A mouse press on the window, outside the controls.
    virtual void OnMousePress(QMouseEvent* /*event*/) {}
    // Makes the control of an item that came without one; nullptr when the class is unknown.
    virtual QWidget* MakeControl(CDynDlgItem& item);
    // After the controls are placed: data exchange into them.
    virtual void OnInitDialog();
    virtual void DoDataExchange(bool /*save*/) {}
    // A control that could not be made: told to the user by the page's owner.
    virtual void ReportFailure(const QString& text) = 0;
    void OnCreate();
    void PlaceControls();
    // The window and its controls go (a page going away takes them first, while its data
    // still stands for anything they call back into).
    void DestroyWindow() { delete window_.data(); }

private:
    int Append(std::unique_ptr<CDynDlgItem> item);

    QPointer<QWidget> parentWnd_;
    QPointer<CDynPageWindow> window_;
    int dpi_;
    RowLayout layout_;
    std::vector<std::unique_ptr<CDynDlgItem>> dlgItems_;
    bool created_ = false;
};

}  // namespace talvo::config
