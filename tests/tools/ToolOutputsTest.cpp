// The tools' outputs never destroy a file, run as programs: an output named as the input (by
// any spelling or link), another output of the run, a folder, or a device or FIFO where a whole
// file is wanted is refused before any work with one line and status 2; a full disk, a damaged
// movie and a stop signal leave a file already under the name as it was and no temporary
// behind; an interrupted rvxplay finishes its records. The full disk is a test-only shim
// preloaded into the tool, which makes write() fail with ENOSPC in one folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "authoring/AqdEncoder.h"
#include "stream/ChunkHeader.h"
#include "stream/MovieHeader.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempFolder.h"
#include "tests/tools/DemoMovieFile.h"
#include "tools/rvxdemo/DemoContent.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using vv_test::ToolRun;

const std::string kBin = VV_TOOLS_DIR;
const std::string kUserFile = "a file of the user's\n";

std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

std::string Tool(const char* name) {
    return Quote(kBin + "/" + name);
}

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.insert(entry.path().filename().string());
    return names;
}

size_t Lines(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The lines of a tool's standard error that are not rvxplay's progress lines.
size_t ErrorLines(const std::string& err) {
    std::istringstream in(err);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find(" frames shown, ") == std::string::npos) ++n;
    }
    return n;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The movies and the source video the tools read, made once per process.
struct Inputs {
    std::string movie;   // 2 s with sound
    std::string source;  // the same as an AVI, for rvxenc
    std::string silent;  // 1 s without sound
};

const Inputs& TheInputs() {
    static const Inputs inputs = [] {
        Inputs in;
        in.movie = vv_test::DemoMovieFile("outputs-2s-sound.rvx", 2.0, true);
        in.silent = vv_test::DemoMovieFile("outputs-1s-silent.rvx", 1.0, false);
        in.source = vv_test::ProcessTempFolder() + "/outputs-source.avi";
        if (!fs::exists(in.source)) {
            const ToolRun r =
                vv_test::RunTool(Tool("rvxdec") + " " + Quote(in.movie) + " --export " + Quote(in.source));
            EXPECT_EQ(r.status, 0) << r.err;
        }
        return in;
    }();
    return inputs;
}

// ---------------------------------------------------------------------------------------------
// The outputs of the tools
// ---------------------------------------------------------------------------------------------

enum class Use {
    RvxencMovie,
    RvxdecExport,
    RvxdecWav,
    RvxdecFrameCrc,
    RvxdecVideoRaw,
    RvxplayAudioOut,
    RvxplayFramesCrc,
    RvxplayTiming,
    RvxdemoMovie,
    RvxmakeMovie,
};

struct UseInfo {
    Use use;
    const char* name;
    const char* extension;   // of the output's name
    bool record;             // a device or a FIFO is written straight to
    bool live;               // written in place as it grows (a reader follows it)
    long long halfBytes;     // about half of what the output holds, for a disk full in the middle
    bool readsInput = true;  // false: the tool makes its output from nothing (no input to clash with)
};

const UseInfo kUses[] = {
    {Use::RvxencMovie, "RvxencMovie", ".rvx", false, false, 300000},
    {Use::RvxdecExport, "RvxdecExport", ".avi", false, false, 300000},
    {Use::RvxdecWav, "RvxdecWav", ".wav", true, false, 60000},
    {Use::RvxdecFrameCrc, "RvxdecFrameCrc", ".txt", true, false, 200},
    {Use::RvxdecVideoRaw, "RvxdecVideoRaw", ".raw", true, false, 1000000},
    {Use::RvxplayAudioOut, "RvxplayAudioOut", ".wav", false, false, 60000},
    {Use::RvxplayFramesCrc, "RvxplayFramesCrc", ".txt", true, true, 200},
    {Use::RvxplayTiming, "RvxplayTiming", ".txt", true, true, 300},
    {Use::RvxdemoMovie, "RvxdemoMovie", ".rvx", false, false, 100000, false},
    {Use::RvxmakeMovie, "RvxmakeMovie", ".rvx", false, false, 2000, false},
};

// What the tool reads for this output: rvxenc a video, the others the movie.
std::string InputFor(Use use) {
    return use == Use::RvxencMovie ? TheInputs().source : TheInputs().movie;
}

