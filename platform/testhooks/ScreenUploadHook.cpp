// The hook that sees every picture the SDL screen takes into a window.
#include "platform/testhooks/ScreenUploadHook.h"

#include <atomic>

#include "platform/testhooks/TestHooks.h"

namespace {

constinit std::atomic<void (*)(uint32_t, int32_t, int32_t, void*)> gUploadHook{nullptr};
constinit std::atomic<void*> gUploadContext{nullptr};

}  // namespace

void VvSetScreenUploadHook(void (*hook)(uint32_t crc32, int32_t width, int32_t height, void* context),
                           void* context) {
    // As with the thread-call hook: the context is published before the hook that reads it.
    if (hook == nullptr) gUploadHook.store(nullptr, std::memory_order_release);
    gUploadContext.store(context, std::memory_order_release);
    if (hook != nullptr) gUploadHook.store(hook, std::memory_order_release);
}

bool VvScreenUploadHookSet() {
    return gUploadHook.load(std::memory_order_acquire) != nullptr;
}

void VvRunScreenUploadHook(uint32_t crc32, int32_t width, int32_t height) {
    if (auto hook = gUploadHook.load(std::memory_order_acquire))
        hook(crc32, width, height, gUploadContext.load(std::memory_order_acquire));
}
