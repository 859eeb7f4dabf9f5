// The decoder loader against stand-in decoder libraries that count the calls they get: which
// library is chosen, which entry points must be there, when a decoder is kept, replaced,
// cleaned up and freed, how decode calls are routed, and how the players that use it share it.
#include "decoder/DecoderPlugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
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
        while (ReleaseDecoder() == OK) {
        }
        (void)UnloadDecoder();  // cleanup: none may be loaded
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
        for (int32_t d : depths) (void)LoadDecoder(&h, d);  // replaces on every change of depth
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

// Two users of one geometry share one set-up: one initialisation, and the clean-up and unload
// come with the last user's release only.
TEST_F(DecoderPluginTest, UsersOfOneGeometryShareOneDecoderUntilTheLastRelease) {
    TestPluginCounters* c = Hold("full", "VV6_640x16.DLL");
    ASSERT_NE(c, nullptr);
    UseDir("full");
    const MovieHeader first = Header(640, 480);
    const MovieHeader second = Header(640, 480);

    ASSERT_EQ(AcquireDecoder(&first, 16), OK);
    EXPECT_EQ(AcquireDecoder(&second, 16), ERR_DECODER_ALREADY_LOADED);
    EXPECT_EQ(DecoderUsers(), 2);
    EXPECT_EQ(c->initCalls, 1);

    EXPECT_EQ(ReleaseDecoder(), OK);
    EXPECT_EQ(DecoderUsers(), 1);
    EXPECT_EQ(c->cleanupCalls, 0);
    EXPECT_NE(g_decoderPlugin.loaded, 0);
    EXPECT_EQ(DecoderFitsFrame(640, 480), 1);

    EXPECT_EQ(ReleaseDecoder(), OK);
    EXPECT_EQ(DecoderUsers(), 0);
    EXPECT_EQ(c->cleanupCalls, 1);
    ExpectNoneLoaded();
    EXPECT_EQ(ReleaseDecoder(), ERR_DECODER_NOT_LOADED);  // no user left: nothing changes
    EXPECT_EQ(c->cleanupCalls, 1);
}

// The decoder is initialised with the loader's own copy of the header: the first user's header
// may go before the last user has finished decoding.
TEST_F(DecoderPluginTest, SharedDecoderIsGivenAHeaderThatOutlivesTheUserThatLoadedIt) {
    TestPluginCounters* c = Hold("full", "VV6_640x16.DLL");
    ASSERT_NE(c, nullptr);
    UseDir("full");
    MovieHeader h = Header(640, 480);
    h.reserved20 = 0x5A5A1234;  // bytes the engine does not interpret travel with the header
    ASSERT_EQ(AcquireDecoder(&h, 16), OK);
    ASSERT_NE(c->lastHeader, nullptr);
    EXPECT_NE(c->lastHeader, &h);
    EXPECT_EQ(std::memcmp(c->lastHeader, &h, sizeof h), 0);
    const MovieHeader kept = h;
    std::memset(&h, 0xEE, sizeof h);  // the first user's header is gone
    EXPECT_EQ(std::memcmp(c->lastHeader, &kept, sizeof kept), 0);
    EXPECT_EQ(ReleaseDecoder(), OK);
}

struct GeometryCase {
    const char* name;
    int16_t width;
    int16_t height;
    int32_t depth;
    const char* library;  // the library the second geometry would load
};

class DecoderInUseTest : public DecoderPluginTest, public ::testing::WithParamInterface<GeometryCase> {};

// While a user decodes at 640 x 480 x 16, a player in any other geometry is refused and the
// decoder stays exactly as it was; after the user's release the other geometry loads.
TEST_P(DecoderInUseTest, AnotherGeometryIsRefusedWhileInUseAndLoadsAfterTheLastRelease) {
    const GeometryCase& gc = GetParam();
    TestPluginCounters* c640 = Hold("full", "VV6_640x16.DLL");
    TestPluginCounters* other = Hold("full", gc.library);
    ASSERT_TRUE(c640 && other);
    UseDir("full");
    const MovieHeader using640 = Header(640, 480);
    const MovieHeader wanted = Header(gc.width, gc.height);
    ASSERT_EQ(AcquireDecoder(&using640, 16), OK);
    const DecoderPlugin before = g_decoderPlugin;
    const int32_t otherInits = other->initCalls;

    EXPECT_EQ(AcquireDecoder(&wanted, gc.depth), ERR_DECODER_IN_USE);
    EXPECT_EQ(std::memcmp(&before, &g_decoderPlugin, sizeof before), 0);
    EXPECT_EQ(c640->initCalls, 1);
    EXPECT_EQ(c640->cleanupCalls, 0);
    EXPECT_EQ(other->initCalls, otherInits);
    EXPECT_EQ(DecoderUsers(), 1);
    // The loader's own operations do not replace or unload it under the user either.
    if (gc.depth != 16) {
        EXPECT_EQ(LoadDecoder(&wanted, gc.depth), ERR_DECODER_IN_USE);
    }
    EXPECT_EQ(UnloadDecoder(), ERR_DECODER_IN_USE);
    EXPECT_EQ(std::memcmp(&before, &g_decoderPlugin, sizeof before), 0);
    EXPECT_EQ(c640->cleanupCalls, 0);

    ASSERT_EQ(ReleaseDecoder(), OK);
    EXPECT_EQ(c640->cleanupCalls, 1);
    ASSERT_EQ(AcquireDecoder(&wanted, gc.depth), OK);
    EXPECT_EQ(other->initCalls, otherInits + 1);
    EXPECT_EQ(other->lastWidth, gc.width);
    EXPECT_EQ(other->lastHeight, gc.height);
    EXPECT_EQ(other->lastDepth, gc.depth);
    EXPECT_EQ(DecoderFitsFrame(gc.width, gc.height), 1);
    EXPECT_EQ(ReleaseDecoder(), OK);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecoderInUseTest,
    ::testing::Values(GeometryCase{"AnotherHeight", 640, 240, 16, "VV6_640x16.DLL"},
                      GeometryCase{"AnotherWidth", 512, 384, 16, "VV6_512x16.DLL"},
                      GeometryCase{"AnotherDepth", 640, 480, 24, "VV6_640x16.DLL"},
                      GeometryCase{"AnotherWidthAndDepth", 512, 480, 15, "VV6_512x16.DLL"}),
    [](const ::testing::TestParamInfo<GeometryCase>& info) { return std::string(info.param.name); });

