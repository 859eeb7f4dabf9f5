// rvxprobe: prints what an RVX6 movie holds (header values and a walk over every frame and
// chunk, without decoding), as text or as one JSON object.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/common/OpenFailure.h"
#include "tools/common/ToolVersion.h"
#include "tools/common/WalkTrace.h"
#include "tools/rvxprobe/MovieProbe.h"

namespace {

// Only --help prints this, to stdout. The exit statuses and JSON keys it lists are a promise to
// scripts, so a change to main's return values or to ProbeToJson has to be made here as well.
const char kUsage[] =
    "usage: rvxprobe [--json] [--verbose] FILE\n"
    "       rvxprobe --help | --version\n"
    "\n"
    "Reads the header of the RVX6 movie FILE and walks every frame and chunk to the end of its\n"
    "data, reading each payload without decoding it. Prints the header values (magic, version,\n"
    "width, height, depth, audioFlags, channels, sampleRate, dataEnd, frameCount) and the walk:\n"
    "frames read, video and sound chunks with their payload bytes (fill not counted), the\n"
    "largest chunk, and how the walk ended: \"end of data\" when the data ended complete (at its\n"
    "end of data, or at a zero size word, after the frames its header declares), otherwise the\n"
    "code that ended it and, in words, where and how: ERR_FILE_TRUNCATED when the file ends\n"
    "before its data does, ERR_DATA_ENDS_EARLY when the data ends (a zero or impossible size\n"
    "word, or its end of data) before the frames its header declares, ERR_BAD_CHUNK_TAG for a\n"
    "corrupt chunk. Then soundFramesPerSecond: the frame rate the first\n"
    "sound chunk implies, which the player paces a movie with sound by (0 without sound, or for\n"
    "a first sound chunk of fewer than 64 bytes). Then what a person asks first: the duration\n"
    "(the pictures at the frame rate the player paces them by: the one the sound implies, or 15\n"
    "frames a second without sound), the codec (\"bundled MS Video-1\" when the header carries\n"
    "the bundled codec's mark, otherwise the decoder library the movie needs), and a last line\n"
    "saying whether the movie plays here and, if not, why (its data breaks off, is cut or ends\n"
    "early, and then up to which frame it plays; it has no pictures; no decoder library here\n"
    "takes it; its sound cannot be decoded).\n"
    "\n"
    "  --json      one JSON object with the keys format, version, width, height, depth,\n"
    "              audioFlags (the header byte, 0-255), hasSound, channels, sampleRate,\n"
    "              dataEnd, frameCount, framesWalked, videoChunks, soundChunks, videoBytes,\n"
    "              soundBytes, largestChunk, end, soundFramesPerSecond, durationMs,\n"
    "              framesPerSecond, codec, playable (true or false), problem (\"\" when playable),\n"
    "              complete (true when the data ended complete: end is \"end of data\"),\n"
    "              framesReadable (the pictures read whole: the frames that play)\n"
    "  --verbose   also a line on stderr for every frame and chunk walked and for the end of\n"
    "              the data\n"
    "  --help      this text\n"
    "  --version   the version of rvxprobe\n"
    "\n"
    "Exit status: 0 when the movie was opened and walked (whatever ended the walk: \"playable\"\n"
    "and \"complete\" say how it went); 1 when it cannot be opened or fails its header check\n"
    "(one line on stderr names the code and what it means, such as \"no such file\" or \"is a\n"
    "directory\"); 2 for bad usage.\n";

// Returns the exit status for bad usage, so that main can report and leave in one statement. The
// text goes to stderr, which keeps stdout empty for a caller that reads the probe from it.
int Usage(const char* message) {
    std::fprintf(stderr, "rvxprobe: %s\n%s", message,
                 "usage: rvxprobe [--json] [--verbose] FILE (--help for more)\n");
    return 2;
}

}  // namespace

// Arguments are taken strictly left to right, and the first one that ends the run wins: "--help
// --bogus" prints the help and returns 0, while "--bogus --help" returns 2.
int main(int argc, char** argv) {
    bool json = false;
    bool verbose = false;
    // Points into argv, so nothing is copied or freed; null means that no FILE has been met yet.
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("rvxprobe %s\n", vv::tools::kVersion);
            return 0;
        }
        if (std::strcmp(arg, "--json") == 0) {
            // Only noted here and acted on after the loop, so "FILE --json" and "--json FILE" do
            // the same, and a repeated flag changes nothing.
            json = true;
        } else if (std::strcmp(arg, "--verbose") == 0) {
            verbose = true;
        } else if (arg[0] == '-' && arg[1] != 0) {
            // A lone "-" does not come here but counts as a FILE name, as does an empty argument.
            // "--" is refused like any unknown option, so a file named "-a" has to be given as
            // "./-a". The temporary string lives until Usage has returned.
            return Usage((std::string("unknown option ") + arg).c_str());
        } else if (path != nullptr) {
            return Usage("only one FILE can be probed at a time");
        } else {
            path = arg;
        }
    }
    // Reached with no arguments, or with flags alone such as "--json".
    if (path == nullptr) return Usage("no FILE given");

    MovieProbe probe;
    // Built with or without --verbose, which it receives as a flag. ProbeMovie gets its address,
    // so it has to outlive that call.
    const WalkTrace trace("rvxprobe", path, verbose);
    const ResultCode r = ProbeMovie(path, probe, &trace);
    // Only a failed open ends in status 1. A walk that breaks off midway still returns OK, with
    // the reason in probe.end and probe.problem, and so exits with 0.
    if (r != OK) {
        std::fprintf(stderr, "rvxprobe: %s: %s (%d): %s\n", path, ResultCodeName(r), r,
                     OpenFailureWords(path, r).c_str());
        return 1;
    }
    // Both texts already end in a newline, and fputs adds none. It also prints a '%' in the path
    // as it stands. The JSON form is not given the path, so its output does not name the file.
    const std::string out = json ? ProbeToJson(probe) : ProbeToText(path, probe);
    std::fputs(out.c_str(), stdout);
    return 0;
}
