// What a playback does when its sound buffer is lost on the way (its device unplugged, its driver
// gone): the looks at the buffer that find it, and the end of the sound for the rest of the
// playback when it cannot be restored. The pictures are paced by the play clock throughout, so
// they go on at the movie's rate without the sound.
#include <atomic>

#include "engine/DebugLog.h"
#include "engine/MoviePlayer.h"

namespace {

// Bounds of the look interval: often enough that a loss is found well within the time the PCM
// ring runs ahead of the pictures, seldom enough to cost nothing while the sound plays.
constexpr DWORD kMinSoundLookMs = 50;
constexpr DWORD kMaxSoundLookMs = 2000;

}  // namespace

DWORD MoviePlayer::SoundLookMs() const {
    // A buffer that plays frees a segment every segment's length; two of them without one mean
    // it has stopped, or is waiting for the first picture or a resume (a look then finds it well).
    const uint64_t bytesPerSecond = soundStream.waveFormat.nAvgBytesPerSec;
    if (bytesPerSecond == 0 || segmentBytes <= 0) return kMaxSoundLookMs;
    const uint64_t ms = 2 * static_cast<uint64_t>(segmentBytes) * 1000 / bytesPerSecond;
    return ms < kMinSoundLookMs   ? kMinSoundLookMs
           : ms > kMaxSoundLookMs ? kMaxSoundLookMs
                                  : static_cast<DWORD>(ms);
}

const char* MoviePlayer::SoundWillNotPlayOn() {
    if (soundGivenUp.load() != 0) return "given up";
    if (soundStream.BufferLost()) return "buffer lost";
    // The sound starts with the first picture and stops with a pause: a buffer that does not play
    // at those times is waiting, not stopped.
    if (firstFrameSeen.load() == 0 || pausedAck.load() != 0) return nullptr;
    if (std::atomic_ref<int32_t>(params.pauseRequest).load() != 0) return nullptr;
    return soundStream.BufferPlaying() ? nullptr : "buffer stopped";
}

const char* MoviePlayer::LookAtSound(int32_t* stoppedLooks) {
    const char* why = SoundWillNotPlayOn();
    if (why == nullptr) {
        *stoppedLooks = 0;
        return nullptr;
    }
    // Lost is lost; stopped is decided on two looks in a row: a pause or its end may be under
    // way at one look, never for the whole time between two.
    if (soundGivenUp.load() != 0 || soundStream.BufferLost()) return why;
    return ++*stoppedLooks >= 2 ? why : nullptr;
}

void MoviePlayer::WaitSoundPlayed(int32_t except) {
    int32_t stoppedLooks = 0;
    while (segmentRing.WaitAllPlayedExcept(except, soundStopEvent, SoundLookMs()) == RING_WAIT_TIMEOUT) {
        if (const char* why = LookAtSound(&stoppedLooks)) {
            GiveUpSound(why);
            return;
        }
    }
}

void MoviePlayer::GiveUpSound(const char* why) {
    if (soundGivenUp.exchange(1) != 0) return;
    if (why != nullptr) LogMessage("sound %s: playing on without sound", why);
    // For good: neither the first picture nor the end of a pause plays it again.
    EndSound();
    // No segment will be played: the feeder stops waiting for one and the end of the playback
    // for the last ones.
    segmentRing.FreeAll();
    if (drainEvent != nullptr) SetEvent(drainEvent);
}
