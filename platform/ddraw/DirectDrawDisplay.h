// The process-wide state of the in-memory display behind DirectDraw: which display object holds
// the exclusive level and the display mode it set. Internal to the platform layer; every call
// takes the state's own lock.
#pragma once

#include "platform/ddraw/DirectDrawControl.h"
#include "platform/testhooks/Faults.h"

#ifndef _WIN32

class DirectDrawDisplay {
public:
    static bool ModeOffered(int32_t width, int32_t height, int32_t bitsPerPixel);

    // The exclusive level: one owner at a time. Acquire is false when another owner holds it.
    static bool AcquireExclusive(const void* owner);
    // Gives the level up (if held by owner) and with it the display mode it set.
    static void ReleaseExclusive(const void* owner);
    static bool HoldsExclusive(const void* owner);
    static void SetMode(const void* owner, const VvDisplayMode& mode);

    // Size and layout a primary surface made now by owner gets: the mode the owner set while it
    // holds the exclusive level, otherwise the desktop.
    static void PrimaryGeometry(const void* owner, int32_t* width, int32_t* height, VvPixelLayout* layout,
                                bool* fullScreen);
    // The desktop's layout under the chosen screen settings.
    static VvPixelLayout DesktopLayout();
};

// Where a suspended thread stops inside DirectDraw calls (Lock, Blt, BltFast, Flip, vertical
// blank waits), as it would at any other call of the layer.
#if __has_include("platform/kernel/KernelSuspend.h")
#include "platform/kernel/KernelSuspend.h"
inline void DirectDrawSuspendPoint() {
    VvSuspendPoint();
}
#else
inline void DirectDrawSuspendPoint() {}
#endif

// Layout of a DirectDraw pixel format this display supports; false for any other format.
bool VvLayoutOfPixelFormat(const DDPIXELFORMAT& format, VvPixelLayout* layout);

#endif  // _WIN32
