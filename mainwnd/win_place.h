#pragma once

// The frame's window placement, kept in one profile section, one integer per field. A stored
// normal rectangle is applied only when it still meets a screen.

#include <QRect>
#include <QString>

#include <string>
#include <vector>

class QWidget;

class CWinPlace {
public:
    CWinPlace() = default;

    // Takes the window's placement and writes all ten values.
    bool Save(const std::string& section, const QWidget* window);
    // Reads every value but the show command (each defaulting to its current value); the show
    // command becomes 0.
    void ReadProfile(const std::string& section);
    bool WriteProfile(const std::string& section) const;
    // ReadProfile, then applies the normal rectangle when it meets one of the screens. Never
    // shows the window. True when applied.
    bool Restore(const std::string& section, QWidget* window);
    // The stored "wp.showCmd" (0 when absent); 3 is maximised.
    static int GetShowCmd(const std::string& section);

    // The normal rectangle as a QRect (right and bottom exclusive).
    QRect NormalRect() const { return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)); }
    // Whether rect meets any of the screens (an empty rect meets none).
    static bool IntersectsScreens(const QRect& rect, const std::vector<QRect>& screens);

    static constexpr int SW_SHOWNORMAL = 1;
    static constexpr int SW_SHOWMINIMIZED = 2;
    static constexpr int SW_SHOWMAXIMIZED = 3;

    int length = 44;
    int flags = 0;
    int showCmd = 0;
    int minX = 0, minY = 0;
    int maxX = 0, maxY = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
};
