// The video decoder loader: finds the decoder library for a movie's frame width, checks its
// entry points, initialises it for the display depth and unloads it again. One decoder is loaded
// at a time in the whole process; its state is the process-wide record DecoderPlugin, and the
// players that decode with it are counted as its users, so that two players in one process
// share it when they need it in the same geometry and never change it under each other.
#pragma once

#include <cstdint>

#include "decoder/RvxPlugin.h"
#include "engine/ResultCode.h"
#include "platform/win32.h"

struct MovieHeader;

// The loaded decoder. All fields 0 or null while none is loaded. Written only by the load and
// unload operations below, under the loader's lock, and only while no player decodes with it
// (no user, or the user starting); the presentation threads only read it, without the lock,
// through DecodeVideoFrame, and only while their player is a user.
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
    int32_t users;                             // players using it (AcquireDecoder); 0 when none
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
// While a player uses the decoder (see AcquireDecoder), a load that would replace it is refused
// with ERR_DECODER_IN_USE and nothing changes.
// Results: OK, ERR_DECODER_ALREADY_LOADED, ERR_NULL_ARGUMENT (no header), ERR_BAD_WIDTH,
// ERR_DECODER_NOT_FOUND, ERR_DECODER_ENTRY_POINTS, ERR_DECODER_INIT, ERR_DECODER_IN_USE.
// Any thread (the loader's state is locked); the loader itself counts no user.
// The header must stay valid while the decoder is loaded (the decoder may keep its address).
ResultCode LoadDecoder(const MovieHeader* header, int32_t depth, int32_t initialise = 1);

// Makes the calling player a user of the decoder for its movie: the header's frame width and
// height at the display depth (the decoder's geometry). A decoder already loaded in that
// geometry is shared (ERR_DECODER_ALREADY_LOADED); one loaded in another geometry is replaced
// when no player uses it, and refused with ERR_DECODER_IN_USE while another player does (it is
// then left exactly as it is, never re-initialised under that player). Otherwise the decoder
// is loaded and initialised as by LoadDecoder, with its results. On OK and
// ERR_DECODER_ALREADY_LOADED the caller is a user until its ReleaseDecoder; on any other
// result it is not. A decoder loaded here is initialised with the loader's own copy of the
// header, which stays valid for as long as the decoder is loaded, whichever user ends first.
// Host threads (Play); two players may call it at once.
ResultCode AcquireDecoder(const MovieHeader* header, int32_t depth);

// Ends one user's use of the decoder; the last user's release cleans it up and unloads it. OK,
// or ERR_DECODER_NOT_LOADED when the decoder has no user (nothing changes). Host threads
// (Stop), once no decode of that player is under way.
ResultCode ReleaseDecoder();

// The players using the decoder now.
int32_t DecoderUsers();

// 1 when a decoder is loaded and was initialised for frames of this size, else 0. A decoder kept
// for the same depth (ERR_DECODER_ALREADY_LOADED) still writes pictures of the size it was set up
// for, so a player whose frames have another size must reload it rather than decode into
// surfaces of the wrong size.
int32_t DecoderFitsFrame(int32_t width, int32_t height);

// Cleans up and frees the loaded decoder. OK, ERR_DECODER_NOT_LOADED when none is loaded, or
// ERR_DECODER_IN_USE (nothing changes) while a player uses it. With no decode under way.
ResultCode UnloadDecoder();

// Decodes one video chunk (length bytes of payload) into the current picture with the loaded
// decoder, through its length-aware entry point when the library has one, otherwise through
// "RVXPI_DecodeFrame" (which is not told the length). Does nothing when no decoder is loaded.
// Takes no lock: a presentation thread calls it while its player is a user, which keeps the
// decoder loaded and unchanged (or any thread while the decoder stays loaded).
void DecodeVideoFrame(const uint8_t* payload, int32_t length, void* previous, void* current);

// Test seam: when dir is not null, libraries are looked for as dir + "/" + name (on Windows
// dir + "\\" + name) instead of by bare name through the platform's search order (on Windows
// the executable's folder, then the system folder). nullptr restores the normal search. For
// tests only.
void DecoderSetSearchDirectory(const char* dir);