std::string Command(Use use, const std::string& input, const std::string& out) {
    switch (use) {
        case Use::RvxencMovie:
            return Tool("rvxenc") + " --quiet " + Quote(input) + " " + Quote(out);
        case Use::RvxdecExport:
            return Tool("rvxdec") + " " + Quote(input) + " --export " + Quote(out);
        case Use::RvxdecWav:
            return Tool("rvxdec") + " " + Quote(input) + " --wav " + Quote(out);
        case Use::RvxdecFrameCrc:
            return Tool("rvxdec") + " " + Quote(input) + " --frame-crc " + Quote(out);
        case Use::RvxdecVideoRaw:
            return Tool("rvxdec") + " " + Quote(input) + " --video-raw " + Quote(out);
        case Use::RvxplayAudioOut:
            return "VV_CLOCK_SCALE=8 " + Tool("rvxplay") + " --headless --audio-out " + Quote(out) + " " +
                   Quote(input);
        case Use::RvxplayFramesCrc:
            return "VV_CLOCK_SCALE=8 " + Tool("rvxplay") + " --headless --frames-crc " + Quote(out) + " " +
                   Quote(input);
        case Use::RvxplayTiming:
            return "VV_CLOCK_SCALE=8 " + Tool("rvxplay") + " --headless --timing " + Quote(out) + " " +
                   Quote(input);
        case Use::RvxdemoMovie:
            return Tool("rvxdemo") + " --seconds 1 --out " + Quote(out);
        case Use::RvxmakeMovie:
            return Tool("rvxmake") + " --frames 5 --out " + Quote(out);
    }
    return "";
}

// ---------------------------------------------------------------------------------------------
// Names an output may not take
// ---------------------------------------------------------------------------------------------

enum class Target {
    TheInput,
    TheInputSpelledOtherwise,
    AHardLinkToTheInput,
    ASymbolicLinkToTheInput,
    AFolder,
    AFifo,
    ADevice,  // a null device of the test's own, never the machine's /dev/null
    NoSuchFolder,
};

struct TargetInfo {
    Target target;
    const char* name;
};

const TargetInfo kTargets[] = {
    {Target::TheInput, "TheInput"},
    {Target::TheInputSpelledOtherwise, "TheInputSpelledOtherwise"},
    {Target::AHardLinkToTheInput, "AHardLinkToTheInput"},
    {Target::ASymbolicLinkToTheInput, "ASymbolicLinkToTheInput"},
    {Target::AFolder, "AFolder"},
    {Target::AFifo, "AFifo"},
    {Target::ADevice, "ADevice"},
    {Target::NoSuchFolder, "NoSuchFolder"},
};

struct RefusalCase {
    UseInfo use;
    TargetInfo target;
};

std::vector<RefusalCase> RefusalCases() {
    std::vector<RefusalCase> cases;
    for (const UseInfo& use : kUses) {
        for (const TargetInfo& target : kTargets) {
            // --export takes only a name ending in .avi or .mkv, which the movie's is not.
            const bool inputName =
                target.target == Target::TheInput || target.target == Target::TheInputSpelledOtherwise;
            if (use.use == Use::RvxdecExport && inputName) continue;
            const bool inputTarget = inputName || target.target == Target::AHardLinkToTheInput ||
                                     target.target == Target::ASymbolicLinkToTheInput;
            if (!use.readsInput && inputTarget) continue;
            // A record into a FIFO waits for a reader: RecordsGoStraightIntoAFifo has one.
            if (use.record && target.target == Target::AFifo) continue;
            cases.push_back({use, target});
        }
    }
    return cases;
}

class OutputNameTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(OutputNameTest, IsRefusedBeforeAnyWorkOrWrittenStraightToADevice) {
    const RefusalCase& c = GetParam();
    vv_test::TempFolder dir("outputs");
    const std::string original = InputFor(c.use.use);
    const std::string input = dir.File(std::string("input") + fs::path(original).extension().string());
    fs::copy_file(original, input);
    const std::string inputBytes = vv_test::ReadFile(input);
    const std::string ext = c.use.extension;
    std::string out;
    int expected = 2;
    switch (c.target.target) {
        case Target::TheInput:
            out = input;
            break;
        case Target::TheInputSpelledOtherwise:
            fs::create_directory(dir.File("sub"));
            out = dir.Path() + "/./sub/../" + fs::path(input).filename().string();
            break;
        case Target::AHardLinkToTheInput:
            out = dir.File("link" + ext);
            fs::create_hard_link(input, out);
            break;
        case Target::ASymbolicLinkToTheInput:
            out = dir.File("link" + ext);
            fs::create_symlink(input, out);
            break;
        case Target::AFolder:
            out = dir.File("folder" + ext);
            fs::create_directory(out);
            break;
        case Target::AFifo:
            out = dir.File("fifo" + ext);
            ASSERT_EQ(mkfifo(out.c_str(), 0666), 0);
            break;
        case Target::ADevice:
            out = dir.File("null" + ext);
            if (mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                GTEST_SKIP() << "no device node can be made here (not root)";
            if (c.use.record) expected = 0;  // a record goes straight into it
            break;
        case Target::NoSuchFolder:
            out = dir.File("no/such/folder/out" + ext);
            expected = 1;
            break;
    }
    const std::set<std::string> before = Names(dir.Path());
    const ToolRun r = vv_test::RunTool(Command(c.use.use, input, out));
    EXPECT_EQ(r.status, expected) << r.err;
    if (expected != 0) {
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(out + ": "), std::string::npos) << "the line names the output: " << r.err;
    }
    EXPECT_TRUE(vv_test::ReadFile(input) == inputBytes) << "the input was changed";
    EXPECT_EQ(Names(dir.Path()), before) << "a file was left or removed";
    std::error_code ec;
    switch (c.target.target) {
        case Target::AHardLinkToTheInput:
            EXPECT_EQ(fs::hard_link_count(input, ec), 2u);
            break;
        case Target::ASymbolicLinkToTheInput:
            EXPECT_TRUE(fs::is_symlink(out, ec));
            break;
        case Target::AFolder:
            EXPECT_TRUE(fs::is_directory(out, ec));
            break;
        case Target::AFifo:
            EXPECT_TRUE(fs::is_fifo(out, ec)) << "the FIFO was replaced";
            break;
        case Target::ADevice:
            EXPECT_TRUE(fs::is_character_file(out, ec)) << "the device was replaced";
            break;
        default:
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputNameTest, ::testing::ValuesIn(RefusalCases()),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                             return std::string(info.param.use.name) + "_" + info.param.target.name;
                         });

// Two outputs of one run that are one file, by name, by another spelling or by a link.
TEST(ToolOutputs, OutputsThatAreOneFileAreRefused) {
    vv_test::TempFolder dir("outputs");
    const std::string movie = dir.File("movie.rvx");
    fs::copy_file(TheInputs().movie, movie);
    fs::create_directory(dir.File("sub"));
    WriteFile(dir.File("kept.wav"), kUserFile);
    fs::create_symlink(dir.File("kept.wav"), dir.File("link.avi"));
    const std::string same = dir.File("x.avi"), other = dir.Path() + "/sub/../x.avi";
    const std::string rvxdec = Tool("rvxdec") + " " + Quote(movie);
    const std::string rvxplay = Tool("rvxplay") + " --headless ";
    const std::string cases[] = {
        rvxdec + " --export " + Quote(same) + " --wav " + Quote(same),
        rvxdec + " --export " + Quote(same) + " --video-raw " + Quote(other),
        rvxdec + " --wav " + Quote(dir.File("kept.wav")) + " --export " + Quote(dir.File("link.avi")),
        rvxdec + " --frame-crc " + Quote(same) + " --video-raw " + Quote(other),
        rvxdec + " --export " + Quote(same) + " --keep-partial --wav " + Quote(dir.File("x.partial.avi")),
        rvxplay + "--frames-crc " + Quote(same) + " --timing " + Quote(other) + " " + Quote(movie),
        rvxplay + "--audio-out " + Quote(same) + " --frames-crc " + Quote(same) + " " + Quote(movie),
        rvxplay + "--timing " + Quote(dir.File("kept.wav")) + " --audio-out " + Quote(dir.File("link.avi")) +
            " " + Quote(movie),
    };
    const std::set<std::string> before = Names(dir.Path());
    for (const std::string& command : cases) {
        SCOPED_TRACE(command);
        const ToolRun r = vv_test::RunTool(command);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find("is the same file as"), std::string::npos) << r.err;
        EXPECT_EQ(Names(dir.Path()), before);
        EXPECT_EQ(vv_test::ReadFile(dir.File("kept.wav")), kUserFile);
    }
    EXPECT_TRUE(vv_test::ReadFile(movie) == vv_test::ReadFile(TheInputs().movie));
}

