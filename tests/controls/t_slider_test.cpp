#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QPainter>
#include <QTest>
#include <QToolButton>

#include "controls/command_registry.h"
#include "controls/slider_st.h"
#include "controls/sound_tool_bar.h"
#include "controls/t_slider.h"

namespace {

using namespace talvo;

TEST(SliderRules, Colours) {
    struct Case {
        uint32_t c;
        uint8_t step;
        bool clamp;
        uint32_t lighter, darker;
    } cases[] = {
        {0x102030, 16, false, 0x203040, 0x001020},
        {0xF0F0F0, 32, false, 0xF0F0F0, 0xD0D0D0},  // past 255: kept without clamp
        {0xF00510, 32, true, 0xFF2530, 0xD00000},   // clamped at the ends
        {0xFF000000, 0, false, 0, 0},               // the top byte is dropped
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.lighter, LightenColor(c.c, c.step, c.clamp)) << std::hex << c.c;
        EXPECT_EQ(c.darker, DarkenColor(c.c, c.step, c.clamp)) << std::hex << c.c;
    }
}

TEST(SliderRules, ValueUnderThePointerAndTipPercent) {
    struct Case {
        int x, left, width, min, max;
        std::optional<int> value;
    } cases[] = {
        {10, 10, 100, 0, 512, 0},          {110, 10, 100, 0, 512, 512}, {60, 10, 100, 0, 512, 256},
        {-50, 10, 100, 0, 512, 0},         {500, 10, 100, -20, 20, 20}, {60, 10, 100, -20, 20, 0},
        {60, 10, 0, 0, 512, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, SliderValueAt(c.x, c.left, c.width, c.min, c.max)) << c.x;
    EXPECT_EQ(0, SliderTipPercent(20, 0, 40, true));
    EXPECT_EQ(-100, SliderTipPercent(0, 0, 40, true));
    EXPECT_EQ(100, SliderTipPercent(40, 0, 40, true));
    EXPECT_EQ(50, SliderTipPercent(128, 0, 256, false));
    EXPECT_EQ(std::nullopt, SliderTipPercent(5, 5, 5, false));
}

TEST(SliderRules, GeometryKeepsTheThumbInside) {
    for (int pos : {0, 256, 512}) {
        const SliderGeometry g = ComputeSliderGeometry(300, 18, pos, 0, 512, 10, true, 0);
        EXPECT_EQ(20, g.thumbWidth);  // the flat thumb is twice as wide
        EXPECT_GE(g.thumbLeft, 0) << pos;
        EXPECT_LE(g.thumbLeft + g.thumbWidth, 300) << pos;
        EXPECT_EQ(g.channelLeft + g.channelWidth * pos / 512, g.thumbLeft + g.thumbWidth / 2);
    }
    const SliderGeometry empty = ComputeSliderGeometry(300, 18, 7, 5, 5, 10, true, 6);
    EXPECT_EQ(empty.channelLeft, empty.thumbLeft + empty.thumbWidth / 2);
    EXPECT_EQ(7, empty.barBottom);
}

// The flat look's own tracking: a press beside the thumb jumps, a drag posts one track per
// change and the release exactly one end; a press on the thumb changes nothing.
// The thumb's shape follows the ticks: rounded with ticks on both sides, pointing up (left)
// with ticks above (left), pointing down (right) otherwise.
TEST(SliderRules, PointedThumbOutlines) {
    EXPECT_EQ(SliderThumb::Rounded, SliderThumbFor(QSlider::TicksBothSides));
    EXPECT_EQ(SliderThumb::PointsUpOrLeft, SliderThumbFor(QSlider::TicksAbove));
    EXPECT_EQ(SliderThumb::PointsDownOrRight, SliderThumbFor(QSlider::TicksBelow));
    EXPECT_EQ(SliderThumb::PointsDownOrRight, SliderThumbFor(QSlider::NoTicks));
    EXPECT_TRUE(SliderThumbOutline(QRect(0, 0, 10, 20), false, SliderThumb::Rounded).isEmpty());
    const struct {
        bool vertical;
        SliderThumb shape;
        QRect box;   // the outline's bounding box
        QPoint tip;  // a point of the outline at the pointed end
    } cases[] = {
        // 10 x 20 horizontal thumb (h2 5): the tip is the top or bottom middle.
        {false, SliderThumb::PointsUpOrLeft, QRect(0, 0, 10, 20), QPoint(5, 0)},
        {false, SliderThumb::PointsDownOrRight, QRect(0, 0, 10, 20), QPoint(5, 19)},
        // 20 x 10 vertical thumb: the tip is the left or right middle.
        {true, SliderThumb::PointsUpOrLeft, QRect(0, 0, 20, 10), QPoint(0, 4)},
        {true, SliderThumb::PointsDownOrRight, QRect(0, 0, 20, 10), QPoint(19, 4)},
    };
    for (const auto& c : cases) {
        const QPolygon outline = SliderThumbOutline(c.box, c.vertical, c.shape);
        EXPECT_EQ(c.box, outline.boundingRect()) << int(c.shape) << c.vertical;
        EXPECT_TRUE(outline.contains(c.tip)) << int(c.shape) << c.vertical;
        // The corners at the pointed end are cut off.
        const QPoint corner = c.vertical ? (c.tip.x() == 0 ? QPoint(0, 0) : QPoint(19, 0))
                                         : (c.tip.y() == 0 ? QPoint(0, 0) : QPoint(0, 19));
        EXPECT_FALSE(outline.containsPoint(corner, Qt::OddEvenFill) || outline.contains(corner))
            << int(c.shape) << c.vertical;
    }
}

// A parent that paints stripes of its own: the slider shows them under itself, not the
// parent's plain window colour.
TEST(SliderPainting, ParentBackgroundIsTheParentsPixels) {
    class Striped : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            for (int y = 0; y < height(); y += 4) p.fillRect(0, y, width(), 2, QColor(200, 40, 40));
        }
    };
    Striped parent;
    parent.resize(200, 60);
    auto* slider = new CTSlider(&parent);
    slider->setGeometry(10, 10, 120, 24);
    slider->UseParentBackground();
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    ASSERT_TRUE(QTest::qWaitFor([&] { return slider->HasParentBackground(); }));
    const QImage shown = slider->grab().toImage();
    // Slider row 2 is parent row 12: a red stripe (rows 12-13), row 4 (parent 14) is not
    // (x 100: clear of the thumb at the minimum and of the channel in the middle rows).
    EXPECT_EQ(QColor(200, 40, 40), shown.pixelColor(100, 2));
    EXPECT_NE(QColor(200, 40, 40), shown.pixelColor(100, 4));
}

