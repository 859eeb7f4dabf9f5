// The recording test host and the helpers the engine's end-to-end tests share.
#include "tests/engine/TestHost.h"

#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "decoder/DecoderPlugin.h"
#include "engine/PlayClock.h"
#include "platform/ddraw.h"
#include "platform/screens/RowCrc.h"
#include "platform/testhooks/TestHooks.h"
#include "stream/MovieHeader.h"
#include "tests/support/TempFolder.h"

namespace {

// Every host in the process uses this one class name; the constructor registers it only when the
// lookup fails.
constexpr char kHostClass[] = "VV_ENGINE_TEST_HOST";
// The window's extra bytes: the player's pointer at 0 (the host record's windowDataIndex), the
// host's own at 8, so that each of several hosts records the notifications of its own window.
constexpr int kHostPointerIndex = 8;

// The hosts by window, for windows destroyed while the engine still notifies them.
std::mutex gHostsMutex;
// The map is allocated and never freed, so a lookup late in process exit still finds it. Callers
// hold gHostsMutex for as long as they use the reference.
std::map<HWND, TestHost*>& Hosts() {
    static auto* hosts = new std::map<HWND, TestHost*>();
    return *hosts;
}

}  // namespace

// The window's own extra bytes are tried first, without the lock. They read as 0 once the window
// is destroyed, and the map then answers by handle. During CreateWindowExA neither source knows
// the window yet, so the result is null and WindowProc falls back to DefWindowProcA.
TestHost* TestHost::HostOf(HWND window) {
    if (auto* host = reinterpret_cast<TestHost*>(GetWindowLongPtrA(window, kHostPointerIndex))) return host;
    std::lock_guard<std::mutex> lock(gHostsMutex);
    const auto it = Hosts().find(window);
    return it != Hosts().end() ? it->second : nullptr;
}

LRESULT CALLBACK TestHost::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    TestHost* host = HostOf(window);
    // The cast lets message 0xFFFFFFFF compare equal to a notifyMessage_ of -1.
    if (host != nullptr && static_cast<int32_t>(message) == host->notifyMessage_) {
        host->Record(wParam, lParam);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

TestHost::TestHost(int32_t notifyMessage) : notifyMessage_(notifyMessage) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA existing{};
    if (!GetClassInfoExA(instance, kHostClass, &existing)) {
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = WindowProc;
        // Two 8-byte pointers: the player's at offset 0 and the host's at kHostPointerIndex.
        windowClass.cbWndExtra = 16;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = kHostClass;
        RegisterClassExA(&windowClass);
    }
    window_ = CreateWindowExA(0, kHostClass, "engine test", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                              nullptr, instance, nullptr);
    // Manual reset: once the end has come the event stays signalled, so the zero-timeout polls in
    // WaitForFrames do not use it up before WaitForEnd looks.
    endEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Up to 4096 notices are stored without regrowing the vector, so recording adds no heap
    // allocation on the presentation thread, where SteadyAllocationTest counts them.
    notices_.reserve(4096);
    if (window_ != nullptr) Serve(window_);
}

void TestHost::Serve(HWND window) {
    if (window == nullptr) return;
    SetWindowLongPtrA(window, kHostPointerIndex, reinterpret_cast<LONG_PTR>(this));
    std::lock_guard<std::mutex> lock(gHostsMutex);
    Hosts()[window] = this;
}

TestHost::~TestHost() {
    {
        std::lock_guard<std::mutex> lock(gHostsMutex);
        // Serve may have entered several windows for this host, so the whole map is searched by
        // value; erase returns the next iterator.
        for (auto it = Hosts().begin(); it != Hosts().end();)
            it = it->second == this ? Hosts().erase(it) : ++it;
    }
    // DestroyWindow works only on the thread that created the window, so a host must be destroyed
    // on the thread that made it.
    if (window_ != nullptr) DestroyWindow(window_);
    // Messages the window left on this thread's queue are dropped with it.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    if (endEvent_ != nullptr) CloseHandle(endEvent_);
}

PlaybackHost TestHost::Record() const {
    PlaybackHost host{};
    host.instance = GetModuleHandleA(nullptr);
    host.windowDataIndex = 0;  // the first extra bytes of the host's class
    host.window = window_;
    host.notifyMessage = notifyMessage_;
    return host;
}

void TestHost::SetFrameHook(void (*hook)(void*, const NoticeRecord&), void* context) {
    // The context is stored before the hook, so a notifying thread that sees a newly set hook does
    // not call it with a null context.
    hookContext_.store(context);
    hook_.store(hook);
}

