// The small ring of offscreen frame surfaces in system memory that pictures are decoded into:
// the current slot receives the next picture while the previous slot holds the one decoded
// before, which the decoder reads as its reference.
#pragma once

#include <cstdint>

#include "display/FrameSurfaceSlot.h"
#include "engine/ResultCode.h"

class DDMgr;

// A plain class. Create and Destroy run on the host's thread; locking, unlocking, presenting
// and advancing on the presentation thread alone. The ring holds no lock.
class FrameSurfaceRing {
public:
    FrameSurfaceRing();   // count 0, current -1, previous 0, no slots
    ~FrameSurfaceRing();  // Destroy
    FrameSurfaceRing(const FrameSurfaceRing&) = delete;
    FrameSurfaceRing& operator=(const FrameSurfaceRing&) = delete;

    // n slots with a frame surface of width x height pixels each, made by the manager; then
    // current 1, previous 0. Surfaces a ring still holds are released first. A ring needs at
    // least two slots: fewer gives ERR_RING_NOT_CREATED (nothing is made). ERR_NULL_ARGUMENT
    // without a manager, ERR_NO_MEMORY, or the first failure of DDMgr::CreateFrameSurface
    // (the surfaces made so far stay until Destroy).
    ResultCode Create(DDMgr* manager, int32_t n, int32_t width, int32_t height);
    // Releases every slot's interfaces and the slots; safe on an empty ring.
    void Destroy();

    // The locked surface's pixel address, null when the lock failed (or there is no ring).
    void* LockCurrent();
    void* LockPrevious();
    IDirectDrawSurface* CurrentSurface() const;
    void UnlockCurrent();
    void UnlockPrevious();
    // DDMgr::PresentSurface of the current surface (its result is not looked at), then Advance.
    void PresentAndAdvance(DDMgr* manager, uint32_t bltFastFlags);
    // previous = current; current = (current + 1) mod count.
    void Advance();

    // --- Fields, in this order ------------------------------------------------------------------
    int32_t count;
    int32_t current;
    int32_t previous;
    FrameSurfaceSlot* slots;  // owned; null when not created

private:
    FrameSurfaceSlot* Slot(int32_t index) const;
    void* LockSlot(int32_t index);
    void UnlockSlot(int32_t index);
};
