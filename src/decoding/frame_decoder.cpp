// SPDX-License-Identifier: BSD-2-Clause
#include "decoding/frame_decoder.h"

#include <cerrno>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "decoding/ffmpeg_functions.h"

struct frame_decoder {
    // Read and sought through read_input and seek_input, and never closed by close_decoder.
    int fd;
    AVIOContext* io;
    AVFormatContext* format;
    AVCodecContext* codec;
    AVPacket* packet;
    // The index of the chosen video stream; packets of other streams are skipped.
    int stream;
    // Decoded frames; the first one sets width, height and pixel_format.
    std::uint64_t frames;
    std::uint64_t bytes;  // of the stream's packets read
    int width;            // of the first frame, as the decoder crops it
    int height;
    int pixel_format;
};

namespace {

constexpr int io_buffer_bytes = 1 << 16;

int read_input(void* opaque, std::uint8_t* buffer, int size)
{
    auto& d = *static_cast<frame_decoder*>(opaque);
    for (;;) {
        // Retries reads cut short by a signal; zero bytes means the end of the input, reported to
        // FFmpeg as AVERROR_EOF.
        const ssize_t got = read(d.fd, buffer, static_cast<std::size_t>(size));
        if (got > 0) {
            return static_cast<int>(got);
        }
        if (got == 0) {
            return AVERROR_EOF;
        }
        if (errno != EINTR) {
            return AVERROR(errno);
        }
    }
}

// Files seek, so that a container indexed at its end (mp4) can be read.
std::int64_t seek_input(void* opaque, std::int64_t offset, int whence)
{
    const auto& d = *static_cast<frame_decoder*>(opaque);
    // AVSEEK_SIZE asks for the file's size rather than for a move.
    if (whence == AVSEEK_SIZE) {
        struct stat status {};
        return fstat(d.fd, &status) == 0 ? status.st_size : AVERROR(errno);
    }
    // AVSEEK_FORCE is a flag FFmpeg adds, so it is stripped before lseek sees the plain whence.
    const off_t at = lseek(d.fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

std::string error_words(int code)
{
    char words[AV_ERROR_MAX_STRING_SIZE] = {};
    (void)ff().av_strerror(code, words, sizeof words);
    return words;
}

// Pipes and other non-files get no seek callback, so FFmpeg reads them straight through.
bool is_file(int fd)
{
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

bool open_stream(frame_decoder& d, int threads, std::string& problem)
{
    auto* buffer = static_cast<std::uint8_t*>(ff().av_malloc(io_buffer_bytes));
    d.format = ff().avformat_alloc_context();
    if (buffer == nullptr || d.format == nullptr) {
        // The I/O context does not own the buffer yet, so the buffer is freed here.
        ff().av_free(buffer);
        problem = error_words(AVERROR(ENOMEM));
        return false;
    }
    // The write flag is 0, for reading only. The decoder itself is the opaque pointer handed to
    // both callbacks.
    d.io = ff().avio_alloc_context(buffer, io_buffer_bytes, 0, &d, read_input, nullptr,
                                   is_file(d.fd) ? seek_input : nullptr);
    if (d.io == nullptr) {
        ff().av_free(buffer);
        problem = error_words(AVERROR(ENOMEM));
        return false;
    }
    d.format->pb = d.io;
    // With custom I/O set, avformat_close_input leaves the I/O context alone, and close_decoder
    // frees it.
    d.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure it frees the format context, and leaves ours to us.
    int status = ff().avformat_open_input(&d.format, nullptr, nullptr, nullptr);
    if (status >= 0) {
        status = ff().avformat_find_stream_info(d.format, nullptr);
    }
    const AVCodec* codec = nullptr;
    if (status >= 0) {
        status = ff().av_find_best_stream(d.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    }
    if (status < 0) {
        problem = status == AVERROR_STREAM_NOT_FOUND    ? "no video stream"
                  : status == AVERROR_DECODER_NOT_FOUND ? "no decoder for its video"
                                                        : error_words(status);
        return false;
    }
    // av_find_best_stream returns the stream's index when it succeeds.
    d.stream = status;
    d.codec = ff().avcodec_alloc_context3(codec);
    d.packet = ff().av_packet_alloc();
    if (d.codec == nullptr || d.packet == nullptr ||
        ff().avcodec_parameters_to_context(d.codec, d.format->streams[d.stream]->codecpar) < 0) {
        problem = error_words(AVERROR(ENOMEM));
        return false;
    }
    d.codec->thread_count = threads;
    // A damaged stream is an error, not a picture concealed from its
    // neighbours: its values would be the concealment's.
    d.codec->err_recognition |= AV_EF_EXPLODE;
    status = ff().avcodec_open2(d.codec, codec, nullptr);
    if (status < 0) {
        problem = "its decoder cannot start (" + error_words(status) + ")";
        return false;
    }
    return true;
}

}  // namespace

frame_decoder* open_decoder(int fd, int threads, std::string& problem)
{
    // stream and pixel_format start at -1, and every pointer starts null, so close_decoder can
    // release a half-opened decoder.
    auto* d = new (std::nothrow)
        frame_decoder{fd, nullptr, nullptr, nullptr, nullptr, -1, 0, 0, 0, 0, -1};
    if (d == nullptr) {
        problem = error_words(AVERROR(ENOMEM));
        return nullptr;
    }
    if (!open_stream(*d, threads, problem)) {
        close_decoder(d);
        return nullptr;
    }
    return d;
}

int decode_next(frame_decoder& d, AVFrame* frame, std::string& problem)
{
    for (;;) {
        // Frames are received before any packet is read, because the decoder may still hold frames
        // from the last packet; EAGAIN means it needs more input.
        int status = ff().avcodec_receive_frame(d.codec, frame);
        if (status == 0) {
            if ((frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 || frame->decode_error_flags != 0) {
                problem = "frame " + std::to_string(d.frames) + " is damaged";
                return -1;
            }
            if (d.frames++ == 0) {
                d.width = frame->width;
                d.height = frame->height;
                d.pixel_format = frame->format;
            }
            return 1;
        }
        if (status == AVERROR_EOF) {
            return 0;
        }
        if (status != AVERROR(EAGAIN)) {
            problem = "cannot be decoded (" + error_words(status) + ")";
            return -1;
        }
        status = ff().av_read_frame(d.format, d.packet);
        // At the input's end a null packet flushes the decoder, whose remaining frames are then
        // received until it returns AVERROR_EOF.
        if (status == AVERROR_EOF) {
            status = ff().avcodec_send_packet(d.codec, nullptr);
        } else if (status < 0) {
            problem = "cannot be read (" + error_words(status) + ")";
            return -1;
        } else if (d.packet->stream_index != d.stream) {
            ff().av_packet_unref(d.packet);
            continue;
        } else {
            // Only the video stream's packet bytes are counted, and this count feeds the bitrate.
            d.bytes += static_cast<std::uint64_t>(d.packet->size);
            status = ff().avcodec_send_packet(d.codec, d.packet);
            ff().av_packet_unref(d.packet);
        }
        // AVERROR_EOF from sending is let through, because the next receive reports the end.
        if (status < 0 && status != AVERROR_EOF) {
            problem = "cannot be decoded (" + error_words(status) + ")";
            return -1;
        }
    }
}

decoded_input describe_decoder(const frame_decoder& d)
{
    const AVStream* stream = d.format->streams[d.stream];
    // The average frame rate is used where the container gives one, and r_frame_rate otherwise.
    const AVRational rate =
        stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    decoded_input input{};
    input.container = d.format->iformat->name;
    input.codec = d.codec->codec->name;
    // Where no frame was decoded, the codec context's size and format stand in.
    const bool decoded = d.frames > 0;
    input.width = static_cast<std::uint32_t>(decoded ? d.width : d.codec->width);
    input.height = static_cast<std::uint32_t>(decoded ? d.height : d.codec->height);
    const char* pixel_format = ff().av_get_pix_fmt_name(
        decoded ? static_cast<AVPixelFormat>(d.pixel_format) : d.codec->pix_fmt);
    input.pixel_format = pixel_format != nullptr ? pixel_format : "";
    input.frame_rate = rate.den > 0 ? av_q2d(rate) : 0.0;
    input.frames = d.frames;
    // The stream's own bits over its frames' duration: the rate of a
    // rate-distortion point.
    input.bitrate =
        input.frame_rate > 0.0 && d.frames > 0
            ? static_cast<double>(d.bytes) * 8.0 * input.frame_rate / static_cast<double>(d.frames)
            : 0.0;
    return input;
}

void close_decoder(frame_decoder* d)
{
    if (d == nullptr) {
        return;
    }
    ff().av_packet_free(&d->packet);
    ff().avcodec_free_context(&d->codec);
    // A format context that failed to open is freed already.
    ff().avformat_close_input(&d->format);
    if (d->io != nullptr) {
        // The buffer is freed through io->buffer because the I/O context may have replaced the
        // buffer first allocated.
        ff().av_freep(&d->io->buffer);
        ff().avio_context_free(&d->io);
    }
    delete d;
}
