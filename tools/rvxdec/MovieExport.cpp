// The export's muxing: one video stream (MS Video-1 copied, or FFV1 made here) and one PCM sound
// stream, interleaved by libavformat by their time stamps.
#include "tools/rvxdec/MovieExport.h"

#include <cctype>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

namespace {

// A dot counts only when it comes after the last slash or backslash: "out/Clip.AVI" gives "avi",
// while "takes.avi/clip" gives an empty string, as does a name without a dot. The cast in the loop
// matters because tolower is undefined for negative char values.
std::string LowerExtension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// A Video-1 payload is a keyframe when it codes every block itself: no skip code, and enough
// data for all blocks (a payload that ends early keeps the rest of the previous picture).
bool CodesEveryBlock(const uint8_t* p, int32_t length, int64_t blocks) {
    // Offset of the next unread byte. A block takes 2, 6 or 18 bytes, and the remaining length is
    // checked before each read, so a payload cut off inside a block returns false instead of being
    // read past its end.
    int64_t at = 0;
    for (int64_t block = 0; block < blocks; ++block) {
        if (length - at < 2) return false;
        const uint32_t b = p[at + 1];
        at += 2;
        // High bytes 0x84 to 0x87 are skip codes. This test must come before the next one, which
        // would otherwise take them for one-colour blocks, as they are above 0x80 too.
        if ((b & 0xFCu) == 0x84u) return false;
        if (b >= 0x80u) continue;  // one colour: the code word itself
        if (length - at < 2) return false;
        // The top bit of the first colour picks the block's form: set, eight colours follow (16
        // bytes); clear, two colours follow (4 bytes).
        at += (p[at + 1] & 0x80u) != 0 ? 16 : 4;
        if (at > length) return false;
    }
    return true;
}

// The byte callback's pointer: const from libavformat 61 on.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using AvioBytes = const uint8_t*;
#else
using AvioBytes = uint8_t*;
#endif

constexpr int kAvioBufferBytes = 64 * 1024;

// libavformat's bytes into the output file, and its seeks (the AVI and Matroska muxers go back
// to fill in sizes). A failure is kept by the output file, whose words the error line uses.
int WriteBytes(void* opaque, AvioBytes bytes, int size) {
    // The AVIO context remembers the negative return as its error, which Finish looks at after the
    // last flush.
    return static_cast<OutputFile*>(opaque)->Write(bytes, static_cast<size_t>(size)) ? size : AVERROR(EIO);
}

int64_t SeekBytes(void* opaque, int64_t offset, int whence) {
    auto* out = static_cast<OutputFile*>(opaque);
    // AVSEEK_FORCE is a flag that may be combined with the whence value, so it is masked off
    // before the comparisons below.
    whence &= ~AVSEEK_FORCE;
    // A question about the size, not a seek: the position stays where it is.
    if (whence == AVSEEK_SIZE) return out->Size();
    // An unknown whence becomes -1 and is refused below together with targets before the start of
    // the file.
    const int64_t at = whence == SEEK_SET   ? offset
                       : whence == SEEK_CUR ? out->Position() + offset
                       : whence == SEEK_END ? out->Size() + offset
                                            : -1;
    return at >= 0 && out->Seek(at) ? at : AVERROR(EIO);
}

// "Skip the rest of the picture": what an empty video chunk means to the decoder (the picture
// stays as it was), as a packet a muxer can carry.
const uint8_t kKeepPicture[2] = {0x00, 0x84};

}  // namespace

// Holds the libav objects of one export. The two streams belong to the format context and are
// freed with it; the other pointers are owned here.
struct MovieExport::Av {
    AVFormatContext* format = nullptr;
    AVStream* video = nullptr;
    AVStream* sound = nullptr;
    AVCodecContext* encoder = nullptr;  // FFV1, for pictures of other codecs
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // Set once avformat_write_header has succeeded; Finish requires it, because a trailer may only
    // follow a written header.
    bool headerWritten = false;

    // Works at whatever point Open stopped, since the free functions accept null pointers. The I/O
    // context is released by hand because avformat_free_context leaves a caller's own one alone,
    // and its buffer is taken from pb because libavformat may have replaced the one first given.
    ~Av() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&encoder);
        if (format != nullptr) {
            if (format->pb != nullptr) {
                av_freep(&format->pb->buffer);
                avio_context_free(&format->pb);
            }
            avformat_free_context(format);
        }
    }
};

