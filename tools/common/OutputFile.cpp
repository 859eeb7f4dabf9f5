// The output file's system calls (POSIX, and the C runtime's and Win32's on Windows), the choice
// of a temporary name that no other output of the run uses, and the list of temporaries a
// terminating signal removes.
#include "tools/common/OutputFile.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max below, not <windows.h>'s macros
#endif
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

constexpr size_t kBufferBytes = 64 * 1024;

// ---------------------------------------------------------------------------------------------
// System calls
// ---------------------------------------------------------------------------------------------

#ifdef _WIN32
constexpr int kCreateNew = _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT;
constexpr int kCreateOrEmpty = _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT;
constexpr int kWriteOnly = _O_WRONLY | _O_BINARY | _O_NOINHERIT;

int SysOpen(const std::string& path, int flags) {
    return _open(path.c_str(), flags, _S_IREAD | _S_IWRITE);
}

// Bytes written, or -1 with errno set.
long long SysWrite(int fd, const uint8_t* bytes, size_t size, int64_t offset, bool positioned) {
    if (positioned && _lseeki64(fd, offset, SEEK_SET) < 0) return -1;
    return _write(fd, bytes, static_cast<unsigned>(std::min<size_t>(size, 1u << 30)));
}

int SysClose(int fd) {
    return _close(fd);
}

bool SysReplace(const std::string& from, const std::string& to) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return true;
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return false;
}

void UseStandardOutputForBytes() {
    (void)_setmode(1, _O_BINARY);  // no line-end translation of pictures and sound
}
#else
constexpr int kCreateNew = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
constexpr int kCreateOrEmpty = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
constexpr int kWriteOnly = O_WRONLY | O_CLOEXEC;

int SysOpen(const std::string& path, int flags) {
    int fd;
    do {
        fd = open(path.c_str(), flags, 0666);  // the umask decides the mode
    } while (fd < 0 && errno == EINTR);
    return fd;
}

long long SysWrite(int fd, const uint8_t* bytes, size_t size, int64_t offset, bool positioned) {
    return positioned ? pwrite(fd, bytes, size, static_cast<off_t>(offset)) : write(fd, bytes, size);
}

int SysClose(int fd) {
    return close(fd);
}

bool SysReplace(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

void UseStandardOutputForBytes() {}
#endif

// ---------------------------------------------------------------------------------------------
// The outputs open in this process
// ---------------------------------------------------------------------------------------------

// Each open output's name (resolved) and temporary, so that a temporary is never a name another
// output will be renamed to, nor an output's name the temporary of another.
struct OpenOutput {
    const OutputFile* owner;
    std::string target;
    std::string temporary;
};
std::mutex gOpenMutex;
std::vector<OpenOutput> gOpen;

bool IsTargetOfAnother(const std::string& name, const OutputFile* self) {
    std::lock_guard<std::mutex> hold(gOpenMutex);
    return std::any_of(gOpen.begin(), gOpen.end(),
                       [&](const OpenOutput& o) { return o.owner != self && o.target == name; });
}

bool IsTemporaryOfAnother(const std::string& name, const OutputFile* self) {
    std::lock_guard<std::mutex> hold(gOpenMutex);
    return std::any_of(gOpen.begin(), gOpen.end(),
                       [&](const OpenOutput& o) { return o.owner != self && o.temporary == name; });
}

void NoteOpen(const OutputFile* self, const std::string& target, const std::string& temporary) {
    std::lock_guard<std::mutex> hold(gOpenMutex);
    gOpen.push_back({self, target, temporary});
}

void NoteClosed(const OutputFile* self) {
    std::lock_guard<std::mutex> hold(gOpenMutex);
    gOpen.erase(
        std::remove_if(gOpen.begin(), gOpen.end(), [&](const OpenOutput& o) { return o.owner == self; }),
        gOpen.end());
}

// The temporaries a terminating signal removes: fixed slots, so that the handler reads them
// without a lock or an allocation. A slot is taken with a compare-and-swap, filled, then marked
// live; the handler removes only live ones.
constexpr int32_t kSlots = 32;
constexpr size_t kSlotPathBytes = 4096;
struct TemporarySlot {
    std::atomic<int32_t> state{0};  // 0 free, 1 being filled, 2 a temporary to remove
    char path[kSlotPathBytes] = {};
};
static_assert(std::atomic<int32_t>::is_always_lock_free, "the signal handler reads the slots");
TemporarySlot gSlots[kSlots];

int32_t RememberTemporary(const std::string& path) {
    if (path.size() >= kSlotPathBytes) return -1;
    for (int32_t i = 0; i < kSlots; ++i) {
        int32_t free = 0;
        if (!gSlots[i].state.compare_exchange_strong(free, 1)) continue;
        std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
        gSlots[i].state.store(2);
        return i;
    }
    return -1;  // more outputs open at once than there are slots: a signal leaves this one
}

void ForgetTemporary(int32_t& slot) {
    if (slot >= 0) gSlots[slot].state.store(0);
    slot = -1;
}

#ifndef _WIN32
// Only calls that are safe in a signal handler: unlink, then the signal again with its default
// action (SA_RESETHAND put it back), which ends the process once the handler returns.
extern "C" void RemoveTemporariesAndEnd(int signalNumber) {
    const int saved = errno;
    for (TemporarySlot& slot : gSlots) {
        if (slot.state.load() == 2) (void)unlink(slot.path);
    }
    errno = saved;
    (void)raise(signalNumber);
}
#endif

// The name an output is written to: the path with the links of its folders (and its own, when
// it is a link to a file) resolved, so that a link stays a link and its file gets the bytes.
std::string ResolvedName(const std::string& path) {
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(fs::absolute(fs::path(path), ec), ec);
    return ec ? path : resolved.string();
}

}  // namespace

