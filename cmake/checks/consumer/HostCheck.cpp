// A host's smallest use of the engine, built outside the tree (against an installed Velvane, or
// with Velvane as a subproject): probes a movie and loads the decoder library for its frame
// width by its bare name, as the engine does. Exits 0 when both work.
// Usage: vv_host_check MOVIE WIDTH HEIGHT
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/MoviePlayer.h"
#include "engine/PlayerParams.h"
#include "engine/ResultCode.h"
#include "platform/win32.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: vv_host_check MOVIE WIDTH HEIGHT\n");
        return 2;
    }
    PlayerParams params;
    int32_t width = 0;
    int32_t height = 0;
    const ResultCode probed = [&] {
        MoviePlayer player;
        return player.Probe(argv[1], &params, &width, &height);
    }();
    if (probed != OK || width != std::atoi(argv[2]) || height != std::atoi(argv[3])) {
        std::fprintf(stderr, "vv_host_check: probe gave %d, %dx%d (%s)\n", static_cast<int>(probed),
                     static_cast<int>(width), static_cast<int>(height), ResultCodeMeaning(probed));
        return 1;
    }
    const std::string decoder = "VV6_" + std::to_string(width) + "x16.DLL";
    HMODULE module = LoadLibraryA(decoder.c_str());
    if (module == nullptr) {
        std::fprintf(stderr, "vv_host_check: %s was not found\n", decoder.c_str());
        return 1;
    }
    if (!FreeLibrary(module)) return 1;
    std::printf("vv_host_check: %s is %dx%d; %s loaded\n", argv[1], static_cast<int>(width),
                static_cast<int>(height), decoder.c_str());
    return 0;
}
