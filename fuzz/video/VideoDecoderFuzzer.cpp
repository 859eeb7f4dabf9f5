// Fuzz target: the bundled video decoder's length-aware entry point, "RVXPI_DecodeFrameSized", as
// the presentation thread calls it. The input is one selector byte and a payload. The selector
// (see VideoFuzzGeometry.h) picks the frame width (each of the four decoder widths), the frame
// height (a few, among them the largest the decoder takes and one it refuses) and how the
// previous picture is passed (its own surface, null, or the current surface itself). The payload
// is decoded at each display depth, 15, 16 and 24, into surfaces allocated at exactly width x
// height x bytes per pixel, so that ASan sees any pixel written or read outside them and any
// payload byte read past its length. The three depths start from the same previous picture and
// must give the same picture (each 16- and 24-bit pixel the 15-bit pixel widened), and that
// picture must be FFmpeg's picture of the payload from the same previous picture.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "authoring/VideoEncoder.h"
#include "decoder/RvxPlugin.h"
#include "fuzz/common/FuzzSupport.h"
#include "fuzz/video/VideoFuzzGeometry.h"
#include "plugins/Video1Format.h"
#include "stream/MovieHeader.h"
#include "tests/plugins/FfmpegReference.h"

extern "C" {
int32_t RVXPI_Init(int32_t depth, int32_t height, int32_t width, const void* header);
void RVXPI_DecodeFrameSized(const void* payload, int32_t length, void* previous, void* current);
void RVXPI_Cleanup();
}

namespace {

using video_fuzz::Previous;

// A surface of exactly `bytes` bytes on the heap.
struct Surface {
    explicit Surface(size_t bytes) : bytes(bytes), data(static_cast<uint8_t*>(std::malloc(bytes))) {
        if (data == nullptr) FuzzFail("out of memory");
    }
    ~Surface() { std::free(data); }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    size_t bytes;
    uint8_t* data;
};

// The widening of a 15-bit colour word (x-r5-g5-b5) to each depth's pixel: a 5-bit channel repeats
// its top bits, to 6 bits for 5-6-5 green and to 8 bits for X8R8G8B8.
uint32_t Widen(uint32_t c, int32_t depth) {
    const uint32_t r = (c >> 10) & 31u, g = (c >> 5) & 31u, b = c & 31u;
    if (depth == 15) return c & 0x7FFFu;
    if (depth == 16) return r << 11 | (g << 1 | g >> 4) << 5 | b;
    return (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
}

// Widen for every 15-bit word, at depths 16 and 24.
struct WideningTable {
    std::vector<uint32_t> to16 = std::vector<uint32_t>(32768);
    std::vector<uint32_t> to24 = std::vector<uint32_t>(32768);
    WideningTable() {
        for (uint32_t c = 0; c < 32768; ++c) {
            to16[c] = Widen(c, 16);
            to24[c] = Widen(c, 24);
        }
    }
    uint32_t At(uint32_t c, int32_t depth) const { return depth == 15 ? c : depth == 16 ? to16[c] : to24[c]; }
};

const WideningTable& Widening() {
    static const WideningTable table;
    return table;
}

// The pictures a decode starts from, for one frame size, as bytes of each depth. `previous` is
// FFmpeg's picture of `keyframe`, a keyframe of noise made by the project's video encoder, so
// that FFmpeg can be brought to the same previous picture; blocks taken from the wrong place
// show. `beforePrevious` is the picture before it, which the current surface still holds (the
// engine keeps a ring of two). Made once per frame size. A size the decoder refuses gets
// patterns instead.
struct StartPictures {
    std::vector<uint8_t> keyframe;
    std::vector<uint16_t> previous15;
    std::vector<uint8_t> previous[3];
    std::vector<uint8_t> beforePrevious[3];
};

int32_t DepthIndex(int32_t depth) {
    return depth == 15 ? 0 : depth == 16 ? 1 : 2;
}

void Put(std::vector<uint8_t>& bytes, size_t i, int32_t depth, uint32_t v) {
    if (depth == 24) {
        std::memcpy(&bytes[i * 4], &v, 4);
    } else {
        const uint16_t w = static_cast<uint16_t>(v);
        std::memcpy(&bytes[i * 2], &w, 2);
    }
}

std::vector<uint16_t> FfmpegKeyframe(int32_t width, int32_t height, std::vector<uint8_t>& keyframe) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    uint32_t state = static_cast<uint32_t>(width * 7919 + height);
    for (uint8_t& b : rgb) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    VideoEncoder encoder;
    if (!encoder.Open(width, height, 1) || !encoder.Encode(rgb.data(), keyframe))
        FuzzFail("the video encoder cannot make a keyframe");
    ReferenceDecoder ffmpeg;
    std::vector<uint16_t> picture;
    if (!ffmpeg.Open(width, height) ||
        !ffmpeg.Decode(keyframe.data(), static_cast<int32_t>(keyframe.size()), picture))
        FuzzFail("FFmpeg cannot decode the keyframe");
    return picture;
}

const StartPictures& StartPicturesFor(int32_t widthIndex, int32_t heightIndex) {
    static StartPictures cache[video_fuzz::kWidthCount][video_fuzz::kHeightCount];
    StartPictures& p = cache[widthIndex][heightIndex];
    if (!p.previous[0].empty()) return p;
    const int32_t width = video_fuzz::kWidths[widthIndex];
    const int32_t height = video_fuzz::kHeights[heightIndex];
    const size_t pixels = static_cast<size_t>(width) * height;
    if (height == video_fuzz::kRefusedHeight) {
        p.previous15.resize(pixels);
        for (size_t i = 0; i < pixels; ++i)
            p.previous15[i] = static_cast<uint16_t>((i * 2654435761u) >> 9) & 0x7FFF;
    } else {
        p.previous15 = FfmpegKeyframe(width, height, p.keyframe);
    }
    for (const int32_t depth : {15, 16, 24}) {
        const int32_t d = DepthIndex(depth);
        const size_t bytesPerPixel = depth == 24 ? 4 : 2;
        p.previous[d].resize(pixels * bytesPerPixel);
        p.beforePrevious[d].resize(pixels * bytesPerPixel);
        for (size_t i = 0; i < pixels; ++i) {
            Put(p.previous[d], i, depth, Widen(p.previous15[i], depth));
            Put(p.beforePrevious[d], i, depth,
                Widen(static_cast<uint32_t>((i * 40503u) >> 3) & 0x7FFF, depth));
        }
    }
    return p;
}

uint32_t PixelAt(const Surface& s, size_t i, int32_t depth) {
    if (depth == 24) {
        uint32_t v;
        std::memcpy(&v, s.data + i * 4, 4);
        return v;
    }
    uint16_t v;
    std::memcpy(&v, s.data + i * 2, 2);
    return v;
}

// FFmpeg's Video-1 decoder, brought to the same previous picture by decoding the keyframe first,
// must make the same picture of the payload. FFmpeg refuses a payload of fewer bytes than the
// picture's blocks / 512, which the decoder here decodes as far as it goes: nothing to compare.
void ExpectSameAsFfmpeg(const StartPictures& start, int32_t width, int32_t height, const uint8_t* payload,
                        int32_t length, const std::vector<uint16_t>& picture15) {
    ReferenceDecoder ffmpeg;
    std::vector<uint16_t> want;
    if (!ffmpeg.Open(width, height) ||
        !ffmpeg.Decode(start.keyframe.data(), static_cast<int32_t>(start.keyframe.size()), want))
        FuzzFail("FFmpeg cannot decode the keyframe");
    if (ffmpeg.Decode(payload, length, want) && picture15 != want)
        FuzzFail("the picture differs from FFmpeg's");
}

MovieHeader MarkedHeader(int32_t width, int32_t height) {
    MovieHeader h;
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.magic, "RVX6", 4);
    h.depth = 16;
    h.width = static_cast<int16_t>(width);
    h.height = static_cast<int16_t>(height);
    h.reserved28 = 1;
    std::memcpy(reinterpret_cast<uint8_t*>(&h) + video1::kHeaderTagOffset, video1::kHeaderTag,
                video1::kHeaderTagBytes);
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    const int32_t width = video_fuzz::WidthOf(selector);
    const int32_t height = video_fuzz::HeightOf(selector);
    const Previous previous = video_fuzz::PreviousOf(selector);
    const StartPictures& start = StartPicturesFor(selector & 3, (selector >> 2) & 7);
    // libFuzzer's copy of the input ends exactly at its last byte: a read past the payload is
    // one past the allocation.
    const uint8_t* payload = data + 1;
    const int32_t length = static_cast<int32_t>(size - 1);
    const size_t pixels = static_cast<size_t>(width) * height;
    const MovieHeader header = MarkedHeader(width, height);
    const WideningTable& widening = Widening();