OutputFile::~OutputFile() {
    Discard();
}

std::string OutputFile::Cause(int error) {
    switch (error) {
        case ENOSPC:
            return "no space left on the device";
#ifdef EDQUOT
        case EDQUOT:
            return "the disk quota is used up";
#endif
        case EACCES:
        case EPERM:
            return "permission denied";
#ifdef EROFS
        case EROFS:
            return "read-only file system";
#endif
        case ENOENT:
            return "no such file or folder";
        case ENOTDIR:
            return "a part of the path is not a folder";
        case EISDIR:
            return "is a folder";
        case EFBIG:
            return "the file would be too large";
        case EIO:
            return "input/output error";
        case ENAMETOOLONG:
            return "the name is too long";
        case EPIPE:
            return "the pipe's reader has gone";
        default:
            break;
    }
    std::string words = std::strerror(error);
    if (!words.empty()) words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
    return words;
}

bool OutputFile::Fail(const std::string& what, int error) {
    if (error_.empty()) {
        reason_ = what + " (" + Cause(error) + ")";
        error_ = path_ + ": " + reason_;
    }
    return false;
}

// ENOENT when a file is made: its folder is missing.
bool OutputFile::FailCreate(int error) {
    if (error != ENOENT) return Fail("cannot create", error);
    if (error_.empty()) {
        reason_ = "cannot create (no such folder)";
        error_ = path_ + ": " + reason_;
    }
    return false;
}

bool OutputFile::Open(const std::string& path, OutputKind kind) {
    Discard();
    error_.clear();
    reason_.clear();
    path_ = path;
    kind_ = kind;
    position_ = 0;
    size_ = 0;
    buffer_.clear();
    buffer_.reserve(kBufferBytes);

    if (kind != OutputKind::File && path == "-") {
        UseStandardOutputForBytes();
        fd_ = 1;
        ownsFd_ = false;
        seekable_ = false;
        return true;
    }
    std::error_code ec;
    const fs::file_type type = fs::status(fs::path(path), ec).type();
    const std::string target = ResolvedName(path);
    target_ = target;
    if (IsTemporaryOfAnother(target, this)) return Fail("cannot create", EEXIST);
    if (type == fs::file_type::directory) return Fail("cannot create", EISDIR);
    const bool straight = type == fs::file_type::character || type == fs::file_type::fifo;
    if (straight || type == fs::file_type::block || type == fs::file_type::socket ||
        type == fs::file_type::unknown) {
        // A device or a FIFO is written straight to when the output is a record; it is never
        // renamed over (replacing /dev/null with a regular file would break the system).
        if (kind == OutputKind::File || !straight) {
            reason_ = "is not a regular file";
            error_ = path_ + ": " + reason_;
            return false;
        }
        fd_ = SysOpen(path, kWriteOnly);
        if (fd_ < 0) return Fail("cannot open", errno);
        ownsFd_ = true;
        seekable_ = false;
        return true;
    }
    if (kind == OutputKind::LiveRecord) {
        fd_ = SysOpen(target, kCreateOrEmpty);
        if (fd_ < 0) return FailCreate(errno);
        ownsFd_ = true;
        seekable_ = true;
        NoteOpen(this, target, "");
        return true;
    }
    // The temporary: beside the name, on its file system, so that the rename is atomic.
    for (int32_t n = 1; n <= 100; ++n) {
        const std::string candidate = target + ".part" + (n > 1 ? std::to_string(n) : std::string());
        if (IsTargetOfAnother(candidate, this)) continue;
        fd_ = SysOpen(candidate, kCreateNew);
        if (fd_ >= 0) {
            temporary_ = candidate;
            break;
        }
        if (errno != EEXIST) return FailCreate(errno);
    }
    if (fd_ < 0) return Fail("cannot create", EEXIST);
    ownsFd_ = true;
    seekable_ = true;
    slot_ = RememberTemporary(temporary_);
    NoteOpen(this, target, temporary_);
    return true;
}

