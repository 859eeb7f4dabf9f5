// rvxplay's command line: each option lands in its field, and every mistake is refused with a
// sentence naming it.
#include "tools/rvxplay/PlayOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// A single argument, the movie, is the shortest command line accepted. The other checks pin what a
// user gets without asking, so changing a default in the parser has to be matched here.
TEST(RvxplayOptions, DefaultsPlayInAWindowWithSoundAndSkipping) {
    const PlayOptionsResult r = ParsePlayOptions({"movie.rvx"});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.movie, "movie.rvx");
    EXPECT_FALSE(r.options.headless);
    EXPECT_FALSE(r.options.fullscreen);
    EXPECT_TRUE(r.options.sound);
    EXPECT_TRUE(r.options.skipLate);
    EXPECT_FALSE(r.options.sync);
    EXPECT_EQ(r.options.depth, 16);
    // An empty value means that no rate was asked for, which differs from any number; code using
    // the rate must test for it first.
    EXPECT_FALSE(r.options.fps.has_value());
}

// The values differ from the defaults wherever a default exists (depth 24 against 16, skipLate
// false against true), so an option that is accepted but ignored fails here. The line must also be
// a legal combination: --audio-out is there with --headless, and --sync is left out because it is
// refused beside --frames-crc and --timing.
TEST(RvxplayOptions, EveryOptionSetsItsField) {
    const PlayOptionsResult r =
        ParsePlayOptions({"--headless", "--frames-crc", "f.txt", "--audio-out", "a.wav", "--timing", "t.txt",
                          "--no-skip-late", "--fps", "12.5", "--depth", "24", "-f", "m.rvx"});
    ASSERT_EQ(r.error, "");
    const PlayOptions& o = r.options;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.framesCrcPath, "f.txt");
    EXPECT_EQ(o.audioOutPath, "a.wav");
    EXPECT_EQ(o.timingPath, "t.txt");
    EXPECT_FALSE(o.skipLate);
    // This has to stop the test, since reading an empty optional on the next line would be
    // undefined behaviour.
    ASSERT_TRUE(o.fps.has_value());
    EXPECT_FLOAT_EQ(*o.fps, 12.5f);
    EXPECT_EQ(o.depth, 24);
    EXPECT_TRUE(o.fullscreen);
    EXPECT_EQ(o.movie, "m.rvx");
}

// One command line and the state of four switches once all of it is read. A row also gives the
// switches it does not mention, at their defaults, so a flag that disturbs another one is caught.
struct FlagCase {
    Args args;
    bool fullscreen;
    bool skipLate;
    bool sound;
    bool sync;
};

// Opposite flags overwrite each other in the order given: "-f --windowed" ends in a window,
// "--windowed --fullscreen" ends full screen. Both orders are tried, so a fixed priority of one
// flag over the other cannot pass. The last row has no opposites; it checks --no-sound and --sync.
TEST(RvxplayOptions, LaterFlagsWinOverEarlierOnes) {
    const std::vector<FlagCase> cases = {
        {{"-f", "--windowed", "m"}, false, true, true, false},
        {{"--windowed", "--fullscreen", "m"}, true, true, true, false},
        {{"--no-skip-late", "--skip-late", "m"}, false, true, true, false},
        {{"--skip-late", "--no-skip-late", "m"}, false, false, true, false},
        {{"--no-sound", "--sync", "m"}, false, true, false, true},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const PlayOptionsResult r = ParsePlayOptions(c.args);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.options.fullscreen, c.fullscreen);
        EXPECT_EQ(r.options.skipLate, c.skipLate);
        EXPECT_EQ(r.options.sound, c.sound);
        EXPECT_EQ(r.options.sync, c.sync);
    }
}

