// The kernel's handle table: every event, thread, file and library handle is an opaque id into
// this table (slot index, type tag and the slot's generation), never a pointer. A closed or stale
// handle fails every call cleanly, and an object is freed only when no call still uses it.
#pragma once

#ifndef _WIN32

#include <cstdint>
#include <memory>

#include "platform/win32.h"

// The kinds of kernel objects a handle can name; the kind is also the handle's low tag bits.
enum class KernelKind : uint8_t { Event = 1, Thread = 2, File = 3, Module = 4 };

// Base of every object the table holds. The table owns it and deletes it once its handle is
// closed and the last reference is gone.
struct KernelObject {
    explicit KernelObject(KernelKind k) : kind(k) {}
    virtual ~KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;

    // Called once the handle is closed and unreferenced. Objects that calls may touch without a
    // reference (events) keep their memory for reuse by a later object of the same kind.
    virtual void Dispose() { delete this; }

    const KernelKind kind;
};

// A counted reference to a live object, taken from a handle. While it is held the object is not
// freed, even if another thread closes the handle meanwhile. Move-only; releases on destruction.
class KernelRef {
public:
    KernelRef() = default;
    KernelRef(KernelObject* object, uint32_t index) : object_(object), index_(index) {}
    KernelRef(KernelRef&& other) noexcept : object_(other.object_), index_(other.index_) {
        other.object_ = nullptr;
    }
    KernelRef& operator=(KernelRef&& other) noexcept;
    KernelRef(const KernelRef&) = delete;
    KernelRef& operator=(const KernelRef&) = delete;
    ~KernelRef() { Reset(); }

    explicit operator bool() const { return object_ != nullptr; }
    KernelObject* Get() const { return object_; }
    template <class T>
    T* As() const {
        return static_cast<T*>(object_);
    }
    // Drops the reference (the object may be freed here when its handle is already closed).
    void Reset();
    // Gives up ownership of the reference without dropping it; the caller later passes the
    // returned slot index to KernelHandles::Release.
    uint32_t Detach() {
        object_ = nullptr;
        return index_;
    }

private:
    KernelObject* object_ = nullptr;
    uint32_t index_ = 0;
};

// The process-wide table. All operations are thread-safe; Acquire and the reference release are
// lock-free, inserting and freeing slots take a short lock.
class KernelHandles {
public:
    // Stores the object and returns its new handle, or null when the table is full (the object
    // is then disposed of). With holdRef the caller also gets a reference (for a thread's own use).
    static HANDLE Insert(std::unique_ptr<KernelObject> object, KernelRef* holdRef = nullptr);

    // A reference to the live object the handle names, if it is of the given kind; an empty
    // reference for null, INVALID_HANDLE_VALUE, pseudo handles, closed or stale handles.
    static KernelRef Acquire(HANDLE handle, KernelKind kind);

    // The object a live handle names, without taking a reference; *stamp gets the handle's
    // slot stamp. Only for kinds whose memory is never freed (events): the object may be closed
    // and reused at any time, so the caller reads what identifies this use of the object and
    // then checks with StillNames that the handle was live throughout.
    static KernelObject* Peek(HANDLE handle, KernelKind kind, uint64_t* stamp);
    // True when the handle is still live and has not been closed since Peek gave the stamp.
    static bool StillNames(HANDLE handle, uint64_t stamp);

    // The kind a handle claims by its tag (it may still be stale); 0 for no valid tag.
    static int KindOf(HANDLE handle);

    // Marks the handle closed: later Acquire calls fail; the object is freed when the last
    // reference is released. False when the handle is not live or not of the given kind.
    static bool Close(HANDLE handle, KernelKind kind);

    // Drops a reference given up with KernelRef::Detach.
    static void Release(uint32_t index);

    // Number of slots holding an object that has not been freed yet (for leak checks in tests).
    static int32_t LiveObjects();
    // Number of handles of the kind that are open (made and not yet closed).
    static int32_t OpenHandles(KernelKind kind);
};

#endif  // _WIN32
