// The debug log: silent until a playback has begun logging, balanced by depth, every line
// (however long the message) fits its 4096-character buffer with its "\n", and a tool can keep
// the lines off standard error.
#include "engine/DebugLog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Logged(void (*write)()) {
    ::testing::internal::CaptureStderr();
    write();
    return ::testing::internal::GetCapturedStderr();
}

TEST(DebugLogTest, WritesNothingBeforeAnyBegin) {
    ASSERT_EQ(LogEnabled(), 0);
    EXPECT_EQ(Logged([] { LogMessage("frame %d", 7); }), "");
}

TEST(DebugLogTest, WritesFormattedLinesWhileBegunAndStopsWhenTheDepthReturnsToZero) {
    LogBegin();
    LogBegin();
    EXPECT_EQ(Logged([] { LogMessage("adpcm error in %s", "SendFirstSoundBlock()"); }),
              "adpcm error in SendFirstSoundBlock()\n");
    LogEnd();
    EXPECT_EQ(Logged([] { LogMessage("still %d", 1); }), "still 1\n") << "depth 1 keeps logging on";
    LogEnd();
    EXPECT_EQ(LogEnabled(), 0);
    EXPECT_EQ(Logged([] { LogMessage("after"); }), "");
}

TEST(DebugLogTest, AnEndBelowZeroNeedsAsManyBeginsAgain) {
    LogEnd();    // depth -1
    LogBegin();  // depth 0: still off
    EXPECT_EQ(LogEnabled(), 0);
    LogBegin();
    EXPECT_EQ(LogEnabled(), 1);
    LogEnd();
}

TEST(DebugLogTest, ALongMessageIsCutToFitTheBuffer) {
    LogBegin();
    const std::string text = Logged([] {
        const std::string big(10000, 'x');
        LogMessage("%s", big.c_str());
    });
    LogEnd();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_LE(text.size(), 4095u);
    EXPECT_EQ(text.find_first_not_of('x'), text.size() - 1);
}

// A tool that keeps the engine's lines off its terminal: nothing reaches standard error while
// the switch is off, and the lines come back when it is on again.
TEST(DebugLogTest, LinesStayOffStandardErrorWhileAToolTurnsThemOff) {
    ASSERT_EQ(LogGoesToStandardError(), 1) << "standard error is the default";
    LogBegin();
    LogToStandardError(0);
    EXPECT_EQ(LogGoesToStandardError(), 0);
    EXPECT_EQ(Logged([] { LogMessage("adpcm error in %s", "SendFirstSoundBlock()"); }), "");
    LogToStandardError(1);
    EXPECT_EQ(Logged([] { LogMessage("back %d", 2); }), "back 2\n");
    LogEnd();
}

}  // namespace
