// The decoder loader against stand-in decoder libraries that count the calls they get: which
// library is chosen, which entry points must be there, when a decoder is kept, replaced,
// cleaned up and freed, and how decode calls are routed.
#include "decoder/DecoderPlugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stream/MovieHeader.h"
#include "tests/decoder/TestPlugin.h"

namespace {

const std::string kRoot = VV_TEST_DECODER_DIR;

MovieHeader Header(int16_t width, int16_t height) {
    MovieHeader h;
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.magic, "RVX6", 4);
    h.depth = 16;
    h.width = width;
    h.height = height;
    h.reserved28 = 1;
    return h;
}

class DecoderPluginTest : public ::testing::Test {
protected:
    void TearDown() override {
        UnloadDecoder();
        DecoderSetSearchDirectory(nullptr);
        for (HMODULE m : held_) FreeLibrary(m);
    }

    void UseDir(const std::string& dir) {
        dir_ = kRoot + "/" + dir;
        DecoderSetSearchDirectory(dir_.c_str());
    }

    // Takes the test's own reference on a stand-in library, so that its counters outlive the
    // loader's FreeLibrary, and returns them cleared.
    TestPluginCounters* Hold(const std::string& dir, const std::string& file) {
        const std::string path = kRoot + "/" + dir + "/" + file;
        HMODULE m = LoadLibraryA(path.c_str());
        EXPECT_NE(m, nullptr) << path;
        if (m == nullptr) return nullptr;
        held_.push_back(m);
        auto fn = reinterpret_cast<TestPluginCountersFn>(
            reinterpret_cast<void (*)()>(GetProcAddress(m, "TestPlugin_Counters")));
        EXPECT_NE(fn, nullptr);
        TestPluginCounters* c = fn();
        const int32_t variant = c->variant;
        *c = TestPluginCounters{};
        c->variant = variant;
        return c;
    }

    static void ExpectNoneLoaded() {
        const DecoderPlugin& p = g_decoderPlugin;
        EXPECT_EQ(p.loaded, 0);
        EXPECT_EQ(p.loadedDepth, 0);
        EXPECT_EQ(p.module, nullptr);
        EXPECT_EQ(p.init, nullptr);
        EXPECT_EQ(p.decodeFrame, nullptr);
        EXPECT_EQ(p.cleanup, nullptr);
        EXPECT_EQ(p.decodeFrameSized, nullptr);
    }

    std::string dir_;
    std::vector<HMODULE> held_;
};

TEST_F(DecoderPluginTest, LoadInitialisesWithDepthHeightWidthAndHeaderThenUnloadCleansUp) {
    TestPluginCounters* c = Hold("full", "VV6_640x16.DLL");
    ASSERT_NE(c, nullptr);
    UseDir("full");
    const MovieHeader h = Header(640, 480);

    ASSERT_EQ(LoadDecoder(&h, 16), OK);
    const DecoderPlugin& p = g_decoderPlugin;
    EXPECT_EQ(p.loaded, 7);  // the value "RVXPI_Init" returned
    EXPECT_EQ(p.loadedDepth, 16);
    EXPECT_NE(p.module, nullptr);
    EXPECT_NE(p.init, nullptr);
    EXPECT_NE(p.decodeFrame, nullptr);
    EXPECT_NE(p.cleanup, nullptr);
    EXPECT_EQ(p.decodeFrameSized, nullptr);
    EXPECT_EQ(c->variant, 1);  // the "x16" name is tried before the plain one
    EXPECT_EQ(c->initCalls, 1);
    EXPECT_EQ(c->lastDepth, 16);
    EXPECT_EQ(c->lastHeight, 480);
    EXPECT_EQ(c->lastWidth, 640);
    EXPECT_EQ(c->lastHeader, &h);

    EXPECT_EQ(UnloadDecoder(), OK);
    EXPECT_EQ(c->cleanupCalls, 1);
    ExpectNoneLoaded();
    EXPECT_EQ(UnloadDecoder(), ERR_DECODER_NOT_LOADED);  // a second unload in a row
    EXPECT_EQ(c->cleanupCalls, 1);
}

struct FailureCase {
    const char* name;
    const char* dir;
    int16_t width;
    ResultCode expected;
    int32_t initCallsExpected;  // in the library named below, when one is there
    const char* library;        // nullptr: no library to watch
};

class LoadFailureTest : public DecoderPluginTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LoadFailureTest, LeavesNoDecoderLoadedAndNothingToCleanUp) {
    const FailureCase& fc = GetParam();
    TestPluginCounters* c = fc.library != nullptr ? Hold(fc.dir, fc.library) : nullptr;
    UseDir(fc.dir);
    const MovieHeader h = Header(fc.width, 480);

