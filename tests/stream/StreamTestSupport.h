// Small helpers shared by the movie file access tests: temporary files made at test time
// (sparse ones among them, for sizes no test could write), recognisable byte patterns, and a
// bounded wait for a condition another thread brings about.
#pragma once

#include "tests/support/TempFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace vvtest {

// A file in the temporary folder that lives as long as the object.
class TempFile {
public:
    explicit TempFile(const std::vector<uint8_t>& bytes = {}) {
        std::string pattern = vv_test::TempPath("vvstream-XXXXXX");
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = mkstemp(name.data());
        if (fd >= 0) close(fd);
        path_ = name.data();
        Write(bytes);
    }
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    void Write(const std::vector<uint8_t>& bytes) const {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (f == nullptr) return;
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

// A file of `size` bytes in the temporary folder that begins with `head` and is a hole after it:
// it reads as zeros and takes no disk space. Made() is false, and WhyNot() says why, when the
// folder's filesystem cannot hold such a file (too large, or holes not kept): the file is then
// removed again, and the test should skip.
class SparseFile {
public:
    SparseFile(uint64_t size, const std::vector<uint8_t>& head = {}) {
        std::string pattern = vv_test::TempPath("vvsparse-XXXXXX");
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = mkstemp(name.data());
        if (fd < 0) {
            why_ = std::string("cannot make a temporary file: ") + std::strerror(errno);
            return;
        }
        path_ = name.data();
        bool ok = head.empty() || write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size());
        if (!ok) why_ = std::string("cannot write: ") + std::strerror(errno);
        if (ok && ftruncate(fd, static_cast<off_t>(size)) != 0) {
            ok = false;
            why_ = "the temporary folder cannot hold a file of " + std::to_string(size) +
                   " bytes: " + std::strerror(errno);
        }
        struct stat info {};
        if (ok && (fstat(fd, &info) != 0 || static_cast<uint64_t>(info.st_size) != size)) {
            ok = false;
            why_ = "the file did not take its size";
        }
        // A filesystem without holes would have written the zeros out: not on this disk.
        if (ok && static_cast<uint64_t>(info.st_blocks) * 512 > (uint64_t{16} << 20)) {
            ok = false;
            why_ = "the temporary folder's filesystem does not keep sparse files";
        }
        close(fd);
        if (!ok) {
            std::remove(path_.c_str());
            path_.clear();
        }
    }
    ~SparseFile() {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    SparseFile(const SparseFile&) = delete;
    SparseFile& operator=(const SparseFile&) = delete;

    bool Made() const { return !path_.empty(); }
    const std::string& WhyNot() const { return why_; }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
    std::string why_;
};

// Bytes whose value depends on their offset, so a byte delivered out of place shows.
inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed = 1) {
    std::vector<uint8_t> bytes(n);
    uint32_t x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = static_cast<uint8_t>((x >> 16) ^ i);
    }
    return bytes;
}

// Polls condition until it holds or timeoutMs passes (generous: these machines are shared).
template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace vvtest
