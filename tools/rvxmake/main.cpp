// rvxmake: writes a small RVX6 movie (for trying the tools and the player without a movie).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/common/OutputFile.h"
#include "tools/common/OutputNames.h"
#include "tools/common/ToolVersion.h"
#include "tools/rvxmake/SmallMovie.h"

namespace {

// Builds a small movie in memory from the command line and saves it under the name given with
// --out. Arguments fill SmallMovieOptions in the order they stand, then the options are checked,
// then the output name, and only then are bytes made and written. Bad usage leaves through Usage
// with status 2, and a failed write ends with 1.
const char kUsage[] =
    "usage: rvxmake --out FILE [--frames N] [--chunk-bytes N] [--width W] [--height H] [--depth D]\n"
    "       rvxmake --help | --version\n"
    "\n"
    "Writes a small RVX6 movie to FILE for testing the tools and the file reader: a valid header\n"
    "(no sound) and N frames (default 30), each holding one \"IV\" video chunk of --chunk-bytes\n"
    "bytes (default 1000) of a byte pattern. The chunks hold that pattern, not pictures: the\n"
    "header carries no codec's mark, so rvxprobe walks such a movie to its end but says it does\n"
    "not play, and rvxplay refuses it. To make a movie that plays, use rvxdemo (generated\n"
    "pictures and sound). --width is 512, 640 (default), 800 or 1024; --height defaults to 480;\n"
    "--depth is 15 or 16 (default).\n"
    "\n"
    "FILE is written under a temporary name beside it and renamed when complete; a folder, a\n"
    "device or a FIFO is refused.\n"
    "\n"
    "Exit status: 0 when the movie was written, 1 when FILE cannot be written, 2 for bad usage\n"
    "(a FILE refused among them).\n";

// Returns the exit status rather than exiting, so main can report and leave in one statement.
int Usage(const std::string& message) {
    std::fprintf(stderr, "rvxmake: %s\nusage: rvxmake --out FILE [options] (--help for more)\n",
                 message.c_str());
    return 2;
}

// Accepts a decimal number only when strtol consumes the whole text: "12x" stops at the x and an
// empty text moves end nowhere, so both fail. On failure value keeps what it held.
bool ParseInt(const char* text, int32_t& value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != 0 || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    SmallMovieOptions options;
    const char* out = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Acts as soon as it is reached, so an unknown argument standing before it is still
        // reported as bad usage.
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("rvxmake %s\n", vv::tools::kVersion);
            return 0;
        }
        // Stays null only for --out, which is how the code below tells the file name from the
        // numeric options.
        int32_t* number = nullptr;
        if (arg == "--frames")
            number = &options.frames;
        else if (arg == "--chunk-bytes")
            number = &options.chunkBytes;
        else if (arg == "--width")
            number = &options.width;
        else if (arg == "--height")
            number = &options.height;
        else if (arg == "--depth")
            number = &options.depth;
        else if (arg != "--out")
            return Usage("unknown argument " + arg);
        if (i + 1 >= argc) return Usage(arg + " needs a value");
        // Takes the next argument whatever it looks like: "--out --frames" names a file
        // "--frames". A repeated option overwrites the earlier value.
        const char* value = argv[++i];
        if (number == nullptr) {
            out = value;
        } else if (!ParseInt(value, *number)) {
            return Usage(arg + " needs a whole number, not " + value);
        }
    }
    if (out == nullptr) return Usage("no --out FILE given");
    const std::string problem = CheckSmallMovieOptions(options);
    if (!problem.empty()) return Usage(problem);

    // A folder, a device or a FIFO is never replaced by the movie; it appears under its name only
    // when it is complete.
    std::string error;
    OutputNames names;
    // Asked before the movie is built, so a name that cannot be used costs no work.
    const OutputCheck checked = names.AddOutput(out, OutputKind::File, "the movie", error);
    if (checked != OutputCheck::Allowed) {
        std::fprintf(stderr, "rvxmake: %s\n", error.c_str());
        return checked == OutputCheck::Refused ? 2 : 1;
    }
    const std::vector<uint8_t> movie = BuildSmallMovie(options);
    OutputFile file;
    // The chain stops at the first step that fails, so Commit is reached only after the whole
    // movie was written.
    if (!file.Open(out, OutputKind::File) || !file.Write(movie.data(), movie.size()) || !file.Commit()) {
        std::fprintf(stderr, "rvxmake: %s\n", file.Error().c_str());
        return 1;
    }
    return 0;
}
