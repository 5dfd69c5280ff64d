// SPDX-License-Identifier: BSD-2-Clause
// Which source frame each distorted frame is compared with. Both inputs'
// first frames may be skipped and the pairs counted out; within a window of
// frames, the pairing can also follow an encode that starts late or early,
// drops source frames or repeats one, found by least luma error:
// - at the start, the offset whose pairs of the window's first frames have
//   the least mean error, where that is at most half the in-order pairs';
// - later, only where a pair's error jumps above twice the median of the
//   last pairs', the last paired source frame (a repeat) or one of the next
//   frames (drops), where its error is at most half the in-order pair's.
// So a static scene, whose frames all err alike, keeps the in-order
// pairing, and so does a distorted frame unlike every candidate (a scene
// cut, a damaged frame). Frames are held here, raw, as the caller fills
// them. No I/O here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "frames/compared_planes.h"
#include "frames/kept_frames.h"

struct alignment_plan {
    std::int64_t skip[2] = {0, 0};  // frames left out at the start of source, distorted
    std::int64_t most_pairs = 0;    // 0: no limit
    std::int64_t window = 0;        // frames searched; 0: frames paired in order
};

// What the pairing found: how many frames the distorted input starts later
// than the source (negative: earlier), source frames left out between
// pairs, distorted frames paired with the source frame before them too, and
// distorted frames at the start with no partner.
struct alignment_record {
    std::int64_t offset = 0;
    std::int64_t dropped = 0;
    std::int64_t repeating = 0;
    std::int64_t unpaired = 0;
};

struct aligned_pair {
    std::int64_t distorted;  // its frame number in each input, from 0
    std::int64_t source;
    std::uint64_t sse[3];  // per measured plane
};

// Adds the squared differences of a whole frame pair's planes to
// sse, as add_plane_sse does; a caller may share the work among threads.
struct pair_summer {
    void (*add)(void* user, std::uint64_t (&sse)[3], const std::uint8_t* source,
                const std::uint8_t* distorted, const compared_planes& planes);
    void* user;
};

struct frame_aligner {
    alignment_plan plan;
    pair_summer summer = {nullptr, nullptr};  // null add: add_plane_sse alone
    compared_planes planes;                   // measured
    compared_planes luma;                     // searched
    std::size_t frame_bytes = 0;
    kept_frames held[2];  // source, distorted
    std::int64_t taken[2] = {0, 0};
    bool ended[2] = {false, false};
    bool started = false;           // the leading offset is settled
    std::int64_t next_source = 0;   // paired in order with the next distorted frame
    std::int64_t last_source = -1;  // paired last; -1: none yet
    std::int64_t pairs = 0;
    std::uint64_t recent[8] = {};  // the last pairs' luma errors
    int recent_count = 0;
    bool pending = false;  // the in-order pair below waits for frames to search
    std::uint64_t pending_sse[3] = {};
    alignment_record record;
};

// Readies a new aligner.
void start_aligner(frame_aligner& aligner, const alignment_plan& plan,
                   const compared_planes& planes, const compared_planes& luma,
                   std::size_t frame_bytes);

// Memory for an input's next frame, of frame_bytes; null without memory.
std::uint8_t* frame_room(frame_aligner& aligner, int side);
// The frame written into frame_room is the input's next.
void take_frame(frame_aligner& aligner, int side);
// The input's next frame lies at `at`, where it stays until the aligner
// lets it go or it is moved; false without memory.
bool take_frame_at(frame_aligner& aligner, int side, const std::uint8_t* at);
// The oldest frame of an input held, or the next to be taken.
std::int64_t first_held(const frame_aligner& aligner, int side);
// Frames taken at a place have moved by `by` bytes (a map moved along).
void move_held_frames(frame_aligner& aligner, int side, std::ptrdiff_t by);
// The input has no frame after those taken.
void end_input(frame_aligner& aligner, int side);

enum class pairing_step { pair, needs_source, needs_distorted, done };

// The next pair, or which input's next frame must come before it can be
// told, or that no pair follows.
pairing_step next_pair(frame_aligner& aligner, aligned_pair& pair);
