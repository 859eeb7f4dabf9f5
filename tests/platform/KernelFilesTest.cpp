// Files: opening only existing regular files for reading, size, the file pointer, reads up to
// and at the end, short reads and failures on request, and the C runtime's existence test.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "platform/testhooks/Faults.h"
#include "platform/testhooks/TestHooks.h"
#include "platform/win32.h"
#include "tests/platform/KernelTestSupport.h"

namespace {

using kernel_test::ScratchDir;

// Checks the Win32 file calls, and _access, against small files written to a scratch directory.
// Where content matters, a test writes a computed pattern, opens the file through one helper and
// compares what the calls deliver with that pattern. The file pointer is state kept behind each
// handle: every successful read or seek moves it, so the steps within a test depend on their
// order. Read limits and armed faults outlast a single call, so the tests that set them also clear
// them.
constexpr DWORD kOpenFlags = FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_READONLY;

// Uses the access and creation mode that the refusal cases below vary one at a time. Gives
// INVALID_HANDLE_VALUE on failure; otherwise the caller closes the handle.
HANDLE OpenForReading(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, kOpenFlags,
                       nullptr);
}

std::string Pattern(size_t bytes) {
    std::string s(bytes, '\0');
    // Without i / 251 the bytes would repeat every 256. With it, byte 0 is 0, byte 256 is 1 and
    // byte 8192 is 32, so a block that is delivered twice or out of order shows.
    for (size_t i = 0; i < bytes; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

TEST(KernelFiles, SizeIsReportedInTwoWords) {
    ScratchDir dir;
    // An empty file, a small one, and one that ends 5 bytes past 8192.
    for (size_t bytes : {size_t{0}, size_t{10}, size_t{8192 + 5}}) {
        SCOPED_TRACE(bytes);
        HANDLE file = OpenForReading(dir.Write("sized", Pattern(bytes)));
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // Starts at a value other than 0, so the check below proves that the call wrote the high
        // word.
        DWORD high = 77;
        EXPECT_EQ(GetFileSize(file, &high), bytes);
        EXPECT_EQ(high, 0u);
        EXPECT_EQ(GetFileSize(file, nullptr), bytes);
        EXPECT_TRUE(CloseHandle(file));
    }
}

TEST(KernelFiles, FilePointerMovesFromBeginningCurrentAndEnd) {
    ScratchDir dir;
    const std::string content = Pattern(100);
    HANDLE file = OpenForReading(dir.Write("seek", content));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const struct {
        LONG distance;
        DWORD method;
        DWORD expected;  // INVALID_SET_FILE_POINTER: refused, pointer unchanged
        DWORD pointerAfter;
    } steps[] = {
        {5, FILE_BEGIN, 5, 5},
        {3, FILE_CURRENT, 8, 8},
        {-2, FILE_END, 98, 98},
        {-1, FILE_BEGIN, INVALID_SET_FILE_POINTER, 98},
        {-99, FILE_CURRENT, INVALID_SET_FILE_POINTER, 98},
        {0, 7, INVALID_SET_FILE_POINTER, 98},
        {-98, FILE_CURRENT, 0, 0},
        {20, FILE_END, 120, 120},  // past the end is allowed; reads there give nothing
        {0, FILE_BEGIN, 0, 0},
    };
    // Each step starts where the one before left the pointer. After -2 from the end of 100 bytes
    // it is at 98, so -99 from there would be -1 and is refused, while -98 lands on 0.
    for (const auto& step : steps) {
        SCOPED_TRACE(::testing::Message() << step.distance << " from " << step.method);
        EXPECT_EQ(SetFilePointer(file, step.distance, nullptr, step.method), step.expected);
        // A move by 0 from the current position reads the pointer without changing it, which shows
        // that a refused step left it alone.
        EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), step.pointerAfter);
    }
    // With a high word the distance has 64 bits.
    LONG high = 1;
    // The target is 1 * 2^32 + 4 = 4294967300: the low word comes back as the result and the high
    // word through the pointer.
    EXPECT_EQ(SetFilePointer(file, 4, &high, FILE_BEGIN), 4u);
    EXPECT_EQ(high, 1);
    // With a high word, 0xFFFFFFFF can be a valid low word, so the last error is what tells
    // success from failure.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // Beyond 32 bits the position cannot be reported without a high word.
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    // Brings the pointer back into the file. The read that follows must give byte 10, which proves
    // that seeking moves the position reads use.
    high = 0;
    EXPECT_EQ(SetFilePointer(file, 10, &high, FILE_BEGIN), 10u);
    char byte = 0;
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(file, &byte, 1, &got, nullptr));
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(byte, content[10]);
    CloseHandle(file);
}