// The standard look's thumb points up with ticks above: the left edge begins below the tip.
TEST(SliderPainting, PointedThumbIsDrawn) {
    QWidget parent;
    parent.resize(200, 60);
    auto* slider = new CTSlider(&parent);
    slider->setGeometry(0, 0, 120, 24);
    slider->setRange(0, 100);
    slider->setValue(50);
    slider->setTickPosition(QSlider::TicksAbove);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    const QImage up = slider->grab().toImage();
    const SliderGeometry g = slider->Geometry();
    const QColor outline = slider->palette().color(QPalette::WindowText);
    // The thumb starts at row 2; its left edge starts h2 - 1 rows lower, the tip is on row 2.
    const int l = g.thumbLeft, h2 = g.thumbWidth / 2;
    EXPECT_NE(outline, up.pixelColor(l, 2 + 1));
    EXPECT_EQ(outline, up.pixelColor(l, 2 + h2 + 1));
    EXPECT_EQ(outline, up.pixelColor(l + h2 - 1, 2));
    slider->setTickPosition(QSlider::TicksBothSides);  // rounded: the edge runs up to the top
    const QImage rounded = slider->grab().toImage();
    EXPECT_EQ(outline, rounded.pixelColor(l, 2 + 3));
}

TEST(SliderTracking, FlatLookNotifiesEachChangeOnce) {
    CTSlider slider;
    slider.SetFlat();
    slider.setRange(0, 100);
    slider.resize(220, 18);
    slider.show();
    std::vector<std::pair<int, int>> notes;
    slider.onScroll = [&](int code, int pos) { notes.emplace_back(code, pos); };
    const SliderGeometry g = slider.Geometry();
    const int y = 9;

    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(g.thumbLeft + 2, y));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(g.thumbLeft + 2, y));
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(0, slider.value());

    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(g.channelLeft + g.channelWidth / 2, y));
    EXPECT_EQ(50, slider.value());
    for (int x :
         {g.channelLeft + g.channelWidth * 3 / 4, g.channelLeft + g.channelWidth * 3 / 4, 1000}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), slider.mapToGlobal(QPointF(x, y)),
                         Qt::LeftButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&slider, &move);
    }
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(1000, y));
    EXPECT_EQ(100, slider.value());
    const std::vector<std::pair<int, int>> expect{{kSliderThumbTrack, 50},
                                                  {kSliderThumbTrack, 75},
                                                  {kSliderThumbTrack, 100},
                                                  {kSliderThumbPosition, 100}};
    EXPECT_EQ(expect, notes);
    EXPECT_EQ(Qt::NoFocus, slider.focusPolicy());
}

