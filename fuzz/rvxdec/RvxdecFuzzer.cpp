// Fuzz target: rvxdec's whole decode walk. The input is a movie file; it is decoded as
// `rvxdec MOVIE --frame-crc /dev/null --wav /dev/null --depth D` decodes it: every sound chunk
// to the engine's PCM blocks (when the header declares sound), every video chunk through the
// decoder library the engine would load, each picture's CRC-32 computed. The depth is taken
// from header byte 4, which the engine does not interpret: 15, 16 or 24 for its value modulo 3.
// A decode must end with rvxdec's exit status 0 or 1 and leave no event or file open; its status
// must agree with how its data ended (0 only for data read complete); and a movie read complete
// must end as cut once the file is cut short inside the data it read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "decoder/RvxPlugin.h"
#include "fuzz/common/FuzzSupport.h"
#include "platform/win32.h"
#include "stream/MovieHeader.h"
#include "tools/rvxdec/DecodeOptions.h"
#include "tools/rvxdec/MovieDecode.h"

namespace {

struct Decoded {
    int32_t status = -1;
    std::optional<ResultCode> ending;
    int32_t endOffset = 0;
};

Decoded Decode(const std::string& path, const uint8_t* data, size_t size) {
    FuzzWriteFile(path, data, size);
    static constexpr int32_t kDepths[] = {15, 16, 24};
    DecodeOptions options;
    options.movie = path;
    options.frameCrcPath = "/dev/null";
    if (size > 6 && data[6] != 0) options.wavPath = "/dev/null";  // the header's sound byte
    options.depth = kDepths[(size > 4 ? data[4] : 0) % 3];
    const FuzzHandleCheck handles;
    Decoded d;
    {
        MovieDecode decode;
        d.status = decode.Run(options);
        d.ending = decode.Ending();
        d.endOffset = decode.EndOffset();
    }
    handles.Check("rvxdec left an event or a file open");
    if (d.status != 0 && d.status != 1) FuzzFail("rvxdec ended with a status other than 0 or 1");
    // Success is a walk to a complete end of the data; any other end is a failure.
    if (d.status == 0 && d.ending != OK) FuzzFail("rvxdec succeeded on data that did not end complete");
    return d;
}

}  // namespace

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
    const Decoded whole = Decode(path, data, size);
    if (whole.ending != OK || size < MOVIE_HEADER_BYTES) return 0;

    // The data was read complete. Cut short anywhere after the header and more than 3 bytes
    // (the most a chunk's fill can be) before both the end the walk reached and the header's
    // dataEnd, the file no longer holds the data that walk read, and the same walk must meet the
    // file's end first: a cut.
    int32_t dataEnd = 0;
    std::memcpy(&dataEnd, data + offsetof(MovieHeader, dataEnd), sizeof dataEnd);
    const int64_t lastCut = static_cast<int64_t>(whole.endOffset < dataEnd ? whole.endOffset : dataEnd) - 4;
    if (lastCut < MOVIE_HEADER_BYTES || lastCut >= static_cast<int64_t>(size)) return 0;
    uint32_t pick = 2166136261u;  // where in that range: from the input's own bytes
    for (size_t i = 0; i < size; i += 97) pick = (pick ^ data[i]) * 16777619u;
    const size_t cut = MOVIE_HEADER_BYTES + pick % static_cast<uint32_t>(lastCut - MOVIE_HEADER_BYTES + 1);
    const Decoded cutShort = Decode(path, data, cut);
    if (cutShort.ending != ERR_FILE_TRUNCATED) FuzzFail("a complete movie cut short did not end as cut");
    if (cutShort.status != 1) FuzzFail("rvxdec succeeded on a cut movie");
    return 0;
}
