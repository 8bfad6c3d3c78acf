#pragma once

// Stand-ins for two system controls the pages use: the up-down arrows of a spin (its number
// shows in a separate value box) and the four-part IPv4 address editor.

#include <QFrame>
#include <QLineEdit>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>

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
    // None while a part holds more than a byte (no typing gives one; a value set in code
    // might): such an address is never cut to its low bytes.
    std::optional<uint32_t> Address() const;
    // The first part that holds no octet, or -1.
    int BadPart() const;
    QLineEdit* Part(int i) const { return parts_[i]; }
    // What a refused part said last (for the balloon and tests).
    const QString& LastRefusal() const { return lastRefusal_; }

signals:
    void Edited();
    // A key that would leave a part outside 0..255 was refused.
    void Refused(const QString& message);

protected:
    // A dot (or a third figure) moves on to the next part, Backspace in an empty part back to
    // the one before, as users expect of an address editor.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FocusPart(int i);
    bool RefuseKey(int i, const QString& typed);
    std::array<QLineEdit*, 4> parts_{};
    int justAdvanced_ = -1;  // the part a full part just moved the typing to
    QString lastRefusal_;
};

}  // namespace talvo::config
