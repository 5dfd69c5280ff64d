// SPDX-License-Identifier: BSD-2-Clause
// How a run reads its two inputs: which are read by position and which as
// streams, how many workers share the work, and how much is read at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame_geometry.h"

enum class input_kind { positioned, stream };

struct input_plan {
    int fd;
    input_kind kind;
    std::int64_t start;         // positioned: file offset of the first frame
    std::int64_t whole_frames;  // positioned: whole frames when the run starts
};

struct reading_plan {
    frame_geometry geometry;
    input_plan inputs[2];     // source, distorted
    bool one_stream;          // both names reach one stream: frames alternate source, distorted
    int workers;              // 1, or 2 when a second thread is worth having
    std::size_t piece_bytes;  // most bytes of one input read and compared in one go
    std::int64_t
        batch_frames;        // frames compared in one go: > 1 for frames read whole, 1 for pieces
    std::size_t ring_bytes;  // memory held for each stream: whole frames, at least two
};

// A regular file of known size is read by position from its current offset;
// anything else (a pipe, a FIFO, a device, a socket, a file that reports no
// size) is read forward as a stream.
reading_plan make_reading_plan(int source_fd, int distorted_fd, const frame_geometry& geometry);

// Stream offset of byte `offset` of frame `frame` of one side.
std::int64_t stream_offset(const reading_plan& plan, int side, std::int64_t frame,
                           std::int64_t offset);