    EXPECT_EQ(LoadDecoder(&h, 16), fc.expected);
    ExpectNoneLoaded();
    EXPECT_EQ(UnloadDecoder(), ERR_DECODER_NOT_LOADED);
    if (c != nullptr) {
        EXPECT_EQ(c->initCalls, fc.initCallsExpected);
        EXPECT_EQ(c->decodeCalls, 0);
        EXPECT_EQ(c->cleanupCalls, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadFailureTest,
    ::testing::Values(
        // Entry points are checked before any is called.
        FailureCase{"LacksCleanup", "nocleanup", 640, ERR_DECODER_ENTRY_POINTS, 0, "VV6_640x16.DLL"},
        // Initialisation refused: never cleaned up, freed at once.
        FailureCase{"InitReturnsZero", "initfails", 640, ERR_DECODER_INIT, 1, "VV6_640x16.DLL"},
        FailureCase{"NoLibrary", "empty", 640, ERR_DECODER_NOT_FOUND, 0, nullptr},
        // A library for 320 is there, but the width is refused before any load.
        FailureCase{"Width320", "full", 320, ERR_BAD_WIDTH, 0, "VV6_320x16.DLL"},
        FailureCase{"Width0", "full", 0, ERR_BAD_WIDTH, 0, nullptr},
        FailureCase{"NegativeWidth", "full", -640, ERR_BAD_WIDTH, 0, nullptr}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(DecoderPluginTest, PlainNameIsLoadedWhenOnlyItExists) {
    TestPluginCounters* c = Hold("plain800", "VV6_800.DLL");
    ASSERT_NE(c, nullptr);
    UseDir("plain800");
    const MovieHeader h = Header(800, 600);
    ASSERT_EQ(LoadDecoder(&h, 24), OK);
    EXPECT_EQ(c->initCalls, 1);
    EXPECT_EQ(c->lastWidth, 800);
    EXPECT_EQ(UnloadDecoder(), OK);
    EXPECT_EQ(c->cleanupCalls, 1);
}

TEST_F(DecoderPluginTest, SameDepthKeepsTheLoadedDecoderEvenForAnotherWidth) {
    TestPluginCounters* c640 = Hold("full", "VV6_640x16.DLL");
    TestPluginCounters* c512 = Hold("full", "VV6_512x16.DLL");
    ASSERT_TRUE(c640 && c512);
    UseDir("full");
    const MovieHeader h640 = Header(640, 480);
    const MovieHeader h512 = Header(512, 384);
    ASSERT_EQ(LoadDecoder(&h640, 16), OK);
    const DecoderPlugin before = g_decoderPlugin;

    EXPECT_EQ(LoadDecoder(&h512, 16), ERR_DECODER_ALREADY_LOADED);
    EXPECT_EQ(std::memcmp(&before, &g_decoderPlugin, sizeof before), 0);
    EXPECT_EQ(c512->initCalls, 0);
    EXPECT_EQ(c640->initCalls, 1);
    EXPECT_EQ(c640->cleanupCalls, 0);
    // The kept decoder still writes 640x480 pictures: a 512x384 player must not decode with it.
    EXPECT_EQ(DecoderFitsFrame(640, 480), 1);
    EXPECT_EQ(DecoderFitsFrame(512, 384), 0);
    ASSERT_EQ(UnloadDecoder(), OK);
    EXPECT_EQ(DecoderFitsFrame(640, 480), 0);
}

TEST_F(DecoderPluginTest, AnotherDepthCleansUpAndReplacesTheLoadedDecoder) {
    TestPluginCounters* c640 = Hold("full", "VV6_640x16.DLL");
    TestPluginCounters* c512 = Hold("full", "VV6_512x16.DLL");
    ASSERT_TRUE(c640 && c512);
    UseDir("full");
    const MovieHeader h640 = Header(640, 480);
    const MovieHeader h512 = Header(512, 384);
    ASSERT_EQ(LoadDecoder(&h640, 16), OK);

    ASSERT_EQ(LoadDecoder(&h512, 24), OK);
    EXPECT_EQ(c640->cleanupCalls, 1);
    EXPECT_EQ(c512->initCalls, 1);
    EXPECT_EQ(c512->lastDepth, 24);
    EXPECT_EQ(g_decoderPlugin.loadedDepth, 24);
    EXPECT_EQ(g_decoderPlugin.loaded, 1);
}

TEST_F(DecoderPluginTest, AnotherDepthWithABadWidthLeavesNothingLoaded) {
    TestPluginCounters* c = Hold("full", "VV6_640x16.DLL");
    ASSERT_NE(c, nullptr);
    UseDir("full");
    const MovieHeader good = Header(640, 480);
    const MovieHeader bad = Header(320, 240);
    ASSERT_EQ(LoadDecoder(&good, 16), OK);
    EXPECT_EQ(LoadDecoder(&bad, 15), ERR_BAD_WIDTH);
    EXPECT_EQ(c->cleanupCalls, 1);
    ExpectNoneLoaded();
}

TEST_F(DecoderPluginTest, CleanupIsCalledOnceForEachSuccessfulInit) {
    TestPluginCounters* c = Hold("full", "VV6_640x16.DLL");
    TestPluginCounters* refused = Hold("initfails", "VV6_640x16.DLL");
    ASSERT_TRUE(c && refused);
    const MovieHeader h = Header(640, 480);
    const int32_t depths[] = {15, 16, 16, 24, 15};
    for (int32_t round = 0; round < 3; ++round) {
        UseDir("full");
        for (int32_t d : depths) LoadDecoder(&h, d);  // replaces on every change of depth
        UseDir("initfails");
        EXPECT_EQ(LoadDecoder(&h, 16), ERR_DECODER_INIT);  // replaces, then fails
        EXPECT_EQ(UnloadDecoder(), ERR_DECODER_NOT_LOADED);
    }
    EXPECT_EQ(c->initCalls, 12);
    EXPECT_EQ(c->cleanupCalls, c->initCalls);
    EXPECT_EQ(refused->initCalls, 3);
    EXPECT_EQ(refused->cleanupCalls, 0);
}

TEST_F(DecoderPluginTest, DecodeUsesTheSizedEntryPointWhenTheLibraryHasOne) {
    TestPluginCounters* plain = Hold("full", "VV6_640x16.DLL");
    TestPluginCounters* sized = Hold("full", "VV6_1024x16.DLL");
    ASSERT_TRUE(plain && sized);
    UseDir("full");
    const uint8_t payload[12] = {1, 2, 3};
    uint16_t prev[4];
    uint16_t cur[4];

    const MovieHeader h640 = Header(640, 480);
    ASSERT_EQ(LoadDecoder(&h640, 16), OK);
    DecodeVideoFrame(payload, 12, prev, cur);
    EXPECT_EQ(plain->decodeCalls, 1);
    EXPECT_EQ(plain->lastPayload, payload);
    EXPECT_EQ(plain->lastPrevious, prev);
    EXPECT_EQ(plain->lastCurrent, cur);
    ASSERT_EQ(UnloadDecoder(), OK);

    const MovieHeader h1024 = Header(1024, 768);
    ASSERT_EQ(LoadDecoder(&h1024, 16), OK);
    EXPECT_NE(g_decoderPlugin.decodeFrameSized, nullptr);
    DecodeVideoFrame(payload, 12, prev, cur);
    EXPECT_EQ(sized->sizedCalls, 1);
    EXPECT_EQ(sized->decodeCalls, 0);
    EXPECT_EQ(sized->lastLength, 12);
    EXPECT_EQ(sized->lastPayload, payload);
    EXPECT_EQ(sized->lastPrevious, prev);
    EXPECT_EQ(sized->lastCurrent, cur);
    ASSERT_EQ(UnloadDecoder(), OK);

    DecodeVideoFrame(payload, 12, prev, cur);  // nothing loaded: no call anywhere
    EXPECT_EQ(plain->decodeCalls, 1);
    EXPECT_EQ(sized->sizedCalls + sized->decodeCalls, 1);
}

TEST_F(DecoderPluginTest, CheckOnlyLoadFindsTheLibraryWithoutInitialisingOrChangingState) {
    TestPluginCounters* c = Hold("full", "VV6_640x16.DLL");
    TestPluginCounters* nc = Hold("nocleanup", "VV6_640x16.DLL");
    ASSERT_TRUE(c && nc);
    const MovieHeader h = Header(640, 480);
    UseDir("full");
    EXPECT_EQ(LoadDecoder(&h, 16, 0), OK);
    EXPECT_EQ(c->initCalls, 0);
    ExpectNoneLoaded();
    UseDir("nocleanup");
    EXPECT_EQ(LoadDecoder(&h, 16, 0), ERR_DECODER_ENTRY_POINTS);
    UseDir("empty");
    EXPECT_EQ(LoadDecoder(&h, 16, 0), ERR_DECODER_NOT_FOUND);

    UseDir("full");
    ASSERT_EQ(LoadDecoder(&h, 16), OK);
    const DecoderPlugin before = g_decoderPlugin;
    EXPECT_EQ(LoadDecoder(&h, 24, 0), OK);  // another depth: the loaded decoder stays
    EXPECT_EQ(std::memcmp(&before, &g_decoderPlugin, sizeof before), 0);
    EXPECT_EQ(c->cleanupCalls, 0);
}

TEST_F(DecoderPluginTest, NullHeaderIsRefusedBeforeAnything) {
    UseDir("full");
    EXPECT_EQ(LoadDecoder(nullptr, 16), ERR_NULL_ARGUMENT);
    ExpectNoneLoaded();
}

}  // namespace
