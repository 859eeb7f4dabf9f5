// rvxplay's frame records: the line formats, and the skipped frames filled in between the
// shown ones and after the last, with their due times.
#include "tests/support/TempFolder.h"
#include "tools/rvxplay/FrameLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Puts the running test's name before the file name, so that tests using the same "crc.txt" do not
// share a file in the process's folder. It can only be called while a test runs, as there is no
// current test otherwise.
std::string TempPath(const char* name) {
    return vv_test::TempPath(::testing::UnitTest::GetInstance()->current_test_info()->name() +
                             std::string(name));
}

TEST(RvxplayFrameLog, LineFormats) {
    struct Case {
        FrameLog::Shown frame;
        const char* crcLine;
        const char* timingLine;
    };
    // The fields are frame number, due time, shown time and CRC. The CRC line cuts the shown time
    // to whole milliseconds, so 67.9 gives 67, while the timing line rounds both times to one
    // decimal, so 66.666664 gives 66.7.
    const std::vector<Case> cases = {
        {{0, 0.0, 0.0, 0x0000abcdu}, "0 0 0000abcd", "0 0.0 0.0 shown"},
        {{1, 66.666664, 67.9, 0xdeadbeefu}, "1 67 deadbeef", "1 66.7 67.9 shown"},
        {{299, 19933.334, 19934.5, 0xffffffffu}, "299 19934 ffffffff", "299 19933.3 19934.5 shown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crcLine);
        EXPECT_EQ(FrameLog::FrameCrcLine(c.frame), c.crcLine);
        EXPECT_EQ(FrameLog::TimingShownLine(c.frame), c.timingLine);
    }
    EXPECT_EQ(FrameLog::TimingSkippedLine(5, 333.3333), "5 333.3 - skipped");
}

TEST(RvxplayFrameLog, SkippedFramesAreFilledInBetweenAndAfterTheShownOnes) {
    const std::string crcPath = TempPath("crc.txt");
    const std::string timingPath = TempPath("timing.txt");
    FrameLog log;
    std::string error;
    ASSERT_TRUE(log.Open(crcPath, timingPath, error)) << error;
    log.RecordShown({0, 0.0, 0.0, 1});
    log.RecordShown({1, 100.0, 101.0, 2});
    // Flushing here puts frames 1 and 4 in separate flushes, so the gap must be found across them.
    // The rate of 10 frames a second gives the skipped frames their due times: frame 2 at 200.0
    // ms.
    log.Flush(10.0);
    log.RecordShown({4, 400.0, 402.0, 3});  // 2 and 3 were skipped
    log.Finish(6, 10.0);                    // 5 was skipped at the end
    EXPECT_EQ(log.ShownCount(), 3);
    EXPECT_EQ(ReadAll(crcPath), "0 0 00000001\n1 101 00000002\n4 402 00000003\n");
    EXPECT_EQ(ReadAll(timingPath),
              "0 0.0 0.0 shown\n1 100.0 101.0 shown\n2 200.0 - skipped\n3 300.0 - skipped\n"
              "4 400.0 402.0 shown\n5 500.0 - skipped\n");
}

TEST(RvxplayFrameLog, FramesRecordedOnAnotherThreadAreAllWrittenInOrder) {
    const std::string crcPath = TempPath("crc.txt");
    FrameLog log;
    std::string error;
    // The empty second path asks for no timing file.
    ASSERT_TRUE(log.Open(crcPath, "", error)) << error;
    constexpr int kFrames = 2000;
    std::thread producer([&] {
        for (int i = 0; i < kFrames; ++i) log.RecordShown({i, i * 10.0, i * 10.0, static_cast<uint32_t>(i)});
    });
    while (log.ShownCount() < kFrames) log.Flush(100.0);
    // The producer must be done before Finish, so that no frame is recorded while the log is being
    // closed.
    producer.join();
    log.Finish(kFrames, 100.0);
    std::istringstream lines(ReadAll(crcPath));
    std::string line;
    int expected = 0;
    while (std::getline(lines, line)) {
        // Checking each line's number against a running count catches a lost, repeated or
        // misplaced frame at once; the count after the loop catches lines missing at the end.
        ASSERT_EQ(line.substr(0, line.find(' ')), std::to_string(expected)) << line;
        ++expected;
    }
    EXPECT_EQ(expected, kFrames);
}

TEST(RvxplayFrameLog, AFileThatCannotBeMadeIsNamed) {
    FrameLog log;
    std::string error;
    // The parent folder is missing, so the file cannot be created.
    EXPECT_FALSE(log.Open("/nonexistent-dir/x/crc.txt", "", error));
    EXPECT_NE(error.find("/nonexistent-dir/x/crc.txt"), std::string::npos) << error;
}

}  // namespace
