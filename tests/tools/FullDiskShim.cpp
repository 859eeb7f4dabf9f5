// A full file system for the tools' tests, without touching the machine's devices: preloaded
// into a tool (LD_PRELOAD), it makes write(), pwrite() and writev() on regular files under the
// folder VV_FULL_DISK_FOLDER fail with ENOSPC once VV_FULL_DISK_BYTES bytes have gone there, as
// a full disk does (the write that reaches the limit writes what still fits). It faults the
// system call itself, so it finds a write anywhere in a tool or in the libraries it uses
// (libavformat's among them) that is not checked.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<long long> gWritten{0};

// How many of `size` bytes may still go to fd: all of them when fd is not a regular file under
// the folder.
size_t Allowed(int fd, size_t size) {
    const char* folder = std::getenv("VV_FULL_DISK_FOLDER");
    const char* bytes = std::getenv("VV_FULL_DISK_BYTES");
    if (folder == nullptr || *folder == '\0' || bytes == nullptr) return size;
    struct stat st = {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return size;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n < 0) return size;
    path[n] = '\0';
    const size_t length = std::strlen(folder);
    if (std::strncmp(path, folder, length) != 0 || path[length] != '/') return size;
    const long long limit = std::atoll(bytes);
    long long used = gWritten.load();
    for (;;) {
        const long long room = limit - used;
        if (room <= 0) return 0;
        const size_t take = std::min<size_t>(size, static_cast<size_t>(room));
        if (gWritten.compare_exchange_weak(used, used + static_cast<long long>(take))) return take;
    }
}

template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buffer, size_t size) {
    static const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
    const size_t allowed = size == 0 ? 0 : Allowed(fd, size);
    if (size != 0 && allowed == 0) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, buffer, allowed);
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
    static const auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    const size_t allowed = size == 0 ? 0 : Allowed(fd, size);
    if (size != 0 && allowed == 0) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, buffer, allowed, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off_t offset) {
    static const auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
    const size_t allowed = size == 0 ? 0 : Allowed(fd, size);
    if (size != 0 && allowed == 0) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, buffer, allowed, offset);
}

ssize_t writev(int fd, const struct iovec* pieces, int count) {
    static const auto real = Next<ssize_t (*)(int, const struct iovec*, int)>("writev");
    size_t size = 0;
    for (int i = 0; i < count; ++i) size += pieces[i].iov_len;
    if (size != 0 && Allowed(fd, size) < size) {
        errno = ENOSPC;  // all or nothing: what did fit is not counted as written
        return -1;
    }
    return real(fd, pieces, count);
}

}  // extern "C"