// A record given a FIFO is written into it, as into a pipe, and the FIFO stays one.
TEST(ToolOutputs, RecordsGoStraightIntoAFifo) {
    vv_test::TempFolder dir("outputs");
    const std::string fifo = dir.File("fifo"), file = dir.File("crc.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    const std::string movie = TheInputs().movie;
    ASSERT_EQ(vv_test::RunTool(Tool("rvxdec") + " " + Quote(movie) + " --frame-crc " + Quote(file)).status,
              0);
    for (const std::string& command :
         {Tool("rvxdec") + " " + Quote(movie) + " --frame-crc " + Quote(fifo) + " --wav /dev/null",
          "VV_CLOCK_SCALE=8 " + Tool("rvxplay") + " --headless --no-skip-late --timing " + Quote(fifo) + " " +
              Quote(movie)}) {
        SCOPED_TRACE(command);
        std::string read;
        std::thread reader([&] { read = vv_test::ReadFile(fifo); });  // opening waits for the writer
        const ToolRun r = vv_test::RunTool(command);
        reader.join();
        EXPECT_EQ(r.status, 0) << r.err;
        if (command.find("rvxdec") != std::string::npos) {
            EXPECT_EQ(read, vv_test::ReadFile(file));
        } else {
            EXPECT_EQ(Lines(read), 30u) << read;
        }
        EXPECT_TRUE(fs::is_fifo(fifo));
        EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"crc.txt", "fifo"}));
    }
}

// ---------------------------------------------------------------------------------------------
// A full disk
// ---------------------------------------------------------------------------------------------

struct FullDiskCase {
    UseInfo use;
    bool nothingFits;  // else the disk fills in the middle of the output
};

std::vector<FullDiskCase> FullDiskCases() {
    std::vector<FullDiskCase> cases;
    for (const UseInfo& use : kUses) {
        cases.push_back({use, true});
        cases.push_back({use, false});
    }
    return cases;
}