// A decoder that nobody uses, kept by a load of the same depth for another frame size, is
// loaded afresh for the new user rather than shared.
TEST_F(DecoderPluginTest, UnusedDecoderOfAnotherSizeIsLoadedAfreshForANewUser) {
    TestPluginCounters* c = Hold("full", "VV6_640x16.DLL");
    ASSERT_NE(c, nullptr);
    UseDir("full");
    const MovieHeader tall = Header(640, 480);
    const MovieHeader low = Header(640, 240);
    ASSERT_EQ(LoadDecoder(&tall, 16), OK);  // loaded, no user
    EXPECT_EQ(DecoderUsers(), 0);
    ASSERT_EQ(AcquireDecoder(&low, 16), OK);
    EXPECT_EQ(c->initCalls, 2);
    EXPECT_EQ(c->cleanupCalls, 1);
    EXPECT_EQ(c->lastHeight, 240);
    EXPECT_EQ(DecoderFitsFrame(640, 240), 1);
    EXPECT_EQ(ReleaseDecoder(), OK);
    ExpectNoneLoaded();
}

// A failed start is no user: nothing is left loaded and there is nothing to release.
TEST_F(DecoderPluginTest, FailedAcquireMakesNoUser) {
    TestPluginCounters* refused = Hold("initfails", "VV6_640x16.DLL");
    ASSERT_NE(refused, nullptr);
    UseDir("initfails");
    const MovieHeader h = Header(640, 480);
    EXPECT_EQ(AcquireDecoder(&h, 16), ERR_DECODER_INIT);
    EXPECT_EQ(DecoderUsers(), 0);
    ExpectNoneLoaded();
    EXPECT_EQ(ReleaseDecoder(), ERR_DECODER_NOT_LOADED);
    EXPECT_EQ(refused->cleanupCalls, 0);
    UseDir("empty");
    EXPECT_EQ(AcquireDecoder(&h, 16), ERR_DECODER_NOT_FOUND);
    EXPECT_EQ(DecoderUsers(), 0);
    EXPECT_EQ(AcquireDecoder(nullptr, 16), ERR_NULL_ARGUMENT);
    EXPECT_EQ(DecoderUsers(), 0);
}

// Hosts on several threads start and stop players of two geometries at once: every start either
// shares the decoder in its own geometry or is refused, a decoder is never initialised twice at
// once, and every initialisation is cleaned up exactly once.
TEST_F(DecoderPluginTest, UsersOnSeveralThreadsKeepTheCountAndTheDecoderConsistent) {
    TestPluginCounters* c = Hold("full", "VV6_640x16.DLL");
    ASSERT_NE(c, nullptr);
    UseDir("full");
    const MovieHeader tall = Header(640, 480);
    const MovieHeader low = Header(640, 240);
    std::atomic<int32_t> wrongGeometry{0};
    std::atomic<int32_t> unexpected{0};
    std::vector<std::thread> hosts;
    for (int32_t t = 0; t < 6; ++t) {
        hosts.emplace_back([&, t] {
            const MovieHeader& mine = t % 2 == 0 ? tall : low;
            for (int32_t i = 0; i < 300; ++i) {
                const ResultCode r = AcquireDecoder(&mine, 16);
                if (r == ERR_DECODER_IN_USE) continue;
                if (r != OK && r != ERR_DECODER_ALREADY_LOADED) {
                    ++unexpected;
                    continue;
                }
                if (DecoderFitsFrame(640, mine.height) != 1) ++wrongGeometry;
                if (ReleaseDecoder() != OK) ++unexpected;
            }
        });
    }
    for (std::thread& h : hosts) h.join();
    EXPECT_EQ(wrongGeometry.load(), 0);
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(DecoderUsers(), 0);
    ExpectNoneLoaded();
    EXPECT_GE(c->initCalls, 1);
    EXPECT_EQ(c->cleanupCalls, c->initCalls);
}

}  // namespace
