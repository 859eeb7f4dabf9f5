// The sample player end to end on the null screen and null sound device: its messages and exit
// codes, a playback to the end, the pace of a movie with sound played silent, the line that
// tells a playback that ended early, and the keys and the close that stop it early. Each run of
// WinMain happens in a child process (a death test), as the program runs once per process.
#include "authoring/MovieBuilder.h"
#include "authoring/MovieWriter.h"
#include "engine/MoviePlayer.h"
#include "platform/screens/Screen.h"
#include "platform/sounddevices/SoundDevice.h"
#include "platform/testhooks/Faults.h"
#include "platform/win32.h"
#include "sample/WinMain.h"

#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"
#include "tests/tools/DemoMovieFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kFrames = 30;  // 2 seconds at 15 frames a second

// The test movie, made once per process.
std::string Movie(const char* name, bool sound, int32_t framesPerSecond = 15) {
    return vv_test::DemoMovieFile(name, kFrames / 15.0, sound, framesPerSecond);
}

// Count of pictures the null screen was given (every flip of the full-screen chain).
int32_t Pictures() {
    return static_cast<int32_t>(VvScreenRecording().size());
}

int RunSample(const std::string& commandLine, VvSoundDevice sound) {
    VvScreenSettings screen;
    screen.screen = VvScreen::Null;
    screen.desktopWidth = 1024;
    screen.desktopHeight = 768;
    VvSelectScreen(screen);
    VvSelectSoundDevice(sound);
    std::string text = commandLine;
    return WinMain(GetModuleHandleA(nullptr), nullptr, text.data(), SW_SHOW);
}

// RunSample with the child's standard error (where the debug output goes) also kept in *err,
// for checks that a line is not there.
int RunSampleKeepingErrors(const std::string& commandLine, VvSoundDevice sound, std::string* err) {
    const std::string path = vv_test::TempPath("sample-stderr.txt");
    const int file = open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0600);
    std::fflush(stderr);
    const int saved = dup(2);
    if (file >= 0) dup2(file, 2);
    const int code = RunSample(commandLine, sound);
    std::fflush(stderr);
    if (saved >= 0) dup2(saved, 2);
    err->clear();
    if (file >= 0) {
        char buffer[4096];
        ssize_t n;
        lseek(file, 0, SEEK_SET);
        while ((n = read(file, buffer, sizeof(buffer))) > 0) err->append(buffer, static_cast<size_t>(n));
        close(file);
    }
    unlink(path.c_str());
    return code;
}

bool ToldAnEarlyEnd(const std::string& err) {
    return err.find("ended early") != std::string::npos;
}

// The playing player's frame rate, read through the sample window's user data while the movie
// plays (the player lives until the playback has ended).
float PlayingFrameRate() {
    const auto* player =
        reinterpret_cast<const MoviePlayer*>(GetWindowLongPtrA(SampleWindow(), GWL_USERDATA));
    return player != nullptr ? player->FrameRate() : -1.0f;
}

// Waits (5 ms naps, at most 20 s) until the screen has had `pictures` pictures.
bool WaitForPictures(int32_t pictures) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Pictures() < pictures) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class SampleWinMain : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // A retry/cancel box reads its answer from a terminal when there is one.
        if (std::freopen("/dev/null", "r", stdin) == nullptr) std::perror("stdin");
    }
};

TEST_F(SampleWinMain, NoCommandLineAsksForAFileName) {
    EXPECT_EXIT(std::exit(WinMain(GetModuleHandleA(nullptr), nullptr, nullptr, SW_SHOW)),
                ::testing::ExitedWithCode(255), "Velvane Sample Player: You must supply a valid file name !");
}

struct MissingCase {
    const char* commandLine;
    const char* message;  // what the retry/cancel box says (a regular expression)
};

TEST_F(SampleWinMain, AMissingFileIsNamedAndEndsWith255) {
    const MissingCase cases[] = {
        {"", "Velvane Sample Player:  does not exist!"},
        {"\"/nonexistent/dir/my movie.rvx\"",
         "Velvane Sample Player: /nonexistent/dir/my movie.rvx does not exist!"},
        {"/nonexistent/Bob's.rvx", "Velvane Sample Player: /nonexistent/Bobs.rvx does not exist!"},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.commandLine);
        EXPECT_EXIT(std::exit(RunSample(c.commandLine, VvSoundDevice::Null)), ::testing::ExitedWithCode(255),
                    c.message);
    }
}

