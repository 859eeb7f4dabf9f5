// The screen's side of the upload hook (VvSetScreenUploadHook in TestHooks.h): the SDL screen
// reports each new picture it copies into a window. Internal to the platform layer.
#pragma once

#include <cstdint>

// True while a hook is set (the screen sums the picture's rows only then).
bool VvScreenUploadHookSet();
// Runs the hook, if one is set, on the screen's thread.
void VvRunScreenUploadHook(uint32_t crc32, int32_t width, int32_t height);
