// rvxplay: plays an RVX6 movie in a window, full screen, or headless with records of every
// frame and of the sound, for people and for tests.
#include "engine/DebugLog.h"
#include "tools/common/ToolVersion.h"
#include "tools/rvxplay/PlayOptions.h"
#include "tools/rvxplay/PlaySession.h"
#include "tools/rvxplay/StopSignals.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const PlayOptionsResult parsed = ParsePlayOptions(args);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "rvxplay: %s\n", parsed.error.c_str());
        return 2;
    }
    if (parsed.options.help) {
        std::fputs(PlayUsage(), stdout);
        return 0;
    }
    if (parsed.options.version) {
        std::printf("rvxplay %s\n", vv::tools::kVersion);
        return 0;
    }
    // The engine's debug lines are for --verbose: otherwise rvxplay's own one-line messages are
    // all that reach the terminal.
    LogToStandardError(parsed.options.verbose ? 1 : 0);
    if (parsed.options.checkDisplay) return CheckDisplay() ? 0 : 1;
    // Ctrl-C and a termination stop the playback as q does; the records are finished (the WAV's
    // sizes written, the frame records flushed, each file under its name) and the exit status is
    // 128 + the signal's number.
    const StopSignals signals([](int signalNumber) { InterruptPlaySession(signalNumber); });
    return RunPlaySession(parsed.options, stderr);
}
