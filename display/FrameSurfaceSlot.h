// One slot of the frame surface ring: a frame surface with both of its interfaces, and (in the
// chunk buffer it derives from) the surface's pixel address while it is locked.
#pragma once

#include "buffers/ChunkBuffer.h"
#include "platform/ddraw.h"

// Of the chunk buffer only `storage` is used: the pixel address while the surface is locked,
// null otherwise. The slot never owns storage and never has events. The ring owns the slot and
// the references held in it.
class FrameSurfaceSlot : public ChunkBuffer {
public:
    FrameSurfaceSlot() : ChunkBuffer(), surface(nullptr), surface2(nullptr) {}

    IDirectDrawSurface* surface;    // the frame surface; null when none
    IDirectDrawSurface2* surface2;  // its second interface, held for the slot's lifetime
};
