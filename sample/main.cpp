// The sample player's process entry: picks the SDL screen and sound device and hands WinMain
// the command-line tail, all arguments joined by single spaces, as one file name.
#include "platform/screens/Screen.h"
#include "platform/sounddevices/SoundDevice.h"
#include "platform/win32.h"
#include "sample/WinMain.h"
#include "tools/common/ToolVersion.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// VELVANE_SAMPLE_SOUND chooses the sound device for tests and quiet runs: "null" (plays in
// real time, heard by no one), "none" (no device: the movie plays silent) or "sdl" (the
// default). SDL's own SDL_AUDIODRIVER (e.g. "disk") applies to the SDL device.
VvSoundDevice ChosenSoundDevice() {
    const char* name = std::getenv("VELVANE_SAMPLE_SOUND");
    if (name == nullptr || std::strcmp(name, "sdl") == 0 || name[0] == '\0') return VvSoundDevice::Sdl;
    if (std::strcmp(name, "null") == 0) return VvSoundDevice::Null;
    if (std::strcmp(name, "none") == 0) return VvSoundDevice::None;
    std::fprintf(stderr, "velvane-sample: VELVANE_SAMPLE_SOUND=%s is not sdl, null or none; using sdl\n",
                 name);
    return VvSoundDevice::Sdl;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("velvane-sample %s\n", vv::tools::kVersion);
        return 0;
    }
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    VvSelectSoundDevice(ChosenSoundDevice());
    if (!VvSelectScreen(VvScreen::Sdl)) {
        // Messages still reach standard error; the movie's picture is shown nowhere.
        std::fprintf(stderr,
                     "velvane-sample: no display is reachable (SDL video cannot start); "
                     "nothing will be shown\n");
        VvSelectScreen(VvScreen::Null);
    }
    // An exit code of -1 becomes the process status 255.
    return WinMain(GetModuleHandleA(nullptr), nullptr, tail.data(), SW_SHOW);
}
