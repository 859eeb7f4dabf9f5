// The bundled video decoder's bitstream walk. A payload is a sequence of 16-bit little-endian code
// words, one per 4x4 block, for the blocks from the bottom block row upwards and left to right in
// each row; inside a block, pixel rows also run from the bottom up, so the walk writes a
// top-down picture from its last rows to its first.
//
// Code word (bytes a, b; word = b << 8 | a):
//   b & 0xFC == 0x84    skip ((b - 0x84) << 8 | a) blocks, starting with this one (0: the rest)
//   b < 0x80            two colours follow (A, B); when A has bit 15 set, six more follow and
//                       the block is four 2x2 quadrants of two colours each; the word's 16 bits,
//                       least significant first, pick A (1) or B (0) for the pixels in order
//   otherwise           the word itself is the block's one colour
#include "plugins/Video1Decoder.h"

#include <cstring>

#include "plugins/Video1Format.h"

namespace {

// 15-bit colour word (x-r5-g5-b5) into the pixel of each depth. A 5-bit channel widens by
// repeating its top bits.
struct To555 {
    using Pixel = uint16_t;
    static Pixel Convert(uint32_t c) { return static_cast<Pixel>(c & 0x7FFFu); }
};

struct To565 {
    using Pixel = uint16_t;
    static Pixel Convert(uint32_t c) {
        return static_cast<Pixel>(((c & 0x7FE0u) << 1) | ((c >> 4) & 0x20u) | (c & 0x1Fu));
    }
};

struct To888 {
    using Pixel = uint32_t;
    static Pixel Convert(uint32_t c) {
        const uint32_t r = (c >> 10) & 0x1Fu;
        const uint32_t g = (c >> 5) & 0x1Fu;
        const uint32_t b = c & 0x1Fu;
        return ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) | (b << 3 | b >> 2);
    }
};

