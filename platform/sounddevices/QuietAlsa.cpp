// ALSA's error handler replaced through the loader: the library SDL opens by the same name is
// the same library in the process, so the handler set here is the one its probe meets.
#include "platform/sounddevices/QuietAlsa.h"

#include <dlfcn.h>

#include <mutex>

namespace {

// snd_lib_error_handler_t: file, line, function, error number, printf format and its values.
extern "C" void DropAlsaError(const char*, int, const char*, int, const char*, ...) {}

using SetHandlerFn = int (*)(void (*)(const char*, int, const char*, int, const char*, ...));

}  // namespace

void VvQuietAlsaErrors() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Kept loaded for the rest of the process: the handler stays set in it.
        void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
        if (alsa == nullptr) return;
        auto set = reinterpret_cast<SetHandlerFn>(dlsym(alsa, "snd_lib_error_set_handler"));
        if (set != nullptr) set(DropAlsaError);
    });
}
