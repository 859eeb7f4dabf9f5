// The ring of sound buffer segments the sound feeder fills in turn (see SoundSegmentRing.h).
#include "sound/SoundSegmentRing.h"

#include <new>

#include "sound/SoundStream.h"

SoundSegmentRing::SoundSegmentRing() : stream(nullptr), count(0), current(0), segments(nullptr) {}

SoundSegmentRing::~SoundSegmentRing() {
    Destroy();
}

void SoundSegmentRing::Attach(SoundStream* s) {
    stream = s;
}

ResultCode SoundSegmentRing::Create(int32_t n, int32_t m) {
    // One wait covers every segment event (WaitAllPlayed), so n may not pass the platform's
    // limit of handles per wait.
    if (n < 1 || n > MAXIMUM_WAIT_OBJECTS || stream == nullptr) return ERR_NO_SOUND_BUFFER;
    Destroy();
    segments = new (std::nothrow) SoundSegment[n]();
    if (segments == nullptr) return ERR_NO_MEMORY;
    count = n;
    ResultCode r = stream->CreateBuffer(n, m);
    if (r != OK) return r;
    for (int32_t i = 0; i < n; ++i) {
        SoundSegment& s = segments[i];
        s.stream = stream;
        s.event = stream->SegmentEvent(i);
        s.offset = stream->SegmentOffset(i);
        s.bytes = m;
        s.locked = 0;
    }
    current = 0;
    return OK;
}

void SoundSegmentRing::Destroy() {
    delete[] segments;
    segments = nullptr;
    count = 0;
    current = 0;
}

int32_t SoundSegmentRing::WaitSegment(HANDLE stop, DWORD timeoutMs) {
    if (count == 0) return RING_WAIT_STOP;
    SoundSegment& s = segments[current];
    s.stopEvent = stop;
    // Listed segment first: with both signalled the lowest index, the segment, wins.
    HANDLE both[2] = {s.event, s.stopEvent};
    DWORD r = WaitForMultipleObjects(2, both, FALSE, timeoutMs);
    if (r == WAIT_OBJECT_0) return RING_WAIT_READY;
    if (r == WAIT_TIMEOUT) return RING_WAIT_TIMEOUT;
    return RING_WAIT_STOP;  // the stop event, or a wait that failed: the feeder ends either way
}

int32_t SoundSegmentRing::SegmentBytes() const {
    return count == 0 ? 0 : segments[current].bytes;
}

uint8_t* SoundSegmentRing::LockSegment(int32_t a, int32_t b) {
    if (count == 0) return nullptr;
    SoundSegment& s = segments[current];
    if (s.locked == 0) {
        if (s.stream == nullptr) return nullptr;  // the records of a ring whose buffer was not made
        if (s.stream->Lock(static_cast<uint32_t>(s.offset + a), static_cast<uint32_t>(b), &s.lock) != OK) {
            return nullptr;  // a lost or refused lock: nothing to write into, nothing to unlock
        }
        s.locked = 1;
    }
    return static_cast<uint8_t*>(s.lock.part1);
}

void SoundSegmentRing::UnlockSegment() {
    if (count == 0) return;
    SoundSegment& s = segments[current];
    if (s.locked != 0) {
        (void)s.stream->Unlock(&s.lock);  // the lock is given back either way
        s.locked = 0;
    }
}

void SoundSegmentRing::CommitSegment() {
    if (count == 0) return;
    UnlockSegment();
    ResetEvent(segments[current].event);
    current = (current + 1) % count;
}

int32_t SoundSegmentRing::WaitAllPlayed(HANDLE stop) {
    return WaitAllPlayedExcept(-1, stop);
}

void SoundSegmentRing::FreeAll() {
    for (int32_t i = 0; i < count; ++i) {
        if (segments[i].event != nullptr) SetEvent(segments[i].event);
    }
}

int32_t SoundSegmentRing::WaitAllPlayedExcept(int32_t except, HANDLE stop, DWORD timeoutMs) {
    HANDLE events[MAXIMUM_WAIT_OBJECTS];
    DWORD waited = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (i != except) events[waited++] = segments[i].event;
    }
    if (waited == 0) return RING_WAIT_READY;  // no segments: nothing can still be playing
    // The segments' events are manual reset and nothing commits a segment while the end waits,
    // so each is waited for in turn together with the stop, sleeping until the device signals
    // it; a look at all of them at once then proves they were played together (a segment
    // committed meanwhile only sends the turn round again). Any end of a wait but the stop and
    // the all-look's time-out counts as all played.
    // With a time limit, it is the time the device may go without playing a segment waited
    // for: a buffer that plays on never reaches it, a lost one does.
    for (;;) {
        if (WaitForMultipleObjects(waited, events, TRUE, 0) != WAIT_TIMEOUT) return RING_WAIT_READY;
        for (DWORD i = 0; i < waited; ++i) {
            HANDLE pair[2] = {events[i], stop};  // the segment wins when both are set
            const DWORD r = WaitForMultipleObjects(2, pair, FALSE, timeoutMs);
            if (r == WAIT_OBJECT_0 + 1) return RING_WAIT_STOP;
            if (r == WAIT_TIMEOUT) return RING_WAIT_TIMEOUT;
            if (r != WAIT_OBJECT_0) return RING_WAIT_READY;
        }
    }
}