TEST(SliderTracking, TipTexts) {
    CTSlider slider;
    slider.SetTipMode(true, true);
    slider.setRange(0, 40);
    slider.setValue(30);
    slider.resize(100, 18);
    slider.show();
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(50, 9));
    EXPECT_EQ(QStringLiteral("+50%"), slider.TipText());
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(50, 9));

    CSliderSTDB db;
    db.setRange(0, 28);
    QString text;
    for (auto [pos, tip] : {std::pair{0, "+14 dB"}, {14, "+0 dB"}, {28, "-14 dB"}}) {
        db.setValue(pos);
        ASSERT_TRUE(db.GetTipText(text));
        EXPECT_EQ(QString::fromLatin1(tip), text);
    }
}

// The companion lights while its slider is pressed and the focus goes back to the dialog after
// the release (unless a new press came first).
TEST(SliderTracking, CompanionAndFocusReturn) {
    QWidget dialog;
    dialog.setFocusPolicy(Qt::StrongFocus);
    auto* readout = new CStaticButtonST(QStringLiteral("+0 dB"), &dialog);
    readout->SetBackground(QColor(1, 2, 3));
    auto* slider = new CSliderST(&dialog);
    slider->setRange(0, 28);
    slider->setGeometry(0, 30, 100, 20);
    slider->AttachButton(readout);
    dialog.show();
    dialog.activateWindow();
    slider->setFocus();
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(40, 10));
    EXPECT_EQ(kSliderCompanionPressed, readout->Background());
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(40, 10));
    EXPECT_TRUE(slider->FocusReturnPending());
    slider->OnFocusReturnTimer();
    EXPECT_FALSE(slider->FocusReturnPending());
    if (QApplication::focusWidget()) {
        EXPECT_EQ(&dialog, QApplication::focusWidget());
    }
    EXPECT_EQ(QColor(1, 2, 3), readout->Background());
}

// A scan button held down yields one start and one end, wherever it is let go; other buttons
// and the play status window add nothing.
TEST(SoundToolBar, HoldToScan) {
    QWidget window;
    MessageReceiver sink;
    std::vector<uint64_t> commands;
    sink.map().on(0x0111, [&](Message& m) { commands.push_back(m.wParam); });
    CommandRegistry registry(0x0111);
    auto* bar = new CSoundToolBar(QStringLiteral("Play Bar"), sink.target(), &window);
    auto* status = new QWidget;
    status->setFixedSize(120, 20);
    SetActionCommandId(bar->addWidget(status), CSoundToolBar::kPlayStatusId);
    for (int id : {32888, CSoundToolBar::kScanBack, CSoundToolBar::kScanForward})
        registry.bind(bar->addAction(QString::number(id)), id, sink.target());
    window.resize(500, 40);
    bar->setGeometry(0, 0, 500, 40);
    window.show();
    auto button = [&](int id) {
        for (QAction* a : bar->actions())
            if (ActionCommandId(a) == id) return bar->widgetForAction(a);
        return static_cast<QWidget*>(nullptr);
    };
    using V = std::vector<uint64_t>;
    auto run = [&](int id, bool releaseElsewhere) {
        commands.clear();
        QWidget* b = button(id);
        if (!b) return V{};
        QTest::mousePress(b, Qt::LeftButton, {}, QPoint(3, 3));
        const QPoint off =
            releaseElsewhere ? b->mapFromGlobal(window.mapToGlobal(QPoint(490, 35))) : QPoint(3, 3);
        QTest::mouseRelease(b, Qt::LeftButton, {}, off);
        QCoreApplication::sendPostedEvents();
        return commands;
    };
    EXPECT_EQ((V{32929, 32928}), run(CSoundToolBar::kScanForward, false));
    EXPECT_EQ((V{32929, 32928}), run(CSoundToolBar::kScanForward, true));
    EXPECT_EQ((V{32930, 32927}), run(CSoundToolBar::kScanBack, true));
    EXPECT_EQ((V{32888}), run(32888, false));
    EXPECT_EQ(0, bar->PressedCommand());
    EXPECT_EQ(-1, bar->HitTest(bar->mapFromGlobal(status->mapToGlobal(QPoint(5, 5)))));
}

}  // namespace
