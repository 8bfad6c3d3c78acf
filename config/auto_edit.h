#pragma once

// The validating edit of the configuration pages: it filters typed characters and shows a
// rejected character or a rule it broke in a small balloon above itself.

#include <QColor>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace talvo::config {

// The property that carries a control's dialog id, so that buttons are found by id.
inline constexpr const char* kDlgCtrlIdProperty = "dlgCtrlId";
enum : int { kIdOk = 1, kIdCancel = 2, kIdPageDefault = 1012 };
// The first control with this dialog id among w's descendants, or nullptr.
QWidget* FindControlById(QWidget* w, int id);

// Marks an edit whose text cannot be used as typed (red ground, property "outOfRange"), or
// clears the mark.
void MarkFieldInvalid(QLineEdit* edit, bool invalid);

// The number of a text of figures only; none when it holds anything else or more than ten figures.
std::optional<int64_t> ParseFieldNumber(const QString& text);
// The same with an optional minus sign in front.
std::optional<int64_t> ParseSignedFieldNumber(const QString& text);
// The longest text a number of lo..hi is written with ("-2147483648" for a signed 4-byte range).
QString WidestNumberText(int64_t lo, int64_t hi);

// The balloon: a borderless tool window that never takes the focus.
class CInfoWnd : public QWidget {
    Q_OBJECT
public:
    explicit CInfoWnd(QColor background);
    ~CInfoWnd() override;
    void Create(QWidget* owner);
    bool IsCreated() const { return created_; }
    // Shown above the control unless the balloon already shows or nothing has the focus.
    void ShowText(QWidget* control, const QString& text);
    void Hide();
    const QString& Text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QPointer<QWidget> owner_;
    bool created_ = false;
};

class CAutoEdit : public QLineEdit {
    Q_OBJECT
public:
    // allowed: the characters that may be typed (none: all); upperCase: the folder-name mode.
    CAutoEdit(QWidget* parent, std::optional<QString> allowed, bool upperCase, bool upperOutput);
    ~CAutoEdit() override;

    // The page's uniqueness check for the folder-name mode.
    void SetUniqueCheck(std::function<bool()> check) { uniqueCheck_ = std::move(check); }
    // errorTone: the 1000 Hz warning; otherwise the default message beep.
    void SetBeep(std::function<void(bool errorTone)> beep) { beep_ = std::move(beep); }
    // A number edit: figures, and a leading minus when lo is negative. What is typed stays as
    // typed: a number outside lo..hi is marked (and said in the balloon) and Apply refuses it.
    void SetNumberRange(int64_t lo, int64_t hi);
    // The text is not a number of the range (empty counts as outside too).
    bool NumberOutOfRange() const;
    QString RangeMessage() const;
    void CreateInfoWindow();
    CInfoWnd* InfoWindow() const { return info_.get(); }
    bool InfoShown() const { return infoShown_; }

    bool CheckUnique();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void TypeCharacter(QKeyEvent* event, QChar c);
    void RejectInUpperMode(QChar c);
    void MarkNumber(bool typed);
    void EnterPressed();
    void HideInfo();
    void Beep(bool errorTone);
    QWidget* FindButton(int id) const;

    std::optional<QString> allowed_;
    std::optional<std::pair<int64_t, int64_t>> range_;
    bool upperCase_;
    bool upperOutput_;
    bool infoShown_ = false;
    std::unique_ptr<CInfoWnd> info_;
    std::function<bool()> uniqueCheck_;
    std::function<void(bool)> beep_;
};

}  // namespace talvo::config
