// Fuzz target: the engine's threads. The input is a movie file; it is played through a
// MoviePlayer as a host plays it (Probe, Configure, Play or PlayFrom, then Stop once NOTIFY_END
// has come), in notification mode with a host window procedure that counts the notifications,
// on the null screen and the null sound device, with the kernel clock running kClockScale times
// as fast. A playback must end by itself within a bound worked out from the movie's own clock
// (its pictures at their frame rate and its sound at its sample rate) and a margin: a playback
// that has not ended is a finding, as a crash is. Then the host's invariants are checked:
// exactly one NOTIFY_END, as many NOTIFY_FRAMEs as Stats().framesShown, Stats().ended 1, Stop
// returns, no event, thread or file handle and no thread is left behind, and a playback that
// ended with its data showed every picture and played all of its sound.
//
// Two bytes of the header that the engine does not interpret choose how the host plays it:
// byte 5 the player parameters (see ParamsFor), byte 4 the start frame (see StartFrameFor).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "buffers/ChunkBuffer.h"
#include "decoder/RvxPlugin.h"
#include "engine/FrameNotice.h"
#include "engine/MoviePlayer.h"
#include "engine/PlaybackHost.h"
#include "engine/PlayerParams.h"
#include "fuzz/common/FuzzSupport.h"
#include "platform/kernel/KernelClock.h"
#include "platform/screens/Screen.h"
#include "platform/sounddevices/SoundDevice.h"
#include "platform/testhooks/TestHooks.h"
#include "platform/win32.h"
#include "sound/Adpcm.h"
#include "sound/SoundBlock.h"
#include "stream/ChunkHeader.h"
#include "stream/MovieHeader.h"
#include "stream/MovieStream.h"
#include "tests/engine/PlayerInternals.h"  // the tests' window into a playback: its scheduler status

namespace {

// The kernel clock runs this many times as fast: a playback paced over seconds of its clock
// ends in milliseconds, with every event in the same order.
constexpr uint32_t kClockScale = 128;

// What an input may ask for, so that an execution stays short. Inputs past these limits are
// refused (not played and not kept): a longer input only repeats frames and chunks the limits
// already allow, and its time goes on pacing rather than on new paths.
// - Bytes of input: every chunk's payload lies inside the file (the reader refuses one that runs
//   past its end), so this also bounds every payload, the sound's length and the frame count.
constexpr size_t kMaxInputBytes = 32 * 1024;
// - Milliseconds of the movie's clock: its pictures at its frame rate plus its sound at its
//   sample rate (MovieClockMs). A first sound chunk of many bytes implies a low frame rate; a
//   small input can still ask for minutes of pictures at a few frames a second.
constexpr double kMaxMovieClockMs = 4000.0;
// - Video chunks, each of which is decoded whatever the clock.
constexpr int32_t kMaxVideoChunks = 1024;
// - Rows of a frame: every picture is decoded into surfaces of the header's size.
constexpr int32_t kMaxFrameHeight = 64;

// Real time a playback may take beyond its clock: thread starts, decoding and the sanitizers'
// cost on a loaded machine. A playback that waits for nothing ends in a few milliseconds.
constexpr int64_t kMarginMs = 5000;
// Real time Stop may take: it waits only for threads that have ended or are told to end.
constexpr int64_t kStopMs = 5000;

// Frames a second of a movie played without its sound.
constexpr float kSilentFramesPerSecond = 60.0f;

constexpr int32_t kNotifyMessage = WM_APP + 9;
constexpr char kHostClass[] = "VV_FUZZ_ENGINE_HOST";

// The host's window procedure counts the notifications.
std::atomic<int32_t> g_frameNotices{0};
std::atomic<int32_t> g_endNotices{0};
HANDLE g_endEvent = nullptr;
HWND g_window = nullptr;

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (static_cast<int32_t>(message) == kNotifyMessage) {
        if (wParam == NOTIFY_FRAME) g_frameNotices.fetch_add(1);
        if (wParam == NOTIFY_END) {
            g_endNotices.fetch_add(1);
            SetEvent(g_endEvent);
        }
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Fails the run (FuzzFail, from its own thread) when a step armed on it has not been disarmed
// by its real-time deadline: the steps it watches are waits that only the engine can end.
class Watchdog {
public:
    Watchdog() : thread_([this] { Watch(); }) { thread_.detach(); }

    void Arm(int64_t milliseconds, const char* what) {
        std::lock_guard<std::mutex> lock(mutex_);
        deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        what_ = what;
        changed_.notify_all();
    }
    void Disarm() {
        std::lock_guard<std::mutex> lock(mutex_);
        what_ = nullptr;
        changed_.notify_all();
    }

private:
    void Watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (what_ == nullptr) {
                changed_.wait(lock);
                continue;
            }
            if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && what_ != nullptr &&
                std::chrono::steady_clock::now() >= deadline_) {
                FuzzFail(what_);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::steady_clock::time_point deadline_{};
    const char* what_ = nullptr;
    std::thread thread_;
};

Watchdog* g_watchdog = nullptr;

// Threads of this process now (the kernel's count, which also sees threads that have left the
// engine but not yet ended).
int32_t ProcessThreads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
    }
    return -1;
}

