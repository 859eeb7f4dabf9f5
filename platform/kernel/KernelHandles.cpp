// The handle table: slots in chunks that are never freed, each with one atomic word holding the
// slot's generation, a live bit and a reference count. A handle carries the generation it was
// made with, so a handle kept after Close can never reach the object that reuses its slot.
#ifndef _WIN32

#include "platform/kernel/KernelHandles.h"

#include "platform/kernel/KernelSuspend.h"
#include "platform/testhooks/TestHooks.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace {

// Handle value: generation << 32 | slot index << 4 | kind tag. Generations start at 1, so no
// handle is a small number, and the low 32 bits are never all ones: null, INVALID_HANDLE_VALUE
// (-1) and the current-thread pseudo handle (-2) never name a slot.
static_assert(sizeof(uintptr_t) == 8, "handle values need 64-bit pointers");
constexpr uint32_t kTagBits = 4;
constexpr uint32_t kChunkSlots = 4096;
constexpr uint32_t kMaxChunks = 4096;  // up to 16 Mi live handles
constexpr uint32_t kMaxSlots = kChunkSlots * kMaxChunks;

// Slot word: generation << 32 | live << 31 | references.
constexpr uint64_t kLiveBit = 1ull << 31;
constexpr uint64_t kRefMask = kLiveBit - 1;

struct Slot {
    std::atomic<uint64_t> word{0};
    std::atomic<KernelObject*> object{nullptr};  // changed only while the slot is free
};

constinit std::atomic<Slot*> gChunks[kMaxChunks]{};
constinit std::mutex gTableLock;         // guards gFree, gSlotCount and chunk allocation
std::vector<uint32_t>* gFree = nullptr;  // free slot indexes, allocated on first use
constinit uint32_t gSlotCount = 0;       // slots ever handed out
constinit std::atomic<int32_t> gLive{0};
constinit std::atomic<int32_t> gOpen[5]{};  // open handles by kind (index = tag)

uint32_t Generation(uint64_t word) {
    return static_cast<uint32_t>(word >> 32);
}

Slot* SlotAt(uint32_t index) {
    if (index >= kMaxSlots) return nullptr;
    Slot* chunk = gChunks[index / kChunkSlots].load(std::memory_order_acquire);
    return chunk ? &chunk[index % kChunkSlots] : nullptr;
}

bool Decode(HANDLE handle, uint32_t* index, uint32_t* generation, int* kind) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    *generation = static_cast<uint32_t>(value >> 32);
    *index = static_cast<uint32_t>((value & 0xFFFFFFFFu) >> kTagBits);
    *kind = static_cast<int>(value & ((1u << kTagBits) - 1));
    return *generation != 0 && *kind >= 1 && *kind <= 4 && *index < kMaxSlots;
}

// Frees the slot's object and makes the slot reusable under a new generation. Called by the one
// thread that saw the slot become both closed and unreferenced.
void Finalize(uint32_t index) {
    Slot* slot = SlotAt(index);
    KernelObject* object = slot->object.load(std::memory_order_relaxed);
    slot->object.store(nullptr, std::memory_order_relaxed);
    const uint64_t word = slot->word.load(std::memory_order_acquire);
    uint32_t next = Generation(word) + 1;
    if (next == 0) next = 1;
    slot->word.store(static_cast<uint64_t>(next) << 32, std::memory_order_release);
    object->Dispose();
    gLive.fetch_sub(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(gTableLock);
    gFree->push_back(index);
}

// An object the table could not take: disposed of as its kind wants (events keep their memory).
HANDLE Refuse(std::unique_ptr<KernelObject> object) {
    if (object) object.release()->Dispose();
    return nullptr;
}

}  // namespace

KernelRef& KernelRef::operator=(KernelRef&& other) noexcept {
    if (this != &other) {
        Reset();
        object_ = other.object_;
        index_ = other.index_;
        other.object_ = nullptr;
    }
    return *this;
}

void KernelRef::Reset() {
    if (object_) {
        object_ = nullptr;
        KernelHandles::Release(index_);
    }
}

HANDLE KernelHandles::Insert(std::unique_ptr<KernelObject> object, KernelRef* holdRef) {
    if (!object) return Refuse(std::move(object));
    uint32_t index = 0;
    {
        std::lock_guard<std::mutex> lock(gTableLock);
        if (!gFree) gFree = new std::vector<uint32_t>();
        if (!gFree->empty()) {
            index = gFree->back();
            gFree->pop_back();
        } else {
            if (gSlotCount >= kMaxSlots) return Refuse(std::move(object));
            index = gSlotCount;
            std::atomic<Slot*>& chunk = gChunks[index / kChunkSlots];
            if (!chunk.load(std::memory_order_relaxed)) {
                Slot* fresh = new (std::nothrow) Slot[kChunkSlots];
                if (!fresh) return Refuse(std::move(object));
                for (uint32_t i = 0; i < kChunkSlots; ++i) {
                    fresh[i].word.store(1ull << 32, std::memory_order_relaxed);
                }
                chunk.store(fresh, std::memory_order_release);
            }
            ++gSlotCount;
        }
    }
    Slot* slot = SlotAt(index);
    KernelObject* raw = object.release();
    const uint64_t kind = static_cast<uint64_t>(raw->kind);
    slot->object.store(raw, std::memory_order_relaxed);
    const uint32_t generation = Generation(slot->word.load(std::memory_order_relaxed));
    const uint64_t refs = holdRef ? 1 : 0;
    gLive.fetch_add(1, std::memory_order_relaxed);
    gOpen[kind].fetch_add(1, std::memory_order_relaxed);
    slot->word.store((static_cast<uint64_t>(generation) << 32) | kLiveBit | refs, std::memory_order_release);
    if (holdRef) *holdRef = KernelRef(raw, index);
    const uint64_t value =
        (static_cast<uint64_t>(generation) << 32) | (static_cast<uint64_t>(index) << kTagBits) | kind;
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
}

