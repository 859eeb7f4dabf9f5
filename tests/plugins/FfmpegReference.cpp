// FFmpeg-backed reference for the bundled video codec (tests and benchmarks only).
#include "tests/plugins/FfmpegReference.h"
#include "tests/support/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// Makes test clips with the external ffmpeg tool, splits them into compressed payloads and turns
// those into pictures to compare with. A test calls MakeVideo1Avi, then ReadVideo1Avi, then opens
// one ReferenceDecoder and feeds it the payloads in file order, because a predicted picture builds
// on the one the decoder holds. Decode and DecodeAndDrop both go through Send, which leaves the
// picture in the shared frame for them to release.
bool MakeVideo1Avi(const std::string& lavfiSource, int32_t frames, int32_t keyInterval,
                   const std::string& path, std::string& error) {
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i '" +
                                lavfiSource + "' -frames:v " + std::to_string(frames) + " -c:v msvideo1 -g " +
                                std::to_string(keyInterval) + " -keyint_min " + std::to_string(keyInterval) +
                                " '" + path + "'";
    const int status = std::system(command.c_str());
    // The status is the raw value from std::system, so on Linux an ffmpeg exit code of 1 shows up
    // as 256 in the message.
    if (status != 0) {
        error = "ffmpeg failed (" + std::to_string(status) + "): " + command;
        return false;
    }
    return true;
}

bool ReadVideo1Avi(const std::string& path, Video1Clip& clip, std::string& error) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        error = "cannot open " + path;
        return false;
    }
    bool ok = avformat_find_stream_info(format, nullptr) >= 0;
    const int stream = ok ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
    if (stream < 0) {
        error = "no video stream in " + path;
        avformat_close_input(&format);
        return false;
    }
    clip = Video1Clip{};
    clip.width = format->streams[stream]->codecpar->width;
    clip.height = format->streams[stream]->codecpar->height;
    AVPacket* packet = av_packet_alloc();
    // End of file and a read error both end this loop, so the tests compare the payload count with
    // the number of pictures they asked for.
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream) {
            // The bytes are copied because av_packet_unref below releases the packet's buffer.
            clip.payloads.emplace_back(packet->data, packet->data + packet->size);
            clip.keyframes.push_back((packet->flags & AV_PKT_FLAG_KEY) != 0);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return true;
}

std::string MakeTempDirectory(const char* prefix) {
    std::string pattern = vv_test::TempPath(std::string(prefix) + "XXXXXX");
    // mkdtemp overwrites the X characters in place, so it needs a writable, NUL-terminated copy. A
    // failure comes back as an empty string.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* made = mkdtemp(buffer.data());
    return made != nullptr ? std::string(made) : std::string();
}

struct ReferenceDecoder::State {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
};

ReferenceDecoder::ReferenceDecoder() = default;

ReferenceDecoder::~ReferenceDecoder() {
    if (state_ == nullptr) return;
    av_packet_free(&state_->packet);
    av_frame_free(&state_->frame);
    avcodec_free_context(&state_->context);
    delete state_;
}

bool ReferenceDecoder::Open(int32_t width, int32_t height) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MSVIDEO1);
    // A second Open on the same object is refused, even after a failed one, because state_ stays
    // set until the destructor frees it.
    if (codec == nullptr || state_ != nullptr) return false;
    state_ = new State;
    state_->context = avcodec_alloc_context3(codec);
    state_->frame = av_frame_alloc();
    state_->packet = av_packet_alloc();
    state_->context->width = width;
    state_->context->height = height;
    // 16 bits selects the decoder's RGB555 output; 8 would select palette pictures.
    state_->context->bits_per_coded_sample = 16;
    state_->context->thread_count = 1;
    width_ = width;
    height_ = height;
    return avcodec_open2(state_->context, codec, nullptr) >= 0;
}

bool ReferenceDecoder::Send(const uint8_t* payload, int32_t length) {
    if (state_ == nullptr) return false;
    if (av_new_packet(state_->packet, length) < 0) return false;
    // An empty payload may come with a null pointer, so nothing is copied. The packet then has
    // data but size 0, which avcodec_send_packet refuses.
    if (length > 0) std::memcpy(state_->packet->data, payload, static_cast<size_t>(length));
    const int sent = avcodec_send_packet(state_->context, state_->packet);
    av_packet_unref(state_->packet);
    if (sent < 0) return false;
    return avcodec_receive_frame(state_->context, state_->frame) >= 0;
}

bool ReferenceDecoder::DecodeAndDrop(const uint8_t* payload, int32_t length) {
    if (!Send(payload, length)) return false;
    av_frame_unref(state_->frame);
    return true;
}

bool ReferenceDecoder::Decode(const uint8_t* payload, int32_t length, std::vector<uint16_t>& picture) {
    if (!Send(payload, length)) return false;
    picture.resize(static_cast<size_t>(width_) * height_);
    for (int32_t y = 0; y < height_; ++y) {
        // linesize counts bytes and may include padding after the visible pixels, so the row
        // address is worked out in bytes before the cast.
        const auto* row = reinterpret_cast<const uint16_t*>(
            state_->frame->data[0] + static_cast<ptrdiff_t>(y) * state_->frame->linesize[0]);
        for (int32_t x = 0; x < width_; ++x) picture[static_cast<size_t>(y) * width_ + x] = row[x] & 0x7FFF;
    }
    av_frame_unref(state_->frame);
    return true;
}
