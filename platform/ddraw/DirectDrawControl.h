// Control of the in-memory DirectDraw display for hosts and tests: the display modes offered and
// the mode that is current (the DirectDraw calls that fail on demand are in
// platform/testhooks/Faults.h).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ddraw.h"
#include "platform/screens/Screen.h"

#ifndef _WIN32

struct VvDisplayMode {
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
};

// The modes SetDisplayMode accepts, each at 8, 16 and 32 bits by default: the desktop's own
// size; 320x200, 320x240, 400x300, 512x384, 640x400, 640x480, 800x600, 1024x768, 1152x864,
// 1280x960 and 1280x1024; 1280x800, 1440x900 and 1680x1050; 640x360, 1024x576, 1280x720,
// 1366x768, 1600x900 and 1920x1080. A list that is set holds exactly the modes given; resetting
// brings the default list back. Any thread.
void VvSetDisplayModes(const std::vector<VvDisplayMode>& modes);
void VvResetDisplayModes();

// The display mode set by an exclusive DirectDraw object; false while the desktop's own mode
// is current (no exclusive object, or none has set a mode).
bool VvCurrentDisplayMode(VvDisplayMode* mode);
// The pixel layout a display mode of this depth has under the chosen screen settings
// (8 palettized, 15 5-5-5, 16 the chosen 16-bit layout, 24 and 32 the chosen 32-bit layout);
// false for another depth.
bool VvLayoutForDepth(int32_t bitsPerPixel, VvPixelLayout* layout);
// The DirectDraw pixel format of a layout.
DDPIXELFORMAT VvPixelFormatOf(VvPixelLayout layout);

#endif  // _WIN32
