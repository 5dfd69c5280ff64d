// SPDX-License-Identifier: BSD-2-Clause
// How a run reads its two inputs: which are read by position and which as
// streams, how many workers share the work, how files' compared bytes reach
// memory, and how much is read and compared at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "containers/container.h"
#include "frames/compared_planes.h"
#include "frames/frame_alignment.h"
#include "frames/frame_psnr.h"
#include "frames/frame_window.h"
#include "frames/pixel_format.h"

enum class input_kind { positioned, stream };

// One worker compares about 10 GB/s of warm file bytes; 16 ask for more
// than the memory of most machines delivers. A caller's count is held to it
// too: each worker reopens the files and reserves address space for maps.
inline constexpr int most_workers = 16;

// How the compared bytes of positioned inputs reach memory: by positioned
// reads or through maps, chosen by timing the first units both ways, or
// forced to one way.
enum class file_access { measured, positioned_reads, maps };

struct stream_source;

// What a run measures of every frame pair, and what its inputs must hold.
inline constexpr int rule_depths = 9;

struct measured_frames {
    compared_planes planes;
    psnr_rule rule;
    std::int64_t raw_frame_bytes;  // of a raw input; 0 until a container's header tells
    pixel_format header_format;    // what a container's header must name
    bool from_header;              // no format given: the first header's holds
    bool all_planes;               // of a format taken from a header
    frame_window window;           // of every frame compared; width 0: the whole frame
    alignment_plan pairing = {};   // which source frame each distorted frame meets
    // From a header: the rule of each bit depth from 8 to 16, one taken once
    // the header tells the depth.
    psnr_rule depth_rules[rule_depths] = {};
};

// Frames paired one for one from the first of each, until either input ends.
bool pairs_in_order(const alignment_plan& pairing);

struct input_plan {
    int fd;
    input_kind kind;
    std::int64_t start;         // positioned: file offset of the first frame (its lead, framed)
    std::int64_t size;          // positioned: the file's size when the run began
    std::int64_t whole_frames;  // positioned: whole frames at the start; the file may change
    std::int64_t frame_bytes;   // bytes of a frame, without a container's lead
    std::int64_t frame_lead;    // positioned, framed: the bare lead before each frame
    std::int64_t frame_stride;  // positioned: from one frame to the next, lead included
    std::size_t ring_bytes;     // stream: memory for its frames, whole units, at least two
    stream_source* source;      // stream: where its bytes come from
    const container* framing;   // positioned, framed: the container whose leads it holds
};

struct reading_plan {
    measured_frames frames;
    input_plan inputs[2];  // source, distorted
    bool one_stream;       // both names reach one stream: frames alternate source, distorted
    // A source file that holds no whole frame beside a distorted stream:
    // reading in order ends before the stream.
    bool no_frame_pair;
    int processors;  // this process may run on, counted once
    int workers;     // threads that compare, the calling one among them
    file_access access;
    // Only the compared range of each frame should come from the disk: the
    // rest is a large part of a frame that is read in pieces.
    bool compared_only;
    std::size_t piece_bytes;    // most bytes of one input read and compared in one go
    std::int64_t batch_frames;  // frames read whole in one piece: > 1 for small frames
    std::int64_t unit_frames;   // most frames a worker takes at a time
    std::size_t window_bytes;   // of a worker's map of one file
    // The caller's flag, set from any thread or a signal handler to end the
    // run soon: null where none was given.
    const std::int32_t* stop;
};

// Whether the caller asked the run to end.
bool stop_asked(const reading_plan& plan);

// How long a wait on streams may last before the flag is looked at again:
// as long as it takes where there is none.
int stream_wait_ms(const reading_plan& plan);

// A regular file is read by position from its current offset, even while
// it is empty, so that it is followed as it grows; anything else (a pipe, a
// FIFO, a device, a socket) is read forward as a stream. A pipe, FIFO,
// socket or terminal named twice is one stream whose frames alternate;
// anything else named twice is two inputs, each read on its own.
// Every input is taken as raw YUV here; input_layouts.h fits the plan to
// inputs in a container, and size_reading_plan sizes it then.
reading_plan make_reading_plan(int source_fd, int distorted_fd, const measured_frames& frames,
                               file_access access, const std::int32_t* stop = nullptr);

// Sizes pieces, units, rings and workers from the inputs' frames.
void size_reading_plan(reading_plan& plan);

// Most bytes of a side read ahead while its layout is found: what a ring of
// its raw frames would hold.
std::size_t read_ahead_bytes(const reading_plan& plan, int side);

// Stream offset of byte `offset` of frame `frame` of one side.
std::int64_t stream_offset(const reading_plan& plan, int side, std::int64_t frame,
                           std::int64_t offset);
