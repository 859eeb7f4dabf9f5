// libwayland's log handler replaced through the loader (SDL opens the same library by the same
// name, so it is one library in the process). libwayland has no way to read its handler back,
// so after the start the handler set here prints as libwayland's own does.
#include "platform/screens/QuietWayland.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<bool> g_quiet{false};

extern "C" void WaylandLog(const char* format, va_list args) {
    if (!g_quiet.load()) std::vfprintf(stderr, format, args);
}

using SetHandlerFn = void (*)(void (*)(const char*, va_list));

bool RuntimeFolderUsable() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    return dir != nullptr && dir[0] == '/';
}

}  // namespace

void VvBeginQuietWaylandStart() {
    if (RuntimeFolderUsable()) return;
    static const SetHandlerFn set = [] {
        // Kept loaded for the rest of the process: the handler stays set in it.
        void* wayland = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_LOCAL);
        return wayland == nullptr
                   ? nullptr
                   : reinterpret_cast<SetHandlerFn>(dlsym(wayland, "wl_log_set_handler_client"));
    }();
    if (set == nullptr) return;
    g_quiet.store(true);
    set(WaylandLog);
}

void VvEndQuietWaylandStart() {
    g_quiet.store(false);
}