// Defined here, not in the header, because unique_ptr needs the complete Av type to destroy it.
MovieExport::MovieExport() = default;

MovieExport::~MovieExport() {
    Discard();
}

bool MovieExport::KnownExtension(const std::string& path) {
    const std::string ext = LowerExtension(path);
    return ext == "avi" || ext == "mkv";
}

// Returns false in every case, so callers can write "return Fail(...)". A negative code adds
// libav's text for it; 0 means there is none to add.
bool MovieExport::Fail(const std::string& what, int code) {
    // A write that failed in the file: its own words name the file and the cause.
    if (out_.Failed()) {
        error_ = out_.Error();
        return false;
    }
    error_ = path_ + ": " + what;
    if (code < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(code, text, sizeof text);
        error_ += std::string(": ") + text;
    }
    return false;
}

// av_ goes first because its I/O context holds a pointer to out_.
void MovieExport::Discard() {
    av_.reset();
    out_.Discard();
}

bool MovieExport::Open(const std::string& path, const ExportLayout& layout) {
    Discard();
    error_.clear();
    layout_ = layout;
    // Set before the first check, as Fail puts the path in front of its message.
    path_ = path;
    pictures_ = 0;
    soundFrames_ = 0;
    const char* muxer = LowerExtension(path) == "avi" ? "avi" : "matroska";
    if (!KnownExtension(path)) return Fail("the name must end in .avi or .mkv", 0);
    if (layout.width <= 0 || layout.height <= 0 || layout.rateNum <= 0 || layout.rateDen <= 0)
        return Fail("the movie has no picture size or frame rate to export", 0);

    av_ = std::make_unique<Av>();
    Av& av = *av_;
    int r = avformat_alloc_output_context2(&av.format, nullptr, muxer, nullptr);
    if (r < 0 || av.format == nullptr) return Fail("libavformat cannot write " + std::string(muxer), r);
    av.packet = av_packet_alloc();
    if (av.packet == nullptr) return Fail("out of memory", 0);

    // Duration of one picture, the inverse of the rate: 15/1 pictures a second gives 1/15 s.
    const AVRational frameTime{static_cast<int>(layout.rateDen), static_cast<int>(layout.rateNum)};
    av.video = avformat_new_stream(av.format, nullptr);
    if (av.video == nullptr) return Fail("out of memory", 0);
    // Only a request: avformat_write_header may choose another time base (Matroska counts
    // milliseconds), so packets are rescaled to the stream's value when written.
    av.video->time_base = frameTime;
    av.video->avg_frame_rate = AVRational{frameTime.den, frameTime.num};
    av.video->r_frame_rate = av.video->avg_frame_rate;
    if (layout.copyVideo1) {
        AVCodecParameters* p = av.video->codecpar;
        p->codec_type = AVMEDIA_TYPE_VIDEO;
        p->codec_id = AV_CODEC_ID_MSVIDEO1;
        p->width = layout.width;
        p->height = layout.height;
        // 16 bits a pixel: the decoder's 15-bit colour mode, not its 8-bit palette mode.
        p->bits_per_coded_sample = 16;
    } else {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
        if (codec == nullptr) return Fail("libavcodec has no FFV1 encoder", 0);
        av.encoder = avcodec_alloc_context3(codec);
        av.frame = av_frame_alloc();
        if (av.encoder == nullptr || av.frame == nullptr) return Fail("out of memory", 0);
        av.encoder->width = layout.width;
        av.encoder->height = layout.height;
        av.encoder->pix_fmt = AV_PIX_FMT_BGR0;
        av.encoder->time_base = frameTime;
        av.encoder->framerate = av.video->avg_frame_rate;
        r = avcodec_open2(av.encoder, codec, nullptr);
        if (r < 0) return Fail("cannot open the FFV1 encoder", r);
        // Done after avcodec_open2, so that the stream also gets the extradata the encoder makes
        // on opening.
        r = avcodec_parameters_from_context(av.video->codecpar, av.encoder);
        if (r < 0) return Fail("cannot describe the FFV1 stream", r);
        av.frame->format = AV_PIX_FMT_BGR0;
        av.frame->width = layout.width;
        av.frame->height = layout.height;
        // Needs the format and size set above. Alignment 0 lets libavutil choose, so a row may be
        // longer than width * 4 bytes.
        r = av_frame_get_buffer(av.frame, 0);
        if (r < 0) return Fail("cannot allocate a picture", r);
    }

    if (layout.channels > 0) {
        if (layout.sampleRate <= 0) return Fail("the movie's sound has no sample rate", 0);
        av.sound = avformat_new_stream(av.format, nullptr);
        if (av.sound == nullptr) return Fail("out of memory", 0);
        // One tick for each sample frame, the unit soundFrames_ counts in.
        av.sound->time_base = AVRational{1, layout.sampleRate};
        AVCodecParameters* p = av.sound->codecpar;
        p->codec_type = AVMEDIA_TYPE_AUDIO;
        p->codec_id = AV_CODEC_ID_PCM_S16LE;
        p->sample_rate = layout.sampleRate;
        av_channel_layout_default(&p->ch_layout, layout.channels);
        p->format = AV_SAMPLE_FMT_S16;
        p->bits_per_coded_sample = 16;
        // Bytes in one sample frame: 4 for stereo.
        p->block_align = layout.channels * 2;
        p->bit_rate = static_cast<int64_t>(layout.sampleRate) * layout.channels * 16;
    }

    // The output is opened only after the streams are set up, so a refused layout or a lacking
    // encoder creates no file.
    if (!out_.Open(path, OutputKind::File)) return Fail(out_.Error(), 0);
    auto* buffer = static_cast<uint8_t*>(av_malloc(kAvioBufferBytes));
    if (buffer == nullptr) return Fail("out of memory", 0);
    // From here the context owns the buffer; only if its creation fails is the buffer freed
    // separately.
    av.format->pb = avio_alloc_context(buffer, kAvioBufferBytes, 1, &out_, nullptr, WriteBytes, SeekBytes);
    if (av.format->pb == nullptr) {
        av_free(buffer);
        return Fail("out of memory", 0);
    }
    av.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    r = avformat_write_header(av.format, nullptr);
    if (r < 0) return Fail("cannot write the header", r);
    av.headerWritten = true;
    return true;
}

