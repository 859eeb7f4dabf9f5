// The pixel format analysis: channel widths, shifts and masks, bits and bytes per pixel, the
// palette formats, and inputs that are refused, through both analysers.
#include "display/PixelFormatInfo.h"

#include <gtest/gtest.h>

namespace {

// Checks how PixelFormatInfo turns DirectDraw channel masks into shifts, widths and pixel sizes.
// Each table row is built into a DDPIXELFORMAT by Format, run through FromPixelFormat and, wrapped
// in a surface description, through FromSurfaceDesc, and both results are compared by ExpectCase.
// The remaining tests reuse one record over several calls, because palette and refused inputs
// change only part of it and what stays from the earlier call matters.
struct FormatCase {
    const char* name;
    DWORD flags;
    DWORD red, green, blue, alpha;
    int bits, bytes;
    int redShift, redWidth, greenShift, greenWidth, blueShift, blueWidth, alphaShift, alphaWidth;
};

// A shift is the position of a mask's lowest one and a width is the length of the run from there.
// For rgb565, 0xF800 has five ones from bit 11, giving shift 11 and width 5, and 5 + 6 + 5 makes
// 16 bits in 2 bytes. The gapped mask 0x0D is binary 1101, so its width is 1 and the total is 1 +
// 6 + 5 = 12. The byte count is not a plain rounding up: 0 bits give 1 byte, 33 give 5 and 40 give
// 6.
const FormatCase kFormats[] = {
    {"rgb565", DDPF_RGB, 0xF800, 0x07E0, 0x001F, 0, 16, 2, 11, 5, 5, 6, 0, 5, 0, 0},
    {"rgb555", DDPF_RGB, 0x7C00, 0x03E0, 0x001F, 0, 15, 2, 10, 5, 5, 5, 0, 5, 0, 0},
    {"rgb888", DDPF_RGB, 0xFF0000, 0x00FF00, 0x0000FF, 0, 24, 3, 16, 8, 8, 8, 0, 8, 0, 0},
    // The alpha mask is read only with DDPF_ALPHAPIXELS: 32-bit pixels without it count 24 bits.
    {"xrgb8888 alpha mask ignored", DDPF_RGB, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000u, 24, 3, 16, 8, 8, 8,
     0, 8, 0, 0},
    {"argb8888", DDPF_RGB | DDPF_ALPHAPIXELS, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000u, 32, 4, 16, 8, 8, 8,
     0, 8, 24, 8},
    {"zero red mask", DDPF_RGB, 0, 0x07E0, 0x001F, 0, 11, 2, 0, 0, 5, 6, 0, 5, 0, 0},
    {"all masks zero", DDPF_RGB, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
    // Only the lowest run of ones counts.
    {"mask with a gap", DDPF_RGB, 0x0000000D, 0x07E0, 0xF800, 0, 12, 2, 0, 1, 5, 6, 11, 5, 0, 0},
    {"33 significant bits", DDPF_RGB, 0xFFFFFFFFu, 0x1, 0, 0, 33, 5, 0, 32, 0, 1, 0, 0, 0, 0},
    {"40 significant bits", DDPF_RGB, 0xFFFFFFFFu, 0xFF, 0, 0, 40, 6, 0, 32, 0, 8, 0, 0, 0, 0},
    {"DDPF_RGB is not required", 0, 0xF800, 0x07E0, 0x001F, 0, 16, 2, 11, 5, 5, 6, 0, 5, 0, 0},
};

DDPIXELFORMAT Format(DWORD flags, DWORD red, DWORD green, DWORD blue, DWORD alpha) {
    DDPIXELFORMAT f{};
    f.dwSize = sizeof f;
    f.dwFlags = flags;
    // No row expects 99 bits, so an analysis that took this field instead of counting the masks
    // would fail.
    f.dwRGBBitCount = 99;  // never read
    f.dwRBitMask = red;
    f.dwGBitMask = green;
    f.dwBBitMask = blue;
    f.dwRGBAlphaBitMask = alpha;
    return f;
}

void ExpectCase(const PixelFormatInfo& info, const FormatCase& c) {
    EXPECT_EQ(info.bitsPerPixel, c.bits);
    EXPECT_EQ(info.bytesPerPixel, c.bytes);
    EXPECT_EQ(info.redShift, c.redShift);
    EXPECT_EQ(info.redWidth, c.redWidth);
    EXPECT_EQ(info.greenShift, c.greenShift);
    EXPECT_EQ(info.greenWidth, c.greenWidth);
    EXPECT_EQ(info.blueShift, c.blueShift);
    EXPECT_EQ(info.blueWidth, c.blueWidth);
    EXPECT_EQ(info.alphaShift, c.alphaShift);
    EXPECT_EQ(info.alphaWidth, c.alphaWidth);
    // Masks are expected back whole, even where the width counts only part of them: the gapped red
    // mask stays 0x0D with width 1.
    EXPECT_EQ(info.redMask, c.red);
    EXPECT_EQ(info.greenMask, c.green);
    EXPECT_EQ(info.blueMask, c.blue);
    // Without DDPF_ALPHAPIXELS the stored mask is 0 even when the input has one, as in the
    // xrgb8888 row.
    EXPECT_EQ(info.alphaMask, (c.flags & DDPF_ALPHAPIXELS) ? c.alpha : 0u);
    EXPECT_FALSE(info.palettized);
}

TEST(PixelFormatInfoTest, BothAnalysersCountEveryFormatOfTheTable) {
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.name);
        const DDPIXELFORMAT f = Format(c.flags, c.red, c.green, c.blue, c.alpha);
        PixelFormatInfo fromFormat;
        fromFormat.palettized = true;  // cleared by the analysis
        EXPECT_TRUE(fromFormat.FromPixelFormat(&f));
        ExpectCase(fromFormat, c);

        DDSURFACEDESC desc{};
        desc.dwSize = sizeof desc;
        // This flag declares the pixel format member valid; without it FromSurfaceDesc returns
        // false and ignores the format.
        desc.dwFlags = DDSD_PIXELFORMAT;
        desc.ddpfPixelFormat = f;
        PixelFormatInfo fromDesc;
        EXPECT_TRUE(fromDesc.FromSurfaceDesc(desc));
        ExpectCase(fromDesc, c);
    }
}

