// The parameter block that tunes one playback: 19 words of 32 bits in a fixed order, so that
// hosts can fill it word by word. Words 3 and 4 are single-precision floats, the rest int32.
//
// Threads: the host fills its own block; the engine copies it whole into the player and from
// then on reads and writes only that copy. Words that another thread changes during playback
// (pauseRequest, soundPaced, framesPerSecond) are accessed there with std::atomic_ref.
#pragma once

#include <cstdint>

// The frame rate of a movie played without its sound, unless the host sets another in word 3;
// also the rate taken when the one given or implied by the sound is not a positive number.
inline constexpr float kDefaultFramesPerSecond = 15.0f;

struct PlayerParams {
    int32_t prefetchBlocks;      // 0: read-ahead blocks of the movie file reader
    int32_t prefetchBlockKiB;    // 1: size of one read-ahead block, in KiB
    int32_t prefetchPriority;    // 2: priority step -2..2 of the read-ahead thread
    float framesPerSecond;       // 3: frame rate when no sound is played
    float soundFramesPerSecond;  // 4: frame rate derived from the first sound chunk
    int32_t soundPaced;          // 5: 1 while the frame rate follows the sound
    int32_t waitVerticalBlank;   // 6: synchronous mode: wait for the vertical blank
    int32_t reserved7;           // 7: not used
    int32_t skipLateFrames;      // 8: decode but do not show frames already late
    int32_t pauseRequest;        // 9: non-zero asks the presentation thread to pause
    int32_t bltFastWait;         // 10: synchronous mode: blit with DDBLTFAST_WAIT
    int32_t fullScreen;          // 11: full-screen set-up (not set by the defaults)
    int32_t soundEnabled;        // 12: play the movie's sound
    int32_t soundSegments;       // 13: notification segments of the sound buffer (1..64)
    int32_t soundBufferChunks;   // 14: sound buffer size in units of pcmBytesPerChunk
    int32_t pcmRingSlots;        // 15: slots of the PCM ring
    int32_t videoRingSlots;      // 16: slots of the video ring
    int32_t frameSurfaces;       // 17: surfaces of the frame surface ring (at least 2)
    int32_t reserved18;          // 18: not used (not set by the defaults)

    // Both write the defaults into words 0-10 and 12-17. Words 11 and 18 are left as they
    // are for SetDefaults; the constructor sets them to 0 first, so that a block built from
    // the defaults alone holds no indeterminate words (a host sets fullScreen itself).
    PlayerParams();
    void SetDefaults();
};

static_assert(sizeof(PlayerParams) == 76, "PlayerParams is 19 words of 32 bits");
static_assert(sizeof(float) == 4, "words 3 and 4 are IEEE single precision");
