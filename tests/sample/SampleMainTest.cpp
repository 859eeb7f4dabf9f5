// The velvane-sample executable: its arguments are joined by single spaces into one file name
// (quotes removed), it plays on without a display (saying so), and its exit statuses.
#include "tools/rvxdemo/DemoMovie.h"

#include <gtest/gtest.h>

#include "tests/support/RunCommand.h"

#include "tests/support/TempFolder.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

std::string BinDir() {
    return VV_TOOLS_DIR;
}

using SampleRun = vv_test::CommandRun;

// Runs velvane-sample with a shell-style argument text, without a display and with the null
// sound device.
SampleRun RunSample(const std::string& args) {
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY VELVANE_SAMPLE_SOUND=null '" + BinDir() +
                                "/velvane-sample' " + args + " 2>&1 </dev/null";
    return vv_test::RunCommand(command);
}

TEST(SampleMain, ArgumentsAreJoinedIntoOneFileNameWithoutQuotes) {
    const std::string dir = vv_test::TempPath("sample-main");
    ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    DemoMovieOptions o;
    o.outPath = dir + "/Bobs  movie.rvx";  // two spaces: joining must keep what each argument holds
    o.seconds = 0.5;
    std::string error;
    ASSERT_TRUE(WriteDemoMovie(o, error)) << error;

    // Three arguments: "<dir>/Bob's", "" and "movie.rvx" -> "<dir>/Bob's  movie.rvx" -> quotes removed.
    const SampleRun run = RunSample("\"" + dir + "/Bob's\" '' movie.rvx");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("no display is reachable"), std::string::npos) << run.output;
    // Split differently, the name is another one, which does not exist.
    const SampleRun other = RunSample("\"" + dir + "/Bob's\" movie.rvx");
    EXPECT_EQ(other.status, 255) << other.output;
    EXPECT_NE(other.output.find("/Bobs movie.rvx does not exist!"), std::string::npos) << other.output;
    ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

TEST(SampleMain, NoArgumentsGiveTheEmptyNameMessageAnd255) {
    const SampleRun run = RunSample("");
    EXPECT_EQ(run.status, 255) << run.output;
    EXPECT_NE(run.output.find("Velvane Sample Player:  does not exist!"), std::string::npos) << run.output;
}

}  // namespace
