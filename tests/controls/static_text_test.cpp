/*
 * Checks text shortening, colour fading and flashing without waiting for real time. Width comes
 * from a measuring function passed in, time from a hand-driven clock or explicit OnTimer calls.
 */
#include <gtest/gtest.h>

#include "controls/static_text.h"
#include "platform/sync.h"

namespace {

// Counts one unit per character, so the widths below are string lengths.
int chars(const QString& s) {
    return int(s.size());
}

TEST(StaticText, EllipsisKeepsTheStartAndTheFileName) {
    const QString path = QStringLiteral("/home/user/Archive/file.wav");
    // At 20, the tail ".../file.wav" takes 12, leaving 8 for "/home/us". At 8 even the tail is too
    // long and the file name itself is cut.
    const struct {
        int width;
        bool path;
        const char* shown;
    } cases[] = {
        {40, true, "/home/user/Archive/file.wav"},
        {20, true, "/home/us.../file.wav"},
        {12, true, ".../file.wav"},
        {8, true, ".../f..."},
        {10, false, "/home/u..."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EllipsizeText(path, c.width, c.path, chars).toStdString(), c.shown) << c.width;
    EXPECT_EQ(EllipsizeText(QStringLiteral("no separators here"), 8, true, chars), "no se...");
}

TEST(StaticText, FadeColourMovesFromTheBackgroundToTheTarget) {
    const QColor bg(255, 255, 255), target(0, 0, 0);
    EXPECT_EQ(FadeColour(bg, target, 100, 0), bg);
    // Half the time gives half the way: 127.5 is rounded to 128.
    EXPECT_EQ(FadeColour(bg, target, 100, 600), QColor(128, 128, 128));
    EXPECT_EQ(FadeColour(bg, target, 100, 1200), target);
    // More steps than the 1200 ms hold: still short of the target when the animation stops.
    EXPECT_NE(FadeColour(bg, target, 200, 1200), target);
}

TEST(StaticText, FaderStopsAfterItsTime) {
    talvo::ManualClock clock(1000);
    // Installed before the fader is created, so it never sees real time.
    talvo::ScopedClock scoped(clock);
    CStaticFader fader(QStringLiteral("talvoView"));
    fader.Display(true, true);
    EXPECT_TRUE(fader.Animating());
    // Exactly 1200 ms still counts as running; 1201 ends it.
    clock.advance(1200);
    fader.OnTimer();
    EXPECT_TRUE(fader.Animating());
    clock.advance(1);
    fader.OnTimer();
    EXPECT_FALSE(fader.Animating());
}

TEST(StaticText, OnlyTheLastFlashRestoresTheColours) {
    CStaticButtonST field(QStringLiteral("12:00"));
    const QColor normal = field.Background();
    field.Flash(1000);
    const uint32_t first = field.TimerId();
    field.Flash(1000);
    const uint32_t second = field.TimerId();
    EXPECT_EQ(first, 101u);
    EXPECT_EQ(second, 102u);
    EXPECT_EQ(field.Background(), QColor(210, 219, 198));
    // Timer 101 belongs to the replaced flash, so its expiry must not restore the colours while
    // 102 is pending.
    field.OnTimer(first);
    EXPECT_TRUE(field.Flashing());
    EXPECT_EQ(field.Background(), QColor(210, 219, 198));
    field.OnTimer(second);
    EXPECT_FALSE(field.Flashing());
    EXPECT_EQ(field.Background(), normal);
}

}  // namespace
