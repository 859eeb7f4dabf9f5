// What the tests of rvxplay share: the demo movies, the rvxplay executable run with its output
// kept, and, for the sessions played in-process on the null devices, the count of
// pictures shown, a bounded wait for a condition and a key pressed in the session's window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/win32.h"
#include "tests/support/RunCommand.h"
#include "tests/tools/DemoMovieFile.h"

namespace vv_test {

// Runs the rvxplay executable with `args` (already quoted), its standard error joined to its
// output and no input; with a clock scale above 1 its clock runs that many times as fast (for runs
// in which the pace does not matter).
CommandRun RunRvxplay(const std::string& args, int clockScale = 1);

std::string Quote(const std::string& s);

// How many pictures the null screen has recorded so far.
int32_t PicturesShown();

// Waits until `done` says yes, looking every 5 ms; false when `seconds` passed first.
bool WaitFor(const std::function<bool()>& done, int seconds);

// A key pressed and let go in the window of the session playing in this process.
void PressKey(UINT key);

}  // namespace vv_test
