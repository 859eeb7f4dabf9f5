/*
 * Runs rvxplay through shell commands, and watches and drives an in-process session through the
 * null screen's recording and injected keys.
 */
#include "tests/tools/RvxplayTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/screens/Screen.h"
#include "tools/rvxplay/PlaySession.h"

namespace vv_test {

CommandRun RunRvxplay(const std::string& args, int clockScale) {
    // At 1 or below no assignment is added, so a VV_CLOCK_SCALE already in the environment still
    // applies.
    const std::string scale = clockScale > 1 ? "VV_CLOCK_SCALE=" + std::to_string(clockScale) + " " : "";
    return RunCommand(scale + "'" + std::string(VV_TOOLS_DIR) + "/rvxplay' " + args + " 2>&1 </dev/null");
}

std::string Quote(const std::string& s) {
    // The text must hold no single quote, which would end the quoting early.
    return "'" + s + "'";
}

int32_t PicturesShown() {
    return static_cast<int32_t>(VvScreenRecording().size());
}

bool WaitFor(const std::function<bool()>& done, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        // The clock is read only after a no, so even with 0 seconds the condition is asked once.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void PressKey(UINT key) {
    VvInjectKey(PlaySessionWindow(), key, true);
    VvInjectKey(PlaySessionWindow(), key, false);
}

}  // namespace vv_test
