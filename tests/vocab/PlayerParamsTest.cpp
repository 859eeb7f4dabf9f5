// The parameter block keeps its fixed word layout and its defaults.
#include "engine/PlayerParams.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

// Pins the block's layout as 4-byte words, then the values that the constructor and SetDefaults
// leave in it. Moving, inserting or resizing a field shifts the offsets checked here; reserved18,
// for example, has to stay at byte 72.
TEST(PlayerParams, WordsSitAtTheirFixedOffsets) {
    EXPECT_EQ(offsetof(PlayerParams, prefetchBlocks), 0u);
    EXPECT_EQ(offsetof(PlayerParams, framesPerSecond), 3u * 4);
    EXPECT_EQ(offsetof(PlayerParams, soundFramesPerSecond), 4u * 4);
    EXPECT_EQ(offsetof(PlayerParams, skipLateFrames), 8u * 4);
    EXPECT_EQ(offsetof(PlayerParams, pauseRequest), 9u * 4);
    EXPECT_EQ(offsetof(PlayerParams, fullScreen), 11u * 4);
    EXPECT_EQ(offsetof(PlayerParams, soundEnabled), 12u * 4);
    EXPECT_EQ(offsetof(PlayerParams, frameSurfaces), 17u * 4);
    EXPECT_EQ(offsetof(PlayerParams, reserved18), 18u * 4);
}

// fullScreen and reserved18 are checked here as well. SetDefaults does not touch them, so the
// constructor has to clear them itself.
TEST(PlayerParams, ConstructorWritesTheDefaultsAndClearsTheUnsetWords) {
    PlayerParams params;
    EXPECT_EQ(params.prefetchBlocks, 64);
    EXPECT_EQ(params.prefetchBlockKiB, 8);
    EXPECT_EQ(params.prefetchPriority, 0);
    EXPECT_EQ(params.framesPerSecond, 15.0f);
    EXPECT_EQ(params.soundFramesPerSecond, 0.0f);
    EXPECT_EQ(params.soundPaced, 0);
    EXPECT_EQ(params.waitVerticalBlank, 0);
    EXPECT_EQ(params.skipLateFrames, 1);
    EXPECT_EQ(params.pauseRequest, 0);
    EXPECT_EQ(params.bltFastWait, 0);
    EXPECT_EQ(params.fullScreen, 0);
    EXPECT_EQ(params.soundEnabled, 1);
    EXPECT_EQ(params.soundSegments, 8);
    EXPECT_EQ(params.soundBufferChunks, 2);
    EXPECT_EQ(params.pcmRingSlots, 64);
    EXPECT_EQ(params.videoRingSlots, 64);
    EXPECT_EQ(params.frameSurfaces, 2);
    EXPECT_EQ(params.reserved18, 0);
}

TEST(PlayerParams, SetDefaultsLeavesFullScreenAndTheLastWordAlone) {
    PlayerParams params;
    // Fills each word with 0x5A5A5A5A, so a field that SetDefaults forgets cannot pass by already
    // holding its default. The cast to void* keeps the compiler from warning about memset on a
    // type with a constructor.
    std::memset(static_cast<void*>(&params), 0x5A, sizeof params);
    params.fullScreen = 1;
    params.reserved18 = 77;
    params.SetDefaults();
    EXPECT_EQ(params.fullScreen, 1);
    EXPECT_EQ(params.reserved18, 77);
    EXPECT_EQ(params.prefetchBlocks, 64);
    // A word without a setting of its own is still cleared by SetDefaults, unlike reserved18.
    EXPECT_EQ(params.reserved7, 0);
    EXPECT_EQ(params.frameSurfaces, 2);
}

}  // namespace
