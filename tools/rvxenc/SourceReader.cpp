// Source reading: one demuxer, a decoder for each chosen stream, a scaler and a resampler, driven
// packet by packet so that nothing is kept longer than the decoders keep it.
#include "tools/rvxenc/SourceReader.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// Reads a media file through FFmpeg and hands out RGB24 pictures at the movie's size and 16-bit
// sound at the movie's rate. Open picks the streams, opens their decoders and fills info_; Run,
// which needs a successful Open, feeds packets to the decoders and passes each decoded frame
// through the scaler or the resampler to a callback. Picture times and the start of the sound are
// measured from one shared origin, which keeps the two in step. Av owns the FFmpeg objects, and
// its single packet and frame are reused throughout.
struct SourceReader::Av {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    int videoIndex = -1;
    int audioIndex = -1;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    double origin = 0;  // seconds of the streams' clock that are time 0

    // Each of these calls accepts a null object, so an Open that failed halfway is cleaned up here
    // as well.
    ~Av() {
        swr_free(&resampler);
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&audio);
        avcodec_free_context(&video);
        avformat_close_input(&format);
    }
};

namespace {

std::string AvText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The context is a reference to a member of Av, so one allocated before a later step fails is
// still released by Av's destructor.
bool OpenDecoder(AVFormatContext* format, int index, AVCodecContext*& context, std::string& error) {
    const AVCodecParameters* parameters = format->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (codec == nullptr) {
        error = std::string("no decoder for its ") + avcodec_get_name(parameters->codec_id) + " stream";
        return false;
    }
    context = avcodec_alloc_context3(codec);
    if (context == nullptr) {
        error = "out of memory";
        return false;
    }
    int r = avcodec_parameters_to_context(context, parameters);
    if (r >= 0) {
        // Tells the decoder the unit of the packets' time stamps; it has to be set before the
        // decoder is opened.
        context->pkt_timebase = format->streams[index]->time_base;
#if defined(__SANITIZE_THREAD__)
        // FFmpeg's decoder threads hand frames over in code the thread sanitizer does not see,
        // which it reports as races; a sanitizer build decodes on the calling thread.
        context->thread_count = 1;
#else
        context->thread_count = 0;  // as many as FFmpeg thinks useful
#endif
        r = avcodec_open2(context, codec, nullptr);
    }
    if (r < 0) {
        error = std::string("cannot open its ") + avcodec_get_name(parameters->codec_id) + " decoder (" +
                AvText(r) + ")";
        return false;
    }
    return true;
}

// The stream's first time stamp in seconds, or 0 when the container does not give one.
double StreamStart(const AVStream* stream) {
    if (stream->start_time == AV_NOPTS_VALUE) return 0;
    return static_cast<double>(stream->start_time) * av_q2d(stream->time_base);
}

// The picture's place and size in the movie's frame, and the part of the source it shows.
struct Placement {
    int32_t x = 0, y = 0, width = 0, height = 0;                       // in the movie's frame
    int32_t cropLeft = 0, cropTop = 0, cropRight = 0, cropBottom = 0;  // of the source
};

// Fits the source, widened by its pixel aspect, into the movie's frame. sx and sy are the scales
// that would fill the width and the height: Pad takes the smaller so that everything fits, Crop
// the larger so that nothing stays empty.
Placement Place(int32_t srcWidth, int32_t srcHeight, double aspect, int32_t width, int32_t height,
                PictureFit fit) {
    Placement p;
    const double shownWidth = srcWidth * aspect;
    const double sx = width / shownWidth;
    const double sy = static_cast<double>(height) / srcHeight;
    if (fit == PictureFit::Pad) {
        const double s = std::min(sx, sy);
        // Sizes are rounded to even numbers and kept inside the frame. For 1920x1080 square pixels
        // in 640x480, s is 1/3, the picture is 640x360 and y is 60, which leaves bars of 60 lines
        // above and below.
        p.width = std::clamp(static_cast<int32_t>(std::lround(shownWidth * s / 2)) * 2, 2, width);
        p.height = std::clamp(static_cast<int32_t>(std::lround(srcHeight * s / 2)) * 2, 2, height);
        p.x = (width - p.width) / 2;
        p.y = (height - p.height) / 2;
    } else {
        const double s = std::max(sx, sy);
        // The part kept is counted in source pixels, hence the division by the aspect. For
        // 1920x1080 square pixels into 640x480, s is 4/9, so 1440 columns are kept and 240 are cut
        // from each side.
        const int32_t keepWidth =
            std::clamp(static_cast<int32_t>(std::lround(width / (s * aspect))), 1, srcWidth);
        const int32_t keepHeight = std::clamp(static_cast<int32_t>(std::lround(height / s)), 1, srcHeight);
        p.cropLeft = (srcWidth - keepWidth) / 2;
        // Taken as the remainder, so an odd overhang puts its extra column on the right and the
        // three parts still add up to srcWidth.
        p.cropRight = srcWidth - keepWidth - p.cropLeft;
        p.cropTop = (srcHeight - keepHeight) / 2;
        p.cropBottom = srcHeight - keepHeight - p.cropTop;
        p.width = width;
        p.height = height;
    }
    return p;
}

}  // namespace

