// Runs under Wine (or Windows): the decoder loader never takes a library from the current
// directory. A scratch folder made the current directory holds the planted decoder under every
// name the loader tries; the program's own folder holds the genuine decoder for 800 pixels
// ("VV6_800x16.DLL") and for 512 under the second name ("VV6_512.DLL"), and none for 640.
// Prints one line per case and "N passed, N failed"; exits 1 on any failure.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cmake/checks/windows/PlantedMark.h"
#include "decoder/DecoderPlugin.h"
#include "engine/ResultCode.h"
#include "plugins/Video1Format.h"
#include "stream/MovieHeader.h"

namespace {

struct PlantingCase {
    const char* what;
    int32_t width;
    ResultCode expected;  // OK: the genuine decoder beside the program is the one loaded
};

constexpr PlantingCase kCases[] = {
    {"no decoder beside the program: none is loaded", 640, ERR_DECODER_NOT_FOUND},
    {"the decoder beside the program is loaded", 800, OK},
    {"the second name beside the program is loaded", 512, OK},
};

constexpr const char* kPlantedNames[] = {"VV6_640x16.DLL", "VV6_640.DLL",    "VV6_800x16.DLL",
                                         "VV6_800.DLL",    "VV6_512x16.DLL", "VV6_512.DLL"};

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string ModulePath(HMODULE module) {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(module, path, sizeof path);
    return n == 0 || n >= sizeof path ? std::string() : std::string(path, n);
}

bool SameFolder(const std::string& a, const std::string& b) {
    return !a.empty() && a.size() == b.size() && _stricmp(a.c_str(), b.c_str()) == 0;
}

// The scratch folder with the planted copies; removed again by its destructor.
class PlantedFolder {
public:
    explicit PlantedFolder(const std::string& planted) {
        char temp[MAX_PATH];
        const DWORD n = GetTempPathA(sizeof temp, temp);
        if (n == 0 || n >= sizeof temp) return;
        folder_ = std::string(temp) + "vv-planting-" + std::to_string(GetCurrentProcessId());
        if (!CreateDirectoryA(folder_.c_str(), nullptr)) {
            folder_.clear();
            return;
        }
        for (const char* name : kPlantedNames) {
            if (!CopyFileA(planted.c_str(), (folder_ + "\\" + name).c_str(), FALSE)) return;
        }
        ready_ = true;
    }
    ~PlantedFolder() {
        if (folder_.empty()) return;
        for (const char* name : kPlantedNames) DeleteFileA((folder_ + "\\" + name).c_str());
        RemoveDirectoryA(folder_.c_str());
    }
    PlantedFolder(const PlantedFolder&) = delete;
    PlantedFolder& operator=(const PlantedFolder&) = delete;

    bool Ready() const { return ready_; }
    const std::string& Path() const { return folder_; }

private:
    std::string folder_;
    bool ready_ = false;
};

}  // namespace

int main() {
    const std::string programFolder = FolderOf(ModulePath(nullptr));
    const std::string planted = programFolder + "\\planted\\VvPlantedDecoder.dll";
    if (GetFileAttributesA(planted.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::printf("the planted decoder %s is missing\n", planted.c_str());
        return 1;
    }

    char before[MAX_PATH];
    const DWORD kept = GetCurrentDirectoryA(sizeof before, before);
    int passed = 0;
    int failed = 0;
    {
        PlantedFolder folder(planted);
        if (!folder.Ready() || !SetCurrentDirectoryA(folder.Path().c_str())) {
            std::printf("cannot make the scratch folder of planted decoders\n");
            return 1;
        }

        MovieHeader header{};
        std::memcpy(header.magic, "RVX6", 4);
        header.depth = 16;
        header.height = 240;
        header.reserved28 = 1;
        // The bundled codec's tag, which the genuine decoder asks for.
        std::memcpy(reinterpret_cast<char*>(&header) + video1::kHeaderTagOffset, video1::kHeaderTag,
                    video1::kHeaderTagBytes);

        for (const PlantingCase& c : kCases) {
            header.width = static_cast<int16_t>(c.width);
            const ResultCode got = LoadDecoder(&header, 16);
            const bool planted = got == OK && g_decoderPlugin.loaded == kPlantedMark;
            const std::string from = got == OK ? FolderOf(ModulePath(g_decoderPlugin.module)) : std::string();
            const bool ok = got == c.expected && !planted && (got != OK || SameFolder(from, programFolder));
            std::printf("%s: %s (width %d: %s%s%s)\n", ok ? "PASS" : "FAIL", c.what, c.width,
                        ResultCodeName(got), planted ? ", the planted decoder" : "",
                        from.empty() ? "" : (", from " + from).c_str());
            if (got == OK || got == ERR_DECODER_ALREADY_LOADED) (void)UnloadDecoder();
            ok ? ++passed : ++failed;
        }
        if (kept != 0 && kept < sizeof before) SetCurrentDirectoryA(before);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
