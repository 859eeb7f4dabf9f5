// The modes a full-screen playback asks for, in order, and the frame's place on the mode it
// gets: its shape kept, centred, one side of the area filled.
#include "display/DisplayModeLadder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct CandidateCase {
    int32_t frameWidth, frameHeight;
    DisplayModeSize wanted;
    std::vector<std::pair<int32_t, int32_t>> modes;
};

TEST(DisplayModeLadderTest, CandidatesAreTheWantedSizeAWideModeOfItsShapeTheLaddersModeThen640x480) {
    const CandidateCase cases[] = {
        {800, 448, {800, 448}, {{800, 448}, {1024, 576}, {800, 600}, {640, 480}}},
        {1024, 576, {1024, 576}, {{1024, 576}, {1024, 768}, {640, 480}}},  // its own size is the wide mode
        {1280, 720, {1280, 720}, {{1280, 720}, {1024, 768}, {640, 480}}},
        {1200, 750, {1200, 750}, {{1200, 750}, {1280, 800}, {1024, 768}, {640, 480}}},  // 16:10
        {1024, 768, {1024, 768}, {{1024, 768}, {640, 480}}},  // 4:3: the wanted size is the ladder's
        {640, 480, {640, 480}, {{640, 480}}},
        {600, 360, {600, 360}, {{600, 360}, {640, 400}}},  // 5:3 is neither wide shape
        {800, 448, {0, 0}, {{800, 600}, {640, 480}}},      // nothing wanted: the ladder alone
        {300, 100, {0, 100}, {{320, 200}, {640, 480}}},    // an empty wanted size is not asked for
        {2560, 1440, {2560, 1440}, {{2560, 1440}, {1024, 768}, {640, 480}}},  // no wide mode holds it
    };
    for (const CandidateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameWidth << "x" << c.frameHeight);
        DisplayModeSize out[DisplayModeLadder::kMaxCandidates] = {};
        const int32_t count = DisplayModeLadder::Candidates(c.frameWidth, c.frameHeight, c.wanted, out);
        std::vector<std::pair<int32_t, int32_t>> got;
        for (int32_t i = 0; i < count; ++i) got.emplace_back(out[i].width, out[i].height);
        EXPECT_EQ(got, c.modes);
    }
}

struct FitCase {
    const char* name;
    RECT area;
    int32_t frameWidth, frameHeight;
    RECT fit;
};

TEST(DisplayModeLadderTest, AFrameFitsTheAreaWithItsShapeKeptAndCentred) {
    const FitCase cases[] = {
        {"same shape, larger", {0, 0, 1280, 960}, 640, 480, {0, 0, 1280, 960}},
        {"16:9 on 16:9", {0, 0, 1920, 1080}, 1024, 576, {0, 0, 1920, 1080}},
        {"16:9 on 5:4: bars above and below", {0, 0, 1280, 1024}, 1024, 576, {0, 152, 1280, 872}},
        {"4:3 on 16:9: bars at the sides", {0, 0, 1920, 1080}, 640, 480, {240, 0, 1680, 1080}},
        {"rounded to the nearest row", {0, 0, 640, 480}, 800, 448, {0, 61, 640, 419}},
        {"an area away from the corner", {100, 50, 740, 530}, 320, 120, {100, 170, 740, 410}},
        {"a frame larger than the area", {0, 0, 640, 480}, 2048, 1536, {0, 0, 640, 480}},
        {"an empty frame", {10, 20, 640, 480}, 0, 480, {10, 20, 10, 20}},
        {"an empty area", {10, 20, 10, 480}, 640, 480, {10, 20, 10, 20}},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RECT fit = DisplayModeLadder::FitFrame(c.area, c.frameWidth, c.frameHeight);
        EXPECT_EQ(fit.left, c.fit.left);
        EXPECT_EQ(fit.top, c.fit.top);
        EXPECT_EQ(fit.right, c.fit.right);
        EXPECT_EQ(fit.bottom, c.fit.bottom);
    }
}

}  // namespace
