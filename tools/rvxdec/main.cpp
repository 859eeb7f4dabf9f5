// rvxdec: decodes an RVX6 movie's sound and pictures as the player does, into files.
#include <cstdio>
#include <string>

#include "tools/common/ToolVersion.h"
#include "tools/rvxdec/DecodeOptions.h"
#include "tools/rvxdec/MovieDecode.h"

int main(int argc, char** argv) {
    DecodeOptions options;
    std::string error;
    if (!ParseDecodeOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "rvxdec: %s\n%s", error.c_str(), DecodeUsageLine());
        return 2;
    }
    if (options.help) {
        std::fputs(DecodeUsage(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("rvxdec %s\n", vv::tools::kVersion);
        return 0;
    }
    if (!options.exportPath.empty() && !DecodeCanExport()) {
        std::fprintf(stderr,
                     "rvxdec: --export is not in this build: it needs FFmpeg's libraries, which this "
                     "build (like the Windows one) was made without\n");
        return 1;
    }
    MovieDecode decode;
    return decode.Run(options);
}