class FullDiskTest : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDiskTest, GivesOneLineAndLeavesTheFileAsItWas) {
    const FullDiskCase& c = GetParam();
    vv_test::TempFolder dir("full-disk");
    const std::string folder = fs::canonical(dir.Path()).string();
    const std::string out = folder + "/out" + c.use.extension;
    WriteFile(out, kUserFile);
    const std::string fault = "LD_PRELOAD=" + Quote(VV_FULL_DISK_SHIM) +
                              " VV_FULL_DISK_FOLDER=" + Quote(folder) +
                              " VV_FULL_DISK_BYTES=" + std::to_string(c.nothingFits ? 0 : c.use.halfBytes) +
                              " ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" ";
    const ToolRun r = vv_test::RunTool(fault + Command(c.use.use, InputFor(c.use.use), out));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(ErrorLines(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find(out + ": "), std::string::npos) << "the line names the file: " << r.err;
    EXPECT_NE(r.err.find("no space left"), std::string::npos) << r.err;
    // A live record is written where it is named from the start; every other output is renamed
    // over its name only when complete.
    if (!c.use.live) {
        EXPECT_EQ(vv_test::ReadFile(out), kUserFile) << "the file already there was changed";
    }
    EXPECT_EQ(Names(folder), std::set<std::string>{"out" + std::string(c.use.extension)})
        << "a temporary was left";
}

INSTANTIATE_TEST_SUITE_P(Outputs, FullDiskTest, ::testing::ValuesIn(FullDiskCases()),
                         [](const ::testing::TestParamInfo<FullDiskCase>& info) {
                             return std::string(info.param.use.name) +
                                    (info.param.nothingFits ? "_NothingFits" : "_FullInTheMiddle");
                         });

// ---------------------------------------------------------------------------------------------
// A damaged movie exported
// ---------------------------------------------------------------------------------------------

// The movie with the chunk tag of frame `frame`'s first chunk made unknown: the decode walk
// stops there.
std::string DamagedMovie(const std::string& folder, int32_t frame) {
    std::string bytes = vv_test::ReadFile(TheInputs().movie);
    size_t at = MOVIE_DATA_START;
    for (int32_t f = 0; f < frame && at + 4 <= bytes.size(); ++f) {
        int32_t size = 0;
        std::memcpy(&size, bytes.data() + at, 4);
        at += static_cast<size_t>(size);
    }
    const uint16_t unknown = 0x5A5A;
    EXPECT_LT(at + 4 + sizeof(ChunkHeader), bytes.size());
    std::memcpy(bytes.data() + at + 4 + offsetof(ChunkHeader, tag), &unknown, 2);
    const std::string path = folder + "/damaged.rvx";
    WriteFile(path, bytes);
    return path;
}

struct DamagedCase {
    const char* name;
    const char* extension;
    bool keepPartial;
};

const DamagedCase kDamagedCases[] = {
    {"Avi", ".avi", false},
    {"Mkv", ".mkv", false},
    {"AviKeepingWhatWasDecoded", ".avi", true},
    {"MkvKeepingWhatWasDecoded", ".mkv", true},
};

class DamagedExportTest : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedExportTest, LeavesTheFileAsItWas) {
    const DamagedCase& c = GetParam();
    vv_test::TempFolder dir("damaged");
    const std::string movie = DamagedMovie(dir.Path(), 10);
    const std::string out = dir.File(std::string("out") + c.extension);
    const std::string partial = dir.File(std::string("out.partial") + c.extension);
    WriteFile(out, kUserFile);
    const ToolRun r = vv_test::RunTool(Tool("rvxdec") + " " + Quote(movie) + " --export " + Quote(out) +
                                       (c.keepPartial ? " --keep-partial" : ""));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("ERR_BAD_CHUNK_TAG"), std::string::npos) << r.err;
    EXPECT_EQ(vv_test::ReadFile(out), kUserFile) << "a partial export replaced the file";
    std::set<std::string> expected = {"damaged.rvx", fs::path(out).filename().string()};
    if (c.keepPartial) {
        expected.insert(fs::path(partial).filename().string());
        // The container's own start: a whole file of what was decoded.
        const std::string kept = vv_test::ReadFile(partial);
        if (std::string(c.extension) == ".avi") {
            EXPECT_EQ(kept.substr(0, 4), "RIFF");
            EXPECT_EQ(kept.substr(8, 4), "AVI ");
        } else {
            EXPECT_EQ(kept.substr(0, 4), "\x1A\x45\xDF\xA3");
        }
        if (vv_test::RunCommand("ffprobe -version >/dev/null 2>&1").status == 0) {
            const vv_test::CommandRun frames = vv_test::RunCommand(
                "ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets -of "
                "csv=p=0 " +
                Quote(partial) + " 2>&1");
            EXPECT_EQ(frames.output, "10\n") << "the pictures before the damage";
        }
    }
    EXPECT_EQ(Names(dir.Path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Exports, DamagedExportTest, ::testing::ValuesIn(kDamagedCases),
                         [](const ::testing::TestParamInfo<DamagedCase>& info) { return info.param.name; });

// A movie that plays no sound makes no --audio-out file, and one already there stays.
TEST(ToolOutputs, AudioOutOfAMovieWithoutSoundLeavesTheFileAsItWas) {
    vv_test::TempFolder dir("outputs");
    const std::string out = dir.File("sound.wav");
    WriteFile(out, kUserFile);
    const ToolRun r = vv_test::RunTool(Command(Use::RvxplayAudioOut, TheInputs().silent, out));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("no sound was played"), std::string::npos) << r.err;
    EXPECT_EQ(vv_test::ReadFile(out), kUserFile);
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"sound.wav"});
}

// ---------------------------------------------------------------------------------------------
// Stop signals during rvxplay
// ---------------------------------------------------------------------------------------------

struct SignalCase {
    const char* name;
    int signalNumber;
    int status;
};

const SignalCase kSignals[] = {{"Interrupt", SIGINT, 130}, {"Termination", SIGTERM, 143}};

class InterruptedPlaybackTest : public ::testing::TestWithParam<SignalCase> {};

// The sound the 6-second demo movie plays, as the null device plays it.
const std::string& DemoSound() {
    static const std::string sound = [] {
        const DemoContent content(640, 480, 15, 22050);
        const auto stream = AqdEncoder::Encode(content.RenderSound(6.0), 2, 22050, AqdEncodeOptions{1});
        EXPECT_TRUE(stream.has_value());
        const std::vector<int16_t> samples = AqdEncoder::Decode(*stream);
        return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    }();
    return sound;
}

uint32_t Le32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// A tool started here without a shell (a shell would report a program a signal ended as a
// status too), with SIGINT and SIGTERM at their default actions and its standard error into
// `stderrFd` (-1: the test's own); its pid, or -1.
pid_t Spawn(std::vector<std::string> args, int stderrFd, int closeFd) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
    if (closeFd >= 0) posix_spawn_file_actions_addclose(&actions, closeFd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, stops;
    sigemptyset(&none);
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &stops);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return spawned == 0 ? pid : -1;
}

