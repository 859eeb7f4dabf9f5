// Fault injection for tests of the engine and of the platform itself: one table of the platform
// calls that can be made to fail on demand (kernel, DirectSound, DirectDraw) and of the devices
// that can be lost (the sound device, a sound buffer, the screen), armed, disarmed, reset and
// counted with the same verbs. Every verb is process-wide and safe from any thread; a test that
// arms a fault resets the table again (VvResetFaults) before it ends. A program started with
// VV_FAULTS in its environment arms those faults before main (see VvArmFaultsFromText).
#pragma once

#include <cstdint>

#ifndef _WIN32

// The calls that can be made to fail, and how each one fails. A failed call changes nothing.
enum class VvFaultPoint : int32_t {
    // The kernel.
    CreateEvent,  // CreateEventA returns null (ERROR_NOT_ENOUGH_MEMORY)
    ThreadStart,  // _beginthread returns (uintptr_t)-1 and starts nothing
    CreateFile,   // CreateFileA returns INVALID_HANDLE_VALUE (ERROR_FILE_NOT_FOUND)
    ReadFile,     // ReadFile returns FALSE having read 0 bytes (ERROR_READ_FAULT: an I/O error, EIO)
    LoadLibrary,  // LoadLibraryA returns null (ERROR_MOD_NOT_FOUND)

    // DirectSound: the call returns DSERR_GENERIC (DirectSoundCreate: DSERR_NODRIVER).
    DirectSoundCreate,
    SoundGetCaps,
    SoundSetCooperativeLevel,
    SoundCreateBuffer,
    SoundQueryNotify,  // QueryInterface of a buffer for IID_IDirectSoundNotify (E_NOINTERFACE)
    SoundSetNotificationPositions,
    SoundSetFormat,
    SoundLock,
    SoundUnlock,
    SoundPlay,     // a secondary or the primary buffer
    SoundStop,     // a secondary or the primary buffer
    SoundRestore,  // IDirectSoundBuffer::Restore of a lost buffer returns DSERR_BUFFERLOST

    // Losses, counted as the device works rather than per call: when one fires, what it names is
    // lost for good (a buffer until it is restored), as when the device goes away.
    SoundDeviceLost,  // the Null or Manual device, at each piece of up to 2048 device frames it
                      // mixes: the device is gone (as SDL reports a device removed): it mixes no
                      // more, every buffer of it is lost (DSERR_BUFFERLOST, cursors stand still,
                      // Restore fails) and no new buffer can be made (DSERR_NODRIVER)
    SoundBufferLost,  // a playing secondary buffer, at each mix of it: the buffer alone is lost
                      // (DSERR_BUFFERLOST, its cursor stands still) until Restore
    ScreenLost,       // the Null screen, at each picture handed to it: the display is gone: no
                      // picture reaches it from then on and every window is destroyed (IsWindow
                      // is FALSE at once; each gets WM_DESTROY on its own thread at its next
                      // message call), until a screen is chosen again

    // DirectDraw: the call returns DDERR_GENERIC (SetDisplayMode: DDERR_INVALIDMODE, the
    // QueryInterface calls: E_NOINTERFACE).
    DirectDrawCreate,
    DrawQueryDirectDraw2,  // QueryInterface of a display object for IID_IDirectDraw2
    DrawSetCooperativeLevel,
    DrawSetDisplayMode,
    DrawCreateSurface,
    DrawGetAttachedSurface,
    DrawGetSurfaceDesc,
    DrawQuerySurface2,  // QueryInterface of a surface for IID_IDirectDrawSurface2
    DrawLock,
    DrawUnlock,
    DrawBlt,
    DrawBltFast,
    DrawFlip,
    DrawWaitForVerticalBlank,

    Count,  // the number of fault points, not a point
};

// How long an armed fault lasts once it fires.
enum class VvFaultRepeat {
    EveryCall,  // every later call fails until the point is disarmed
    OneCall,    // exactly one call fails, then calls succeed again
};

// The next `successes` calls at the point succeed, then calls fail as `repeat` says. Arming again
// replaces the point's earlier arming and sets its count to 0; successes < 0 disarms the point.
void VvArmFault(VvFaultPoint point, int32_t successes, VvFaultRepeat repeat = VvFaultRepeat::EveryCall);
// Calls at the point succeed again (its count stays).
void VvDisarmFault(VvFaultPoint point);
// Disarms every point, sets every count to 0 and accepts every display mode again.
void VvResetFaults();
// Calls the point has made fail since it was last armed or the table reset.
int32_t VvFaultCount(VvFaultPoint point);

// Arms faults from a text such as "ReadFile:3" or "SoundLock:0:once,CreateEvent:2": for each
// comma-separated entry, the point's name as in VvFaultPoint, the successes before it fires and,
// optionally, "once" for VvFaultRepeat::OneCall. False (nothing armed) when an entry is not of
// that form. VV_FAULTS in a program's environment is read this way before main, so that a test
// can make a tool it runs meet a fault.
bool VvArmFaultsFromText(const char* text);

// SetDisplayMode of exactly this mode fails with DDERR_INVALIDMODE, armed or not, until the
// table is reset.
void VvRefuseDisplayMode(int32_t width, int32_t height, int32_t bitsPerPixel);

// For the platform layer itself, at each fault point.
//
// True when this call at the point is to fail: counts the success or the failure. Costs one
// atomic load while no point is armed.
bool VvFaultHits(VvFaultPoint point);
// True when SetDisplayMode of this mode is refused.
bool VvDisplayModeRefused(int32_t width, int32_t height, int32_t bitsPerPixel);

#endif  // _WIN32
