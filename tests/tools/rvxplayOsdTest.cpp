// rvxplay's on-screen display: which elements show after what and for how long, that its waits
// end when an element goes away (across the millisecond clock's wrap), that every box stays in
// the window at the smallest and the largest sizes, and that a click on the progress bar maps to
// the fraction of the movie under it.
#include "tools/rvxplay/Osd.h"
#include "tools/rvxplay/OsdFont.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

constexpr uint32_t kStart = 0xFFFFF000u;  // a few seconds before the clock wraps

VvOverlayFrame FrameOf(int32_t w, int32_t h) {
    VvOverlayFrame frame;
    frame.width = w;
    frame.height = h;
    frame.picture = RECT{0, 0, w, h};
    return frame;
}

struct VisibleCase {
    const char* name;
    OsdMode mode;
    std::function<void(Osd&)> act;  // at kStart
    uint32_t laterMs;               // when to look, after kStart
    uint32_t expected;
};

TEST(RvxplayOsd, ShowsEachElementAfterWhatCallsForIt) {
    const VisibleCase cases[] = {
        {"NothingHappened", OsdMode::Auto, [](Osd&) {}, 10, 0},
        {"AlwaysShowsTheTime", OsdMode::Always, [](Osd&) {}, 10, Osd::kTime},
        {"AKeyShowsTheTime", OsdMode::Auto, [](Osd& o) { o.Activity(kStart); }, 2900, Osd::kTime},
        {"TheTimeGoesAfterAWhile", OsdMode::Auto, [](Osd& o) { o.Activity(kStart); }, 3001, 0},
        {"PinnedStays", OsdMode::Auto, [](Osd& o) { o.TogglePinned(); }, 60000, Osd::kTime},
        {"PinnedTwiceGoes", OsdMode::Auto,
         [](Osd& o) {
             o.TogglePinned();
             o.TogglePinned();
         },
         10, 0},
        {"PausedShowsWhereItStopped", OsdMode::Auto, [](Osd& o) { o.SetPaused(true); }, 60000,
         Osd::kPause | Osd::kTime},
        {"ResumedHidesThePause", OsdMode::Auto,
         [](Osd& o) {
             o.SetPaused(true);
             o.SetPaused(false);
         },
         10, 0},
        {"VolumeForASecond", OsdMode::Auto, [](Osd& o) { o.VolumeChanged(-300, false, kStart); }, 900,
         Osd::kVolume},
        {"VolumeGoneAfterIt", OsdMode::Auto, [](Osd& o) { o.VolumeChanged(-300, false, kStart); }, 1001, 0},
        {"MutedStays", OsdMode::Auto, [](Osd& o) { o.SetMuted(true); }, 60000, Osd::kMuted},
        {"HelpStays", OsdMode::Auto, [](Osd& o) { o.ToggleHelp(); }, 60000, Osd::kHelp},
        {"NeverShowsNothing", OsdMode::Never,
         [](Osd& o) {
             o.SetPaused(true);
             o.SetMuted(true);
             o.ToggleHelp();
             o.TogglePinned();
             o.Activity(kStart);
             o.VolumeChanged(0, true, kStart);
         },
         10, 0},
    };
    for (const VisibleCase& c : cases) {
        SCOPED_TRACE(c.name);
        Osd osd(c.mode);
        c.act(osd);
        EXPECT_EQ(osd.Visible(kStart + c.laterMs), c.expected);
        // What is drawn is what is visible: nothing at all when nothing shows.
        std::vector<VvOverlayBox> boxes;
        osd.Draw(FrameOf(640, 480), OsdTimes{5000, 20000}, kStart + c.laterMs, boxes);
        EXPECT_EQ(boxes.empty(), c.expected == 0);
        EXPECT_FALSE(osd.Changed(kStart + c.laterMs));
    }
}

