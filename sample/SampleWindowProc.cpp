// The sample player's window procedure: Escape, F12 or closing the window stop playback; the
// engine's notifications clear the flip chain, flip it, copy each frame centred onto the back
// buffer (scaled to fit on a mode of another size) and flip, and record the end of the movie
// (waking the message loop).
#include "sample/SampleWindowProc.h"

#include "display/DisplayModeLadder.h"
#include "engine/FrameNotice.h"
#include "engine/MoviePlayer.h"
#include "platform/ddraw.h"

std::atomic<int32_t> g_sampleQuit{0};

namespace {

MoviePlayer* PlayerOf(HWND window) {
    return reinterpret_cast<MoviePlayer*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// Colour-fills a whole surface area with black. Results of the DirectDraw calls are not looked
// at: a failed clear only leaves an old picture visible.
void FillBlack(IDirectDrawSurface* surface, RECT area) {
    DDBLTFX fx{};
    fx.dwSize = sizeof(DDBLTFX);
    surface->Blt(&area, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

void OnNotify(HWND window, WPARAM code, const FrameNotice* notice) {
    if (notice == nullptr) return;
    switch (code) {
        case NOTIFY_FLIP:
            if (notice->back != nullptr) notice->primary->Flip(nullptr, DDFLIP_WAIT);
            break;
        case NOTIFY_CLEAR:
            if (notice->back != nullptr) {
                const RECT client = notice->player->ClientRect();
                FillBlack(notice->back, client);
                notice->primary->Flip(nullptr, DDFLIP_WAIT);
                FillBlack(notice->back, client);  // now the other surface of the chain
            }
            break;
        case NOTIFY_FRAME:
            if (notice->primary != nullptr && notice->back != nullptr) {
                const RECT client = notice->player->ClientRect();
                RECT source = notice->player->MovieRect();
                if (DisplayModeLadder::FillsASide(client, source.right, source.bottom)) {
                    // Signed division truncating toward zero: centred on a client area at (0, 0).
                    const LONG x = client.left + (client.right - source.right) / 2;
                    const LONG y = client.top + (client.bottom - source.bottom) / 2;
                    notice->back->BltFast(static_cast<DWORD>(x), static_cast<DWORD>(y), notice->frameSurface,
                                          &source, DDBLTFAST_WAIT);
                } else {
                    // A mode of another size: a wide one, or the desktop's when the display refused
                    // the others.
                    RECT fit = DisplayModeLadder::FitFrame(client, source.right, source.bottom);
                    notice->back->Blt(&fit, notice->frameSurface, &source, DDBLT_WAIT, nullptr);
                }
                notice->primary->Flip(nullptr, DDFLIP_WAIT);
            }
            break;
        case NOTIFY_END:
            g_sampleQuit.store(1);
            // Wakes the message loop, which sleeps until a message comes.
            PostMessageA(window, WM_NULL, 0, 0);
            break;
        default:
            break;
    }
}

}  // namespace

LRESULT CALLBACK SampleWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MoviePlayer* player = PlayerOf(window);
    switch (message) {
        case WM_CLOSE:
            // The window stays: the engine's NOTIFY_END ends the message loop, not the quit message.
            if (player != nullptr) player->RequestStop();
            PostQuitMessage(0);
            return 0;
        case WM_SETCURSOR:
            SetCursor(nullptr);
            return 1;
        case WM_KEYUP:
            if ((wParam == VK_ESCAPE || wParam == VK_F12) && player != nullptr) player->RequestStop();
            return 0;
        case kSampleNotifyMessage:
            OnNotify(window, wParam, reinterpret_cast<const FrameNotice*>(lParam));
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}