// With a colon the value is minutes times 60 plus seconds: "01:30.5" gives 60 + 30.5 = 90.5, and
// "2:5" gives 120 + 5 = 125, as the seconds need not have two digits. Without a colon the seconds
// may pass 59, as "90" does.
TEST(RvxplayOptions, StartTakesSecondsOrMinutesAndSeconds) {
    const struct {
        const char* text;
        double seconds;
    } cases[] = {{"0", 0.0},        {"90", 90.0},     {"12.5", 12.5},   {".5", 0.5},   {"1:30", 90.0},
                 {"01:30.5", 90.5}, {"10:00", 600.0}, {"0:59.9", 59.9}, {"2:5", 125.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The --loop right after the time shows that --start takes exactly one argument and leaves
        // the next to be read as an option.
        const PlayOptionsResult r = ParsePlayOptions({"--start", c.text, "--loop", "m"});
        ASSERT_EQ(r.error, "");
        EXPECT_DOUBLE_EQ(r.options.startSeconds, c.seconds);
        EXPECT_TRUE(r.options.loop);
    }
}

// The number is stored as typed. 24 stands for the display format with 32-bit pixels, yet 32
// itself is refused in the table below.
TEST(RvxplayOptions, DepthTakesOnlyTheThreeDisplayFormats) {
    for (const char* depth : {"15", "16", "24"}) {
        SCOPED_TRACE(depth);
        const PlayOptionsResult r = ParsePlayOptions({"--depth", depth, "m"});
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.options.depth, std::stoi(depth));
    }
}

// The "auto" row equals the default and would pass even if the value were ignored; "always" and
// "never" prove that it is read.
TEST(RvxplayOptions, OsdTakesItsThreeModesAndDefaultsToAuto) {
    EXPECT_EQ(ParsePlayOptions({"m"}).options.osd, OsdMode::Auto);
    const std::pair<const char*, OsdMode> modes[] = {
        {"auto", OsdMode::Auto}, {"always", OsdMode::Always}, {"never", OsdMode::Never}};
    for (const auto& [text, mode] : modes) {
        SCOPED_TRACE(text);
        const PlayOptionsResult r = ParsePlayOptions({"--osd", text, "m"});
        EXPECT_TRUE(r.error.empty()) << r.error;
        EXPECT_EQ(r.options.osd, mode);
    }
}

// The "--" ends the options and is not itself taken for a movie, or the line would be refused for
// having two.
TEST(RvxplayOptions, AFileNameAfterDoubleDashMayStartWithADash) {
    const PlayOptionsResult r = ParsePlayOptions({"--headless", "--", "-odd.rvx"});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.movie, "-odd.rvx");
}

