// Control of the in-memory DirectDraw display for hosts and tests: the display modes offered,
// the mode that is current, and faults that make chosen DirectDraw calls fail on demand.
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

// The modes SetDisplayMode accepts. The default list: 320x200, 320x240, 400x300, 512x384,
// 640x400, 640x480, 800x600 and 1024x768, each at 8, 16 and 32 bits. Any thread.
void VvSetDisplayModes(const std::vector<VvDisplayMode>& modes);
std::vector<VvDisplayMode> VvDisplayModes();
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

// DirectDraw calls that can be made to fail (with DDERR_GENERIC, or DDERR_INVALIDMODE for
// SetDisplayMode) by VvDirectDrawFailAfter.
enum class VvDirectDrawFault : int32_t {
    Create,            // DirectDrawCreate
    QueryDirectDraw2,  // QueryInterface of a display object for IID_IDirectDraw2
    SetCooperativeLevel,
    SetDisplayMode,
    CreateSurface,
    GetAttachedSurface,
    GetSurfaceDesc,
    QuerySurface2,  // QueryInterface of a surface for IID_IDirectDrawSurface2
    Lock,
    Unlock,
    Blt,
    BltFast,
    Flip,
    WaitForVerticalBlank,
    Count,
};

// The call succeeds `successes` more times, then fails every time until the fault is cleared
// (successes -1). Counts are process-wide, over every object. Any thread.
void VvDirectDrawFailAfter(VvDirectDrawFault fault, int32_t successes);
// SetDisplayMode of exactly this mode fails with DDERR_INVALIDMODE.
void VvDirectDrawRefuseMode(int32_t width, int32_t height, int32_t bitsPerPixel);
// Clears every fault and refused mode.
void VvDirectDrawResetFaults();

#endif  // _WIN32
