// Fuzz target: rvxdec's whole decode walk. The input is a movie file; it is decoded as
// `rvxdec MOVIE --frame-crc /dev/null --wav /dev/null --depth D` decodes it: every sound chunk
// to the engine's PCM blocks (when the header declares sound), every video chunk through the
// decoder library the engine would load, each picture's CRC-32 computed. The depth is taken
// from header byte 4, which the engine does not interpret: 15, 16 or 24 for its value modulo 3.
// A decode must end with rvxdec's exit status 0 or 1 and leave no event or file open.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "decoder/RvxPlugin.h"
#include "fuzz/common/FuzzSupport.h"
#include "platform/win32.h"
#include "stream/MovieHeader.h"
#include "tools/rvxdec/DecodeOptions.h"
#include "tools/rvxdec/MovieDecode.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The decoder libraries stay loaded for the whole run: each decode loads and frees its own,
    // and a library really unloaded and loaded again would leave the fuzzer counting coverage
    // in memory that is gone.
    for (const int32_t width : kFrameWidthsVersion6) {
        char name[32];
        std::snprintf(name, sizeof name, RVXPI_LIBRARY_NAME_16, width);
        if (LoadLibraryA(name) == nullptr) FuzzFail("a decoder library is missing beside the fuzz target");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = FuzzScratchPath("rvxdec.rvx");
    FuzzWriteFile(path, data, size);
    static constexpr int32_t kDepths[] = {15, 16, 24};
    DecodeOptions options;
    options.movie = path;
    options.frameCrcPath = "/dev/null";
    if (size > 6 && data[6] != 0) options.wavPath = "/dev/null";  // the header's sound byte
    options.depth = kDepths[(size > 4 ? data[4] : 0) % 3];
    const FuzzHandleCheck handles;
    {
        MovieDecode decode;
        const int32_t status = decode.Run(options);
        if (status != 0 && status != 1) FuzzFail("rvxdec ended with a status other than 0 or 1");
    }
    handles.Check("rvxdec left an event or a file open");
    return 0;
}
