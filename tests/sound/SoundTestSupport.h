// Helpers for the sound stream and segment ring tests: a DirectSound object that passes every
// call to the platform's own and counts the ones the tests care about, and a movie whose sound
// format is set directly.
#pragma once

#include <gtest/gtest.h>

#include <atomic>

#include "platform/dsound.h"
#include "stream/MovieStream.h"

// Forwards to a real DirectSound object and counts cooperative-level changes and references.
class SpyDirectSound final : public IDirectSound {
public:
    explicit SpyDirectSound(IDirectSound* real) : real_(real) {}
    ~SpyDirectSound() override { real_->Release(); }

    HRESULT QueryInterface(REFIID iid, void** out) override { return real_->QueryInterface(iid, out); }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ++releases;
        return --refs_;  // the test owns the spy: it is not deleted here
    }
    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, IDirectSoundBuffer** out, IUnknown* outer) override {
        ++createBuffers;
        return real_->CreateSoundBuffer(desc, out, outer);
    }
    HRESULT GetCaps(LPDSCAPS caps) override {
        ++getCaps;
        return real_->GetCaps(caps);
    }
    HRESULT SetCooperativeLevel(HWND window, DWORD level) override {
        ++levelChanges;
        lastLevel = level;
        return real_->SetCooperativeLevel(window, level);
    }

    int releases = 0;
    int createBuffers = 0;
    int getCaps = 0;
    int levelChanges = 0;
    DWORD lastLevel = 0;

private:
    IDirectSound* real_;
    ULONG refs_ = 1;
};

inline IDirectSound* RealDirectSound() {
    IDirectSound* ds = nullptr;
    EXPECT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
    return ds;
}

// A closed movie whose channels and sample rate are those given (what MovieStream::Open
// derives from a header).
struct SoundMovie {
    SoundMovie(int32_t channels, int32_t sampleRate) {
        movie.channels = channels;
        movie.sampleRate = sampleRate;
    }
    MovieStream movie;
};

inline HWND FakeWindow() {
    return reinterpret_cast<HWND>(static_cast<intptr_t>(0x1234));
}
