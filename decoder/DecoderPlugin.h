// The video decoder loader: finds the decoder library for a movie's frame width, checks its
// entry points, initialises it for the display depth and unloads it again. One decoder is loaded
// at a time in the whole process; its state is the process-wide record DecoderPlugin.
#pragma once

#include <cstdint>

#include "decoder/RvxPlugin.h"
#include "engine/ResultCode.h"
#include "platform/win32.h"

struct MovieHeader;

// The loaded decoder. All fields 0 or null while none is loaded. Written only by LoadDecoder and
// UnloadDecoder on the host's thread, before the playback's threads start and after they end;
// the presentation thread only reads it (through DecodeVideoFrame).
struct DecoderPlugin {
    int32_t loaded;                            // what "RVXPI_Init" returned; 0 when none is loaded
    int32_t loadedDepth;                       // display depth the decoder was set up for; 0 when none
    HMODULE module;                            // the decoder library; null when none
    RvxpiInitFn init;                          // "RVXPI_Init" of module, or null
    RvxpiDecodeFrameFn decodeFrame;            // "RVXPI_DecodeFrame" of module, or null
    RvxpiCleanupFn cleanup;                    // "RVXPI_Cleanup" of module, or null
    RvxpiDecodeFrameSizedFn decodeFrameSized;  // optional "RVXPI_DecodeFrameSized", or null
    int32_t loadedWidth;                       // frame size the decoder was initialised for;
    int32_t loadedHeight;                      // 0 when none is loaded
};

// The process-wide decoder state.
extern DecoderPlugin g_decoderPlugin;

// Loads and initialises the decoder library for the header's frame width (512, 640, 800 or
// 1024) at the display depth (15, 16 or 24), trying "VV6_<width>x16.DLL", then "VV6_<width>.DLL".
// A decoder already loaded for the same depth is kept (ERR_DECODER_ALREADY_LOADED, whatever the
// width); one loaded for another depth is cleaned up and freed first.
// With initialise 0 the call only checks that a library with the three entry points exists for
// the width: it frees it again, leaves the loaded decoder as it was and returns OK or the code
// of the check that failed.
// Results: OK, ERR_DECODER_ALREADY_LOADED, ERR_NULL_ARGUMENT (no header), ERR_BAD_WIDTH,
// ERR_DECODER_NOT_FOUND, ERR_DECODER_ENTRY_POINTS, ERR_DECODER_INIT. Host's thread only.
// The header must stay valid while the decoder is loaded (the decoder may keep its address).
ResultCode LoadDecoder(const MovieHeader* header, int32_t depth, int32_t initialise = 1);

// 1 when a decoder is loaded and was initialised for frames of this size, else 0. A decoder kept
// for the same depth (ERR_DECODER_ALREADY_LOADED) still writes pictures of the size it was set up
// for, so a player whose frames have another size must reload it rather than decode into
// surfaces of the wrong size.
int32_t DecoderFitsFrame(int32_t width, int32_t height);

// Cleans up and frees the loaded decoder. OK, or ERR_DECODER_NOT_LOADED when none is loaded.
// Host's thread only, with no decode under way.
ResultCode UnloadDecoder();

// Decodes one video chunk (length bytes of payload) into the current picture with the loaded
// decoder, through its length-aware entry point when the library has one, otherwise through
// "RVXPI_DecodeFrame" (which is not told the length). Does nothing when no decoder is loaded.
// Presentation thread (or any single thread while the decoder stays loaded).
void DecodeVideoFrame(const uint8_t* payload, int32_t length, void* previous, void* current);

// Test seam: when dir is not null, libraries are looked for as dir + "/" + name instead of by
// bare name through the platform's search order. nullptr restores the normal search. For tests
// only; not thread-safe; call it while no LoadDecoder runs.
void DecoderSetSearchDirectory(const char* dir);
