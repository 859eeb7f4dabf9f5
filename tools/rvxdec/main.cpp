// rvxdec: decodes an RVX6 movie's sound and pictures as the player does, into files.
#include <cstdio>
#include <string>

#include "tools/rvxdec/DecodeOptions.h"
#include "tools/rvxdec/MovieDecode.h"

int main(int argc, char** argv) {
    DecodeOptions options;
    std::string error;
    if (!ParseDecodeOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "rvxdec: %s\n%s", error.c_str(), DecodeUsage());
        return 2;
    }
    if (options.help) {
        std::fputs(DecodeUsage(), stdout);
        return 0;
    }
    MovieDecode decode;
    return decode.Run(options);
}
