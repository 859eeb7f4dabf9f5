// Fault injection for the platform layer's DirectSound objects: make a chosen call fail, so
// tests can drive the engine's failure paths (a buffer that cannot be made, a lost lock, ...).
// A failed call returns DSERR_GENERIC (DirectSoundCreate: DSERR_NODRIVER) and changes nothing.
#pragma once

#ifndef _WIN32

enum class VvSoundFault : int {
    DirectSoundCreate,
    GetCaps,
    SetCooperativeLevel,
    CreateSoundBuffer,
    QueryInterface,  // only the IDirectSoundNotify query
    SetNotificationPositions,
    SetFormat,
    Lock,
    Unlock,
    Play,
    Stop,
    Count,  // the number of faults, not a fault
};

// That many more calls of f succeed, then every later one fails until cleared (successes < 0
// clears f). Any thread.
void VvSoundFailAfter(VvSoundFault f, int successes);
// That many more calls of f succeed, then exactly one fails.
void VvSoundFailOnce(VvSoundFault f, int successes);
// Clears every sound fault.
void VvSoundClearFaults();
// True when this call of f is to fail (counts the call). For the platform layer itself.
bool VvSoundFaultHits(VvSoundFault f);

#endif  // _WIN32