// The engine's threads are detached: the kernel ends one a moment after it has signalled its end
// to the player. Waits, at most a few seconds, until no more threads run than `threads`.
bool ThreadsSettle(int32_t threads) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        const int32_t now = ProcessThreads();
        if (now < 0 || now <= threads) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The player parameters, from header byte 5: bit 0 skipLateFrames; bit 1 the sound not played;
// bits 2-3 the video ring's slots (64, 1, 2, 3); bits 4-5 the PCM ring's (64, 1, 2, 3); bits 6-7
// the sound buffer's segments and size in chunks (8 and 2, 2 and 1, 3 and 3, 64 and 1). Small
// rings and buffers are where the threads wait for each other most.
void ParamsFor(uint8_t selector, PlayerParams& params) {
    static constexpr int32_t kSlots[] = {64, 1, 2, 3};
    static constexpr int32_t kSegments[] = {8, 2, 3, 64};
    static constexpr int32_t kBufferChunks[] = {2, 1, 3, 1};
    params.fullScreen = 0;
    params.framesPerSecond = kSilentFramesPerSecond;
    params.skipLateFrames = selector & 1;
    if ((selector & 2) != 0) params.soundEnabled = 0;
    params.videoRingSlots = kSlots[(selector >> 2) & 3];
    params.pcmRingSlots = kSlots[(selector >> 4) & 3];
    params.soundSegments = kSegments[(selector >> 6) & 3];
    params.soundBufferChunks = kBufferChunks[(selector >> 6) & 3];
}

// The start frame, from header byte 4: 0 (Play) for 0 to 4, else PlayFrom frame 1, 2 or 5.
uint32_t StartFrameFor(uint8_t selector) {
    static constexpr uint32_t kStarts[] = {0, 0, 0, 0, 0, 1, 2, 5};
    return kStarts[selector & 7];
}

// What the movie holds as the stream scheduler reads it: the same reader, the same walk (a
// frame size, then chunks and their payloads until the frame is used up; the end at the end of
// the data, at a refused chunk or at a payload that met the end of the file).
struct MovieContents {
    bool opened = false;
    int32_t channels = 1;
    int32_t sampleRate = 0;
    bool hasSound = false;
    int32_t height = 0;
    int32_t videoChunks = 0;
    int32_t firstSoundBytes = -1;  // data bytes of the first sound chunk (-1: none)
    int64_t laterSoundBytes = 0;   // data bytes of every later sound chunk
};

MovieContents ReadContents(const std::string& path) {
    MovieContents contents;
    MovieStream movie;
    PlayerParams readAhead;  // a small read-ahead: the inputs are small
    readAhead.prefetchBlocks = 4;
    if (movie.Open(path.c_str(), &readAhead) == OK) {
        contents.opened = true;
        contents.channels = movie.channels;
        contents.sampleRate = movie.sampleRate;
        contents.hasSound = movie.audioFlags != 0;
        contents.height = movie.header.height;
        ChunkBuffer payload;
        if (movie.NextFrame() == OK) {
            while (movie.NextChunk() == OK) {
                const int32_t bytes = movie.ChunkDataSize();
                if (payload.Reserve(bytes) != OK) break;
                if (IsVideoTag(movie.chunk.tag)) {
                    ++contents.videoChunks;
                } else if (contents.firstSoundBytes < 0) {
                    contents.firstSoundBytes = bytes;
                } else {
                    contents.laterSoundBytes += bytes;
                }
                if (payload.FillFromStream(movie) != OK) break;
                if (movie.FrameExhausted() != 0 && movie.NextFrame() != OK) break;
            }
        }
    }
    movie.Close();
    return contents;
}

