#pragma once

// Small window classes of the main frame: the dialog-bar base of the unit bars, the frame's
// rebar (the tool bar area with its bands and chevrons), the one-line information bar, the
// recent-entries combo box, and two helpers.

#include <QComboBox>
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QToolBar>
#include <QWidget>

#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/registry_key.h"

class QMainWindow;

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

// A dialog bar with an initialisation hook: Create2 makes the bar, then OnInitDialogBar fills
// it. Failures go to the debug output only.
class CInitDialogBar : public QToolBar {
    Q_OBJECT
public:
    explicit CInitDialogBar(QWidget* parent = nullptr);

    // False (with a debug line) for an unknown template or a failing hook.
    bool Create2(QMainWindow* parent, int templateId, uint32_t barStyle, int barId);
    int BarId() const { return m_barId; }
    int TemplateId() const { return m_templateId; }
    static bool IsKnownTemplate(int templateId);

protected:
    virtual bool OnInitDialogBar() { return true; }

private:
    int m_barId = 0;
    int m_templateId = 0;
};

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

// A combo box remembering up to ten entries under the profile's key, one value per entry
// ("<section><index>" = text, plus "|" and the data text when there is one).
class CHistoryCombo : public QComboBox {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 10;
    explicit CHistoryCombo(QWidget* parent = nullptr);

    void LoadHistory(const QString& section);
    // "text" or "text|data"; null takes the edit text without data.
    void AddToHistory(const QString* entry = nullptr);
    void SaveHistory();
    void ClearHistory();
    QString DataText(int index) const;

private:
    QString m_section;
    CRegistryKey m_key;
};

// The logical font of the desktop's default GUI font.
QFont GetDefaultGuiLogFont();
// A check that always succeeds.
inline int WinUtilTrueCallback(void*, void*) {
    return 1;
}
