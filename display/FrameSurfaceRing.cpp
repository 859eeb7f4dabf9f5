// The frame surface ring: creation of its surfaces through the display manager, locks around
// one decode, presentation and rotation.
#include "display/FrameSurfaceRing.h"

#include <cstring>
#include <new>

#include "display/DDMgr.h"

FrameSurfaceRing::FrameSurfaceRing() : count(0), current(-1), previous(0), slots(nullptr) {}

FrameSurfaceRing::~FrameSurfaceRing() {
    Destroy();
}

ResultCode FrameSurfaceRing::Create(DDMgr* manager, int32_t n, int32_t width, int32_t height) {
    // The ring starts with current 1 and previous 0, so it needs two slots; a smaller ring is
    // refused as a ring that could not be made.
    if (n < 2) return ERR_RING_NOT_CREATED;
    if (manager == nullptr) return ERR_NULL_ARGUMENT;
    // A ring that still holds slots gives its surfaces back before it is made again.
    if (slots != nullptr) Destroy();
    slots = new (std::nothrow) FrameSurfaceSlot[static_cast<size_t>(n)];
    if (slots == nullptr) return ERR_NO_MEMORY;
    count = n;
    for (int32_t i = 0; i < n; ++i) {
        FrameSurfaceSlot& slot = slots[i];
        if ((slot.flags & CHUNK_OWNS_STORAGE) != 0) {
            slot.Free();  // a new slot owns none; kept so a slot never carries storage
            slot.storage = nullptr;
            slot.capacity = 0;
            slot.length = 0;
            slot.flags &= ~CHUNK_OWNS_STORAGE;
        }
        const ResultCode r = manager->CreateFrameSurface(width, height, &slot.surface, &slot.surface2);
        if (r != OK) return r;
    }
    previous = 0;
    current = 1;
    return OK;
}

void FrameSurfaceRing::Destroy() {
    if (slots != nullptr) {
        for (int32_t i = 0; i < count; ++i) {
            FrameSurfaceSlot& slot = slots[i];
            if (slot.surface2 != nullptr) {
                slot.surface2->Release();
                slot.surface2 = nullptr;
            }
            if (slot.surface != nullptr) {
                slot.surface->Release();
                slot.surface = nullptr;
            }
            slot.storage = nullptr;
            slot.flags &= ~CHUNK_OWNS_STORAGE;
            slot.Free();
        }
        delete[] slots;
        slots = nullptr;
    }
    count = 0;
    current = 0;
    previous = 0;
}

FrameSurfaceSlot* FrameSurfaceRing::Slot(int32_t index) const {
    if (slots == nullptr || index < 0 || index >= count) return nullptr;
    return &slots[index];
}

void* FrameSurfaceRing::LockSlot(int32_t index) {
    FrameSurfaceSlot* slot = Slot(index);
    if (slot == nullptr) return nullptr;
    slot->storage = nullptr;
    if (slot->surface == nullptr) return nullptr;
    DDSURFACEDESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof(DDSURFACEDESC);
    if (slot->surface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_NOSYSLOCK, nullptr) == DD_OK) {
        slot->storage = static_cast<uint8_t*>(desc.lpSurface);  // the row pitch is not kept
    }
    return slot->storage;
}

void FrameSurfaceRing::UnlockSlot(int32_t index) {
    FrameSurfaceSlot* slot = Slot(index);
    if (slot == nullptr || slot->storage == nullptr || slot->surface == nullptr) return;
    // After a failed unlock the address stays; the slot's next lock clears it.
    if (slot->surface->Unlock(slot->storage) == DD_OK) slot->storage = nullptr;
}

void* FrameSurfaceRing::LockCurrent() {
    return LockSlot(current);
}

void* FrameSurfaceRing::LockPrevious() {
    return LockSlot(previous);
}

void FrameSurfaceRing::UnlockCurrent() {
    UnlockSlot(current);
}

void FrameSurfaceRing::UnlockPrevious() {
    UnlockSlot(previous);
}

IDirectDrawSurface* FrameSurfaceRing::CurrentSurface() const {
    const FrameSurfaceSlot* slot = Slot(current);
    return slot == nullptr ? nullptr : slot->surface;
}

void FrameSurfaceRing::PresentAndAdvance(DDMgr* manager, uint32_t bltFastFlags) {
    if (manager != nullptr) (void)manager->PresentSurface(CurrentSurface(), bltFastFlags);
    Advance();
}

void FrameSurfaceRing::Advance() {
    if (count <= 0) return;  // no ring: nothing to turn
    previous = current;
    current = (current + 1) % count;
}