KernelRef KernelHandles::Acquire(HANDLE handle, KernelKind kind) {
    uint32_t index = 0;
    uint32_t generation = 0;
    int tag = 0;
    if (!Decode(handle, &index, &generation, &tag) || tag != static_cast<int>(kind)) return {};
    Slot* slot = SlotAt(index);
    if (!slot) return {};
    uint64_t word = slot->word.load(std::memory_order_acquire);
    for (;;) {
        if (Generation(word) != generation || !(word & kLiveBit)) return {};
        if ((word & kRefMask) == kRefMask) return {};
        if (slot->word.compare_exchange_weak(word, word + 1, std::memory_order_acquire,
                                             std::memory_order_acquire)) {
            break;
        }
    }
    KernelObject* object = slot->object.load(std::memory_order_relaxed);
    if (object->kind != kind) {  // cannot happen for a well-formed handle; never hand it out
        Release(index);
        return {};
    }
    return KernelRef(object, index);
}

KernelObject* KernelHandles::Peek(HANDLE handle, KernelKind kind, uint64_t* stamp) {
    uint32_t index = 0;
    uint32_t generation = 0;
    int tag = 0;
    if (!Decode(handle, &index, &generation, &tag) || tag != static_cast<int>(kind)) return nullptr;
    Slot* slot = SlotAt(index);
    if (!slot) return nullptr;
    const uint64_t word = slot->word.load(std::memory_order_acquire);
    if (Generation(word) != generation || !(word & kLiveBit)) return nullptr;
    KernelObject* object = slot->object.load(std::memory_order_acquire);
    *stamp = word & ~kRefMask;  // the generation and the live bit; references come and go
    // Only once the stamp shows the pointer was this handle's object may the object be read.
    if (!object || !StillNames(handle, *stamp) || object->kind != kind) return nullptr;
    return object;
}

bool KernelHandles::StillNames(HANDLE handle, uint64_t stamp) {
    uint32_t index = 0;
    uint32_t generation = 0;
    int tag = 0;
    if (!Decode(handle, &index, &generation, &tag)) return false;
    Slot* slot = SlotAt(index);
    // Closing clears the live bit and freeing bumps the generation, so an equal stamp means the
    // handle stayed live from the first reading to this one. (The caller's reads before this
    // one are acquire loads, so this reading cannot move ahead of them.)
    return slot && (slot->word.load(std::memory_order_acquire) & ~kRefMask) == stamp;
}

int KernelHandles::KindOf(HANDLE handle) {
    uint32_t index = 0;
    uint32_t generation = 0;
    int tag = 0;
    return Decode(handle, &index, &generation, &tag) ? tag : 0;
}

bool KernelHandles::Close(HANDLE handle, KernelKind kind) {
    uint32_t index = 0;
    uint32_t generation = 0;
    int tag = 0;
    if (!Decode(handle, &index, &generation, &tag) || tag != static_cast<int>(kind)) return false;
    Slot* slot = SlotAt(index);
    if (!slot) return false;
    uint64_t word = slot->word.load(std::memory_order_acquire);
    for (;;) {
        if (Generation(word) != generation || !(word & kLiveBit)) return false;
        if (slot->word.compare_exchange_weak(word, word & ~kLiveBit, std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
            break;
        }
    }
    gOpen[tag].fetch_sub(1, std::memory_order_relaxed);
    if ((word & kRefMask) == 0) Finalize(index);
    return true;
}

void KernelHandles::Release(uint32_t index) {
    Slot* slot = SlotAt(index);
    const uint64_t after = slot->word.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if ((after & kRefMask) == 0 && !(after & kLiveBit)) Finalize(index);
}

int32_t KernelHandles::LiveObjects() {
    return gLive.load(std::memory_order_relaxed);
}

int32_t KernelHandles::OpenHandles(KernelKind kind) {
    return gOpen[static_cast<int>(kind)].load(std::memory_order_relaxed);
}

int32_t VvLiveHandleCount() {
    return KernelHandles::OpenHandles(KernelKind::Event) + KernelHandles::OpenHandles(KernelKind::Thread) +
           KernelHandles::OpenHandles(KernelKind::File);
}

int32_t VvLiveHandleCount(VvHandleKind kind) {
    switch (kind) {
        case VvHandleKind::Event:
            return KernelHandles::OpenHandles(KernelKind::Event);
        case VvHandleKind::Thread:
            return KernelHandles::OpenHandles(KernelKind::Thread);
        case VvHandleKind::File:
            return KernelHandles::OpenHandles(KernelKind::File);
        case VvHandleKind::Library:
            return KernelHandles::OpenHandles(KernelKind::Module);
    }
    return 0;
}

BOOL CloseHandle(HANDLE object) {
    VvSuspendPoint();
    // Closing the current-thread pseudo handle does nothing, as on Win32.
    if (object == reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2))) return TRUE;
    // Events, threads and files are closed here; a library is released with FreeLibrary.
    const int kind = KernelHandles::KindOf(object);
    const bool closable = kind == static_cast<int>(KernelKind::Event) ||
                          kind == static_cast<int>(KernelKind::Thread) ||
                          kind == static_cast<int>(KernelKind::File);
    if (!closable || !KernelHandles::Close(object, static_cast<KernelKind>(kind))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

#endif  // _WIN32