TEST(RvxplayOsd, TheWaitEndsWhenTheNextElementGoesAwayAcrossTheClocksWrap) {
    Osd osd(OsdMode::Auto);
    EXPECT_EQ(osd.MsUntilChange(kStart), UINT32_MAX);  // nothing times out: the wait has no limit
    osd.Activity(kStart);
    osd.VolumeChanged(-300, false, kStart + 500);
    EXPECT_EQ(osd.MsUntilChange(kStart + 100), 1400u);  // the volume, at kStart + 1500
    std::vector<VvOverlayBox> boxes;
    osd.Draw(FrameOf(640, 480), OsdTimes{}, kStart + 100, boxes);
    EXPECT_FALSE(osd.Changed(kStart + 1499));
    EXPECT_TRUE(osd.Changed(kStart + 1500));             // the volume bar has gone: draw again
    EXPECT_EQ(osd.MsUntilChange(kStart + 1500), 1500u);  // then the time, at kStart + 3000 (wrapped)
    EXPECT_EQ(osd.MsUntilChange(kStart + 3000), UINT32_MAX);
}

TEST(RvxplayOsd, EveryBoxStaysInTheWindowAndTheTextGrowsWithIt) {
    struct SizeCase {
        int32_t w;
        int32_t h;
        int32_t minScale;
    };
    for (const SizeCase& c : {SizeCase{512, 384, 2}, SizeCase{640, 480, 2}, SizeCase{1920, 1080, 4}}) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        Osd osd(OsdMode::Always);
        osd.SetPaused(true);
        osd.SetMuted(true);
        osd.ToggleHelp();
        osd.VolumeChanged(0, true, kStart);
        const VvOverlayFrame frame = FrameOf(c.w, c.h);
        EXPECT_GE(Osd::ScaleFor(frame), c.minScale);
        std::vector<VvOverlayBox> boxes;
        osd.Draw(frame, OsdTimes{3599000, 3600000, 53985}, kStart, boxes);
        ASSERT_FALSE(boxes.empty());
        for (const VvOverlayBox& b : boxes) {
            EXPECT_GE(b.x, 0);
            EXPECT_GE(b.y, 0);
            EXPECT_LE(b.x + b.w, c.w);
            EXPECT_LE(b.y + b.h, c.h);
        }
    }
}

TEST(RvxplayOsd, AClickOnTheBarGivesTheFractionUnderIt) {
    Osd osd(OsdMode::Auto);
    EXPECT_FALSE(osd.BarFraction(320, 470).has_value());  // nothing drawn yet
    osd.TogglePinned();
    std::vector<VvOverlayBox> boxes;
    const VvOverlayFrame frame = FrameOf(640, 480);
    osd.Draw(frame, OsdTimes{0, 20000}, kStart, boxes);
    // The bar runs along the bottom, a margin in from each side.
    const int32_t u = Osd::ScaleFor(frame);
    const int32_t y = 480 - 3 * u - 1;
    const auto left = osd.BarFraction(3 * u, y);
    const auto middle = osd.BarFraction(320, y);
    const auto right = osd.BarFraction(640 - 3 * u - 1, y);
    ASSERT_TRUE(left && middle && right);
    EXPECT_DOUBLE_EQ(*left, 0.0);
    EXPECT_NEAR(*middle, 0.5, 0.01);
    EXPECT_DOUBLE_EQ(*right, 1.0);
    EXPECT_FALSE(osd.BarFraction(320, 240).has_value());  // the middle of the picture
    osd.TogglePinned();
    boxes.clear();
    osd.Draw(frame, OsdTimes{0, 20000}, kStart, boxes);
    EXPECT_FALSE(osd.BarFraction(320, y).has_value());  // not there once hidden
}

TEST(RvxplayOsd, TheKeyListAndClockUseOnlyCharactersTheFontHas) {
    for (const std::string& line : Osd::KeyLines())
        for (char c : line) EXPECT_TRUE(OsdFont::Has(c)) << "'" << c << "' in " << line;
    EXPECT_EQ(Osd::Clock(0), "00:00");
    EXPECT_EQ(Osd::Clock(61999), "01:01");
    EXPECT_EQ(Osd::Clock(3600000 + 62000), "1:01:02");
    // A glyph's lit pixels become boxes of the scale's size: "1" at scale 3 is 3 px wide.
    std::vector<VvOverlayBox> boxes;
    OsdFont::Draw("1", 10, 20, 3, 0xFFFFFFFFu, boxes);
    int32_t lit = 0;
    for (const VvOverlayBox& b : boxes) {
        EXPECT_EQ(b.w, 3);
        lit += b.h / 3;
    }
    EXPECT_EQ(lit, 7 + 1 + 2);  // the stem, the flag and the foot
}

}  // namespace