// Writes one packet for a copied picture or a run of sound. pts and duration are in the stream's
// own units, pictures or sample frames. The data is copied, so the caller may reuse its buffer at
// once.
bool MovieExport::Write(int32_t stream, int64_t pts, int64_t duration, bool key, const uint8_t* data,
                        size_t size) {
    Av& av = *av_;
    AVStream* s = av.format->streams[stream];
    const AVRational from = stream == av.video->index ? AVRational{static_cast<int>(layout_.rateDen),
                                                                   static_cast<int>(layout_.rateNum)}
                                                      : AVRational{1, layout_.sampleRate};
    AVPacket* pkt = av.packet;
    int r = av_new_packet(pkt, static_cast<int>(size));
    if (r < 0) return Fail("out of memory", r);
    std::memcpy(pkt->data, data, size);
    pkt->stream_index = stream;
    // Decoding order is display order, so both stamps are equal.
    pkt->pts = pkt->dts = av_rescale_q(pts, from, s->time_base);
    // Rounding the end and subtracting the rounded start keeps neighbours touching. At 15 pictures
    // a second in milliseconds, picture 0 runs from 0 to 67 and picture 1 from 67 to 133, lasting
    // 66.
    pkt->duration = av_rescale_q(pts + duration, from, s->time_base) - pkt->pts;
    if (key) pkt->flags |= AV_PKT_FLAG_KEY;
    // The muxer takes over the packet's data and may queue it until the other stream catches up;
    // the packet comes back blank for the next use.
    r = av_interleaved_write_frame(av.format, pkt);
    av_packet_unref(pkt);
    if (r < 0) return Fail("cannot write", r);
    return true;
}

bool MovieExport::AddVideo1Payload(const uint8_t* payload, int32_t length) {
    if (!av_ || !layout_.copyVideo1) return Fail("the export is not open for Video-1 pictures", 0);
    // Video-1 blocks are 4 x 4 pixels: 640 x 480 gives 160 * 120 = 19200.
    const int64_t blocks = static_cast<int64_t>(layout_.width / 4) * (layout_.height / 4);
    // An empty chunk still takes up one picture's time, so later pictures keep their place against
    // the sound. Its skip code makes CodesEveryBlock return false, so it is not marked as a
    // keyframe.
    if (length <= 0) {
        payload = kKeepPicture;
        length = sizeof kKeepPicture;
    }
    const bool key = CodesEveryBlock(payload, length, blocks);
    return Write(av_->video->index, pictures_++, 1, key, payload, static_cast<size_t>(length));
}

