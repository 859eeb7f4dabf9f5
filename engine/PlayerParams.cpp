// Defaults of the parameter block.
#include "engine/PlayerParams.h"

// Gives a block its starting values: the two words that SetDefaults skips are zeroed first, then
// it fills the rest.
PlayerParams::PlayerParams() : fullScreen(0), reserved18(0) {
    SetDefaults();
}

void PlayerParams::SetDefaults() {
    prefetchBlocks = 64;
    prefetchBlockKiB = 8;
    prefetchPriority = 0;
    framesPerSecond = kDefaultFramesPerSecond;
    // 0 is no usable rate: with sound played, RunPresentation falls back to
    // kDefaultFramesPerSecond while this stays 0.
    soundFramesPerSecond = 0.0f;
    soundPaced = 0;
    waitVerticalBlank = 0;
    reserved7 = 0;
    skipLateFrames = 1;
    pauseRequest = 0;
    bltFastWait = 0;
    soundEnabled = 1;
    soundSegments = 8;
    soundBufferChunks = 2;
    pcmRingSlots = 64;
    videoRingSlots = 64;
    frameSurfaces = 2;
}
