// The display's pixel format in the terms the display code works with: significant bits and
// bytes per pixel, and the position, width and mask of each colour channel, analysed from a
// DirectDraw surface description or pixel format.
#pragma once

#include <cstdint>

#include "platform/ddraw.h"

// A plain record embedded in the display manager. It starts zero-filled, so a display whose
// format was never analysed (or was a rejected palette format) reports 0 bits per pixel.
// Only the two analysers write it. Any thread, but not concurrently with an analysis.
struct PixelFormatInfo {
    int32_t bitsPerPixel;   // sum of the four channel widths; 8 for a palettized format
    int32_t bytesPerPixel;  // derived from bitsPerPixel
    int32_t redWidth;       // one bits in the lowest run of ones of each mask
    int32_t blueWidth;
    int32_t greenWidth;
    int32_t alphaWidth;  // 0 without per-pixel alpha
    int32_t redShift;    // zero bits below the lowest one bit of each mask
    int32_t blueShift;
    int32_t greenShift;
    int32_t alphaShift;
    uint32_t redMask;
    uint32_t blueMask;
    uint32_t greenMask;
    uint32_t alphaMask;  // 0 without per-pixel alpha
    bool palettized;     // an 8-bit palette-indexed format

    PixelFormatInfo();

    // Analyses the description's pixel format. False, with nothing written, when the
    // description does not carry one (no DDSD_PIXELFORMAT); false with only `palettized`
    // cleared for a palette format other than 8-bit; true when the record was filled.
    bool FromSurfaceDesc(const DDSURFACEDESC& desc);
    // The same for a pixel format; false, with nothing written, for a null pointer.
    bool FromPixelFormat(const DDPIXELFORMAT* format);

private:
    bool Analyse(const DDPIXELFORMAT& format);
};
