// Reading screenshots and widening decoded pictures for the end-to-end checks under Wine.
#include "tests/wine/Picture.h"

#include <cctype>
#include <cstdio>
#include <memory>

namespace {

// Next header number of a PPM, skipping white space and comments.
bool ReadHeaderNumber(FILE* file, int32_t& value) {
    // Each call reads on from where the last stopped, so the order of calls is the order of the
    // header's fields. A comment runs to its newline and may follow other white space or comments.
    int c = std::fgetc(file);
    while (c != EOF && (std::isspace(c) || c == '#')) {
        if (c == '#') {
            while (c != EOF && c != '\n') c = std::fgetc(file);
        }
        c = std::fgetc(file);
    }
    if (c == EOF || !std::isdigit(c)) return false;
    int64_t v = 0;
    while (c != EOF && std::isdigit(c)) {
        v = v * 10 + (c - '0');
        // The limit of 1048576 is tested after every digit, so v stays small enough that the next
        // step and the cast to 32 bits cannot overflow.
        if (v > 1 << 20) return false;
        c = std::fgetc(file);
    }
    value = static_cast<int32_t>(v);
    return c != EOF && std::isspace(c);  // exactly one white-space byte ends the header
}

// Repeating the top bits in the low ones spreads 0..31 over the full 0..255: 31 gives 248 | 7 =
// 255, where a plain shift would stop at 248.
uint8_t Widen5(uint32_t v) {
    return static_cast<uint8_t>((v << 3) | (v >> 2));
}

uint8_t Widen6(uint32_t v) {
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

}  // namespace

// The picture is usable only after true: width and height are filled while the header is parsed,
// before rgb is.
bool Picture::LoadPpm(const std::string& path, std::string& error) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    int32_t maxValue = 0;
    // The || chain runs left to right and stops at the first failure, which keeps the reads in
    // file order: magic, width, height, maximum.
    if (std::fgetc(file.get()) != 'P' || std::fgetc(file.get()) != '6' ||
        !ReadHeaderNumber(file.get(), width) || !ReadHeaderNumber(file.get(), height) ||
        !ReadHeaderNumber(file.get(), maxValue) || (maxValue != 255 && maxValue != 65535) || width <= 0 ||
        height <= 0) {
        error = path + " is not a binary PPM with 8- or 16-bit channels";
        return false;
    }
    // ImageMagick's Q16 builds write 16 bits a channel unless told -depth 8: the high byte is kept.
    const size_t channels = static_cast<size_t>(width) * height * 3;
    const size_t bytesPerChannel = maxValue == 255 ? 1 : 2;
    std::vector<uint8_t> bytes(channels * bytesPerChannel);
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        error = path + " ends inside its pixels";
        return false;
    }
    rgb.resize(channels);
    // 16-bit PPM channels are stored high byte first, so a step of 2 lands on the high bytes: 0x12
    // 0x34 gives 0x12.
    for (size_t i = 0; i < channels; ++i) rgb[i] = bytes[i * bytesPerChannel];
    return true;
}

size_t Picture::DecodedBytes(int32_t pictureWidth, int32_t pictureHeight, int32_t depth) {
    return static_cast<size_t>(pictureWidth) * pictureHeight * (depth == 24 ? 4 : 2);
}

void Picture::FromDecoded(const uint8_t* pixels, int32_t pictureWidth, int32_t pictureHeight, int32_t depth) {
    width = pictureWidth;
    height = pictureHeight;
    const size_t count = static_cast<size_t>(width) * height;
    rgb.resize(count * 3);
    for (size_t i = 0; i < count; ++i) {
        uint8_t* out = &rgb[i * 3];
        if (depth == 24) {
            const uint8_t* p = &pixels[i * 4];
            // Blue comes first in the decoded bytes and red first in rgb, so the outer two swap;
            // the fourth byte is dropped.
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
            continue;
        }
        const uint32_t v = pixels[i * 2] | (static_cast<uint32_t>(pixels[i * 2 + 1]) << 8);
        if (depth == 16) {
            // v has only 16 bits, so red needs no mask here: 0xF800 gives 31, then 255.
            out[0] = Widen5(v >> 11);
            out[1] = Widen6((v >> 5) & 0x3F);
            out[2] = Widen5(v & 0x1F);
        } else {
            // Bit 15 is not part of rgb555's red, so the mask keeps it out.
            out[0] = Widen5((v >> 10) & 0x1F);
            out[1] = Widen5((v >> 5) & 0x1F);
            out[2] = Widen5(v & 0x1F);
        }
    }
}
