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

std::string Canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

class KernelLibrarySearch : public kernel_test::InScratchDirectory {};

TEST_F(KernelLibrarySearch, FoldersAreTheExecutablesThenTheDecoderFolderTheBuildFills) {
    const std::vector<std::string> folders = VvLibrarySearchFolders();
    ASSERT_GE(folders.size(), 2u);
    EXPECT_EQ(folders[0], kernel_test::ExecutableDirectory());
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
    const std::string decoy = kernel_test::ExecutableDirectory() + "/VvKernelDecoy.DLL";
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
        ASSERT_TRUE(kernel_test::CopyFile(decoy, scratch_.Path() + "/" + c.name));
        SetLastError(ERROR_SUCCESS);
        HMODULE module = LoadLibraryA(c.name);
        if (c.answer < 0) {
            EXPECT_EQ(module, nullptr);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
            continue;
        }
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(kernel_test::ProbeAnswer(module), c.answer);
        EXPECT_TRUE(FreeLibrary(module));
    }
}

}  // namespace
