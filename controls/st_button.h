#pragma once

// An owner-drawn icon button: a normal and a hot picture, a picture shown while Ctrl is held over
// it, a popup menu with a hook that runs just before it opens, a command for the right button and
// one for Ctrl + left button, a flat (static-looking) variant and a border-and-pressed look.
// Commands (chosen menu items and the bound clicks) go to the command sink as ids; the owner
// posts them to itself. GUI thread only.

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>

class QMenu;

namespace talvo {

class CTextBlock;

class CButtonST : public QAbstractButton {
    Q_OBJECT
public:
    enum class MenuButton { Left, Right };

    explicit CButtonST(QWidget* parent = nullptr);
    ~CButtonST() override;

    // Equal pictures: one picture for both states. A null Ctrl picture: none.
    void SetIcons(const QPixmap& normal, const QPixmap& hot);
    void SetIcon(const QPixmap& both) { SetIcons(both, both); }
    void SetCtrlIcon(const QPixmap& ctrl);
    const QPixmap& NormalIcon() const { return m_normal; }
    const QPixmap& HotIcon() const { return m_hot; }
    const QPixmap& CtrlIcon() const { return m_ctrl; }

    // The button keeps the menu between openings, so enabled, checked and removed items carry
    // over. None removes it; clicks then come through as plain clicks.
    void SetMenu(std::unique_ptr<QMenu> menu, MenuButton button = MenuButton::Left);
    QMenu* Menu() const { return m_menu.get(); }
    MenuButton MenuButtonUsed() const { return m_menuButton; }
    // Runs just before the menu opens (enable, check, remove items).
    void SetMenuInit(std::function<void(QMenu*)> init) { m_menuInit = std::move(init); }
    // Chosen menu items and the bound click commands.
    void SetCommandSink(std::function<void(int)> sink) { m_sink = std::move(sink); }
    void SetRightClickCommand(int id) { m_rightCommand = id; }
    void SetCtrlClickCommand(int id) { m_ctrlCommand = id; }

    // Hook on every drawing of the picture: hot, and whether the Ctrl picture was shown.
    void SetHotHook(std::function<void(bool hot, bool ctrlShown)> hook) { m_hotHook = std::move(hook); }
    // Hook with the picture's rectangle, before it is drawn.
    void SetImageRectHook(std::function<void(const QRect&)> hook) { m_rectHook = std::move(hook); }

    // Flat: no face unless hot (a value readout); border always: a frame in every state.
    void SetFlat(bool flat) { m_flat = flat; update(); }
    void SetAlwaysBorder(bool on) { m_alwaysBorder = on; update(); }
    // Border and pressed look (a selection mark).
    void SetSelectedLook(bool on);
    bool SelectedLook() const { return m_selected; }
    // Face colours; invalid: the palette's. Hot brightness: steps added to the face when hot.
    void SetFaceColors(const QColor& normal, const QColor& hot, const QColor& text);
    const QColor& FaceNormal() const { return m_faceNormal; }
    const QColor& FaceHot() const { return m_faceHot; }
    const QColor& TextColor() const { return m_text; }
    void SetHotBrightness(int steps) { m_hotSteps = steps; }
    void SetFontPixelHeight(int pixels);

    // Opens the menu as a click of its button would (hook first); false when none may open.
    bool OpenMenu(const QPoint& globalPos);
    // Prepares the menu as before an opening (runs the hook); the menu, or null.
    QMenu* PrepareMenu();
    bool IsHot() const { return m_hot_; }
    // Ctrl picture currently shown.
    bool CtrlShown() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    // The picture's rectangle in the current size.
    QRect imageRect() const;

private:
    struct TextCache;
    // The caption laid out for the area: the last two are kept (a clock's two beats take
    // turns), so a repaint of an unchanged caption shapes no text.
    const CTextBlock* textBlock(const QString& caption, const QRect& area, int flags);
    void sendCommand(int id);
    static bool modifiersHeld(Qt::KeyboardModifiers m);

    QPixmap m_normal, m_hot, m_ctrl;
    std::unique_ptr<QMenu> m_menu;
    MenuButton m_menuButton = MenuButton::Left;
    std::function<void(QMenu*)> m_menuInit;
    std::function<void(int)> m_sink;
    std::function<void(bool, bool)> m_hotHook;
    std::function<void(const QRect&)> m_rectHook;
    int m_rightCommand = 0;
    int m_ctrlCommand = 0;
    bool m_flat = false;
    bool m_alwaysBorder = false;
    bool m_selected = false;
    bool m_hot_ = false;
    int m_hotSteps = 30;
    QColor m_faceNormal, m_faceHot, m_text;
    std::array<std::unique_ptr<TextCache>, 2> m_textCache;
    int m_textNext = 0;
};

}  // namespace talvo
