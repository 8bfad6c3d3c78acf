#pragma once

// The base of the DSP tuning panels: a shaded, slightly grainy background made from the button
// colours, an optional bold italic caption at the top left, and a small "Compact" button at the
// top right that asks the hosting page stack to collapse or expand the panel.

#include <QColor>
#include <QDialog>
#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>

#include "platform/messages.h"

class QToolButton;
class CShadeDialog;

// The 256 colours from shadow over face to highlight, blended 5 % toward RGB(55, 55, 55).
QVector<QRgb> MakeShadePalette(QColor shadow, QColor face, QColor highlight);
// The noise-free index of row y (0 = bottom) of an image h rows high, granularity g.
int ShadeRowIndex(int y, int h, int g);
// The 8-bit background image, rows from the bottom up as in the shaded-button kit; random gives
// 0..32767.
QImage MakeShadeImage(int w, int h, const QVector<QRgb>& palette,
                      const std::function<int()>& random);

// Posted to the parent when the compact button is clicked (WM_APP+401).
class CompactRequestEvent : public QEvent {
public:
    static constexpr uint32_t kMessage = WM_APP + 401;
    static QEvent::Type EventType();
    explicit CompactRequestEvent(CShadeDialog* dialog) : QEvent(EventType()), m_dialog(dialog) {}
    CShadeDialog* Dialog() const { return m_dialog.data(); }

private:
    QPointer<CShadeDialog> m_dialog;
};

class CShadeDialog : public QDialog {
public:
    static constexpr int kCaptionId = 50000;
    static constexpr int kCompactId = 50001;

    explicit CShadeDialog(QWidget* parent = nullptr);
    void ShowCaption() { m_bShowCaption = true; }
    void SetCaptionText(const QString& text) { m_strCaption = text; }
    // Builds the background at the present size and puts in the buttons; call once the panel's
    // own controls are laid out.
    void OnInitDialog();
    const QImage& Background() const { return m_image; }
    QToolButton* CaptionButton() const { return m_caption; }
    QToolButton* CompactButton() const { return m_compact; }
    // The compact button's command: posts the request to the parent, when there is one.
    void OnCompact();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QImage m_image;
    QToolButton* m_caption = nullptr;
    QToolButton* m_compact = nullptr;
    QString m_strCaption;
    bool m_bShowCaption = false;
};
