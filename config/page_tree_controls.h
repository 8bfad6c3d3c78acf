#pragma once

// Two controls of the page-tree dialog: the tree of pages that shows each page's help text as
// a tooltip over its label, and the caption banner above the page area.

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QTreeWidget>
#include <QWidget>

#include <memory>
#include <vector>

namespace talvo::config {

// The tooltip text of a page: its help text, at most 80 characters.
QString TreeTipText(const QString& help);

class CTipTreeCtrl : public QTreeWidget {
    Q_OBJECT
public:
    // The role that holds a page's help text on its tree item.
    static constexpr int kHelpRole = Qt::UserRole + 1;
    explicit CTipTreeCtrl(QWidget* parent = nullptr);
    // The item whose label is under the point (viewport coordinates), or nullptr.
    QTreeWidgetItem* ToolHitTest(const QPoint& pos) const;
    // The tooltip for the point: empty off the labels.
    QString TipAt(const QPoint& pos) const;

protected:
    bool viewportEvent(QEvent* event) override;
};

struct BannerStrip {
    int x = 0, width = 0;
    QColor colour;
};

// The banner's gradient: strips from the right edge in the face colour fading toward black,
// the rest black.
std::vector<BannerStrip> BannerStrips(int width, QColor face);

class CCaptionBanner : public QWidget {
    Q_OBJECT
public:
    explicit CCaptionBanner(QWidget* parent = nullptr);
    void SetFaceName(const QString& face) { face_ = face; }
    void SetCaptionFont(int height, int weight);
    void SetTextColour(QColor colour) { textColour_ = colour; }
    void SetBackgroundText(const QString& text) { backgroundText_ = text; }
    void SetText(const QString& text);
    QString Text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildGradient();

    QString face_;
    int height_ = 12;
    int weight_ = 400;
    QColor textColour_;
    QString backgroundText_;
    QString text_;
    QPixmap gradient_;  // made once; resizing keeps it
};

}  // namespace talvo::config
