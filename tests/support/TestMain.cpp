// The main of every test program: GoogleTest's, plus a watchdog that ends the program, naming
// the test, when one test runs longer than its limit. A test that waits for a wake-up that never
// comes (an event never set, a thread that never ends, a Stop that never returns) then fails
// within that limit, with a message saying which test it was, instead of hanging until ctest's
// limit for the whole run. VV_TEST_TIME_LIMIT (seconds) sets the limit; 0 turns the watchdog off.
// It also sets VV_LIBRARY_SEARCH=local (platform/kernel/KernelLibraries.h) before anything runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#ifndef _WIN32
#include "platform/screens/Screen.h"  // the Null screen: this platform layer's own
#endif

namespace {

// The default limit for one test: the longest tests play a movie of half a minute in real time.
// Sanitized builds run everything several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kDefaultLimitSeconds = 600;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr long kDefaultLimitSeconds = 600;
#else
constexpr long kDefaultLimitSeconds = 120;
#endif
#else
constexpr long kDefaultLimitSeconds = 120;
#endif

long LimitSeconds() {
    const char* text = std::getenv("VV_TEST_TIME_LIMIT");
    if (text == nullptr || *text == '\0') return kDefaultLimitSeconds;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= 0 ? value : kDefaultLimitSeconds;
}

class Watchdog : public ::testing::EmptyTestEventListener {
public:
    explicit Watchdog(long limitSeconds) : limit_(limitSeconds) {}

    void OnTestStart(const ::testing::TestInfo& info) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_.joinable()) thread_ = std::thread([this] { Watch(); });
        test_ = std::string(info.test_suite_name()) + "." + info.name();
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(limit_);
        armed_ = true;
        wake_.notify_all();
    }

    void OnTestEnd(const ::testing::TestInfo&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = false;
        wake_.notify_all();
    }

    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
            wake_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }

private:
    void Watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!quit_) {
            if (!armed_) {
                wake_.wait(lock);
                continue;
            }
            const auto deadline = deadline_;
            if (wake_.wait_until(lock, deadline) == std::cv_status::timeout && armed_ && !quit_ &&
                deadline_ == deadline) {
                std::fprintf(stderr,
                             "\n%s is still running after %ld s: something it waits for never came "
                             "(VV_TEST_TIME_LIMIT sets the limit). Ending the test program.\n",
                             test_.c_str(), limit_);
                std::fflush(stderr);
                _exit(3);
            }
        }
    }

    const long limit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    std::string test_;
    std::chrono::steady_clock::time_point deadline_;
    bool armed_ = false;
    bool quit_ = false;
};

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
    // Libraries only from the build: the loader leaves out the folders where what is installed
    // on the machine lives, for this program and every program it starts (a tool, a child run of
    // itself), so that no test passes or fails by what happens to be installed here. Set before
    // any thread runs.
    setenv("VV_LIBRARY_SEARCH", "local", 1);
#endif
    ::testing::InitGoogleTest(&argc, argv);
#ifndef _WIN32
    // Tests read what reached the Null screen; players leave that record off.
    VvScreenRecordPictures(true);
#endif
    if (const long limit = LimitSeconds(); limit > 0) {
        ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog(limit));
    }
    return RUN_ALL_TESTS();
}
