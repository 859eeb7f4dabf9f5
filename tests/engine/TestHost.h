// A host for end-to-end playback tests: a window of its own class on the null screen whose
// window procedure records every notification the engine sends (code, time, the CRC of the frame
// surface it was handed), plus the helpers the tests share (temporary movie files, the decoder's
// own pictures of a movie for comparison).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/MoviePlayer.h"
#include "engine/PlaybackHost.h"
#include "platform/screens/Screen.h"
#include "platform/sounddevices/SoundDevice.h"

struct NoticeRecord {
    int32_t code = -1;
    DWORD timeMs = 0;         // timeGetTime when the notification came
    double clockMs = 0.0;     // the play clock then
    uint32_t crc = 0;         // NOTIFY_FRAME: zlib CRC-32 of the frame surface's movieRect pixels
    int32_t chunkBytes = 0;   // NOTIFY_FRAME: the notice's chunkBytes
    int32_t frameIndex = -1;  // NOTIFY_FRAME: the player's CurrentFrameIndex
    double dueMs = 0.0;       // NOTIFY_FRAME: the player's CurrentFrameDueMs
    DWORD threadId = 0;       // the thread that sent it
};

class TestHost {
public:
    static constexpr int32_t kNotifyMessage = WM_APP + 7;

    // Registers the host's window class (once) and makes its window; the notifications are
    // recorded from now on. notifyMessage -1 gives a synchronous-mode host record.
    explicit TestHost(int32_t notifyMessage = kNotifyMessage);
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // A fresh host record for Play (the record is the caller's, Play may change it).
    PlaybackHost Record() const;
    HWND Window() const { return window_; }

    // Waits until NOTIFY_END has come, at most timeoutMs; true when it came.
    bool WaitForEnd(DWORD timeoutMs);
    // Waits until at least `frames` NOTIFY_FRAMEs have come (or the end), at most timeoutMs.
    bool WaitForFrames(int32_t frames, DWORD timeoutMs);
    std::vector<NoticeRecord> Notices() const;
    int32_t Count(int32_t code) const;
    // Called inside each NOTIFY_FRAME after it was recorded (presentation thread), when set.
    void SetFrameHook(void (*hook)(void* context, const NoticeRecord& record), void* context);
    // Stamps no CRC (cheaper, for long runs).
    void SetComputeCrc(bool on) { computeCrc_ = on; }
    // Puts each frame on the screen as a host does (DDMgr::PresentSurface at NOTIFY_FRAME), so
    // that the Null screen records what reached it. Off by default.
    void SetPresentFrames(bool on) { presentFrames_ = on; }

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Records the notifications that reach WindowProc through another window of the test's own
    // (its class must have 16 window extra bytes: the player's pointer at 0, the host's at 8).
    void Serve(HWND window);
    // The host whose window this is or was: the engine goes on calling the window's procedure
    // with the window's handle after the window has been destroyed under it.
    static TestHost* HostOf(HWND window);

private:
    void Record(WPARAM code, LPARAM notice);

    int32_t notifyMessage_;
    HWND window_ = nullptr;
    HANDLE endEvent_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<NoticeRecord> notices_;
    std::atomic<int32_t> frames_{0};
    // Set by the test's thread while the presentation thread may be notifying.
    std::atomic<void (*)(void*, const NoticeRecord&)> hook_{nullptr};
    std::atomic<void*> hookContext_{nullptr};
    std::atomic<bool> computeCrc_{true};
    std::atomic<bool> presentFrames_{false};
};

// zlib CRC-32 of the top-left width x height pixels of a surface, rows packed top-down; 0 when
// it cannot be locked.
uint32_t SurfaceCrc(IDirectDrawSurface* surface, int32_t width, int32_t height);

// A path for a movie file in this process's own temporary folder (removed when it exits).
std::string TempMoviePath(const std::string& name);

// The pictures the decoder makes of a movie's video payloads, decoded in order the way the
// presentation thread does (previous and current pictures alternating), as CRC-32s of
// width x height pixels at the display depth (15, 16 or 24). Empty when no decoder loads.
std::vector<uint32_t> ReferenceFrameCrcs(const std::vector<uint8_t>& movieBytes,
                                         const std::vector<std::vector<uint8_t>>& payloads, int32_t depth);

// Counts the kernel handles (events, threads, files) alive now.
int32_t LiveHandles();

// Polls until `predicate` holds or timeoutMs passes.
template <typename Predicate>
bool WaitFor(Predicate predicate, DWORD timeoutMs) {
    const DWORD start = timeGetTime();
    while (!predicate()) {
        if (timeGetTime() - start > timeoutMs) return false;
        Sleep(1);
    }
    return true;
}

// A fixture that plays on the null screen and the null sound device and checks, at the end,
// that the test left no kernel handle (event, thread, file) behind.
class NullDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(VvSelectScreen(VvScreenSettings{}));
        VvSelectSoundDevice(VvSoundDevice::Null);
        // A thread's message queue makes its arrival event at its first wait for messages and
        // keeps it as long as the thread lives: made here, it is not counted as left behind.
        (void)MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
        handlesBefore_ = LiveHandles();
    }
    void TearDown() override {
        if (handlesBefore_ >= 0) {
            EXPECT_TRUE(WaitFor([&] { return LiveHandles() <= handlesBefore_; }, 2000))
                << "handles left: " << LiveHandles() - handlesBefore_;
        }
    }
    int32_t handlesBefore_ = -1;
};