SourceReader::SourceReader() = default;
// Defaulted here, where Av is a complete type, as destroying the one av_ holds requires.
SourceReader::~SourceReader() = default;

bool SourceReader::Open(const std::string& path, std::string& error) {
    // A new Av releases whatever an earlier Open left behind.
    av_ = std::make_unique<Av>();
    info_ = SourceInfo{};
    av_log_set_level(AV_LOG_QUIET);  // its lines would repeat ours less clearly
    int r = avformat_open_input(&av_->format, path.c_str(), nullptr, nullptr);
    if (r < 0) {
        error = r == AVERROR_INVALIDDATA ? "not a file FFmpeg can read" : AvText(r);
        if (r == AVERROR(ENOENT)) error = "no such file";
        if (r == AVERROR(EISDIR)) error = "is a directory";
        return false;
    }
    r = avformat_find_stream_info(av_->format, nullptr);
    if (r < 0) {
        error = "cannot read its streams (" + AvText(r) + ")";
        return false;
    }
    // FFmpeg's own choice of the best stream, which need not be the first in the file.
    av_->videoIndex = av_find_best_stream(av_->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // Cover art is a picture, not a video stream.
    if (av_->videoIndex >= 0 &&
        (av_->format->streams[av_->videoIndex]->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) {
        av_->videoIndex = -1;
    }
    if (av_->videoIndex < 0) {
        error = "no video stream";
        return false;
    }
    if (!OpenDecoder(av_->format, av_->videoIndex, av_->video, error)) return false;
    av_->audioIndex = av_find_best_stream(av_->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (av_->audioIndex >= 0) {
        // Sound is optional, but a sound stream that is present must have a working decoder or the
        // whole source is refused.
        std::string why;
        if (!OpenDecoder(av_->format, av_->audioIndex, av_->audio, why)) {
            error = "sound: " + why;
            return false;
        }
    }
    av_->packet = av_packet_alloc();
    av_->frame = av_frame_alloc();
    if (av_->packet == nullptr || av_->frame == nullptr) {
        error = "out of memory";
        return false;
    }

    AVStream* video = av_->format->streams[av_->videoIndex];
    info_.width = av_->video->width;
    info_.height = av_->video->height;
    const AVRational aspect = av_guess_sample_aspect_ratio(av_->format, video, nullptr);
    // The width in square pixels: 720 columns with a pixel aspect of 16:15 are shown 768 wide. An
    // unknown aspect counts as 1.
    info_.displayWidth = info_.width * (aspect.num > 0 && aspect.den > 0 ? av_q2d(aspect) : 1.0);
    const AVRational rate = av_guess_frame_rate(av_->format, video, nullptr);
    // 0 stands for an unknown rate; Run then assumes 0.04 s per picture and MovieRateFor 25
    // pictures per second.
    info_.framesPerSecond = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
    if (av_->format->duration != AV_NOPTS_VALUE && av_->format->duration > 0) {
        info_.duration = static_cast<double>(av_->format->duration) / AV_TIME_BASE;
    }
    av_->origin = StreamStart(video);
    if (av_->audio != nullptr) {
        info_.hasSound = true;
        info_.channels = av_->audio->ch_layout.nb_channels;
        info_.sampleRate = av_->audio->sample_rate;
        // The earlier start becomes time 0, so a lag between the streams is kept. With sound
        // starting at 1.0 s and pictures at 1.4 s, the first picture is delivered at 0.4 s.
        av_->origin = std::min(av_->origin, StreamStart(av_->format->streams[av_->audioIndex]));
    }
    if (info_.width <= 0 || info_.height <= 0) {
        error = "its video stream has no picture size";
        return false;
    }
    return true;
}

bool SourceReader::Run(int32_t width, int32_t height, PictureFit fit, bool sound, int32_t sampleRate,
                       int32_t channels, const PictureSink& picture, const SoundSink& soundSink,
                       std::string& error) {
    Av& av = *av_;
    const bool withSound = sound && av.audio != nullptr;
    const AVStream* videoStream = av.format->streams[av.videoIndex];
    const double videoBase = av_q2d(videoStream->time_base);
    const double aspect = info_.displayWidth / info_.width;
    const double fallbackDuration = info_.framesPerSecond > 0 ? 1.0 / info_.framesPerSecond : 0.04;
    // Zeros are black in RGB24. Scaling writes just the placed rectangle, so the bars of Pad come
    // from this first fill.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3, 0);
    std::vector<int16_t> pcm;
    bool soundStarted = false;
    double lastPictureTime = -1;
    bool stopped = false;

    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, channels);

    auto deliverPicture = [&](AVFrame* f) -> bool {
        const int64_t stamp = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        // With a time base of 1/1000 and an origin of 0.5, a stamp of 1500 becomes 1.0 s. A
        // picture without a stamp follows the last one by the fallback duration.
        double seconds =
            stamp != AV_NOPTS_VALUE ? stamp * videoBase - av.origin : lastPictureTime + fallbackDuration;
        // Time stamps that go backwards (a broken file) are taken as following the last one.
        if (seconds <= lastPictureTime) seconds = lastPictureTime + 1e-6;
        lastPictureTime = seconds;
        const double duration =
            f->pkt_duration > 0 ? static_cast<double>(f->pkt_duration) * videoBase : fallbackDuration;
        const Placement p = Place(f->width, f->height, aspect, width, height, fit);
        f->crop_left = static_cast<size_t>(p.cropLeft);
        f->crop_right = static_cast<size_t>(p.cropRight);
        f->crop_top = static_cast<size_t>(p.cropTop);
        f->crop_bottom = static_cast<size_t>(p.cropBottom);
        // Cropping moves the frame's data pointers and reduces its width and height without
        // copying, so the scaler below sees only the part kept. The flag asks for the exact crop
        // even where that leaves the pointers unaligned.
        if (av_frame_apply_cropping(f, AV_FRAME_CROP_UNALIGNED) < 0) {
            error = "cannot crop a picture";
            return false;
        }
        // The context is reused while sizes and format stay the same and replaced when they
        // change, so a stream may switch its picture size midway.
        av.scaler =
            sws_getCachedContext(av.scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                 p.width, p.height, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (av.scaler == nullptr) {
            error = "cannot scale its pictures";
            return false;
        }
        // Points at the placed rectangle's first pixel, while the stride stays that of the whole
        // frame. With y 60, x 0 and width 640 the offset is 60 * 640 * 3 = 115200 bytes.
        uint8_t* target[4] = {rgb.data() + (static_cast<size_t>(p.y) * width + p.x) * 3, nullptr, nullptr,
                              nullptr};
        const int stride[4] = {width * 3, 0, 0, 0};
        sws_scale(av.scaler, f->data, f->linesize, 0, f->height, target, stride);
        // The buffer is overwritten by the next picture, so the callback has to copy what it wants
        // to keep.
        if (!picture(rgb.data(), seconds, duration)) {
            stopped = true;
            return false;
        }
        return true;
    };

    // A null frame asks for what the resampler still holds. That is allowed only after a first
    // frame, since the setup below reads the frame's layout, format and rate.
    auto deliverSound = [&](AVFrame* f) -> bool {
        if (!soundStarted) {
            soundStarted = true;
            if (swr_alloc_set_opts2(&av.resampler, &outLayout, AV_SAMPLE_FMT_S16, sampleRate, &f->ch_layout,
                                    static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) < 0 ||
                swr_init(av.resampler) < 0) {
                error = "cannot resample its sound";
                return false;
            }
            // Sound that starts after time 0 is preceded by silence; sound before it is dropped.
            const AVStream* s = av.format->streams[av.audioIndex];
            const int64_t stamp =
                f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
            const double start = stamp != AV_NOPTS_VALUE ? stamp * av_q2d(s->time_base) - av.origin : 0;
            // Counted in samples per channel at the output rate: a start at 0.5 s and 22050 Hz
            // gives 11025, which is 22050 zeros for stereo.
            const int64_t offset = std::llround(start * sampleRate);
            if (offset > 0) {
                pcm.assign(static_cast<size_t>(offset) * static_cast<size_t>(channels), 0);
                if (!soundSink(pcm)) {
                    stopped = true;
                    return false;
                }
            } else if (offset < 0) {
                // Dropped at the output side, so the count is in movie samples: a start 0.1 s
                // early at 22050 Hz discards 2205 of them.
                swr_drop_output(av.resampler, static_cast<int>(-offset));
            }
        }
        // An upper bound that includes samples held back from earlier frames. The buffer is sized
        // for it, but only the samples actually made are passed on.
        const int most = swr_get_out_samples(av.resampler, f != nullptr ? f->nb_samples : 0);
        if (most <= 0) return true;
        pcm.resize(static_cast<size_t>(most) * static_cast<size_t>(channels));
        // AV_SAMPLE_FMT_S16 interleaves its channels, so one plane holds them all.
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(pcm.data())};
        // Null input makes the resampler flush its remaining samples.
        const int made = swr_convert(av.resampler, out, most,
                                     f != nullptr ? const_cast<const uint8_t**>(f->extended_data) : nullptr,
                                     f != nullptr ? f->nb_samples : 0);
        if (made < 0) {
            error = "cannot resample its sound";
            return false;
        }
        if (made > 0 &&
            !soundSink(std::span<const int16_t>(pcm.data(), static_cast<size_t>(made) * channels))) {
            stopped = true;
            return false;
        }
        return true;
    };

    // Everything a decoder has ready after a packet (or, with packet null, at the end).
    auto drain = [&](AVCodecContext* decoder, const AVPacket* packet) -> bool {
        // A null packet starts the decoder's flush, which releases the frames it held back for
        // reordering. Receiving until it asks for more input leaves it ready for the next packet.
        int r = avcodec_send_packet(decoder, packet);
        if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_EOF) {
            if (r == AVERROR_INVALIDDATA) return true;  // a damaged packet: skipped, as players do
            error = "cannot decode (" + AvText(r) + ")";
            return false;
        }
        for (;;) {
            r = avcodec_receive_frame(decoder, av.frame);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r == AVERROR_INVALIDDATA) continue;
            if (r < 0) {
                error = "cannot decode (" + AvText(r) + ")";
                return false;
            }
            const bool ok = decoder == av.video ? deliverPicture(av.frame) : deliverSound(av.frame);
            // Released before ok is tested, so the shared frame is empty on the failing path as
            // well.
            av_frame_unref(av.frame);
            if (!ok) return false;
        }
    };

    bool ok = true;
    for (;;) {
        const int r = av_read_frame(av.format, av.packet);
        if (r == AVERROR_EOF) break;
        if (r < 0) {
            error = "cannot read (" + AvText(r) + ")";
            ok = false;
            break;
        }
        // Packets of other streams, and of the sound when it is not wanted, are read and dropped.
        if (av.packet->stream_index == av.videoIndex) {
            ok = drain(av.video, av.packet);
        } else if (withSound && av.packet->stream_index == av.audioIndex) {
            ok = drain(av.audio, av.packet);
        }
        av_packet_unref(av.packet);
        if (!ok) break;
    }
    if (ok) ok = drain(av.video, nullptr);
    if (ok && withSound) ok = drain(av.audio, nullptr);
    // What the resampler still holds.
    if (ok && withSound && soundStarted) ok = deliverSound(nullptr);
    av_channel_layout_uninit(&outLayout);
    if (stopped) error.clear();
    return ok;
}
