// The tools' output file in this process: a file already under the name changes only when the
// output is committed, temporaries never take a name that is a file or another output's, the
// mode is the umask's, a link stays a link, a device is written straight to, and the causes of
// failures are words.
#include "tools/common/OutputFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/support/RunCommand.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Both texts are 18 bytes long, so a size check could not tell them apart; the tests compare
// contents.
const std::string kOld = "what the user had\n";
const std::string kNew = "the tool's output\n";

// The stream is a temporary, destroyed at the end of the statement, so the bytes are flushed and
// the file is closed before the caller goes on.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Takes the folder's own entries without descending; a set makes the comparison independent of the
// order in which the directory is read.
std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Destroyed has no branch in the test below: there the closing brace of the inner block ends the
// output.
enum class End { Commit, CommitAs, Discard, Destroyed };

struct EndCase {
    const char* name;
    End end;
};

class OutputFileEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(OutputFileEnd, TheFileUnderTheNameChangesOnlyOnCommit) {
    const EndCase& c = GetParam();
    vv_test::TempFolder dir("output-file");
    const std::string path = dir.File("out.bin"), other = dir.File("other.bin");
    WriteFile(path, kOld);
    {
        OutputFile out;
        ASSERT_TRUE(out.Open(path, OutputKind::File)) << out.Error();
        // The expected name is built from the resolved path, since the temporary folder may itself
        // be reached through a link.
        EXPECT_EQ(out.TemporaryPath(), fs::weakly_canonical(path).string() + ".part");
        ASSERT_TRUE(out.Write(kNew));
        EXPECT_EQ(vv_test::ReadFile(path), kOld) << "written before it was complete";
        if (c.end == End::Commit) {
            EXPECT_TRUE(out.Commit()) << out.Error();
        } else if (c.end == End::CommitAs) {
            EXPECT_TRUE(out.CommitAs(other)) << out.Error();
        } else if (c.end == End::Discard) {
            out.Discard();
        }
    }
    // CommitAs counts as leaving the opened name alone: the new bytes go to other.bin, and out.bin
    // keeps the old ones.
    EXPECT_EQ(vv_test::ReadFile(path), c.end == End::Commit ? kNew : kOld);
    std::set<std::string> expected = {"out.bin"};
    if (c.end == End::CommitAs) {
        expected.insert("other.bin");
        EXPECT_EQ(vv_test::ReadFile(other), kNew);
    }
    // The whole listing is compared after the destructor has run, so a stray temporary of whatever
    // name fails the case.
    EXPECT_EQ(Names(dir.Path()), expected) << "a temporary was left";
}

// The last argument turns each case's name into part of the test's name, so a name must be unique
// and hold no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Ends, OutputFileEnd,
                         ::testing::Values(EndCase{"Commit", End::Commit}, EndCase{"CommitAs", End::CommitAs},
                                           EndCase{"Discard", End::Discard},
                                           EndCase{"DestroyedWithoutCommit", End::Destroyed}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// A file of the user's called like the temporary is not touched, and an output called like
// another output's temporary does not make the two share one.
TEST(OutputFile, TemporariesTakeNoNameOfAFileOrOfAnotherOutput) {
    vv_test::TempFolder dir("output-file");
    const std::string x = dir.File("x"), xPart = dir.File("x.part");
    {
        WriteFile(xPart, kOld);
        OutputFile out;
        ASSERT_TRUE(out.Open(x, OutputKind::File)) << out.Error();
        // x.part is taken by the user's file, so the temporary gets the next name, x.part2.
        EXPECT_EQ(fs::path(out.TemporaryPath()).filename(), "x.part2");
        ASSERT_TRUE(out.Write(kNew) && out.Commit()) << out.Error();
        EXPECT_EQ(vv_test::ReadFile(xPart), kOld);
        EXPECT_EQ(vv_test::ReadFile(x), kNew);
        // Clears the folder for the second half, where x.part must be claimed by an open output
        // and not by a file left on disk.
        fs::remove(xPart);
        fs::remove(x);
    }
    OutputFile second;  // its name is the first one's usual temporary
    ASSERT_TRUE(second.Open(xPart, OutputKind::File)) << second.Error();
    OutputFile first;
    ASSERT_TRUE(first.Open(x, OutputKind::File)) << first.Error();
    EXPECT_NE(first.TemporaryPath(), fs::weakly_canonical(xPart).string());
    ASSERT_TRUE(first.Write("first") && second.Write("second"));
    // The order matters: second puts its result at x.part while first is still open, which would
    // overwrite first's bytes if they were kept there.
    ASSERT_TRUE(second.Commit()) << second.Error();
    ASSERT_TRUE(first.Commit()) << first.Error();
    EXPECT_EQ(vv_test::ReadFile(x), "first");
    EXPECT_EQ(vv_test::ReadFile(xPart), "second");
    EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"x", "x.part"}));
}

