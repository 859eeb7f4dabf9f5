// FFmpeg as the reference for the bundled video codec in tests and benchmarks: makes Video-1
// AVI files from lavfi sources with the ffmpeg command-line tool, reads their payloads back with
// libavformat, and decodes payloads with libavcodec's Video-1 decoder into top-down 15-bit
// pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Video1Clip {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<std::vector<uint8_t>> payloads;  // one per picture, in order
    std::vector<bool> keyframes;                 // as the file's index marks them
};

// Encodes `frames` pictures of a lavfi source (e.g. "testsrc2=size=640x480:rate=15") into a
// Video-1 AVI at path, keyframe every keyInterval pictures. False, with error set, on failure.
bool MakeVideo1Avi(const std::string& lavfiSource, int32_t frames, int32_t keyInterval,
                   const std::string& path, std::string& error);

// Reads every video payload of an AVI file. False, with error set, on failure.
bool ReadVideo1Avi(const std::string& path, Video1Clip& clip, std::string& error);

// A fresh temporary folder (removed by the caller, if it likes).
std::string MakeTempDirectory(const char* prefix);

class ReferenceDecoder {
public:
    ReferenceDecoder();
    ~ReferenceDecoder();
    ReferenceDecoder(const ReferenceDecoder&) = delete;
    ReferenceDecoder& operator=(const ReferenceDecoder&) = delete;

    bool Open(int32_t width, int32_t height);

    // Decodes the next payload. True with picture (width x height 15-bit words, top-down, the
    // unused top bit cleared) when FFmpeg produced a picture; false when it refused the payload.
    bool Decode(const uint8_t* payload, int32_t length, std::vector<uint16_t>& picture);

    // Decodes the next payload and drops the picture (for speed comparisons). True when FFmpeg
    // produced a picture.
    bool DecodeAndDrop(const uint8_t* payload, int32_t length);

private:
    bool Send(const uint8_t* payload, int32_t length);
    struct State;
    State* state_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
};
