// Turns pictures into payloads of the bundled video codec (one payload per video chunk), for the
// tools and tests that make movies; and marks a movie header as carrying that codec, so that the
// bundled decoder accepts the movie. Uses libavcodec's Video-1 encoder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct MovieHeader;

// Sets header bytes 32..39 to the bundled codec's tag (other bytes untouched).
void MarkHeaderForBundledCodec(uint8_t header[64]);
void MarkHeaderForBundledCodec(MovieHeader& header);

// 1 when the header carries the bundled codec's tag, else 0.
int32_t HeaderHasBundledCodec(const uint8_t header[64]);

// One encoder per picture sequence; not thread-safe (use one object per thread). Failures are
// reported by results and Error(), never thrown.
class VideoEncoder {
public:
    VideoEncoder();
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Prepares to encode pictures of width x height pixels (multiples of 4). The first picture
    // and every keyframeInterval-th after it are keyframes (all blocks coded); the others may
    // skip blocks that match the previous picture. False (with Error() set) when the encoder
    // cannot be set up. Opening again replaces the previous set-up.
    bool Open(int32_t width, int32_t height, int32_t keyframeInterval = 30);

    // Encodes one RGB24 picture (3 bytes a pixel: red, green, blue; rows top-down; pitch
    // width x 3) into payload (replaced). False (with Error() set) on failure.
    bool Encode(const uint8_t* rgb24, std::vector<uint8_t>& payload);

    // Releases the encoder; safe when never opened.
    void Close();

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    const std::string& Error() const { return error_; }

private:
    struct Codec;
    // Checks that the encoder is open and picture is given, and makes the frame writable;
    // false with Error() set otherwise.
    bool PrepareWritablePicture(const void* picture);
    bool EncodeFrame(std::vector<uint8_t>& payload);

    std::unique_ptr<Codec> codec_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int64_t frames_ = 0;
    std::string error_;
};