inline uint32_t ReadWord(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

// Copies n blocks of one block row from prev to cur; bottom points at the row's bottom pixel row
// (as an offset in pixels) and x at the first block's first column.
template <typename Pixel>
inline void CopyBlocks(const Pixel* prev, Pixel* cur, ptrdiff_t bottom, ptrdiff_t pitch, int32_t x,
                       int32_t n) {
    if (prev == nullptr) return;
    const size_t bytes = static_cast<size_t>(n) * 4 * sizeof(Pixel);
    for (int32_t row = 0; row < 4; ++row) {
        const ptrdiff_t at = bottom - row * pitch + x;
        std::memcpy(cur + at, prev + at, bytes);
    }
}

template <typename Format>
void DecodeAs(const uint8_t* src, size_t limit, const void* previous, void* current, int32_t width,
              int32_t height) {
    using Pixel = typename Format::Pixel;
    Pixel* cur = static_cast<Pixel*>(current);
    const Pixel* prev = static_cast<const Pixel*>(previous);
    if (prev == cur) prev = nullptr;  // the picture is its own reference: skipped blocks stay

    const int32_t blocksWide = width / 4;
    const int32_t blocksHigh = height / 4;
    const ptrdiff_t pitch = width;
    size_t pos = 0;
    int64_t skip = 0;  // blocks still to copy from the previous picture, this one included
    if (src == nullptr) limit = 0;

    for (int32_t s = 0; s < blocksHigh; ++s) {
        const ptrdiff_t bottom = (static_cast<ptrdiff_t>(blocksHigh - 1 - s) * 4 + 3) * pitch;
        int32_t bx = 0;
        while (bx < blocksWide) {
            if (skip > 0) {
                const int32_t n = skip < blocksWide - bx ? static_cast<int32_t>(skip) : blocksWide - bx;
                CopyBlocks(prev, cur, bottom, pitch, bx * 4, n);
                skip -= n;
                bx += n;
                continue;
            }
            if (limit - pos < 2) {  // the payload ends: the rest stays as the previous picture
                skip = INT64_MAX;
                continue;
            }
            const uint32_t a = src[pos];
            const uint32_t b = src[pos + 1];
            pos += 2;
            Pixel* p = cur + bottom + bx * 4;

            if ((b & 0xFCu) == 0x84u) {
                const int32_t count = static_cast<int32_t>(((b - 0x84u) << 8) | a);
                skip = count != 0 ? count : INT64_MAX;
                continue;
            }
            if (b >= 0x80u) {
                const Pixel c = Format::Convert(b << 8 | a);
                for (int32_t row = 0; row < 4; ++row, p -= pitch) p[0] = p[1] = p[2] = p[3] = c;
                ++bx;
                continue;
            }

            uint32_t flags = b << 8 | a;
            if (limit - pos < 4) {
                skip = INT64_MAX;
                continue;
            }
            const uint32_t first = ReadWord(src + pos);
            if ((first & 0x8000u) == 0) {
                const Pixel pair[2] = {Format::Convert(ReadWord(src + pos + 2)), Format::Convert(first)};
                pos += 4;
                for (int32_t row = 0; row < 4; ++row, p -= pitch) {
                    p[0] = pair[flags & 1];
                    p[1] = pair[(flags >> 1) & 1];
                    p[2] = pair[(flags >> 2) & 1];
                    p[3] = pair[(flags >> 3) & 1];
                    flags >>= 4;
                }
            } else {
                if (limit - pos < 16) {
                    skip = INT64_MAX;
                    continue;
                }
                // q[quadrant][bit]: quadrants bottom-left, bottom-right, top-left, top-right, each
                // with its B colour at bit 0 and its A colour at bit 1.
                Pixel q[4][2];
                for (int32_t i = 0; i < 4; ++i) {
                    q[i][1] = Format::Convert(ReadWord(src + pos + 4 * i));
                    q[i][0] = Format::Convert(ReadWord(src + pos + 4 * i + 2));
                }
                pos += 16;
                for (int32_t row = 0; row < 4; ++row, p -= pitch) {
                    const Pixel* left = q[(row & 2)];
                    const Pixel* right = q[(row & 2) + 1];
                    p[0] = left[flags & 1];
                    p[1] = left[(flags >> 1) & 1];
                    p[2] = right[(flags >> 2) & 1];
                    p[3] = right[(flags >> 3) & 1];
                    flags >>= 4;
                }
            }
            ++bx;
        }
    }
}

}  // namespace

int32_t Video1Decoder::Init(int32_t depth, int32_t width, int32_t height) {
    Release();
    if (depth != 15 && depth != 16 && depth != 24) return 0;
    if (width < 4 || width > 4096 || width % video1::kBlockSide != 0) return 0;
    if (height < 4 || height > video1::kMaxHeight || height % video1::kBlockSide != 0) return 0;
    depth_ = depth;
    width_ = width;
    height_ = height;
    return 1;
}

void Video1Decoder::Release() {
    depth_ = 0;
    width_ = 0;
    height_ = 0;
}

int32_t Video1Decoder::BytesPerPixel() const {
    if (depth_ == 0) return 0;
    return depth_ == 24 ? 4 : 2;
}

void Video1Decoder::Decode(const uint8_t* payload, int64_t length, const void* previous,
                           void* current) const {
    if (depth_ == 0 || current == nullptr) return;
    const int64_t blocks = static_cast<int64_t>(width_ / 4) * (height_ / 4);
    const int64_t most = blocks * video1::kMaxBlockBytes;
    const size_t limit = static_cast<size_t>(length < 0 || length > most ? most : length);
    switch (depth_) {
        case 15:
            DecodeAs<To555>(payload, limit, previous, current, width_, height_);
            break;
        case 16:
            DecodeAs<To565>(payload, limit, previous, current, width_, height_);
            break;
        default:
            DecodeAs<To888>(payload, limit, previous, current, width_, height_);
            break;
    }
}
