// Helpers shared by the kernel tests: threads running a lambda through _beginthread, polling
// with a generous limit, elapsed time, and a scratch directory with small files made on demand.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "tests/support/TempFolder.h"

namespace kernel_test {

// Starts fn on a new platform thread; returns its handle, or null when the start failed.
inline HANDLE StartThread(std::function<void()> fn) {
    auto* owned = new std::function<void()>(std::move(fn));
    const uintptr_t handle = _beginthread(
        [](void* p) {
            std::function<void()> body(std::move(*static_cast<std::function<void()>*>(p)));
            delete static_cast<std::function<void()>*>(p);
            body();
        },
        0, owned);
    if (handle == static_cast<uintptr_t>(-1)) {
        delete owned;
        return nullptr;
    }
    return reinterpret_cast<HANDLE>(handle);
}

// Polls pred every millisecond until it holds or limitMs have passed; returns its last value.
inline bool WaitUntil(const std::function<bool()>& pred, int limitMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return pred();
        Sleep(1);
    }
    return true;
}

// Milliseconds since construction.
class Stopwatch {
public:
    double ElapsedMs() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// A fresh directory in the process's temporary folder, removed (with everything in it) on
// destruction.
class ScratchDir {
public:
    ScratchDir() = default;
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return folder_.Path(); }

    // Writes a file of the given bytes; returns its full path.
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string full = folder_.File(name);
        if (FILE* file = std::fopen(full.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
        return full;
    }

private:
    vv_test::TempFolder folder_{"kernel"};
};

// The folder of the running test executable.
inline std::string ExecutableDirectory() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) return {};
    std::string full(path, static_cast<size_t>(length));
    return full.substr(0, full.rfind('/'));
}

// Copies a file byte for byte; false when it cannot be read or written.
inline bool CopyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    return in.good() && out.good();
}

// What a loaded probe library answers (each copy is built with its own number), or -1 when the
// library has no answer.
inline int ProbeAnswer(HMODULE module) {
    FARPROC entry = GetProcAddress(module, "VvProbeAnswer");
    if (!entry) return -1;
    int (*answer)() = nullptr;
    std::memcpy(&answer, &entry, sizeof(answer));
    return answer();
}

// A test that runs in a scratch directory as the current directory, then goes back: what the
// loader must never look in.
class InScratchDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.Path().empty());
        ASSERT_NE(getcwd(previous_, sizeof(previous_)), nullptr);
        ASSERT_EQ(chdir(scratch_.Path().c_str()), 0);
    }
    void TearDown() override { EXPECT_EQ(chdir(previous_), 0); }

    ScratchDir scratch_;
    char previous_[4096] = {};
};

}  // namespace kernel_test
