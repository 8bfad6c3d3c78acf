#pragma once

// Small window classes of the main frame: the frame's rebar (the tool bar area with its bands
// and chevrons), the one-line information bar and two helpers.

#include <QComboBox>
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QToolBar>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/history_combo.h"
#include "platform/messages.h"
#include "platform/registry_key.h"

class QMainWindow;
class QMenu;

// Band styles of the rebar.
constexpr uint32_t RBBS_BREAK = 0x01;
constexpr uint32_t RBBS_FIXEDSIZE = 0x02;
constexpr uint32_t RBBS_FIXEDBMP = 0x20;
constexpr uint32_t RBBS_GRIPPERALWAYS = 0x80;
constexpr uint32_t RBBS_USECHEVRON = 0x200;

// Dialog-bar templates the unit bars are made from (one per layout).
constexpr int IDD_UNITBAR_8 = 174;
constexpr int IDD_UNITBAR_16 = 20662;
constexpr int IDD_UNITBAR_32 = 20661;
constexpr int IDD_UNITBAR_COMPACT = 20666;
constexpr int IDD_UNITBAR_MONITOR = 366;

// The frame's rebar: bands are the frame's tool bars, in insertion order, with a break before a
// band of style RBBS_BREAK. Qt's tool bar extension button is the chevron. Moving a band posts
// UM_REBAR_BANDS_MOVED to the frame once the drag ends.
class CChevBar : public QObject {
    Q_OBJECT
public:
    explicit CChevBar(QMainWindow* frame, talvo::MessageTarget notify = {});

    // Inserts the bar as a band at the end; text (when given) is shown before the bar's items.
    bool AddBar(QToolBar* bar, const QString& text, uint32_t style, int bandId);
    int BandCount() const { return static_cast<int>(m_bands.size()); }
    int BandIndex(int bandId) const;
    QToolBar* Band(int index) const;
    // Band ids in the order the bands stand now (row by row, left to right).
    std::vector<int> BandOrder() const;

    struct BandPlace {
        int id;
        QRect rect;
    };
    // Ids by position: rows from top to bottom (a band belongs to the row of its top edge),
    // left to right within a row.
    static std::vector<int> OrderByPosition(std::vector<BandPlace> places);

    // The chevron popup of a band: its buttons that lie outside visible (the band's part left of
    // the chevron) and carry a tooltip, in order; disabled ones greyed, a separator only after an
    // item, a button's own menu after it as "\t\tfrom list". Empty when no button qualifies.
    static std::unique_ptr<QMenu> ChevronMenu(QToolBar* bar, const QRect& visible);
    // Test seam: shows a chevron popup (default: at the chevron, the frame's commands reached
    // through the buttons' actions).
    std::function<void(QMenu* menu, const QPoint& at)> showChevronMenu;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct BandEntry {
        int id;
        uint32_t style;
        QPointer<QToolBar> bar;
    };
    QMainWindow* m_frame;
    talvo::MessageTarget m_notify;
    std::vector<BandEntry> m_bands;
    bool m_movePending = false;
    void onChevronPushed(QToolBar* bar, QWidget* chevron);
};

// The menu bar's window text: the program title and " Меню".
QString MenuBarTitle(const QString& appTitle);
// The main window's text: "<FTP connection name> - <title>" while the FTP browser is connected,
// else "Not Connected - <title>".
QString FrameTitle(const QString& ftpConnectionName, const QString& appTitle);

// White bold text on the button-shadow colour, shortened in the middle when it does not fit.
class CInfobarCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CInfobarCtrl(QWidget* parent = nullptr);
    void SetText(const QString& text);
    QString Text() const { return m_text; }
    QRect TextRect() const { return m_textRect; }
    // The text as painted in the current size.
    QString ShownText() const;
    // The text rectangle for a text of that width in a client area of that size.
    static QRect ComputeTextRect(int textWidth, int clientHeight);
    // The drawing rectangle: cut at the client's right edge - 1, 5 pixels in on the left and 17
    // on the right.
    static QRect DrawRect(const QRect& textRect, int clientWidth);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QFont m_font;
    QRect m_textRect;
    QString m_text;
};