// Moves finished packets from the encoder to the muxer. EAGAIN means it wants another picture, EOF
// that it is empty after the flush in Finish; both are normal ends.
bool MovieExport::Drain() {
    Av& av = *av_;
    for (;;) {
        const int r = avcodec_receive_packet(av.encoder, av.packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return Fail("the FFV1 encoder failed", r);
        av.packet->stream_index = av.video->index;
        // The encoder stamps packets in its own time base, which can differ from the one the muxer
        // settled on.
        av_packet_rescale_ts(av.packet, av.encoder->time_base, av.video->time_base);
        const int w = av_interleaved_write_frame(av.format, av.packet);
        av_packet_unref(av.packet);
        if (w < 0) return Fail("cannot write", w);
    }
}

bool MovieExport::AddPicture(const uint8_t* bgr0) {
    if (!av_ || av_->encoder == nullptr) return Fail("the export is not open for decoded pictures", 0);
    Av& av = *av_;
    // The encoder may still hold a reference to the last picture's buffer; in that case the frame
    // gets a new one, so the copy below does not alter a picture in use.
    int r = av_frame_make_writable(av.frame);
    if (r < 0) return Fail("cannot write the picture", r);
    const size_t row = static_cast<size_t>(layout_.width) * 4;
    // Copied row by row because linesize can be larger than the tightly packed source row.
    for (int32_t y = 0; y < layout_.height; ++y)
        std::memcpy(av.frame->data[0] + static_cast<ptrdiff_t>(y) * av.frame->linesize[0], bgr0 + y * row,
                    row);
    av.frame->pts = pictures_++;
    r = avcodec_send_frame(av.encoder, av.frame);
    if (r < 0) return Fail("the FFV1 encoder refused a picture", r);
    return Drain();
}

bool MovieExport::AddSound(const uint8_t* pcm, size_t bytes) {
    if (!av_ || av_->sound == nullptr) return Fail("the export has no sound stream", 0);
    const size_t frameBytes = static_cast<size_t>(layout_.channels) * 2;
    // Only whole sample frames are written: 10 bytes of stereo make 2 frames, 8 bytes. Fewer bytes
    // than one frame write nothing and succeed.
    const int64_t frames = static_cast<int64_t>(bytes / frameBytes);
    if (frames == 0) return true;
    const bool ok =
        Write(av_->sound->index, soundFrames_, frames, true, pcm, static_cast<size_t>(frames) * frameBytes);
    // The running total is the next block's start time: after 1470 frames at 22050 Hz, sound goes
    // on at 1/15 s.
    soundFrames_ += frames;
    return ok;
}

// The order matters: the encoder's last packets must precede the trailer, and the trailer's bytes
// must reach the file before it is renamed.
bool MovieExport::Finish(const std::string& otherName) {
    if (!av_ || !av_->headerWritten) return Fail("the export was not opened", 0);
    Av& av = *av_;
    if (av.encoder != nullptr) {
        // A null frame tells the encoder that no more pictures come, so that Drain runs until EOF.
        const int r = avcodec_send_frame(av.encoder, nullptr);
        if (r < 0) return Fail("the FFV1 encoder failed at the end", r);
        if (!Drain()) return false;
    }
    // Also writes out the packets still queued for interleaving.
    int r = av_write_trailer(av.format);
    if (r < 0) return Fail("cannot finish the file", r);
    // Up to a buffer's worth of bytes can still be waiting in memory; a write failure shows up in
    // pb->error, hence the check after the flush.
    avio_flush(av.format->pb);
    if (av.format->pb->error < 0) return Fail("cannot finish the file", av.format->pb->error);
    // Drops the context that points at out_ before the file is committed; later Add calls then
    // fail on the null av_.
    av_.reset();
    const bool committed = otherName.empty() ? out_.Commit() : out_.CommitAs(otherName);
    if (!committed) return Fail(out_.Error(), 0);
    return true;
}