TEST(OutputFile, TheModeIsWhatTheUmaskLeaves) {
    vv_test::TempFolder dir("output-file");
    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        // The umask belongs to the whole process. It stays changed through Open, Write and Commit,
        // and is put back before the ASSERT, which returns on failure and would leave it set for
        // later tests.
        const mode_t before = umask(mask);
        // A separate name per mask gives a new file each time, not one replaced with a mode it
        // already had. The number is decimal: 022 gives mode-18.
        const std::string path = dir.File("mode-" + std::to_string(mask));
        OutputFile out;
        const bool made = out.Open(path, OutputKind::File) && out.Write(kNew) && out.Commit();
        umask(before);
        ASSERT_TRUE(made) << out.Error();
        struct stat st = {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // 0777 drops the file type bits. Mask 022 leaves 0644, 027 leaves 0640 and 077 leaves
        // 0600.
        EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
    }
}

// A link to a file stays a link; the file it names gets the bytes.
TEST(OutputFile, ALinkStaysALink) {
    vv_test::TempFolder dir("output-file");
    fs::create_directory(dir.File("real"));
    // The link and its target lie in different folders, so the listing of real at the end shows
    // whether a temporary was left beside the target.
    const std::string target = dir.File("real/movie.wav"), link = dir.File("link.wav");
    WriteFile(target, kOld);
    fs::create_symlink(target, link);
    OutputFile out;
    ASSERT_TRUE(out.Open(link, OutputKind::File)) << out.Error();
    ASSERT_TRUE(out.Write(kNew) && out.Commit()) << out.Error();
    // is_symlink looks at the link itself; renaming a finished file over the link would have
    // turned it into a regular file.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(vv_test::ReadFile(target), kNew);
    EXPECT_EQ(Names(dir.File("real")), std::set<std::string>{"movie.wav"});
}

// A character device takes a record straight, and is refused where a whole file is wanted.
TEST(OutputFile, ADeviceTakesARecordStraight) {
    OutputFile record;
    ASSERT_TRUE(record.Open("/dev/null", OutputKind::Record)) << record.Error();
    EXPECT_EQ(record.TemporaryPath(), "");
    EXPECT_TRUE(record.Write(kNew) && record.Commit()) << record.Error();
    // Commit must not rename something onto the device's name, which would replace the device with
    // a file.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    OutputFile file;
    EXPECT_FALSE(file.Open("/dev/null", OutputKind::File));
    EXPECT_EQ(file.Error(), "/dev/null: is not a regular file");
}

TEST(OutputFile, FailuresNameTheFileAndTheCauseInWords) {
    vv_test::TempFolder dir("output-file");
    OutputFile out;
    const std::string missing = dir.File("no/such/folder/x.avi");
    EXPECT_FALSE(out.Open(missing, OutputKind::File));
    EXPECT_EQ(out.Error(), missing + ": cannot create (no such folder)");
    // The same object is opened again after a failure, so its error must now describe this second
    // attempt.
    EXPECT_FALSE(out.Open(dir.Path(), OutputKind::Record));
    EXPECT_EQ(out.Error(), dir.Path() + ": cannot create (is a folder)");
    const struct {
        int error;
        const char* words;
    } causes[] = {
        {ENOSPC, "no space left on the device"},
        {EDQUOT, "the disk quota is used up"},
        {EACCES, "permission denied"},
        {EROFS, "read-only file system"},
        {EIO, "input/output error"},
        {EFBIG, "the file would be too large"},
    };
    // Cause is static and takes an errno value, so causes such as a full disk are checked without
    // having to bring them about.
    for (const auto& c : causes) EXPECT_EQ(OutputFile::Cause(c.error), c.words);
}

}  // namespace