TEST_F(SampleWinMain, ALongMissingNameIsCutSoTheMessageFits) {
    const std::string name = "/nonexistent/" + std::string(400, 'n') + ".rvx";
    // 255 characters: as much of the name as fits (13 + 226), then the whole " does not exist!".
    EXPECT_EXIT(std::exit(RunSample(name, VvSoundDevice::Null)), ::testing::ExitedWithCode(255),
                "Velvane Sample Player: /nonexistent/n{226} does not exist!");
}

TEST_F(SampleWinMain, AFileThatIsNotAMovieIsRefusedWith255) {
    const std::string path = vv_test::TempPath("sample-not-a-movie.rvx");
    std::ofstream(path)
        << "this is a text file, not a movie; it is long enough to hold a header or two......";
    EXPECT_EXIT(std::exit(RunSample(path, VvSoundDevice::Null)), ::testing::ExitedWithCode(255),
                "ERR_BAD_FORMAT");
    std::remove(path.c_str());
}

// The window class cannot be registered (here: it exists already): the window class code, -32
// (process status 224).
TEST_F(SampleWinMain, AWindowClassThatCannotBeRegisteredEndsWithItsCode) {
    const std::string movie = Movie("sample-test-sound.rvx", true);
    EXPECT_EXIT(
        {
            WNDCLASSEXA taken{};
            taken.cbSize = sizeof(WNDCLASSEXA);
            taken.lpfnWndProc = DefWindowProcA;
            taken.hInstance = GetModuleHandleA(nullptr);
            taken.lpszClassName = "_VV_SAMPLE_WC_";
            if (RegisterClassExA(&taken) == 0) std::exit(1);
            std::exit(RunSample(movie, VvSoundDevice::Null));
        },
        ::testing::ExitedWithCode(256 - 32), "");
}

// A movie the engine refuses at Play (here: a codec the bundled decoder does not know) is not a
// failure of the program: everything is torn down and the exit code is 0, with the reason on
// standard error.
TEST_F(SampleWinMain, AMovieTheEngineRefusesAtPlayEndsWithZeroAndSaysWhy) {
    const std::string path = vv_test::TempPath("sample-other-codec.rvx");
    MovieWriter writer;  // 640x480, depth 16, no codec mark
    const std::vector<uint8_t> payload(64, 0);
    writer.AddFrame(CHUNK_TAG_IV, payload);
    ASSERT_TRUE(writer.FinishToFile(path));
    EXPECT_EXIT(std::exit(RunSample(path, VvSoundDevice::Null)), ::testing::ExitedWithCode(0),
                "cannot play .*ERR_DECODER_INIT");
    std::remove(path.c_str());
}

// The playback itself: every frame reaches the screen (the sample shows late frames too), and
// the program ends by itself with 0.
TEST_F(SampleWinMain, PlaysAMovieToItsEndAndExitsWithZero) {
    const std::string movie = Movie("sample-test-sound.rvx", true);
    EXPECT_EXIT(
        {
            std::string err;
            const int code = RunSampleKeepingErrors(movie, VvSoundDevice::Null, &err);
            const int32_t pictures = Pictures();
            // Every frame flipped once, plus the two flips of the start's clearing.
            if (ToldAnEarlyEnd(err)) std::exit(5);
            std::exit(code == 0 && pictures >= kFrames && pictures <= kFrames + 2 ? 0 : 10 + pictures);
        },
        ::testing::ExitedWithCode(0), "");
}

