/*
 * Shows help tooltips over the labels of a page tree and paints a caption banner with a gradient.
 * A tooltip event on the tree's viewport goes through TipAt to ToolHitTest, which narrows a row to
 * its label, and the text comes from the item's kHelpRole data. The banner draws its gradient and
 * background text into a pixmap at the first paint and reuses it, while the caption, its font and
 * its colour are read at each paint. The background text therefore has to be set before the first
 * paint.
 */
#include "config/page_tree_controls.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

#include "platform/ui_translator.h"

namespace talvo::config {

namespace {
constexpr int kMaxTip = 80;
constexpr int kBannerMargin = 5;
}  // namespace

QString TreeTipText(const QString& help) { return help.left(kMaxTip); }

// ---- tree ---------------------------------------------------------------------------------

CTipTreeCtrl::CTipTreeCtrl(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setMouseTracking(true);
    // Every row is one line beside a 16-pixel image: the view need not measure thousands of rows.
    setUniformRowHeights(true);
    // The description's page names, in the unit's language (ours come translated already).
    setProperty(talvo::kKeepTextsProperty, true);
}

QTreeWidgetItem* CTipTreeCtrl::ToolHitTest(const QPoint& pos) const {
    QTreeWidgetItem* item = itemAt(pos);
    if (!item) return nullptr;
    const QRect cell = visualItemRect(item);
    // The label: the icon and the text, not the rest of the row.
    const int iconWidth = item->icon(0).isNull() ? 0 : iconSize().width() + 4;
    const int textWidth = fontMetrics().horizontalAdvance(item->text(0)) + 8;
    // With a 16-pixel icon and a text 60 pixels wide the label covers 20 + 68 = 88 pixels from the
    // left of the cell, or the whole cell if that is narrower.
    const QRect label(cell.left(), cell.top(), std::min(cell.width(), iconWidth + textWidth),
                      cell.height());
    return label.contains(pos) ? item : nullptr;
}

QString CTipTreeCtrl::TipAt(const QPoint& pos) const {
    const QTreeWidgetItem* item = ToolHitTest(pos);
    return item ? TreeTipText(item->data(0, kHelpRole).toString()) : QString();
}

bool CTipTreeCtrl::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QTreeWidget::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QString tip = TipAt(help->pos());
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), tip, viewport());
    return true;
}

// ---- banner -------------------------------------------------------------------------------

std::vector<BannerStrip> BannerStrips(int width, QColor face) {
    std::vector<BannerStrip> strips;
    if (width <= 0) return strips;
    // A width of 256 gives strips of 2 pixels; below 256 they are 1 pixel wide.
    const int c = std::max(1, width / 128);
    const int64_t w2 = static_cast<int64_t>(width) * width;
    // The colour falls with the square of the distance d from the right edge: at half the width a
    // part of 240 loses a quarter and becomes 180. The 64-bit product keeps d * d * f from
    // overflowing on wide banners.
    auto fade = [&](int f, int64_t d) { return static_cast<int>(f - d * d * f / w2); };
    int start = width;
    for (int k = 1; width - k * c > c; ++k) {
        start = width - k * c;
        const int64_t d = static_cast<int64_t>(k) * c;
        strips.push_back({start, c, QColor(fade(face.red(), d), fade(face.green(), d),
                                           fade(face.blue(), d))});
    }
    // The black strip reaches from 0 to the last start, so the strips leave no gap. A width of 1
    // or 2 never enters the loop and is all black.
    strips.push_back({0, start, Qt::black});
    return strips;
}

CCaptionBanner::CCaptionBanner(QWidget* parent)
    : QWidget(parent), textColour_(palette().color(QPalette::Button)) {}

void CCaptionBanner::SetCaptionFont(int height, int weight) {
    height_ = height;
    weight_ = weight;
}

void CCaptionBanner::SetText(const QString& text) {
    text_ = text;
    update();
}

void CCaptionBanner::BuildGradient() {
    // A new pixmap has undefined content; the strips cover all of it, so it needs no fill first.
    gradient_ = QPixmap(size());
    QPainter p(&gradient_);
    for (const BannerStrip& s : BannerStrips(width(), palette().color(QPalette::Button)))
        p.fillRect(s.x, 0, s.width, height(), s.colour);
    if (backgroundText_.isEmpty()) return;
    QFont font(face_);
    font.setPixelSize(18);
    font.setBold(true);
    font.setStyleHint(QFont::TypeWriter);
    p.setFont(font);
    const QRect r = rect().adjusted(0, 0, -kBannerMargin, 0);
    const int flags = Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine;
    // The light copy, one pixel down and right, goes first so that the dark text lies on top and
    // looks engraved.
    p.setPen(palette().color(QPalette::Light));
    p.drawText(r.translated(1, 1), flags, backgroundText_);
    p.setPen(palette().color(QPalette::Dark));
    p.drawText(r, flags, backgroundText_);
}

void CCaptionBanner::paintEvent(QPaintEvent*) {
    if (gradient_.isNull()) BuildGradient();
    QPainter p(this);
    // The pixmap keeps the size of the first paint and is stretched to the present one.
    p.drawPixmap(0, 0, width(), height(), gradient_);
    QFont font = parentWidget() ? parentWidget()->font() : this->font();
    if (!face_.isEmpty()) {
        font = QFont(face_);
        font.setPixelSize(height_);
        // Weights are rounded down to tens and kept within 100 to 900, so 705 becomes 700.
        font.setWeight(static_cast<QFont::Weight>(std::clamp(weight_ / 10 * 10, 100, 900)));
    }
    p.setFont(font);
    p.setPen(textColour_);
    p.drawText(rect().adjusted(kBannerMargin, 0, 0, 0),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
}

}  // namespace talvo::config
