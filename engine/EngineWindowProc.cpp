// The window procedure of the engine's own window class "_VVWC_", used when the host gives no
// window: closing the window or Escape stops playback, moving or sizing it refreshes where the
// frames are shown, and the cursor is hidden over it.
#include "engine/MoviePlayer.h"

LRESULT CALLBACK EngineWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The player pointer was stored in the window data by the start; it may be null.
    MoviePlayer* player = reinterpret_cast<MoviePlayer*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
        case WM_CLOSE:
            if (player != nullptr) player->RequestStop();
            PostQuitMessage(0);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return DefWindowProcA(window, message, wParam, lParam);
        case WM_MOVE:
        case WM_SIZE:
            ShowCursor(FALSE);
            if (player != nullptr) player->RefreshClientRect(window);
            return 0;
        case WM_SETCURSOR:
            SetCursor(nullptr);
            return 1;
        case WM_KEYDOWN:
            if (wParam == VK_ESCAPE && player != nullptr) player->RequestStop();
            return 0;
        case WM_KEYUP:
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}
