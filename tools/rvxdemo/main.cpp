// rvxdemo: writes the demo movie (generated pictures with a frame counter and music-like
// stereo sound) with the project's own writer and encoders.
#include "tools/common/ToolVersion.h"
#include "tools/rvxdemo/DemoMovie.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Usage(FILE* out, int status) {
    std::fputs(
        "usage: rvxdemo --out FILE [--seconds S] [--no-sound]\n"
        "Writes a 640x480, 15 fps demo movie with 22050 Hz stereo sound (20 s by default).\n",
        out);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    DemoMovieOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc) {
            options.outPath = argv[++i];
        } else if (a == "--seconds" && i + 1 < argc) {
            char* end = nullptr;
            options.seconds = std::strtod(argv[++i], &end);
            if (end == nullptr || *end != '\0') return Usage(stderr, 2);
        } else if (a == "--no-sound") {
            options.sound = false;
        } else if (a == "-h" || a == "--help") {
            return Usage(stdout, 0);
        } else if (a == "--version") {
            std::printf("rvxdemo %s\n", vv::tools::kVersion);
            return 0;
        } else {
            std::fprintf(stderr, "rvxdemo: unknown argument '%s'\n", a.c_str());
            return Usage(stderr, 2);
        }
    }
    if (options.outPath.empty()) return Usage(stderr, 2);
    options.showProgress = isatty(STDERR_FILENO) == 1;
    std::string error;
    if (!WriteDemoMovie(options, error)) {
        std::fprintf(stderr, "rvxdemo: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