    std::vector<uint16_t> picture15;  // the 15-bit picture, the reference for the other depths
    for (const int32_t depth : {15, 16, 24}) {
        const int32_t d = DepthIndex(depth);
        Surface current(start.previous[d].size());
        Surface before(start.previous[d].size());
        std::memcpy(before.data, start.previous[d].data(), before.bytes);
        // With the current surface passed as the previous one, it holds the previous picture.
        const std::vector<uint8_t>& initial =
            previous == Previous::Current ? start.previous[d] : start.beforePrevious[d];
        std::memcpy(current.data, initial.data(), current.bytes);

        const bool ready = RVXPI_Init(depth, height, width, &header) != 0;
        if (ready != (height != video_fuzz::kRefusedHeight))
            FuzzFail("the decoder's set-up accepted a height it cannot take, or refused one it can");
        void* previousPixels = previous == Previous::Own    ? before.data
                               : previous == Previous::Null ? nullptr
                                                            : current.data;
        RVXPI_DecodeFrameSized(payload, length, previousPixels, current.data);
        RVXPI_Cleanup();

        if (!ready) {
            if (std::memcmp(current.data, initial.data(), current.bytes) != 0)
                FuzzFail("a decoder that refused its set-up wrote a picture");
            continue;
        }
        if (depth == 15) {
            picture15.resize(pixels);
            std::memcpy(picture15.data(), current.data, current.bytes);
            for (size_t i = 0; i < pixels; ++i) {
                if (picture15[i] > 0x7FFF) FuzzFail("a 15-bit pixel has its top bit set");
            }
            if (previous != Previous::Null)
                ExpectSameAsFfmpeg(start, width, height, payload, length, picture15);
            continue;
        }
        for (size_t i = 0; i < pixels; ++i) {
            if (PixelAt(current, i, depth) != widening.At(picture15[i], depth))
                FuzzFail(depth == 16 ? "the 16-bit picture differs from the 15-bit one"
                                     : "the 24-bit picture differs from the 15-bit one");
        }
    }
    return 0;
}
