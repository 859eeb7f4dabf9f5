// Cost of showing one frame: the display manager's copy onto the back buffer and the flip, on the
// Null screen (which checksums every picture) for each frame size the engine plays, beside a
// plain memcpy of the same bytes; and the frame surface locks around a decode.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "display/DDMgr.h"
#include "display/FrameSurfaceRing.h"
#include "platform/ddraw/DirectDrawControl.h"
#include "platform/screens/Screen.h"

namespace {

// Times presenting a frame with the flip, presenting it without, a plain memcpy of the same number
// of bytes, and a lock and unlock cycle on the ring, so that the figures can be set side by side.
// Each benchmark that needs a display builds a FullScreenDisplay on its stack: the constructor
// selects the Null screen, makes the window and sets up the manager and then the ring, and the
// destructor takes them down in reverse. A failed set-up shows as ok being false, which is tested
// before the timed loop. The window procedure leaves all messages to the default handling.
LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcA(w, m, wp, lp);
}

struct FullScreenDisplay {
    explicit FullScreenDisplay(int width, int height) {
        VvSelectScreen(VvScreen::Null);
        WNDCLASSEXA c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = Proc;
        c.hInstance = GetModuleHandleA(nullptr);
        c.lpszClassName = "PresentBenchClass";
        // Registered anew for each display; the destructor unregisters the name so that the next
        // benchmark can use it again.
        RegisterClassExA(&c);
        window = CreateWindowExA(0, "PresentBenchClass", "", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        manager.Reset();
        manager.SetInstance(GetModuleHandleA(nullptr));
        manager.SetDisplaySize(width, height, 16);
        // The chain stops at the first failure, so the ring is created only on a manager that has
        // reached full screen.
        ok = manager.SetWindow(window) == OK && manager.SetDirectDraw(nullptr) == OK &&
             manager.SetupFullscreen() == OK && ring.Create(&manager, 2, width, height) == OK;
    }
    ~FullScreenDisplay() {
        // The ring was created from the manager, so it goes first. The window has to be gone
        // before its class, because Windows refuses to unregister a class that still has windows.
        ring.Destroy();
        (void)manager.Release();  // the figures are taken; nothing is left to measure or report
        DestroyWindow(window);
        UnregisterClassA("PresentBenchClass", GetModuleHandleA(nullptr));
    }
    HWND window = nullptr;
    DDMgr manager;
    FrameSurfaceRing ring;
    bool ok = false;
};

void BM_PresentAndFlip(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    // A 4:3 picture: 512 gives 384 rows, 640 gives 480, 800 gives 600 and 1024 gives 768.
    const int height = width * 3 / 4;
    FullScreenDisplay display(width, height);
    if (!display.ok) {
        state.SkipWithError("display set-up failed");
        return;
    }
    for (auto _ : state) {
        display.ring.PresentAndAdvance(&display.manager, DDBLTFAST_WAIT);
        if (display.manager.Flip() != OK) {
            state.SkipWithError("Flip failed");
            // SkipWithError only marks the run as failed; the loop has to be left explicitly.
            break;
        }
        if (state.iterations() % 256 == 0) VvScreenClearRecording();
    }
    VvScreenClearRecording();
    // Two bytes a pixel at 16 bits: a 640 x 480 frame counts as 614400 bytes.
    state.SetBytesProcessed(state.iterations() * int64_t{width} * height * 2);
}
BENCHMARK(BM_PresentAndFlip)->Arg(512)->Arg(640)->Arg(800)->Arg(1024);

// The copy onto the back buffer alone: no flip, so the screen is not involved.
void BM_PresentOnly(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = width * 3 / 4;
    FullScreenDisplay display(width, height);
    if (!display.ok) {
        state.SkipWithError("display set-up failed");
        return;
    }
    for (auto _ : state) {
        // The ring is not advanced, so every pass copies the same surface.
        if (display.manager.PresentSurface(display.ring.CurrentSurface(), DDBLTFAST_WAIT) != OK) {
            state.SkipWithError("PresentSurface failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t{width} * height * 2);
}
BENCHMARK(BM_PresentOnly)->Arg(512)->Arg(640)->Arg(800)->Arg(1024);

// The byte count follows the same 4:3 rule as the display benchmarks, 614400 for 640, so the rates
// compare directly. Both buffers are filled before timing starts, which keeps the first touch of
// their memory out of the figure.
void BM_PlainCopy(benchmark::State& state) {
    const size_t bytes =
        static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(0) * 3 / 4) * 2;
    std::vector<uint8_t> from(bytes, 1);
    std::vector<uint8_t> to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_PlainCopy)->Arg(512)->Arg(640)->Arg(800)->Arg(1024);

void BM_LockBothAndUnlock(benchmark::State& state) {
    FullScreenDisplay display(640, 480);
    if (!display.ok) {
        state.SkipWithError("display set-up failed");
        return;
    }
    for (auto _ : state) {
        // Both surfaces are held locked at once, with no decoding in between, so only the cost of
        // the calls is timed. They are unlocked before the ring advances.
        benchmark::DoNotOptimize(display.ring.LockCurrent());
        benchmark::DoNotOptimize(display.ring.LockPrevious());
        display.ring.UnlockCurrent();
        display.ring.UnlockPrevious();
        display.ring.Advance();
    }
}
BENCHMARK(BM_LockBothAndUnlock);

}  // namespace

BENCHMARK_MAIN();