TEST(KernelFiles, ReadsDeliverTheBytesInOrderAndShortAtTheEnd) {
    ScratchDir dir;
    const std::string content = Pattern(8192 * 2 + 300);
    HANDLE file = OpenForReading(dir.Write("blocks", content));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::string seen;
    // Two full blocks and the rest make 8192 + 8192 + 300 = 16684 bytes. A read at the end
    // succeeds with a count of 0, and doing it again changes nothing.
    const DWORD expectedCounts[] = {8192, 8192, 300, 0, 0};
    for (DWORD expected : expectedCounts) {
        std::string block(8192, '\0');
        // A value that no read here can give, so a count left unwritten is noticed.
        DWORD got = 12345;
        EXPECT_TRUE(ReadFile(file, block.data(), 8192, &got, nullptr));
        EXPECT_EQ(got, expected);
        seen.append(block.data(), got);
    }
    EXPECT_EQ(seen, content);
    DWORD got = 1;
    // With nothing to read, a null buffer is accepted.
    EXPECT_TRUE(ReadFile(file, nullptr, 0, &got, nullptr));
    EXPECT_EQ(got, 0u);
    CloseHandle(file);
}

TEST(KernelFiles, ReadLimitMakesShortReadsAndFaultsFailReads) {
    ScratchDir dir;
    const std::string content = Pattern(10);
    HANDLE file = OpenForReading(dir.Write("short", content));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[10] = {};
    DWORD got = 0;
    // Caps what one read delivers: 10 bytes are asked for and 3 arrive, still as a success.
    VvSetReadLimit(3);
    EXPECT_TRUE(ReadFile(file, buffer, 10, &got, nullptr));
    EXPECT_EQ(got, 3u);
    // Zero lifts the limit, or the read of 7 bytes below would also stop at 3.
    VvSetReadLimit(0);
    VvArmFault(VvFaultPoint::ReadFile, 0, VvFaultRepeat::OneCall);
    got = 99;
    // The failed read must set the count to 0 and leave the pointer at 3. Otherwise the next read
    // would not deliver the last 7 bytes and the buffer would differ from the content.
    EXPECT_FALSE(ReadFile(file, buffer + 3, 7, &got, nullptr));
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(ReadFile(file, buffer + 3, 7, &got, nullptr));  // the fault was for one read
    EXPECT_EQ(got, 7u);
    EXPECT_EQ(std::string(buffer, 10), content);
    VvResetFaults();
    CloseHandle(file);
}

TEST(KernelFiles, OnlyExistingRegularFilesOpenAndOnlyForReading) {
    ScratchDir dir;
    const std::string path = dir.Write("plain", "abc");
    const std::string fifo = dir.Path() + "/fifo";
    // A plain open of a FIFO for reading blocks until a writer comes, so a call that did not guard
    // against this would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = dir.Path() + "/missing";
    const struct {
        const char* name;
        const char* file;
        DWORD access;
        DWORD creation;
        DWORD error;
    } cases[] = {
        {"missing file", missing.c_str(), GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {"directory", dir.Path().c_str(), GENERIC_READ, OPEN_EXISTING, 5},
        {"FIFO (no hang)", fifo.c_str(), GENERIC_READ, OPEN_EXISTING, 5},
        {"write access", path.c_str(), GENERIC_WRITE, OPEN_EXISTING, ERROR_INVALID_PARAMETER},
        {"read and write", path.c_str(), GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING,
         ERROR_INVALID_PARAMETER},
        {"create always", path.c_str(), GENERIC_READ, 2, ERROR_INVALID_PARAMETER},
        {"no name", nullptr, GENERIC_READ, OPEN_EXISTING, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CreateFileA(c.file, c.access, FILE_SHARE_READ, nullptr, c.creation, kOpenFlags, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // The same path fails once and then opens, so the failure came from the fault and not from the
    // file.
    VvArmFault(VvFaultPoint::CreateFile, 0, VvFaultRepeat::OneCall);
    EXPECT_EQ(OpenForReading(path), INVALID_HANDLE_VALUE);
    HANDLE file = OpenForReading(path);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    VvResetFaults();
    CloseHandle(file);
}

TEST(KernelFiles, ClosedOrForeignHandlesFailFileCalls) {
    ScratchDir dir;
    HANDLE file = OpenForReading(dir.Write("closed", "abc"));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(file));
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // A closed file, an open handle of another kind, null and the invalid value must all fail in
    // the same way.
    for (HANDLE handle : {file, event, static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        char byte = 0;
        DWORD got = 5;
        DWORD high = 5;
        EXPECT_FALSE(ReadFile(handle, &byte, 1, &got, nullptr));
        // The count starts at 5, so 0 proves that a failed read writes it too.
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(GetFileSize(handle, &high), INVALID_FILE_SIZE);
        EXPECT_EQ(SetFilePointer(handle, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    EXPECT_EQ(WaitForSingleObject(file, 0), WAIT_FAILED);
    CloseHandle(event);
}

TEST(KernelFiles, AccessTellsWhetherAFileExists) {
    ScratchDir dir;
    const std::string path = dir.Write("exists", "x");
    const std::string missing = dir.Path() + "/missing";
    // The runtime defines mode 0 for existence, 4 for reading and 6 for reading and writing. Mode
    // 1 is not among its modes and gives -1 even for a file that exists, as does a null path.
    const struct {
        const char* path;
        int mode;
        int expected;
    } cases[] = {
        {path.c_str(), 0, 0},     {path.c_str(), 4, 0},  {path.c_str(), 6, 0},
        {missing.c_str(), 0, -1}, {path.c_str(), 1, -1}, {nullptr, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.path ? c.path : "(null)") << " mode " << c.mode);
        EXPECT_EQ(_access(c.path, c.mode), c.expected);
    }
}

}  // namespace