// rvxplay gets the signal once it has shown some frames; it finishes its records and exits.
TEST_P(InterruptedPlaybackTest, FinishesTheRecordsAndExitsWith128PlusTheSignal) {
    const SignalCase& c = GetParam();
    const std::string movie = vv_test::DemoMovieFile("outputs-6s-sound.rvx", 6.0, true);
    vv_test::TempFolder dir("interrupted");
    const std::string wav = dir.File("sound.wav"), crc = dir.File("frames.txt");
    WriteFile(wav, kUserFile);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t pid = Spawn({kBin + "/rvxplay", "--headless", "--audio-out", wav, "--frames-crc", crc, movie},
                            pipeFds[1], pipeFds[0]);
    close(pipeFds[1]);
    ASSERT_GT(pid, 0);

    // Its progress lines (once a second): the signal goes once a line counts ten frames shown.
    FILE* progress = fdopen(pipeFds[0], "r");
    ASSERT_NE(progress, nullptr);
    std::string err;
    bool sent = false;
    char line[512];
    while (std::fgets(line, sizeof line, progress) != nullptr) {
        err += line;
        int shown = 0;
        const char* at = std::strstr(line, " frames shown");
        if (!sent && at != nullptr) {
            const char* digits = at;
            while (digits > line && digits[-1] >= '0' && digits[-1] <= '9') --digits;
            shown = std::atoi(digits);
        }
        if (!sent && shown >= 10) {
            ASSERT_EQ(kill(pid, c.signalNumber), 0);
            sent = true;
        }
    }
    std::fclose(progress);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(sent) << err;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), c.status) << err;

    // The WAV: a whole header whose sizes are those of the file, and the movie's sound up to the
    // stop, byte for byte.
    const std::string bytes = vv_test::ReadFile(wav);
    ASSERT_GT(bytes.size(), 44u) << err;
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
    const uint32_t data = Le32(bytes, 40);
    EXPECT_EQ(data, bytes.size() - 44);
    EXPECT_GT(data, 0u);
    EXPECT_LT(data, DemoSound().size()) << "the playback was not stopped early";
    EXPECT_TRUE(bytes.compare(44, std::string::npos, DemoSound(), 0, bytes.size() - 44) == 0)
        << "the sound differs from the movie's";
    if (vv_test::RunCommand("ffprobe -version >/dev/null 2>&1").status == 0) {
        EXPECT_EQ(vv_test::RunCommand("ffprobe -v error " + Quote(wav) + " 2>&1").output, "");
    }
    // The frame record: whole lines, frames in order from the first.
    const std::string frames = vv_test::ReadFile(crc);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), '\n');
    std::istringstream in(frames);
    int expectedIndex = 0;
    for (std::string l; std::getline(in, l); ++expectedIndex) {
        int index = -1;
        long long ms = 0;
        unsigned crc32 = 0;
        int used = 0;
        ASSERT_EQ(std::sscanf(l.c_str(), "%d %lld %8x%n", &index, &ms, &crc32, &used), 3) << l;
        EXPECT_EQ(used, static_cast<int>(l.size())) << l;
        EXPECT_EQ(index, expectedIndex) << l;
    }
    EXPECT_GE(expectedIndex, 10);
    EXPECT_LT(expectedIndex, 90);
    EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"frames.txt", "sound.wav"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedPlaybackTest, ::testing::ValuesIn(kSignals),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

// rvxdec, which has no stop of its own, ends at a Ctrl-C as the signal says, and takes the
// temporary of its unfinished export with it: the file already under the name stays. It is held
// in the middle of the movie by a FIFO for its raw pictures that is not read past one byte.
TEST(ToolOutputs, AnInterruptedRvxdecLeavesTheFileAsItWasAndNoTemporary) {
    vv_test::TempFolder dir("interrupted");
    const std::string out = dir.File("out.avi"), fifo = dir.File("pictures");
    WriteFile(out, kUserFile);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    const pid_t pid =
        Spawn({kBin + "/rvxdec", TheInputs().movie, "--video-raw", fifo, "--export", out}, -1, -1);
    ASSERT_GT(pid, 0);
    const int reader = open(fifo.c_str(), O_RDONLY);  // waits for rvxdec to open it
    ASSERT_GE(reader, 0);
    char byte = 0;
    // A picture is coming: the export was begun before the first one.
    ASSERT_EQ(read(reader, &byte, 1), 1);
    EXPECT_TRUE(fs::exists(out + ".part"));
    ASSERT_EQ(kill(pid, SIGINT), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(reader);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    EXPECT_EQ(vv_test::ReadFile(out), kUserFile);
    EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"out.avi", "pictures"}));
}

}  // namespace
