// Files: opening an existing regular file for reading, its size, the file pointer and reads,
// over POSIX file descriptors held by the handle table; and the C runtime's existence test.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>

#include "platform/kernel/KernelFaults.h"
#include "platform/kernel/KernelHandles.h"
#include "platform/kernel/KernelSuspend.h"
#include "platform/win32.h"

namespace {

constexpr DWORD kErrorPathNotFound = 3;
constexpr DWORD kErrorAccessDenied = 5;
constexpr DWORD kErrorReadFault = 30;
constexpr DWORD kErrorNegativeSeek = 131;

struct KernelFile : KernelObject {
    explicit KernelFile(int descriptor) : KernelObject(KernelKind::File), fd(descriptor) {}
    ~KernelFile() override { close(fd); }
    const int fd;
};

DWORD ErrorFromErrno(int error) {
    switch (error) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return kErrorPathNotFound;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        default:
            return kErrorAccessDenied;
    }
}

}  // namespace

HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes,
                   DWORD creation, DWORD flagsAndAttributes, HANDLE templateFile) {
    VvSuspendPoint();
    (void)shareMode;   // files are never locked against other readers here
    (void)attributes;  // handles are not inherited by other processes
    if (fileName == nullptr || access != GENERIC_READ || creation != OPEN_EXISTING ||
        templateFile != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (VvFaultHits(VvFaultPoint::CreateFile)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Opened without blocking so that a FIFO named like a movie cannot hang the open; only
    // regular files are accepted (a directory or device fails like a file that cannot be read).
    int fd = -1;
    do {
        fd = open(fileName, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        SetLastError(kErrorAccessDenied);
        return INVALID_HANDLE_VALUE;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
#ifdef POSIX_FADV_SEQUENTIAL
    if (flagsAndAttributes & FILE_FLAG_SEQUENTIAL_SCAN) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#else
    (void)flagsAndAttributes;
#endif
    std::unique_ptr<KernelFile> file(new (std::nothrow) KernelFile(fd));
    if (!file) {
        close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = KernelHandles::Insert(std::move(file));
    if (!handle) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return handle;
}

DWORD GetFileSize(HANDLE handle, LPDWORD fileSizeHigh) {
    VvSuspendPoint();
    KernelRef ref = KernelHandles::Acquire(handle, KernelKind::File);
    struct stat info;
    if (!ref || fstat(ref.As<KernelFile>()->fd, &info) != 0) {
        SetLastError(ref ? kErrorAccessDenied : ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    if (fileSizeHigh) *fileSizeHigh = static_cast<DWORD>(size >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distanceHigh, DWORD moveMethod) {
    VvSuspendPoint();
    KernelRef ref = KernelHandles::Acquire(handle, KernelKind::File);
    if (!ref) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    const int fd = ref.As<KernelFile>()->fd;
    // With a high word the distance is a signed 64-bit value; without, the low word alone.
    int64_t move = distance;
    if (distanceHigh) {
        move = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                    static_cast<uint32_t>(distance));
    }
    int64_t base = 0;
    if (moveMethod == FILE_CURRENT) {
        base = lseek(fd, 0, SEEK_CUR);
    } else if (moveMethod == FILE_END) {
        struct stat info;
        base = fstat(fd, &info) == 0 ? info.st_size : -1;
    } else if (moveMethod != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (base < 0) {
        SetLastError(kErrorAccessDenied);
        return INVALID_SET_FILE_POINTER;
    }
    if ((move < 0 && base + move < 0) || (move > 0 && base > INT64_MAX - move)) {
        SetLastError(kErrorNegativeSeek);
        return INVALID_SET_FILE_POINTER;
    }
    const int64_t target = base + move;
    // Without a high word the result must fit in the 32 bits returned.
    if (!distanceHigh && target > static_cast<int64_t>(UINT32_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (lseek(fd, static_cast<off_t>(target), SEEK_SET) != static_cast<off_t>(target)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(static_cast<uint64_t>(target));
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, OVERLAPPED* overlapped) {
    VvSuspendPoint();
    if (bytesRead) *bytesRead = 0;
    // Only plain blocking reads are offered.
    if (overlapped != nullptr || (buffer == nullptr && bytesToRead > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    KernelRef ref = KernelHandles::Acquire(handle, KernelKind::File);
    if (!ref) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (VvFaultHits(VvFaultPoint::ReadFile)) {
        SetLastError(kErrorReadFault);
        return FALSE;
    }
    const DWORD limit = VvReadLimit();
    DWORD wanted = bytesToRead;
    if (limit != 0 && wanted > limit) wanted = limit;
    const int fd = ref.As<KernelFile>()->fd;
    auto* out = static_cast<uint8_t*>(buffer);
    DWORD total = 0;
    // A read delivers what was asked, or less only at the end of the file (or on an error).
    while (total < wanted) {
        const ssize_t got = read(fd, out + total, wanted - total);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            if (bytesRead) *bytesRead = total;
            SetLastError(kErrorReadFault);
            VvSuspendPoint();
            return FALSE;
        }
        if (got == 0) break;
        total += static_cast<DWORD>(got);
    }
    if (bytesRead) *bytesRead = total;
    VvSuspendPoint();
    return TRUE;
}

int _access(const char* path, int mode) {
    VvSuspendPoint();
    // The C runtime's modes: 0 existence, 2 write, 4 read, 6 read and write.
    int how = 0;
    switch (mode) {
        case 0:
            how = F_OK;
            break;
        case 2:
            how = W_OK;
            break;
        case 4:
            how = R_OK;
            break;
        case 6:
            how = R_OK | W_OK;
            break;
        default:
            errno = EINVAL;
            return -1;
    }
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return access(path, how) == 0 ? 0 : -1;
}

#endif  // _WIN32
