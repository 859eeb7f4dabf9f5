// Writes RVX6 movie files: the 64-byte header (every byte as the caller sets it), frames, and
// chunks in either padding form, plus raw escape hatches for malformed test fixtures. Builds
// the movie in memory; Finish hands back the bytes or writes them to a file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "stream/ChunkHeader.h"
#include "stream/MovieHeader.h"

// How a chunk whose payload is not a multiple of 4 bytes expresses its fill.
enum class ChunkPadding {
    // size = 8 + payload bytes (not a multiple of 4); the fill that follows is not counted.
    Uncounted,
    // size = 8 + payload raised to a multiple of 4, counting the fill; padCount says how many.
    Counted,
};

// Not thread-safe; one writer per movie. Errors are reported by FinishToFile's result, never
// thrown: the in-memory part cannot fail short of running out of memory.
class MovieWriter {
public:
    // Header defaults: "RVX6", 640 x 480, depth 16, no sound, field 28 = 1, everything else 0.
    MovieWriter();

    // The header record. Every field, interpreted or not, is written exactly as set here, except
    // dataEnd and frameCount, which Finish fills in unless OverrideDataEnd / OverrideFrameCount
    // were called.
    MovieHeader& Header() { return header_; }
    // Replaces all 64 header bytes at once (for instance a header marked for a codec).
    void SetHeaderBytes(std::span<const uint8_t, MOVIE_HEADER_BYTES> bytes);
    void OverrideDataEnd(int32_t dataEnd) { dataEndOverride_ = dataEnd; }
    void OverrideFrameCount(int32_t frameCount) { frameCountOverride_ = frameCount; }
    // Byte used for the fill after a payload that is not a multiple of 4 (default 0).
    void SetFillByte(uint8_t fill) { fillByte_ = fill; }

    // Starts a frame: its size word is filled in by EndFrame.
    void BeginFrame();
    // A chunk of the current frame (or, outside a frame, just the chunk's bytes).
    void AddChunk(uint16_t tag, std::span<const uint8_t> payload,
                  ChunkPadding padding = ChunkPadding::Uncounted);
    // Ends the current frame: its size word becomes the bytes written since BeginFrame (or
    // sizeOverride, for frames that disagree with their chunks). Counts one frame.
    void EndFrame(std::optional<int32_t> sizeOverride = std::nullopt);
    // A whole frame of one chunk.
    void AddFrame(uint16_t tag, std::span<const uint8_t> payload,
                  ChunkPadding padding = ChunkPadding::Uncounted);

    // Escape hatches for malformed fixtures. A chunk header with exactly these values followed by
    // exactly these payload bytes (no fill added). Raw bytes anywhere. A zero size word (the
    // in-band end of the data).
    void AddRawChunk(int32_t size, uint16_t tag, int8_t padCount, std::span<const uint8_t> bytes,
                     uint8_t reserved6 = 0);
    void WriteRaw(std::span<const uint8_t> bytes);
    void WriteInt32(int32_t value);
    // dataEnd (unless overridden) becomes the current offset instead of the file's length, so
    // that what is written afterwards lies past the end of the data.
    void MarkDataEnd();

    // Offset of the next byte to be written, counted from the start of the file.
    int32_t Offset() const;
    int32_t FramesWritten() const { return frames_; }

    // Hands back everything written after the header since the last call, and forgets it; an
    // open frame is ended first. Offsets, dataEnd and the frame count go on counting the bytes
    // handed back, so a writer of a file can write each frame out as it is made and Finish the
    // header alone at the end.
    std::vector<uint8_t> TakeBody();

    // The finished movie: header (with dataEnd and frameCount filled in) and everything written.
    // An open frame is ended first. The writer can be finished more than once.
    std::vector<uint8_t> Finish();
    // Finish to a file; false with a message in error (when given) if it cannot be written.
    bool FinishToFile(const std::string& path, std::string* error = nullptr);

private:
    void PutInt32At(size_t at, int32_t value);

    MovieHeader header_;
    std::vector<uint8_t> body_;  // everything after the header not yet taken
    size_t taken_ = 0;           // bytes handed back by TakeBody
    std::optional<int32_t> dataEndOverride_;
    std::optional<int32_t> frameCountOverride_;
    std::optional<int32_t> markedDataEnd_;
    std::optional<size_t> frameStart_;  // offset in body_ of the open frame's size word
    int32_t frames_ = 0;
    uint8_t fillByte_ = 0;
};
