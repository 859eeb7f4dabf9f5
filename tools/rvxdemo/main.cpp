// rvxdemo: writes the demo movie (generated pictures with a frame counter and music-like
// stereo sound) with the project's own writer and encoders.
#include "tools/common/OutputNames.h"
#include "tools/common/ToolVersion.h"
#include "tools/rvxdemo/DemoMovie.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Returns the status it was given so that main can print and leave in one statement: 0 on standard
// output for help, 2 on standard error for a bad command line.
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
    // Before any work: a folder, a device or a FIFO is never replaced by the movie, and a folder
    // that cannot take it is told at once.
    std::string error;
    OutputNames names;
    const OutputCheck checked = names.AddOutput(options.outPath, OutputKind::File, "the movie", error);
    if (checked != OutputCheck::Allowed) {
        std::fprintf(stderr, "rvxdemo: %s\n", error.c_str());
        return checked == OutputCheck::Refused ? 2 : 1;
    }
    options.showProgress = isatty(STDERR_FILENO) == 1;
    if (!WriteDemoMovie(options, error)) {
        std::fprintf(stderr, "rvxdemo: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
