// SPDX-License-Identifier: BSD-2-Clause
// Encoded inputs measured as they decode: both inputs demuxed and decoded
// by FFmpeg's libraries, each frame pair handed to a libpsnr session where
// the decoders hold it, without a copy. A layer above libpsnr, which stays
// free of FFmpeg; where FFmpeg's libraries were not found at build time it
// refuses every input with the way to build it in. FFmpeg's libraries
// are loaded when a pair is first decoded, not when a program starts.
#pragma once

#include <array>
#include <cstdint>
#include <psnr/psnr.h>
#include <string>
#include <vector>

#include "decoding/input_signature.h"

// What an input was, as its container and codec tell.
struct decoded_input {
    std::string container;  // FFmpeg's name: "matroska,webm", "ivf", "yuv4mpegpipe"...
    std::string codec;      // its decoder's: "h264", "hevc", "libdav1d"...
    std::uint32_t width;    // of its frames, cropped as the codec and container say
    std::uint32_t height;
    std::string pixel_format;  // ffmpeg's name
    double frame_rate;         // frames per second; 0 where unknown
    std::uint64_t frames;      // decoded
    double bitrate;            // the stream's bits per second over its frames; 0 where unknown
};

enum class decoded_outcome {
    ok,
    unavailable,     // built without FFmpeg's libraries
    unreadable,      // an input FFmpeg cannot open as video
    broken,          // an input that fails to read or decode midway
    formats_differ,  // the inputs' frames differ in size or pixel format
    unmeasurable,    // frames of a pixel format libpsnr does not measure
    refused,         // libpsnr refused the run: `status` says why
};

struct decoded_run {
    decoded_outcome outcome = decoded_outcome::ok;
    int input = 0;        // the input the outcome is about: 0 source, 1 distorted
    std::string problem;  // in words, FFmpeg's among them
    psnr_status status = PSNR_OK;
    std::array<decoded_input, 2> inputs;
    psnr_summary summary = PSNR_SUMMARY_INIT;
};

// True where this build decodes.
bool decoding_built();

// Keeps FFmpeg's libraries from writing to standard error, process-wide:
// for a program that owns its messages, not for a module a host loads.
void quiet_decoders();

// Measures both inputs as options say (planes, peak, identical, threads for
// each decoder, stop, on_frame_values per pair), each read from where its
// descriptor stands; `starts` are what tell_input_start found of them.
// Frames pair in presentation order; after the shorter input ends, the
// longer is decoded to its end to count its frames (the summary's
// whole_frames). With bit_depth above 0, samples of fewer bits are shifted
// left to that many before they are compared.
decoded_run measure_decoded(const int (&fds)[2], const input_start (&starts)[2],
                            const psnr_options& options, int bit_depth);

// What went wrong, naming the input: "NAME: no video stream", "SOURCE is
// 1920x1080 yuv420p, DISTORTED 1280x720 yuv420p"...; raw_words are the
// front end's for a raw input's size and format ("--size and
// --pixel-format").
std::string decoded_problem_text(const decoded_run& run, const std::string (&names)[2],
                                 const std::string& raw_words);

// An input's description as named fields, in the order every front end
// shows them: "container", "codec", "width", "height", "pixel_format",
// "frame_rate", "frames", "bitrate"; each a text, a count or a figure.
struct input_field {
    const char* name;
    enum { text, count, figure } kind;
    std::string words;
    std::uint64_t whole;
    double value;
};
std::vector<input_field> input_fields(const decoded_input& input);
