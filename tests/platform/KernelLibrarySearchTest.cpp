// The library loader's folders for a bare name: beside the executable, then the installed decoder
// folder as seen from the executable (in the build tree, <build>/lib/velvane), never the current
// directory.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/KernelLibraries.h"
#include "platform/win32.h"
#include "tests/platform/KernelTestSupport.h"

namespace {

using kernel_test::ScratchDir;

std::string ExecutableDirectory() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) return {};
    std::string full(path, static_cast<size_t>(length));
    return full.substr(0, full.rfind('/'));
}

std::string Canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

bool Copy(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    return in.good() && out.good();
}

int Answer(HMODULE module) {
    FARPROC entry = GetProcAddress(module, "VvProbeAnswer");
    if (!entry) return -1;
    int (*answer)() = nullptr;
    std::memcpy(&answer, &entry, sizeof(answer));
    return answer();
}

// Runs each test in a scratch directory as the current directory, then goes back.
class KernelLibrarySearch : public ::testing::Test {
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

TEST_F(KernelLibrarySearch, FoldersAreTheExecutablesThenTheDecoderFolderTheBuildFills) {
    const std::vector<std::string> folders = VvLibrarySearchFolders();
    ASSERT_GE(folders.size(), 2u);
    EXPECT_EQ(folders[0], ExecutableDirectory());
    // The build copies the decoders to the folder an installed executable finds them in.
    EXPECT_EQ(Canonical(folders[1]), Canonical(VV_TEST_BUILD_DECODERDIR));
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(folder.front(), '/');
        EXPECT_NE(Canonical(folder), Canonical(scratch_.Path()));
    }
}

TEST_F(KernelLibrarySearch, BareNamesLoadFromTheFirstFolderThatHasThem) {
    // The current directory holds a copy of every name, answering 666: none of them may load.
    const std::string decoy = ExecutableDirectory() + "/VvKernelDecoy.DLL";
    const struct {
        const char* what;
        const char* name;
        int answer;  // -1: not loaded
    } cases[] = {
        {"only in the decoder folder", "VvKernelInstalledOnly.DLL", 7},
        {"beside the executable and in the decoder folder", "VvKernelProbe.DLL", 42},
        {"only in the current directory", "VvKernelNowhere.DLL", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Copy(decoy, scratch_.Path() + "/" + c.name));
        SetLastError(ERROR_SUCCESS);
        HMODULE module = LoadLibraryA(c.name);
        if (c.answer < 0) {
            EXPECT_EQ(module, nullptr);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
            continue;
        }
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(Answer(module), c.answer);
        EXPECT_TRUE(FreeLibrary(module));
    }
}

}  // namespace