bool OutputFile::WriteOut(const uint8_t* bytes, size_t size, int64_t offset) {
    while (size > 0) {
        const long long n = SysWrite(fd_, bytes, size, offset, seekable_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail("cannot write", errno);
        if (n == 0) return Fail("cannot write", EIO);
        bytes += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

bool OutputFile::Write(const void* bytes, size_t size) {
    if (fd_ < 0 || Failed()) return false;
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (buffer_.size() + size > kBufferBytes && !Flush()) return false;
    if (size >= kBufferBytes) {
        if (!WriteOut(p, size, position_)) return false;
    } else {
        buffer_.insert(buffer_.end(), p, p + size);
    }
    position_ += static_cast<int64_t>(size);
    size_ = std::max(size_, position_);
    return true;
}

bool OutputFile::Flush() {
    if (fd_ < 0 || Failed()) return false;
    if (buffer_.empty()) return true;
    const int64_t start = position_ - static_cast<int64_t>(buffer_.size());
    const bool ok = WriteOut(buffer_.data(), buffer_.size(), start);
    buffer_.clear();
    return ok;
}

bool OutputFile::WriteAt(int64_t offset, const void* bytes, size_t size) {
    if (!seekable_) return Fail("cannot write", ESPIPE);
    if (offset < 0 || !Flush()) return false;
    if (!WriteOut(static_cast<const uint8_t*>(bytes), size, offset)) return false;
    size_ = std::max(size_, offset + static_cast<int64_t>(size));
    return true;
}

bool OutputFile::Seek(int64_t offset) {
    if (!seekable_) return Fail("cannot write", ESPIPE);
    if (offset < 0 || !Flush()) return false;
    position_ = offset;
    return true;
}

bool OutputFile::Close() {
    const int fd = fd_;
    fd_ = -1;
    if (fd < 0 || !ownsFd_) return true;
    // A file system that writes late (NFS, a quota) reports its failure here.
    if (SysClose(fd) != 0) return Fail("cannot finish writing", errno);
    return true;
}

bool OutputFile::Finish(const std::string& name) {
    if (fd_ < 0) {
        if (error_.empty()) Fail("cannot write", EBADF);
        Discard();
        return false;
    }
    if (!Flush() || !Close()) {
        Discard();
        return false;
    }
    if (temporary_.empty()) {
        NoteClosed(this);
        return true;
    }
    if (!SysReplace(temporary_, name)) {
        Fail("cannot rename the finished file to it", errno);
        Discard();
        return false;
    }
    temporary_.clear();
    ForgetTemporary(slot_);
    NoteClosed(this);
    return true;
}

bool OutputFile::Commit() {
    return Finish(target_);
}

bool OutputFile::CommitAs(const std::string& otherName) {
    if (temporary_.empty()) {
        Fail("cannot rename the finished file to it", EINVAL);
        Discard();
        return false;
    }
    return Finish(ResolvedName(otherName));
}

void OutputFile::Discard() {
    if (fd_ >= 0 && ownsFd_) {
        // The file is being given up: a failure to close it changes nothing of that.
        (void)SysClose(fd_);
    }
    fd_ = -1;
    buffer_.clear();
    if (!temporary_.empty()) {
        (void)std::remove(temporary_.c_str());  // a temporary already gone is as good
        temporary_.clear();
    }
    ForgetTemporary(slot_);
    NoteClosed(this);
}

void OutputFile::RemoveTemporariesOnSignals() {
#ifndef _WIN32
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old = {};
        if (sigaction(signalNumber, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action = {};
        action.sa_handler = RemoveTemporariesAndEnd;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        (void)sigaction(signalNumber, &action, nullptr);
    }
#endif
}