// Runs on the thread that calls the window procedure. The notice is read only for NOTIFY_FRAME;
// with other codes the frame fields keep their defaults.
void TestHost::Record(WPARAM code, LPARAM lParam) {
    const FrameNotice* notice = reinterpret_cast<const FrameNotice*>(lParam);
    NoticeRecord record;
    record.code = static_cast<int32_t>(code);
    record.timeMs = timeGetTime();
    record.clockMs = ClockNow();
    record.threadId = GetCurrentThreadId();
    if (record.code == NOTIFY_FRAME && notice != nullptr && notice->player != nullptr) {
        const RECT rect = notice->player->MovieRect();
        if (computeCrc_) record.crc = SurfaceCrc(notice->frameSurface, rect.right, rect.bottom);
        if (presentFrames_) (void)notice->player->PresentSurface(notice->frameSurface, DDBLTFAST_WAIT);
        record.chunkBytes = notice->chunkBytes;
        record.frameIndex = notice->player->CurrentFrameIndex();
        record.dueMs = notice->player->CurrentFrameDueMs();
    }
    {
        // The lock covers the append alone. A hook may therefore call Notices or Count, and one
        // that blocks, as FrameGate's does, does not stop the test thread from reading.
        std::lock_guard<std::mutex> lock(mutex_);
        notices_.push_back(record);
    }
    if (record.code == NOTIFY_FRAME) {
        // Counted after the append, so a test woken by WaitForFrames(3) finds at least three
        // frames in Count unless the end woke it, and before the hook, so a frame held there
        // already counts.
        frames_.fetch_add(1);
        if (auto hook = hook_.load()) hook(hookContext_.load(), record);
    }
    // Signalled last, so the end notice is already in notices_ when WaitForEnd returns.
    if (record.code == NOTIFY_END) SetEvent(endEvent_);
}

bool TestHost::WaitForEnd(DWORD timeoutMs) {
    return WaitForSingleObject(endEvent_, timeoutMs) == WAIT_OBJECT_0;
}

bool TestHost::WaitForFrames(int32_t frames, DWORD timeoutMs) {
    // The end also satisfies the wait: asking for 10 frames of a 6-frame movie returns true after
    // the end, so true alone does not prove the number.
    return WaitFor(
        [&] { return frames_.load() >= frames || WaitForSingleObject(endEvent_, 0) == WAIT_OBJECT_0; },
        timeoutMs);
}

std::vector<NoticeRecord> TestHost::Notices() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return notices_;
}

int32_t TestHost::Count(int32_t code) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int32_t n = 0;
    for (const NoticeRecord& r : notices_) n += r.code == code ? 1 : 0;
    return n;
}

uint32_t SurfaceCrc(IDirectDrawSurface* surface, int32_t width, int32_t height) {
    return VvSurfaceCrc(surface, RECT{0, 0, width, height}).value_or(0);
}

std::string TempMoviePath(const std::string& name) {
    return vv_test::TempPath(name);
}

std::vector<uint32_t> ReferenceFrameCrcs(const std::vector<uint8_t>& movieBytes,
                                         const std::vector<std::vector<uint8_t>>& payloads, int32_t depth) {
    std::vector<uint32_t> crcs;
    if (movieBytes.size() < sizeof(MovieHeader)) return crcs;
    MovieHeader header;
    std::memcpy(&header, movieBytes.data(), sizeof(header));
    // A decoder that is already loaded is accepted too. On other failures the list stays empty,
    // which callers detect by comparing its size with the number of payloads.
    const ResultCode r = LoadDecoder(&header, depth, 1);
    if (r != OK && r != ERR_DECODER_ALREADY_LOADED) return crcs;
    // Depth 24 takes 4 bytes per pixel, 15 and 16 take 2: a 512 x 96 picture is 196608 or 98304
    // bytes.
    const int32_t bytesPerPixel = depth == 24 ? 4 : 2;
    const size_t pictureBytes = static_cast<size_t>(header.width) * header.height * bytesPerPixel;
    std::vector<uint8_t> pictures[2] = {std::vector<uint8_t>(pictureBytes),
                                        std::vector<uint8_t>(pictureBytes)};
    // As the frame surface ring: the first picture goes into slot 1, the previous is slot 0.
    int32_t current = 1;
    for (const std::vector<uint8_t>& payload : payloads) {
        DecodeVideoFrame(payload.data(), static_cast<int32_t>(payload.size()), pictures[1 - current].data(),
                         pictures[current].data());
        crcs.push_back(static_cast<uint32_t>(
            crc32(crc32(0L, Z_NULL, 0), pictures[current].data(), static_cast<uInt>(pictureBytes))));
        // Payload 0 reads the zeroed picture 0 and writes picture 1; payload 1 reads picture 1 and
        // writes picture 0. Each payload thus builds on the one before, so the order matters and
        // none may be left out.
        current = 1 - current;
    }
    (void)UnloadDecoder();
    return crcs;
}

int32_t LiveHandles() {
    return VvLiveHandleCount();
}