// Without a sound device a movie with sound plays silent, at the rate its sound implies: a
// 30 fps movie is not paced at the 15 frames a second of a movie without sound.
TEST_F(SampleWinMain, PlaysSilentWithoutASoundDeviceAtTheRateOfItsSound) {
    for (const int32_t framesPerSecond : {15, 30}) {
        SCOPED_TRACE(framesPerSecond);
        const std::string movie =
            Movie(framesPerSecond == 15 ? "sample-test-sound.rvx" : "sample-test-sound-30fps.rvx", true,
                  framesPerSecond);
        const int32_t frames = kFrames * framesPerSecond / 15;
        EXPECT_EXIT(
            {
                float rate = -1.0f;
                std::thread reader([&] {
                    if (WaitForPictures(5)) rate = PlayingFrameRate();
                });
                const int code = RunSample(movie, VvSoundDevice::None);
                reader.join();
                if (rate != static_cast<float>(framesPerSecond)) std::exit(2);
                std::exit(code == 0 && Pictures() >= frames ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// A playback that ends early is not a failure of the program (exit code 0), but one line on
// the debug output names the movie, the frame it stopped at, of how many, and why.
TEST_F(SampleWinMain, APlaybackThatEndsEarlyIsToldInOneLineAndExitsWithZero) {
    const std::string path = vv_test::TempPath("sample-bad-aqd.rvx");
    MovieBuildOptions options;
    options.frameCount = 8;
    options.badAqdMagic = true;
    std::string error;
    ASSERT_TRUE(MovieBuilder::BuildToFile(options, path, nullptr, &error)) << error;
    EXPECT_EXIT(std::exit(RunSample(path, VvSoundDevice::Null)), ::testing::ExitedWithCode(0),
                "Velvane Sample Player: [^\n]*sample-bad-aqd\\.rvx ended early at frame 0 of 8: the "
                "movie's sound could not be decoded \\(ERR_ADPCM\\)\n");
    std::remove(path.c_str());
}

// A read error of the disk in mid-playback is told the same way. The probe before the playback
// reads up to four times (its read-ahead of 512 KiB in reads of 128 KiB); the sixth read fails,
// inside the playback's own reading of the movie.
TEST_F(SampleWinMain, APlaybackEndedByAReadErrorIsToldInOneLine) {
    const std::string movie = Movie("sample-test-sound.rvx", true);
    EXPECT_EXIT(
        {
            VvArmFault(VvFaultPoint::ReadFile, 5, VvFaultRepeat::OneCall);
            std::exit(RunSample(movie, VvSoundDevice::Null));
        },
        ::testing::ExitedWithCode(0),
        "Velvane Sample Player: [^\n]*sample-test-sound\\.rvx ended early at frame [1-9][0-9]* of 30: a read "
        "error stopped the movie \\(ERR_READ\\)\n");
}

TEST_F(SampleWinMain, TheFrameIsCentredOnTheFullScreenPicture) {
    const std::string movie = Movie("sample-test-sound.rvx", true);
    EXPECT_EXIT(
        {
            VvScreenRecordPixels(true);
            const int code = RunSample(movie, VvSoundDevice::Null);
            const auto pictures = VvScreenRecording();
            // A picture from the middle of the movie: full screen, the mode's size, not black.
            const VvScreenPicture& mid = pictures[pictures.size() / 2];
            bool lit = false;
            for (uint8_t b : mid.pixels) lit = lit || b != 0;
            std::exit(code == 0 && mid.fullScreen && mid.width == 640 && mid.height == 480 && lit ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

enum class Input { Escape, F12, Close, Space };

struct StopCase {
    Input input;
    bool stops;  // true: playback ends early; false: the input does nothing
};

class SampleInput : public SampleWinMain, public ::testing::WithParamInterface<StopCase> {};

// A helper thread waits for the first pictures, then sends the input to the sample's window as
// the screen would (key pressed and released, or a close request).
TEST_P(SampleInput, StopsPlaybackEarlyOrDoesNothing) {
    const StopCase c = GetParam();
    const std::string movie = Movie("sample-test-sound.rvx", true);
    EXPECT_EXIT(
        {
            std::thread sender([&] {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (Pictures() < 5 && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                const HWND window = SampleWindow();
                switch (c.input) {
                    case Input::Close:
                        VvInjectClose(window);
                        break;
                    case Input::Escape:
                    case Input::F12:
                    case Input::Space: {
                        const UINT key = c.input == Input::Escape ? VK_ESCAPE
                                         : c.input == Input::F12  ? VK_F12
                                                                  : VK_SPACE;
                        VvInjectKey(window, key, true);
                        VvInjectKey(window, key, false);
                        break;
                    }
                }
            });
            std::string err;
            const int code = RunSampleKeepingErrors(movie, VvSoundDevice::Null, &err);
            sender.join();
            const int32_t pictures = Pictures();
            const bool early = pictures < kFrames;
            // A stop asked for is not an early end to tell.
            if (ToldAnEarlyEnd(err)) std::exit(5);
            std::exit(code == 0 && early == c.stops ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Inputs, SampleInput,
                         ::testing::Values(StopCase{Input::Escape, true}, StopCase{Input::F12, true},
                                           StopCase{Input::Close, true}, StopCase{Input::Space, false}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                             switch (info.param.input) {
                                 case Input::Escape:
                                     return std::string("Escape");
                                 case Input::F12:
                                     return std::string("F12");
                                 case Input::Close:
                                     return std::string("Close");
                                 case Input::Space:
                                     return std::string("Space");
                             }
                             return std::string("Unknown");
                         });

}  // namespace
