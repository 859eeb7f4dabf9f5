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

// Writing one pixel row of a block (4 pixels) at a time, as 64-bit words: a row of two-colour
// pixels is B ^ ((A ^ B) & mask), the mask taken from the row's 4 flag bits (bit set: A).
template <typename Pixel>
struct BlockRows;

template <>
struct BlockRows<uint16_t> {
    // 4 pixels a word; lanes from left (low) to right (high).
    static uint64_t Lanes(uint16_t left, uint16_t right) {
        return static_cast<uint64_t>(left) * 0x00010001u | (static_cast<uint64_t>(right) * 0x00010001u) << 32;
    }
    static void Write(uint16_t* p, uint64_t a, uint64_t b, uint32_t nibble) {
        const uint64_t v = b ^ ((a ^ b) & kMask[nibble]);
        std::memcpy(p, &v, sizeof v);
    }
    static void Fill(uint16_t* p, uint64_t c) { std::memcpy(p, &c, sizeof c); }
    static constexpr uint64_t kMask[16] = {
        0x0000000000000000ull, 0x000000000000FFFFull, 0x00000000FFFF0000ull, 0x00000000FFFFFFFFull,
        0x0000FFFF00000000ull, 0x0000FFFF0000FFFFull, 0x0000FFFFFFFF0000ull, 0x0000FFFFFFFFFFFFull,
        0xFFFF000000000000ull, 0xFFFF00000000FFFFull, 0xFFFF0000FFFF0000ull, 0xFFFF0000FFFFFFFFull,
        0xFFFFFFFF00000000ull, 0xFFFFFFFF0000FFFFull, 0xFFFFFFFFFFFF0000ull, 0xFFFFFFFFFFFFFFFFull};
};

template <>
struct BlockRows<uint32_t> {
    // Two words a row: [left, left] and [right, right] lanes packed as one 128-bit pair.
    struct Wide {
        uint64_t lo, hi;
    };
    static Wide Lanes(uint32_t left, uint32_t right) {
        return Wide{static_cast<uint64_t>(left) * 0x100000001ull,
                    static_cast<uint64_t>(right) * 0x100000001ull};
    }
    static void Write(uint32_t* p, const Wide& a, const Wide& b, uint32_t nibble) {
        const uint64_t lo = b.lo ^ ((a.lo ^ b.lo) & kMask[nibble & 3]);
        const uint64_t hi = b.hi ^ ((a.hi ^ b.hi) & kMask[nibble >> 2]);
        std::memcpy(p, &lo, sizeof lo);
        std::memcpy(p + 2, &hi, sizeof hi);
    }
    static void Fill(uint32_t* p, const Wide& c) {
        std::memcpy(p, &c.lo, sizeof c.lo);
        std::memcpy(p + 2, &c.hi, sizeof c.hi);
    }
    static constexpr uint64_t kMask[4] = {0, 0xFFFFFFFFull, 0xFFFFFFFF00000000ull, ~0ull};
};

// Copies n blocks of one block row from prev to cur; bottom is the offset (in pixels) of the
// row's bottom pixel row and x the first block's first column.
template <typename Pixel>
inline void CopyBlocks(const Pixel* prev, Pixel* cur, ptrdiff_t bottom, ptrdiff_t pitch, int32_t x,
                       int32_t n) {
    if (prev == nullptr) return;
    constexpr size_t kRowBytes = 4 * sizeof(Pixel);
    for (int32_t row = 0; row < 4; ++row) {
        const ptrdiff_t at = bottom - row * pitch + x;
        if (n <= 4) {
            // Short runs are the common case: fixed-size copies the compiler turns into moves.
            for (int32_t i = 0; i < n; ++i) std::memcpy(cur + at + 4 * i, prev + at + 4 * i, kRowBytes);
        } else {
            std::memcpy(cur + at, prev + at, static_cast<size_t>(n) * kRowBytes);
        }
    }
}

template <typename Format>
void DecodeAs(const uint8_t* src, size_t limit, const void* previous, void* current, int32_t width,
              int32_t height) {
    using Pixel = typename Format::Pixel;
    using Rows = BlockRows<Pixel>;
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
                const auto fill = Rows::Lanes(c, c);
                for (int32_t row = 0; row < 4; ++row, p -= pitch) Rows::Fill(p, fill);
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
                const Pixel ca = Format::Convert(first);
                const Pixel cb = Format::Convert(ReadWord(src + pos + 2));
                pos += 4;
                const auto la = Rows::Lanes(ca, ca);
                const auto lb = Rows::Lanes(cb, cb);
                for (int32_t row = 0; row < 4; ++row, p -= pitch, flags >>= 4)
                    Rows::Write(p, la, lb, flags & 15);
            } else {
                if (limit - pos < 16) {
                    skip = INT64_MAX;
                    continue;
                }
                // Eight colours: A and B of the quadrants bottom-left, bottom-right, top-left,
                // top-right, in this order; the bottom two pixel rows use the bottom quadrants.
                Pixel q[8];
                for (int32_t i = 0; i < 8; ++i) q[i] = Format::Convert(ReadWord(src + pos + 2 * i));
                pos += 16;
                const auto bottomA = Rows::Lanes(q[0], q[2]);
                const auto bottomB = Rows::Lanes(q[1], q[3]);
                const auto topA = Rows::Lanes(q[4], q[6]);
                const auto topB = Rows::Lanes(q[5], q[7]);
                Rows::Write(p, bottomA, bottomB, flags & 15);
                Rows::Write(p - pitch, bottomA, bottomB, (flags >> 4) & 15);
                Rows::Write(p - 2 * pitch, topA, topB, (flags >> 8) & 15);
                Rows::Write(p - 3 * pitch, topA, topB, (flags >> 12) & 15);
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
