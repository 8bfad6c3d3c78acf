/*
 * Keeps a window's place between runs, as numbers under "wp." keys in one profile section. Save
 * fills the fields from the window and writes them all; Restore reads them back and moves the
 * window only if the rectangle still meets a screen. The show state travels apart: Restore does
 * not apply it, and a caller reads it through GetShowCmd.
 */
#include "mainwnd/win_place.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "platform/registry.h"

using talvo::GetProfileInt;
using talvo::WriteProfileInt;

bool CWinPlace::Save(const std::string& section, const QWidget* window) {
    if (!window) return false;
    // A maximized or minimized window stores the geometry it returns to, not the one it has now.
    const QRect normal = window->isMaximized() || window->isMinimized() ? window->normalGeometry()
                                                                        : window->geometry();
    showCmd = window->isMaximized()   ? SW_SHOWMAXIMIZED
              : window->isMinimized() ? SW_SHOWMINIMIZED
                                      : SW_SHOWNORMAL;
    flags = 0;
    minX = minY = -1;
    maxX = maxY = -1;
    left = normal.left();
    top = normal.top();
    // Right and bottom are one past the last pixel, unlike QRect::right(): left 100 and width 800
    // give 900, not 899.
    right = normal.left() + normal.width();
    bottom = normal.top() + normal.height();
    return WriteProfile(section);
}

void CWinPlace::ReadProfile(const std::string& section) {
    // Each field's present value is the default, so a missing key leaves it unchanged.
    flags = GetProfileInt(section, "wp.flags", flags);
    showCmd = 0;
    minX = GetProfileInt(section, "wp.ptMinPosition.x", minX);
    minY = GetProfileInt(section, "wp.ptMinPosition.y", minY);
    maxX = GetProfileInt(section, "wp.ptMaxPosition.x", maxX);
    maxY = GetProfileInt(section, "wp.ptMaxPosition.y", maxY);
    left = GetProfileInt(section, "wp.left", left);
    top = GetProfileInt(section, "wp.top", top);
    right = GetProfileInt(section, "wp.right", right);
    bottom = GetProfileInt(section, "wp.bottom", bottom);
}

bool CWinPlace::WriteProfile(const std::string& section) const {
    bool ok = WriteProfileInt(section, "wp.showCmd", showCmd);
    // The write stands before "&& ok" so that it still runs after an earlier one has failed.
    ok = WriteProfileInt(section, "wp.flags", flags) && ok;
    ok = WriteProfileInt(section, "wp.ptMinPosition.x", minX) && ok;
    ok = WriteProfileInt(section, "wp.ptMinPosition.y", minY) && ok;
    ok = WriteProfileInt(section, "wp.ptMaxPosition.x", maxX) && ok;
    ok = WriteProfileInt(section, "wp.ptMaxPosition.y", maxY) && ok;
    ok = WriteProfileInt(section, "wp.left", left) && ok;
    ok = WriteProfileInt(section, "wp.right", right) && ok;
    ok = WriteProfileInt(section, "wp.top", top) && ok;
    ok = WriteProfileInt(section, "wp.bottom", bottom) && ok;
    return ok;
}

bool CWinPlace::IntersectsScreens(const QRect& rect, const std::vector<QRect>& screens) {
    if (rect.isEmpty()) return false;
    for (const QRect& s : screens) {
        // Any overlap is enough, so a window may come back partly off screen.
        if (s.intersects(rect)) return true;
    }
    return false;
}

bool CWinPlace::Restore(const std::string& section, QWidget* window) {
    // Read before the null check, so the fields are loaded even when Restore returns false.
    ReadProfile(section);
    if (!window) return false;
    std::vector<QRect> screens;
    for (QScreen* s : QGuiApplication::screens()) screens.push_back(s->geometry());
    const QRect normal = NormalRect();
    if (!IntersectsScreens(normal, screens)) return false;
    window->setGeometry(normal);
    return true;
}

int CWinPlace::GetShowCmd(const std::string& section) {
    return GetProfileInt(section, "wp.showCmd", 0);
}
