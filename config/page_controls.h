#pragma once

// Stand-ins for two system controls the pages use: the up-down arrows of a spin (its number
// shows in a separate value box) and the four-part IPv4 address editor.

#include <QFrame>
#include <QLineEdit>
#include <QWidget>

#include <array>
#include <cstdint>

class QToolButton;

namespace talvo::config {

// Scroll codes the pages react to.
enum ScrollCode : int { kThumbPosition = 4, kThumbTrack = 5, kEndScroll = 8 };

class CSpinButton : public QWidget {
    Q_OBJECT
public:
    explicit CSpinButton(QWidget* parent = nullptr);
    void SetRange(int lower, int upper);
    int Lower() const { return lower_; }
    int Upper() const { return upper_; }
    // Clamped to the range; no signal.
    void SetPos(int pos);
    int Pos() const { return pos_; }
    // As a click on an arrow does: one step, then the scroll notifications.
    void Step(int delta);

signals:
    void Scrolled(int code);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QToolButton* up_;
    QToolButton* down_;
    int lower_ = 0, upper_ = 100, pos_ = 0;
};

class CIpAddressCtrl : public QFrame {
    Q_OBJECT
public:
    explicit CIpAddressCtrl(QWidget* parent = nullptr);
    // The first part is the high byte, as 192.168.0.100 is 0xC0A80064.
    void SetAddress(uint32_t address);
    uint32_t Address() const;
    QLineEdit* Part(int i) const { return parts_[i]; }

signals:
    void Edited();

protected:
    // A dot (or a third figure) moves on to the next part, Backspace in an empty part back to
    // the one before, as users expect of an address editor.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FocusPart(int i);
    std::array<QLineEdit*, 4> parts_{};
    int justAdvanced_ = -1;  // the part a full part just moved the typing to
};

}  // namespace talvo::config
