// Movie writer: little-endian records and chunk padding, assembled in memory.
#include "authoring/MovieWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// Appends little-endian size words, chunk headers and payloads to body_, and lays the header out
// in Finish. BeginFrame leaves a zero size word that EndFrame patches once the frame's chunks are
// in. TakeBody may drain body_ between frames while taken_ and frames_ keep the running totals, so
// a later Finish returns a header covering the whole movie, followed by just the bytes not yet
// drained.
MovieWriter::MovieWriter() : header_{} {
    std::memcpy(header_.magic, "RVX6", 4);
    header_.width = 640;
    header_.height = 480;
    header_.depth = 16;
    header_.reserved28 = 1;
}

void MovieWriter::SetHeaderBytes(std::span<const uint8_t, MOVIE_HEADER_BYTES> bytes) {
    std::memcpy(&header_, bytes.data(), sizeof header_);
}

int32_t MovieWriter::Offset() const {
    // The header's 64 bytes count from the start although body_ never holds them, so a new writer
    // is already at 64.
    return static_cast<int32_t>(MOVIE_HEADER_BYTES + taken_ + body_.size());
}

void MovieWriter::WriteRaw(std::span<const uint8_t> bytes) {
    body_.insert(body_.end(), bytes.begin(), bytes.end());
}

void MovieWriter::WriteInt32(int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    WriteRaw(bytes);
}

void MovieWriter::PutInt32At(size_t at, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) body_[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

void MovieWriter::BeginFrame() {
    // Frames do not nest: one still open is closed and counted here, before its start is
    // overwritten.
    if (frameStart_) EndFrame();
    frameStart_ = body_.size();
    WriteInt32(0);  // filled in by EndFrame
}

void MovieWriter::EndFrame(std::optional<int32_t> sizeOverride) {
    if (!frameStart_) return;
    const size_t start = *frameStart_;
    // The size word counts itself: a frame with one 5-byte payload is 4 + 8 + 5 + 3 fill = 20
    // bytes.
    const int32_t size = sizeOverride ? *sizeOverride : static_cast<int32_t>(body_.size() - start);
    PutInt32At(start, size);
    frameStart_.reset();
    ++frames_;
}

void MovieWriter::AddRawChunk(int32_t size, uint16_t tag, int8_t padCount, std::span<const uint8_t> bytes,
                              uint8_t reserved6) {
    WriteInt32(size);
    const uint8_t rest[4] = {static_cast<uint8_t>(tag), static_cast<uint8_t>(tag >> 8), reserved6,
                             static_cast<uint8_t>(padCount)};
    WriteRaw(rest);
    WriteRaw(bytes);
}

void MovieWriter::AddChunk(uint16_t tag, std::span<const uint8_t> payload, ChunkPadding padding) {
    const int32_t n = static_cast<int32_t>(payload.size());
    // For n = 5, stored is 8 and fill 3: the size field is 13 with padCount 0 when uncounted, 16
    // with padCount 3 when counted.
    const int32_t stored = (n + 3) & ~3;
    const int32_t fill = stored - n;
    const bool counted = padding == ChunkPadding::Counted;
    AddRawChunk(CHUNK_HEADER_BYTES + (counted ? stored : n), tag, static_cast<int8_t>(counted ? fill : 0),
                payload);
    body_.insert(body_.end(), static_cast<size_t>(fill), fillByte_);
}

void MovieWriter::AddFrame(uint16_t tag, std::span<const uint8_t> payload, ChunkPadding padding) {
    BeginFrame();
    AddChunk(tag, payload, padding);
    EndFrame();
}

std::vector<uint8_t> MovieWriter::TakeBody() {
    // frameStart_ is an index into body_, so the size word must be patched before the bytes leave.
    if (frameStart_) EndFrame();
    taken_ += body_.size();
    std::vector<uint8_t> out;
    out.swap(body_);
    return out;
}

void MovieWriter::MarkDataEnd() {
    markedDataEnd_ = Offset();
}

std::vector<uint8_t> MovieWriter::Finish() {
    if (frameStart_) EndFrame();
    // Works on a copy, so header_ keeps the caller's values and a later call computes the totals
    // afresh.
    MovieHeader out = header_;
    // An override wins over a mark, and a mark over the current offset.
    out.dataEnd = dataEndOverride_ ? *dataEndOverride_ : (markedDataEnd_ ? *markedDataEnd_ : Offset());
    out.frameCount = frameCountOverride_ ? *frameCountOverride_ : frames_;
    std::vector<uint8_t> bytes(MOVIE_HEADER_BYTES + body_.size());
    std::memcpy(bytes.data(), &out, sizeof out);
    if (!body_.empty()) std::memcpy(bytes.data() + MOVIE_HEADER_BYTES, body_.data(), body_.size());
    return bytes;
}

bool MovieWriter::FinishToFile(const std::string& path, std::string* error) {
    const std::vector<uint8_t> bytes = Finish();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Closes even after a short write, and its result counts because buffered bytes may reach the
    // disk only now.
    const bool closed = std::fclose(f) == 0;
    if (written != bytes.size() || !closed) {
        if (error) *error = path + ": write failed";
        return false;
    }
    return true;
}