// Milliseconds of the movie's own clock, an upper bound of what its playback waits for: every
// picture after the first one frame period after the one before, at the lowest rate the
// playback may pace by; then all of its sound, every chunk's PCM block and the silence that
// completes the last segment and guards it, at the sample rate. (Sound and pictures run
// together, so the playback takes at most the sum.)
double MovieClockMs(const MovieContents& contents, const PlayerParams& params) {
    double framesPerSecond = params.framesPerSecond;
    double soundMs = 0.0;
    if (contents.hasSound && contents.firstSoundBytes >= 0) {
        const int32_t segments = params.soundSegments >= 2 && params.soundSegments <= MAXIMUM_WAIT_OBJECTS
                                     ? params.soundSegments
                                     : 8;
        const int32_t bufferChunks =
            params.soundBufferChunks < segments ? params.soundBufferChunks : segments;
        const SoundBlockSizing sizing = ComputeFirstSoundBlockSizing(
            contents.firstSoundBytes, contents.channels, contents.sampleRate, bufferChunks, segments);
        if (sizing.valid) {
            // The rate the sound implies paces the pictures when the sound is played, and when
            // its buffer cannot be made; not a positive number, the default rate.
            const double soundRate = sizing.soundFramesPerSecond;
            const double rate = soundRate > 0.0 && soundRate < 1e30 ? soundRate : kDefaultFramesPerSecond;
            if (rate < framesPerSecond) framesPerSecond = rate;
            const double pcmBytes =
                4.0 * (static_cast<double>(sizing.adpcmBytes) + contents.laterSoundBytes) +
                2.0 * sizing.segmentBytes;
            const double bytesPerSecond = static_cast<double>(contents.sampleRate) * contents.channels * 2;
            if (bytesPerSecond > 0.0) soundMs = pcmBytes * 1000.0 / bytesPerSecond;
        }
    }
    if (!(framesPerSecond > 0.0)) framesPerSecond = kDefaultFramesPerSecond;
    const double picturesMs = contents.videoChunks * 1000.0 / framesPerSecond;
    return picturesMs + soundMs;
}

// Bytes of the PCM blocks the movie's sound chunks make, 4 for every ADPCM byte: what the sound
// buffer plays at least, from the first frame, when the sound is played to the end.
int64_t SoundBlockBytes(const MovieContents& contents) {
    if (!contents.hasSound || contents.firstSoundBytes < AQD_HEADER_BYTES) return 0;
    return 4 * (static_cast<int64_t>(contents.firstSoundBytes - AQD_HEADER_BYTES) + contents.laterSoundBytes);
}

