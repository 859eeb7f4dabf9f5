#include "tests/tools/DemoMovieFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "tests/support/TempFolder.h"
#include "tools/rvxdemo/DemoMovie.h"

namespace vv_test {

std::string DemoMovieFile(const std::string& name, double seconds, bool sound, int32_t framesPerSecond) {
    const std::string path = ProcessTempFolder() + "/" + name;
    // Only the name is compared, so movies with a different length, sound or frame rate need
    // different names.
    if (access(path.c_str(), R_OK) == 0) return path;
    DemoMovieOptions o;
    // The process id keeps a parent and child that share this folder from writing to the same
    // partial file.
    o.outPath = path + ".part" + std::to_string(getpid());
    o.seconds = seconds;
    o.sound = sound;
    o.framesPerSecond = framesPerSecond;
    std::string error;
    if (!WriteDemoMovie(o, error)) {
        ADD_FAILURE() << error;
        return path;
    }
    std::rename(o.outPath.c_str(), path.c_str());
    return path;
}

}  // namespace vv_test
