// The interface between the engine and a video decoder library: the names under which a library
// exports its entry points and their C types. Shared by the loader (decoder/) and the bundled
// decoder libraries (plugins/); it depends on nothing but the standard integer types.
#pragma once

#include <cstdint>

// Library names, formatted with the frame width in decimal, tried in this order.
#define RVXPI_LIBRARY_NAME_16 "VV6_%dx16.DLL"
#define RVXPI_LIBRARY_NAME_PLAIN "VV6_%d.DLL"

// Required entry points.
#define RVXPI_INIT_NAME "RVXPI_Init"
#define RVXPI_DECODE_FRAME_NAME "RVXPI_DecodeFrame"
#define RVXPI_CLEANUP_NAME "RVXPI_Cleanup"

// Optional entry point: the decode call with the payload's length in bytes, so that a decoder
// can never read past the chunk. The loader uses it when a library exports it.
#define RVXPI_DECODE_FRAME_SIZED_NAME "RVXPI_DecodeFrameSized"

// Marks an entry point of a decoder library as exported by name.
#if defined(_WIN32)
#define RVXPI_EXPORT __declspec(dllexport)
#else
#define RVXPI_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// Sets the decoder up for pictures of width x height pixels at the display depth (15, 16 or
// 24), given the movie's 64-byte header. Non-zero on success, 0 when the decoder cannot decode
// this movie. Called on the host's thread before any decode.
using RvxpiInitFn = int32_t (*)(int32_t depth, int32_t height, int32_t width, const void* header);

// Decodes one video chunk's payload into the current picture, with the previous picture as the
// reference. Either pixel address may be null. Called on the presentation thread.
using RvxpiDecodeFrameFn = void (*)(const void* payload, void* previous, void* current);

// As RvxpiDecodeFrameFn, reading at most length bytes of the payload.
using RvxpiDecodeFrameSizedFn = void (*)(const void* payload, int32_t length, void* previous, void* current);

// Releases what "RVXPI_Init" set up. Called once for each successful "RVXPI_Init".
using RvxpiCleanupFn = void (*)();

}  // extern "C"