// Every message the engine's set-up left on this thread's queue is dropped, so that none piles
// up over millions of playbacks.
void DropMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The decoder libraries stay loaded for the whole run: each playback loads and frees its
    // own, and a library really unloaded and loaded again would leave the fuzzer counting
    // coverage in memory that is gone.
    for (const int32_t width : kFrameWidthsVersion6) {
        char name[32];
        std::snprintf(name, sizeof name, RVXPI_LIBRARY_NAME_16, width);
        if (LoadLibraryA(name) == nullptr) FuzzFail("a decoder library is missing beside the fuzz target");
    }
    if (!VvSelectScreen(VvScreen::Null)) FuzzFail("the null screen cannot be chosen");
    VvSelectSoundDevice(VvSoundDevice::Null);
    VvRecordSoundBuffers(true);  // what each playback's sound buffer played, cleared after it
    VvSetClockScale(kClockScale);

    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = HostWindowProc;
    windowClass.cbWndExtra = 16;  // the player's pointer at 0 (the host record's windowDataIndex)
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kHostClass;
    if (RegisterClassExA(&windowClass) == 0) FuzzFail("the host window class cannot be registered");
    g_window = CreateWindowExA(0, kHostClass, "fuzz_engine", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                               nullptr, instance, nullptr);
    g_endEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (g_window == nullptr || g_endEvent == nullptr) FuzzFail("the host window cannot be made");
    g_watchdog = new Watchdog();  // lives as long as the process
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Threads of the process between playbacks (the fuzzer's and the watchdog): every later
    // input starts with no more, once the threads the last playback ended have left the kernel.
    static const int32_t threadsBetween = ProcessThreads();
    if (!ThreadsSettle(threadsBetween)) FuzzFail("a playback left a thread running after Stop");
    if (size > kMaxInputBytes) return -1;

    static const std::string path = FuzzScratchPath("engine.rvx");
    FuzzWriteFile(path, data, size);
    const MovieContents contents = ReadContents(path);
    if (!contents.opened) return 0;  // refused by the reader: Probe and Play refuse it too
    if (contents.height > kMaxFrameHeight || contents.videoChunks > kMaxVideoChunks) return -1;

    PlayerParams params;
    int32_t width = 0;
    int32_t height = 0;
    {
        MoviePlayer probe;  // a player of its own, as the sample player probes
        if (probe.Probe(path.c_str(), &params, &width, &height) != OK) return 0;
    }
    ParamsFor(size > 5 ? data[5] : 0, params);
    const double clockMs = MovieClockMs(contents, params);
    if (clockMs > kMaxMovieClockMs) return -1;

    const uint32_t startFrame = StartFrameFor(size > 4 ? data[4] : 0);
    const int32_t handlesBefore = VvLiveHandleCount();
    ResetEvent(g_endEvent);
    g_frameNotices.store(0);
    g_endNotices.store(0);
    PlaybackHost host{};
    host.instance = GetModuleHandleA(nullptr);
    host.windowDataIndex = 0;
    host.window = g_window;
    host.notifyMessage = kNotifyMessage;
    {
        MoviePlayer player;
        player.Configure(&params);
        const int64_t boundMs = kMarginMs + static_cast<int64_t>(clockMs / kClockScale);
        g_watchdog->Arm(boundMs, "the playback did not end within its movie's clock");
        const ResultCode played = player.PlayFrom(path.c_str(), &host, startFrame);
        if (played == OK) {
            // The watchdog ends the run when NOTIFY_END does not come in time.
            (void)WaitForSingleObject(g_endEvent, INFINITE);
        }
        g_watchdog->Arm(kStopMs, "Stop did not return");
        player.Stop();
        g_watchdog->Disarm();

        const PlaybackStats stats = player.Stats();
        if (played == OK) {
            if (g_endNotices.load() != 1) FuzzFail("a playback sent NOTIFY_END more than once");
            if (stats.ended != 1)
                FuzzFail("a playback sent NOTIFY_END but its statistics say it has not ended");
        } else if (g_endNotices.load() != 0) {
            FuzzFail("a playback that failed to start sent NOTIFY_END");
        }
        if (g_frameNotices.load() != stats.framesShown)
            FuzzFail("the host was handed another number of frames than the statistics count");
        if (played == OK && Inside(player).schedStatus.load() == SCHED_DRAIN) {
            // The stream drained at the end of its data (it was neither aborted nor stopped), so
            // everything read is shown and heard: every picture the reader walked was taken, and
            // each was shown, skipped as late or passed over before the start frame.
            if (stats.framesDecoded != contents.videoChunks)
                FuzzFail("a playback that ended with its data did not take every picture");
            if (stats.framesShown + stats.framesSkipped + stats.framesPassed != stats.framesDecoded)
                FuzzFail("a picture was taken but neither shown, skipped nor passed over");
            // Played from a later frame, the sound is heard only from there.
            const std::vector<VvSoundRecording> recordings = VvSoundBufferRecordings();
            if (startFrame == 0 && recordings.size() == 1 &&
                static_cast<int64_t>(recordings[0].bytes.size()) < SoundBlockBytes(contents))
                FuzzFail("a playback that ended with its data did not play all of its sound");
        }
    }
    VvClearSoundRecordings();
    DropMessages();
    if (VvLiveHandleCount() != handlesBefore) FuzzFail("a playback left an event, a thread or a file open");
    return 0;
}