// Help is exempt from the "no movie" refusal that a lone --headless gets.
TEST(RvxplayOptions, HelpNeedsNoMovie) {
    const PlayOptionsResult r = ParsePlayOptions({"--help"});
    EXPECT_EQ(r.error, "");
    EXPECT_TRUE(r.options.help);
    const std::string usage = PlayUsage();
    for (const char* option :
         {"--headless", "--frames-crc", "--audio-out", "--timing", "--no-sound", "--skip-late",
          "--no-skip-late", "--fps", "--sync", "--depth", "--fullscreen", "--windowed"}) {
        // A plain substring search is enough even for --skip-late: "--no-skip-late" has an "o"
        // before "-skip-late", so it cannot stand in for the shorter option.
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}

struct BadCase {
    const char* name;  // the case's name in the test list
    Args args;
    const char* errorPart;  // a piece of the sentence that names the mistake
};

// Holds no state; it only gives the test below its BadCase parameter.
class RvxplayBadOptions : public ::testing::TestWithParam<BadCase> {};

// Each row runs as a test of its own, so one failure does not hide the rest. A command line
// wrongly accepted fails too, because its empty error cannot contain the expected piece.
TEST_P(RvxplayBadOptions, AreRefusedWithASentenceNamingTheMistake) {
    const BadCase& c = GetParam();
    const PlayOptionsResult r = ParsePlayOptions(c.args);
    EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << "error was: " << r.error;
}

// An option at the end of the line "needs a value", while one with an unusable value gets its own
// sentence. "-0:30" has its own row because minus zero is not below zero: a check on the parsed
// minutes alone would let it through as 30 seconds. The last row passes --headless so that only
// the clash with --no-sound is left to refuse. The names become part of the test names, so they
// must be unique and use only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, RvxplayBadOptions,
    ::testing::Values(
        BadCase{"NothingAtAll", {}, "no movie"}, BadCase{"OnlyAnOption", {"--headless"}, "no movie"},
        BadCase{"TwoMovies", {"a.rvx", "b.rvx"}, "only one movie"},
        BadCase{"UnknownOption", {"--bogus", "m"}, "unknown option '--bogus'"},
        BadCase{"FramesCrcWithoutAValue", {"m", "--frames-crc"}, "--frames-crc needs a value"},
        BadCase{"TimingWithoutAValue", {"m", "--timing"}, "--timing needs a value"},
        BadCase{"Depth32", {"--depth", "32", "m"}, "--depth must be 15, 16 or 24"},
        BadCase{"DepthWithLetters", {"--depth", "16x", "m"}, "--depth must be 15, 16 or 24"},
        BadCase{"FpsZero", {"--fps", "0", "m"}, "--fps needs a frame rate"},
        BadCase{"OsdUnknownMode", {"--osd", "sometimes", "m"}, "--osd must be auto, always or never"},
        BadCase{"OsdWithoutAValue", {"m", "--osd"}, "--osd needs a value"},
        BadCase{"FpsNan", {"--fps", "nan", "m"}, "--fps needs a frame rate"},
        BadCase{"FpsInfinite", {"--fps", "inf", "m"}, "--fps needs a frame rate"},
        BadCase{"FpsNegative", {"--fps", "-15", "m"}, "--fps needs a frame rate"},
        BadCase{"FpsWithAUnit", {"--fps", "15fps", "m"}, "--fps needs a frame rate"},
        BadCase{"SyncWithFramesCrc", {"--sync", "--frames-crc", "f", "m"}, "cannot be used with --sync"},
        BadCase{"SyncWithTiming", {"--sync", "--timing", "t", "m"}, "cannot be used with --sync"},
        BadCase{"StartWithoutAValue", {"m", "--start"}, "--start needs a value"},
        BadCase{"StartNegative", {"--start", "-5", "m"}, "--start needs a time"},
        BadCase{"StartNegativeMinutes", {"--start", "-1:30", "m"}, "--start needs a time"},
        BadCase{"StartNegativeZeroMinutes", {"--start", "-0:30", "m"}, "--start needs a time"},
        BadCase{"StartPlusSign", {"--start", "+1:30", "m"}, "--start needs a time"},
        BadCase{"StartNegativeSecondsAfterAColon", {"--start", "1:-30", "m"}, "--start needs a time"},
        BadCase{"StartSpaceAfterTheColon", {"--start", "1: 30", "m"}, "--start needs a time"},
        BadCase{"StartLeadingSpace", {"--start", " 30", "m"}, "--start needs a time"},
        BadCase{"StartHexadecimal", {"--start", "0x10", "m"}, "--start needs a time"},
        BadCase{"StartExponent", {"--start", "1e3", "m"}, "--start needs a time"},
        BadCase{"StartOnlyAPoint", {"--start", ".", "m"}, "--start needs a time"},
        BadCase{"StartNoMinutes", {"--start", ":30", "m"}, "--start needs a time"},
        BadCase{"StartNoSecondsAfterTheColon", {"--start", "1:", "m"}, "--start needs a time"},
        BadCase{"StartEmpty", {"--start", "", "m"}, "--start needs a time"},
        BadCase{"StartSixtySecondsAfterAColon", {"--start", "1:60", "m"}, "--start needs a time"},
        BadCase{"StartWithAUnit", {"--start", "5s", "m"}, "--start needs a time"},
        BadCase{"StartTwoColons", {"--start", "1:2:3", "m"}, "--start needs a time"},
        BadCase{"SyncWithLoop", {"--sync", "--loop", "m"}, "cannot be used with --sync"},
        BadCase{"AudioOutWithoutHeadless", {"--audio-out", "a.wav", "m"}, "use it with --headless"},
        BadCase{
            "AudioOutWithNoSound", {"--headless", "--no-sound", "--audio-out", "a.wav", "m"}, "contradict"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

}  // namespace
