// Analysis of DirectDraw pixel formats into channel widths, shifts and masks.
#include "display/PixelFormatInfo.h"

namespace {

// Counts the zero bits below the mask's lowest one bit, then the run of ones there.
void CountMask(uint32_t mask, int32_t* width, int32_t* shift) {
    *width = 0;
    *shift = 0;
    // The test for zero ends the loop on an empty mask, which leaves width and shift at 0. Mask
    // 0x07E0 is shifted five times down to 0x3F, so shift is 5 and the next loop counts a width of
    // 6.
    while (mask != 0 && (mask & 1u) == 0) {
        *shift += 1;
        mask >>= 1;
    }
    // Stops at the first zero bit, so ones above a gap are not counted: 0x0F0F gives width 4.
    while ((mask & 1u) != 0) {
        *width += 1;
        mask >>= 1;
    }
}

// Rounds up to whole bytes and never returns less than 1, even for 0 bits.
int32_t BytesForBits(int32_t bits) {
    if (bits <= 8) return 1;
    if (bits <= 16) return 2;
    if (bits <= 24) return 3;
    if (bits <= 32) return 4;
    return bits / 8 + 1;
}

}  // namespace

PixelFormatInfo::PixelFormatInfo()
    : bitsPerPixel(0),
      bytesPerPixel(0),
      redWidth(0),
      blueWidth(0),
      greenWidth(0),
      alphaWidth(0),
      redShift(0),
      blueShift(0),
      greenShift(0),
      alphaShift(0),
      redMask(0),
      blueMask(0),
      greenMask(0),
      alphaMask(0),
      palettized(false) {}

bool PixelFormatInfo::FromSurfaceDesc(const DDSURFACEDESC& desc) {
    if ((desc.dwFlags & DDSD_PIXELFORMAT) == 0) return false;
    return Analyse(desc.ddpfPixelFormat);
}

bool PixelFormatInfo::FromPixelFormat(const DDPIXELFORMAT* format) {
    if (format == nullptr) return false;
    return Analyse(*format);
}

bool PixelFormatInfo::Analyse(const DDPIXELFORMAT& format) {
    // Cleared ahead of both early returns, so a rejected format cannot keep the flag of an earlier
    // palettized one.
    palettized = false;
    if ((format.dwFlags & DDPF_PALETTEINDEXED8) != 0) {
        // Widths, shifts and masks keep whatever an earlier analysis left.
        bitsPerPixel = 8;
        bytesPerPixel = 1;
        palettized = true;
        return true;
    }
    if ((format.dwFlags & (DDPF_PALETTEINDEXED1 | DDPF_PALETTEINDEXED2 | DDPF_PALETTEINDEXED4 |
                           DDPF_PALETTEINDEXEDTO8)) != 0) {
        return false;
    }
    redMask = format.dwRBitMask;
    CountMask(redMask, &redWidth, &redShift);
    greenMask = format.dwGBitMask;
    CountMask(greenMask, &greenWidth, &greenShift);
    blueMask = format.dwBBitMask;
    CountMask(blueMask, &blueWidth, &blueShift);
    // Reset here because CountMask runs only with the alpha flag; an old width would otherwise
    // enter the sum below.
    alphaWidth = 0;
    alphaShift = 0;
    if ((format.dwFlags & DDPF_ALPHAPIXELS) != 0) {
        alphaMask = format.dwRGBAlphaBitMask;
        CountMask(alphaMask, &alphaWidth, &alphaShift);
    } else {
        alphaMask = 0;
    }
    // Masks of 5, 5 and 5 bits without alpha give 15 bits, which still take 2 bytes.
    bitsPerPixel = alphaWidth + greenWidth + blueWidth + redWidth;
    bytesPerPixel = BytesForBits(bitsPerPixel);
    return true;
}