// Compares field by field, since memcmp would also read any padding bytes. A field added to
// PixelFormatInfo has to be added here too, or the tests for untouched records will not notice a
// change in it.
bool SameRecord(const PixelFormatInfo& a, const PixelFormatInfo& b) {
    return a.bitsPerPixel == b.bitsPerPixel && a.bytesPerPixel == b.bytesPerPixel &&
           a.redWidth == b.redWidth && a.blueWidth == b.blueWidth && a.greenWidth == b.greenWidth &&
           a.alphaWidth == b.alphaWidth && a.redShift == b.redShift && a.blueShift == b.blueShift &&
           a.greenShift == b.greenShift && a.alphaShift == b.alphaShift && a.redMask == b.redMask &&
           a.blueMask == b.blueMask && a.greenMask == b.greenMask && a.alphaMask == b.alphaMask &&
           a.palettized == b.palettized;
}

TEST(PixelFormatInfoTest, StartsZeroFilled) {
    const PixelFormatInfo info;
    PixelFormatInfo zero;
    // Every field is assigned by hand, so the reference record does not depend on the
    // initialisation being tested.
    zero.bitsPerPixel = zero.bytesPerPixel = 0;
    zero.redWidth = zero.blueWidth = zero.greenWidth = zero.alphaWidth = 0;
    zero.redShift = zero.blueShift = zero.greenShift = zero.alphaShift = 0;
    zero.redMask = zero.blueMask = zero.greenMask = zero.alphaMask = 0;
    zero.palettized = false;
    EXPECT_TRUE(SameRecord(info, zero));
}

TEST(PixelFormatInfoTest, EightBitPaletteSetsOnlyBitsBytesAndTheFlag) {
    PixelFormatInfo info;
    const DDPIXELFORMAT before = Format(DDPF_RGB, 0xF800, 0x07E0, 0x001F, 0);
    ASSERT_TRUE(info.FromPixelFormat(&before));
    // The palette flag wins although DDPF_RGB is set as well. The masks are zero, so analysing
    // them would have reset the shifts and widths; the values 11, 6 and 0xF800 below can only come
    // from the first call. Code that uses a record must therefore look at palettized before it
    // trusts the channel fields.
    const DDPIXELFORMAT palette = Format(DDPF_PALETTEINDEXED8 | DDPF_RGB, 0, 0, 0, 0);
    EXPECT_TRUE(info.FromPixelFormat(&palette));
    EXPECT_EQ(info.bitsPerPixel, 8);
    EXPECT_EQ(info.bytesPerPixel, 1);
    EXPECT_TRUE(info.palettized);
    EXPECT_EQ(info.redShift, 11);  // the earlier analysis is kept
    EXPECT_EQ(info.greenWidth, 6);
    EXPECT_EQ(info.redMask, 0xF800u);
}

TEST(PixelFormatInfoTest, OtherPaletteFormatsAreRefusedClearingOnlyTheFlag) {
    for (DWORD flag :
         {DDPF_PALETTEINDEXED1, DDPF_PALETTEINDEXED2, DDPF_PALETTEINDEXED4, DDPF_PALETTEINDEXEDTO8}) {
        SCOPED_TRACE(flag);
        PixelFormatInfo info;
        // Starting from an accepted 8-bit palette sets the flag to true, so the test can see the
        // refusal clear it.
        const DDPIXELFORMAT palette8 = Format(DDPF_PALETTEINDEXED8, 0, 0, 0, 0);
        ASSERT_TRUE(info.FromPixelFormat(&palette8));
        const PixelFormatInfo before = info;
        // The masks are a valid 565 set on purpose. Had they been analysed, bitsPerPixel would go
        // from 8 to 16 and redMask from 0 to 0xF800.
        const DDPIXELFORMAT refused = Format(flag | DDPF_RGB, 0xF800, 0x07E0, 0x001F, 0);
        EXPECT_FALSE(info.FromPixelFormat(&refused));
        EXPECT_FALSE(info.palettized);
        EXPECT_EQ(info.bitsPerPixel, before.bitsPerPixel);
        EXPECT_EQ(info.redMask, before.redMask);
    }
}

// Unlike a refused palette format, a missing format returns false before anything is written, so
// the caller keeps the last good analysis.
TEST(PixelFormatInfoTest, InputsWithoutAFormatLeaveTheRecordUntouched) {
    PixelFormatInfo info;
    const DDPIXELFORMAT f = Format(DDPF_RGB, 0x7C00, 0x03E0, 0x001F, 0);
    ASSERT_TRUE(info.FromPixelFormat(&f));
    const PixelFormatInfo before = info;

    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;  // no DDSD_PIXELFORMAT
    // A 565 format over a 555 record: if it were read despite the missing flag, bitsPerPixel would
    // change from 15 to 16 and SameRecord would fail.
    desc.ddpfPixelFormat = Format(DDPF_RGB, 0xF800, 0x07E0, 0x001F, 0);
    EXPECT_FALSE(info.FromSurfaceDesc(desc));
    EXPECT_TRUE(SameRecord(info, before));
    EXPECT_FALSE(info.FromPixelFormat(nullptr));
    EXPECT_TRUE(SameRecord(info, before));
}

}  // namespace
