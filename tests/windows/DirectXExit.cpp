// A program that uses nothing of the engine: it makes a window, DirectDraw windowed with a
// primary surface, and DirectSound with a looping secondary buffer that plays for a moment,
// releases all of it and returns from main. Run many times under Wine (exit-loop.sh), it shows
// whether a process that only used the system's DirectDraw and DirectSound can fail as it ends.
//
//     directx-exit [ANY]    (an argument is accepted and ignored, as exit-loop.sh passes one)
#include <cstdint>

#include <ddraw.h>
#include <dsound.h>
#include <windows.h>

int main() {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = DefWindowProcA;
    c.hInstance = instance;
    c.lpszClassName = "DirectXExit";
    RegisterClassExA(&c);
    HWND window = CreateWindowExA(0, c.lpszClassName, "directx-exit", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                  320, 240, nullptr, nullptr, instance, nullptr);
    IDirectDraw* dd = nullptr;
    IDirectDrawSurface* primary = nullptr;
    if (DirectDrawCreate(nullptr, &dd, nullptr) == DD_OK) {
        dd->SetCooperativeLevel(window, DDSCL_NORMAL);
        DDSURFACEDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        dd->CreateSurface(&desc, &primary, nullptr);
    }
    IDirectSound* ds = nullptr;
    IDirectSoundBuffer* buffer = nullptr;
    if (DirectSoundCreate(nullptr, &ds, nullptr) == DS_OK) {
        ds->SetCooperativeLevel(window, DSSCL_NORMAL);
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 2;
        format.nSamplesPerSec = 22050;
        format.wBitsPerSample = 16;
        format.nBlockAlign = 4;
        format.nAvgBytesPerSec = 22050 * 4;
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLPOSITIONNOTIFY;
        desc.dwBufferBytes = 4 * 8820;
        desc.lpwfxFormat = &format;
        if (ds->CreateSoundBuffer(&desc, &buffer, nullptr) == DS_OK) {
            buffer->Play(0, 0, DSBPLAY_LOOPING);
        }
    }
    // A moment of presenting and playing, with the window's messages served.
    const DWORD until = GetTickCount() + 300;
    while (static_cast<int32_t>(until - GetTickCount()) > 0) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        if (primary != nullptr) {
            DDBLTFX fx{};
            fx.dwSize = sizeof fx;
            RECT area{0, 0, 64, 64};
            primary->Blt(&area, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    if (buffer != nullptr) {
        buffer->Stop();
        buffer->Release();
    }
    if (ds != nullptr) ds->Release();
    if (primary != nullptr) primary->Release();
    if (dd != nullptr) dd->Release();
    DestroyWindow(window);
    return 0;
}
