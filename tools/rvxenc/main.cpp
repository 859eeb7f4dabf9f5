// rvxenc: makes an RVX6 movie of any video FFmpeg reads.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>

#include "tools/common/OutputNames.h"
#include "tools/common/ToolVersion.h"
#include "tools/rvxenc/EncodeOptions.h"
#include "tools/rvxenc/MovieEncode.h"

namespace {

std::atomic<bool> gStop{false};

void OnSignal(int) {
    gStop.store(true);
}

}  // namespace

int main(int argc, char** argv) {
    EncodeOptions options;
    std::string error;
    if (!ParseEncodeOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "rvxenc: %s\nusage: rvxenc [options] INPUT OUTPUT.rvx (--help for more)\n",
                     error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(EncodeUsage(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("rvxenc %s\n", vv::tools::kVersion);
        return 0;
    }
    // Before any work: the movie may not be written over the source, nor renamed over a folder,
    // a device or a FIFO, and its folder must take it.
    OutputNames names;
    names.AddInput(options.input, "the input");
    const OutputCheck checked = names.AddOutput(options.output, OutputKind::File, "the output", error);
    if (checked != OutputCheck::Allowed) {
        std::fprintf(stderr, "rvxenc: %s\n", error.c_str());
        return checked == OutputCheck::Refused ? 2 : 1;
    }
    // An interrupted encoding removes its unfinished file instead of leaving it behind.
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    return MovieEncode().Run(options, gStop);
}
