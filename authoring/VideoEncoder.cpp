// The bundled codec's encoder: pictures converted to 15-bit colour words and handed to
// libavcodec's Video-1 encoder, one payload per picture; and the header tag of the codec.
#include "authoring/VideoEncoder.h"

#include <cstring>

#include "plugins/Video1Format.h"
#include "stream/MovieHeader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

// Encodes RGB24 pictures one at a time through libavcodec, and stamps or checks the codec tag in a
// movie header, which needs no encoder object. Open builds the context, one reusable frame and a
// packet; Encode repacks a picture into that frame, and EncodeFrame sends it and copies the
// resulting packet into the caller's vector. codec_ is set only at the end of a complete Open, so
// it doubles as the open flag.
void MarkHeaderForBundledCodec(uint8_t header[64]) {
    std::memcpy(header + video1::kHeaderTagOffset, video1::kHeaderTag, video1::kHeaderTagBytes);
}

// Writes through the struct's raw bytes, so it relies on MovieHeader having the same layout as the
// 64-byte header.
void MarkHeaderForBundledCodec(MovieHeader& header) {
    MarkHeaderForBundledCodec(reinterpret_cast<uint8_t*>(&header));
}

int32_t HeaderHasBundledCodec(const uint8_t header[64]) {
    return std::memcmp(header + video1::kHeaderTagOffset, video1::kHeaderTag, video1::kHeaderTagBytes) == 0;
}

// Owns the three libavcodec objects together, so an early return from Open frees whatever exists
// by then; the free functions accept pointers that are still null.
struct VideoEncoder::Codec {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;

    ~Codec() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
};

namespace {

std::string AvError(const char* what, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return std::string(what) + ": " + text;
}

}  // namespace

VideoEncoder::VideoEncoder() = default;
VideoEncoder::~VideoEncoder() {
    Close();
}

bool VideoEncoder::Open(int32_t width, int32_t height, int32_t keyframeInterval) {
    // Closing first means that a failed Open leaves the encoder closed rather than on its previous
    // set-up. Close keeps the error text, so it is cleared separately.
    Close();
    error_.clear();
    // Video-1 codes pictures in blocks of 4 x 4 pixels.
    if (width <= 0 || height <= 0 || width % 4 != 0 || height % 4 != 0) {
        error_ = "picture size must be positive multiples of 4";
        return false;
    }
    if (keyframeInterval < 1) keyframeInterval = 1;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MSVIDEO1);
    if (codec == nullptr) {
        error_ = "libavcodec has no Video-1 encoder";
        return false;
    }
    auto c = std::make_unique<Codec>();
    c->context = avcodec_alloc_context3(codec);
    c->frame = av_frame_alloc();
    c->packet = av_packet_alloc();
    if (c->context == nullptr || c->frame == nullptr || c->packet == nullptr) {
        error_ = "out of memory";
        return false;
    }
    c->context->width = width;
    c->context->height = height;
    c->context->pix_fmt = AV_PIX_FMT_RGB555LE;
    // libavcodec wants a time base before it opens an encoder; pts counts in these units, one per
    // picture.
    c->context->time_base = AVRational{1, 15};
    // The encoder starts a keyframe once keyint_min pictures have passed since the last one.
    c->context->keyint_min = keyframeInterval - 1;
    c->context->gop_size = keyframeInterval;
    int r = avcodec_open2(c->context, codec, nullptr);
    if (r < 0) {
        error_ = AvError("cannot open the Video-1 encoder", r);
        return false;
    }
    c->frame->format = AV_PIX_FMT_RGB555LE;
    c->frame->width = width;
    c->frame->height = height;
    // The buffer is sized from the format, width and height set just above. Alignment 0 lets
    // libavutil choose, so a row can be longer than its pixels and Encode has to step by linesize.
    r = av_frame_get_buffer(c->frame, 0);
    if (r < 0) {
        error_ = AvError("cannot allocate a picture", r);
        return false;
    }
    codec_ = std::move(c);
    width_ = width;
    height_ = height;
    frames_ = 0;
    return true;
}

bool VideoEncoder::PrepareWritablePicture(const void* picture) {
    if (!codec_ || picture == nullptr) {
        error_ = codec_ ? "no picture" : "encoder not open";
        return false;
    }
    // The encoder may still hold a reference to the buffer of the previous picture; in that case
    // the frame gets a buffer of its own before it is overwritten.
    const int r = av_frame_make_writable(codec_->frame);
    if (r < 0) {
        error_ = AvError("cannot write the picture", r);
        return false;
    }
    return true;
}

bool VideoEncoder::Encode(const uint8_t* rgb24, std::vector<uint8_t>& payload) {
    if (!PrepareWritablePicture(rgb24)) return false;
    AVFrame* f = codec_->frame;
    for (int32_t y = 0; y < height_; ++y) {
        const uint8_t* in = rgb24 + static_cast<size_t>(y) * width_ * 3;
        auto* out = reinterpret_cast<uint16_t*>(f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0]);
        // Keeps the top 5 bits of each colour, red highest: (255, 128, 8) becomes 31, 16 and 1,
        // packed as 0x7E01. The top bit of the word stays clear.
        for (int32_t x = 0; x < width_; ++x, in += 3)
            out[x] = static_cast<uint16_t>((in[0] >> 3) << 10 | (in[1] >> 3) << 5 | (in[2] >> 3));
    }
    return EncodeFrame(payload);
}

// Expects an open encoder and a filled frame, which Encode ensures through PrepareWritablePicture.
// The picture counter moves on even when encoding fails, so pts keeps rising.
bool VideoEncoder::EncodeFrame(std::vector<uint8_t>& payload) {
    AVFrame* f = codec_->frame;
    f->pts = frames_++;
    int r = avcodec_send_frame(codec_->context, f);
    if (r < 0) {
        error_ = AvError("the encoder refused the picture", r);
        return false;
    }
    // One packet is expected straight after each picture; an encoder that asked for more input
    // first would be reported as a failure here.
    r = avcodec_receive_packet(codec_->context, codec_->packet);
    if (r < 0) {
        error_ = AvError("the encoder gave no payload", r);
        return false;
    }
    // Copied before the unref, which gives up the packet's data.
    payload.assign(codec_->packet->data, codec_->packet->data + codec_->packet->size);
    av_packet_unref(codec_->packet);
    return true;
}

// Leaves error_ alone, so the last failure can still be read after closing.
void VideoEncoder::Close() {
    codec_.reset();
    width_ = 0;
    height_ = 0;
    frames_ = 0;
}
