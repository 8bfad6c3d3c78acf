/*
 * Builds the grainy shaded backdrop of a dialog and the caption and compact buttons on it. Theme
 * colours become a 256-entry palette, a cubic curve turns each row into a palette index, and
 * random noise shifts the pixels around that index. OnInitDialog runs all this at the dialog's
 * present size and keeps the image, which paintEvent then draws. A click on the compact button
 * goes to the parent as a posted event that carries the dialog.
 */
#include "controls/shade_dialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPainter>
#include <QToolButton>

#include <cstdlib>
#include <memory>

#include "platform/strings.h"

namespace {

constexpr int kGranularity = 8;
const QColor kTint(55, 55, 55);
const QColor kCaptionText(64, 64, 64);

// Weights run from 0 (all a) to 128 (all b), so both ends come out exact.
int mix(int a, int b, int i) {
    return (a * (128 - i) + b * i) / 128;
}

QRgb blend(QColor a, QColor b, int i) {
    return qRgb(mix(a.red(), b.red(), i), mix(a.green(), b.green(), i),
                mix(a.blue(), b.blue(), i));
}

// The compact button's two looks: a chevron pointing up, darker under the pointer.
QIcon compactIcon() {
    QIcon icon;
    for (int mode = 0; mode < 2; ++mode) {
        QPixmap pm(16, 14);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(mode ? QColor(0, 0, 0) : QColor(90, 90, 90), 2));
        p.drawPolyline(QPolygonF({QPointF(4, 9), QPointF(8, 5), QPointF(12, 9)}));
        icon.addPixmap(pm, mode ? QIcon::Active : QIcon::Normal);
    }
    return icon;
}

}  // namespace

QVector<QRgb> MakeShadePalette(QColor shadow, QColor face, QColor highlight) {
    QVector<QRgb> table(256);
    for (int i = 0; i <= 128; ++i) table[i] = blend(shadow, face, i);
    // Starts at index 128, overwriting the plain face colour that the first ramp left there, so
    // that i = 128 lands on the last entry, 255.
    for (int i = 1; i <= 128; ++i) table[127 + i] = blend(face, highlight, i);
    for (QRgb& c : table)
        c = qRgb((qRed(c) * 95 + kTint.red() * 5) / 100, (qGreen(c) * 95 + kTint.green() * 5) / 100,
                 (qBlue(c) * 95 + kTint.blue() * 5) / 100);
    return table;
}

// The cube keeps the middle rows near index 128 and bends steeply towards the edges. The factor
// 128 - g leaves room for the noise: with h = 255 and g = 8, row 0 has k = -127 and gives 11, row
// 254 has k = 127 and gives 245. h must not be 0.
int ShadeRowIndex(int y, int h, int g) {
    const int k = 255 * y / h - 127;
    return ((k * k * k / 128) / 128) * (128 - g) / 128 + 128;
}

QImage MakeShadeImage(int w, int h, const QVector<QRgb>& palette,
                      const std::function<int()>& random) {
    if (w <= 0 || h <= 0) return {};
    QImage image(w, h, QImage::Format_Indexed8);
    image.setColorTable(palette);
    const int g = kGranularity;
    for (int y = 0; y < h; ++y) {
        const int v = ShadeRowIndex(y, h, g);
        uchar* line = image.scanLine(h - 1 - y);  // row 0 is the bottom one
        // With g = 8 the divisor is 2047, so the noise runs from -8 to 8 and the index stays
        // within 3..253, which fits the byte without wrapping.
        for (int x = 0; x < w; ++x) line[x] = static_cast<uchar>(v + random() / (32767 / (2 * g)) - g);
    }
    return image;
}

QEvent::Type CompactRequestEvent::EventType() {
    // Registered on the first call and then kept, so senders and receivers compare the same
    // number.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

CShadeDialog::CShadeDialog(QWidget* parent) : QDialog(parent) {}

void CShadeDialog::OnInitDialog() {
    const QPalette pal = QApplication::palette();
    // The mask holds rand() to 0..32767 where RAND_MAX is larger; bigger values would push the
    // index out of the palette.
    m_image = MakeShadeImage(width(), height(),
                             MakeShadePalette(pal.color(QPalette::Dark), pal.color(QPalette::Button),
                                              pal.color(QPalette::Light)),
                             [] { return std::rand() & 0x7FFF; });
    if (m_bShowCaption) {
        m_caption = new QToolButton(this);
        m_caption->setObjectName(QStringLiteral("caption"));
        // Sized for the text shown, which the language bundle may give.
        const QString caption = talvo::translated(m_strCaption);
        m_caption->setText(caption);
        m_caption->setAutoRaise(true);
        QFont f(QStringLiteral("Times New Roman"));
        f.setPixelSize(16);
        f.setBold(true);
        f.setItalic(true);
        m_caption->setFont(f);
        QPalette p = m_caption->palette();
        p.setColor(QPalette::ButtonText, kCaptionText);
        m_caption->setPalette(p);
        const QFontMetrics fm(f);
        m_caption->setGeometry(1, 1, fm.horizontalAdvance(caption) + 2 * fm.averageCharWidth(),
                               fm.height() + 2);
        // A child added to a parent that is already visible stays hidden until it is shown.
        m_caption->show();
    }
    m_compact = new QToolButton(this);
    m_compact->setObjectName(QStringLiteral("compact"));
    m_compact->setIcon(compactIcon());
    m_compact->setAutoRaise(true);
    m_compact->setToolTip(QStringLiteral("Compact"));
    m_compact->setGeometry(width() - 16, 1, 16, 14);
    connect(m_compact, &QToolButton::clicked, this, &CShadeDialog::OnCompact);
    m_compact->show();
}

// postEvent takes ownership of the event, hence the release. Delivery waits for the event loop, so
// the click has been handled before the parent reacts.
void CShadeDialog::OnCompact() {
    // Handled even without a parent; only the request is left out then.
    if (QWidget* parent = parentWidget())
        QCoreApplication::postEvent(parent, std::make_unique<CompactRequestEvent>(this).release());
}

void CShadeDialog::paintEvent(QPaintEvent* e) {
    if (m_image.isNull()) return QDialog::paintEvent(e);
    // A panel made larger later keeps the image of its first size.
    QPainter p(this);
    p.drawImage(0, 0, m_image);
}
