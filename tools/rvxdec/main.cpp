// rvxdec: decodes an RVX6 movie's sound and pictures as the player does, into files.
#include <cstdio>
#include <string>

#include "tools/common/OutputFile.h"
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
    // Before any work: no output may destroy the movie or another output.
    const OutputCheck checked = CheckDecodeOutputs(options, error);
    if (checked != OutputCheck::Allowed) {
        std::fprintf(stderr, "rvxdec: %s\n", error.c_str());
        return checked == OutputCheck::Refused ? 2 : 1;
    }
    // rvxdec has no stop of its own to carry out: a Ctrl-C ends it at once, and takes the
    // temporaries of the unfinished files with it.
    OutputFile::RemoveTemporariesOnSignals();
    MovieDecode decode;
    return decode.Run(options);
}
