// rvxprobe: prints what an RVX6 movie holds (header values and a walk over every frame and
// chunk, without decoding), as text or as one JSON object.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/rvxprobe/MovieProbe.h"

namespace {

// Turns the command line into one ProbeMovie call and prints the finished report to stdout in a
// single write. Errors go to stderr, so a script reading the JSON gets no message mixed into it.
// The key list in this text must be kept in step with ProbeToJson, and the exit statuses with main
// and Usage.
const char kUsage[] =
    "usage: rvxprobe [--json] FILE\n"
    "\n"
    "Reads the header of the RVX6 movie FILE and walks every frame and chunk to the end of its\n"
    "data, reading each payload without decoding it. Prints the header values (magic, version,\n"
    "width, height, depth, audioFlags, channels, sampleRate, dataEnd, frameCount) and the walk:\n"
    "frames read, video and sound chunks with their payload bytes (fill not counted), the\n"
    "largest chunk, and how the walk ended (\"end of data\", or the code that stopped it, such as\n"
    "ERR_BAD_CHUNK_TAG for a corrupt chunk). Then soundFramesPerSecond: the frame rate the first\n"
    "sound chunk implies, which the player paces a movie with sound by (0 without sound, or for\n"
    "a first sound chunk of fewer than 64 bytes).\n"
    "\n"
    "  --json   one JSON object with the keys format, version, width, height, depth,\n"
    "           audioFlags (the header byte, 0-255), hasSound, channels, sampleRate, dataEnd,\n"
    "           frameCount, framesWalked, videoChunks, soundChunks, videoBytes, soundBytes,\n"
    "           largestChunk, end, soundFramesPerSecond\n"
    "  --help   this text\n"
    "\n"
    "Exit status: 0 when the movie was opened and walked (whatever ended the walk); 1 when it\n"
    "cannot be opened or fails its header check (one line on stderr names the code); 2 for\n"
    "bad usage.\n";

// Returns the bad-usage status so that main can report and leave in one statement.
int Usage(const char* message) {
    std::fprintf(stderr, "rvxprobe: %s\n%s", message, "usage: rvxprobe [--json] FILE (--help for more)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool json = false;
    const char* path = nullptr;
    // Options and FILE may come in either order. Arguments are handled left to right, so --help
    // wins over a missing FILE but not over an error before it.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(arg, "--json") == 0) {
            json = true;
        } else if (arg[0] == '-' && arg[1] != 0) {
            // A lone "-" does not come here and is taken as a path. A file whose name starts with
            // a dash has to be given as ./-name.
            return Usage((std::string("unknown option ") + arg).c_str());
        } else if (path != nullptr) {
            return Usage("only one FILE can be probed at a time");
        } else {
            path = arg;
        }
    }
    if (path == nullptr) return Usage("no FILE given");

    MovieProbe probe;
    const ResultCode r = ProbeMovie(path, probe);
    // Only a failed open exits with 1; a walk that stopped early is reported in the end field with
    // status 0.
    if (r != OK) {
        std::fprintf(stderr, "rvxprobe: %s: %s (%d)\n", path, ResultCodeName(r), r);
        return 1;
    }
    const std::string out = json ? ProbeToJson(probe) : ProbeToText(path, probe);
    // Both renderers end their output with a newline, so none is added.
    std::fputs(out.c_str(), stdout);
    return 0;
}
