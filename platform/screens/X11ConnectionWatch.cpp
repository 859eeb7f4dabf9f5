// The X connection's loss, recorded rather than exited on (see X11ConnectionWatch.h). The Xlib
// calls are looked up in the libX11 that SDL has loaded, so the platform layer links no X
// library of its own.
#include "platform/screens/X11ConnectionWatch.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

using IoErrorHandler = int (*)(Display*);
using SetIoErrorHandlerFn = IoErrorHandler (*)(IoErrorHandler);
using IoErrorExitHandler = void (*)(Display*, void*);
using SetIoErrorExitHandlerFn = void (*)(Display*, IoErrorExitHandler, void*);

std::mutex gWatchMutex;  // guards the installation; the handlers read only the atomics
std::atomic<Display*> gWatched{nullptr};
std::atomic<void (*)()> gLost{nullptr};
std::atomic<bool> gReturns{false};  // the connection's exit handler lets the failing call return
std::atomic<IoErrorHandler> gPrevious{nullptr};

// Xlib calls this first for any connection that breaks. The watched one is noted (and, where
// Xlib would exit right after, the process ends here instead); any other goes to the handler
// that was there before, as if this one were not.
int OnIoError(Display* display) {
    if (display != nullptr && display == gWatched.load()) {
        if (void (*lost)() = gLost.load()) lost();
        if (gReturns.load()) return 0;
        static const char kLine[] = "the connection to the X display was lost\n";
        (void)!write(STDERR_FILENO, kLine, sizeof(kLine) - 1);
        _exit(1);
    }
    if (IoErrorHandler previous = gPrevious.load()) return previous(display);
    _exit(1);
}

// Called instead of exit() for the watched connection: returning leaves Xlib failing every
// later call on it.
void OnIoErrorExit(Display* display, void* user) {
    (void)display;
    (void)user;
}

// A libX11 function: from the copy SDL loaded (whether it is linked or opened at run time).
void* X11Function(const char* name) {
    if (void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD)) {
        void* function = dlsym(library, name);
        dlclose(library);  // only drops the reference taken here: SDL keeps the library loaded
        if (function != nullptr) return function;
    }
    return dlsym(RTLD_DEFAULT, name);
}

}  // namespace

bool VvWatchX11Connection(SDL_Window* window, void (*lost)()) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11)
        return false;
    Display* display = info.info.x11.display;
    if (display == nullptr) return false;
    std::lock_guard<std::mutex> hold(gWatchMutex);
    if (gWatched.load() == display) return true;
    const auto setHandler = reinterpret_cast<SetIoErrorHandlerFn>(X11Function("XSetIOErrorHandler"));
    if (setHandler == nullptr) return false;
    const auto setExitHandler =
        reinterpret_cast<SetIoErrorExitHandlerFn>(X11Function("XSetIOErrorExitHandler"));
    gLost.store(lost);
    gWatched.store(display);
    if (setExitHandler != nullptr) {
        setExitHandler(display, OnIoErrorExit, nullptr);
        gReturns.store(true);
    }
    const IoErrorHandler previous = setHandler(OnIoError);
    if (previous != OnIoError) gPrevious.store(previous);
    return true;
}

int VvX11ConnectionFd(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11 || info.info.x11.display == nullptr)
        return -1;
    return ConnectionNumber(info.info.x11.display);
}

#else  // an SDL without X11: there is no X connection to watch

bool VvWatchX11Connection(SDL_Window* window, void (*lost)()) {
    (void)window;
    (void)lost;
    return false;
}

int VvX11ConnectionFd(SDL_Window* window) {
    (void)window;
    return -1;
}

#endif
