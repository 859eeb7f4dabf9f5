// Demo movies for tests, made once per process in its temporary folder.
#pragma once

#include <cstdint>
#include <string>

namespace vv_test {

// A demo movie called `name` in this process's temporary folder, made on first use (under a
// temporary name, then renamed, so that a child process never sees half a file).
std::string DemoMovieFile(const std::string& name, double seconds, bool sound, int32_t framesPerSecond = 15);

}  // namespace vv_test
