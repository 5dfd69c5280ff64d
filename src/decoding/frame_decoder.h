// SPDX-License-Identifier: BSD-2-Clause
// One encoded input, demuxed and decoded by FFmpeg's libraries from a
// descriptor: its video frames one at a time, in presentation order, as
// the decoder holds them (cropped as the codec and container say).
#pragma once

#include <cstdint>
#include <string>

#include "decoding/decoded_measurement.h"

struct AVFrame;
struct frame_decoder;

// Opens the input's best video stream, read from where its descriptor
// stands; NULL with the problem in words.
frame_decoder* open_decoder(int fd, int threads, std::string& problem);

// The next frame into `frame`: 1, 0 past the last, -1 with the problem.
int decode_next(frame_decoder& decoder, AVFrame* frame, std::string& problem);

// What the input is, its frames and bits counted up to now.
decoded_input describe_decoder(const frame_decoder& decoder);

void close_decoder(frame_decoder* decoder);
