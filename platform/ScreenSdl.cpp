// The SDL2 screen (placeholder until the real window lands): refuses to open.
#include "platform/ScreenBackend.h"

#ifndef _WIN32

namespace {
bool SdlOpen(const VvScreenSettings&) {
    return false;
}
void SdlClose() {}
void SdlDesktopSize(int32_t* w, int32_t* h) {
    *w = 0;
    *h = 0;
}
void SdlShow(const VvScreenImage&) {}
void SdlPump() {}
bool SdlSetFullscreen(HWND, bool) {
    return false;
}
int SdlMessageBox(HWND, const char*, const char*, UINT) {
    return -1;
}
}  // namespace

const VvScreenBackend kVvScreenSdl = {
    "sdl", SdlOpen, SdlClose, SdlDesktopSize, SdlShow, SdlPump, SdlSetFullscreen, SdlMessageBox,
};

#endif  // _WIN32
