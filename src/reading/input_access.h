// SPDX-License-Identifier: BSD-2-Clause
// One side of a run as the comparer sees it: ask for frames and get a view
// of their bytes, or learn where the input ends or fails. Positioned reads,
// maps and stream rings answer the same questions, so the comparer keeps
// only the order and end rules. A side_access belongs to one worker; its
// views stay valid until the next question or the end of the unit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/mapped_reading.h"
#include "reading/reading_plan.h"
#include "reading/shared_streams.h"

enum class access_way { positioned_reads, maps, stream };

struct side_access {
    const reading_plan* plan = nullptr;
    int side = 0;
    int fd = -1;  // the file as this worker reads it; its readahead is the worker's own
    access_way way = access_way::positioned_reads;
    std::uint8_t* piece = nullptr;      // positioned reads land here: plan->piece_bytes
    shared_streams* streams = nullptr;  // stream sides read their ring
    map_region* region = nullptr;       // maps: the worker's, shared by both sides
    std::int64_t* file_size = nullptr;  // maps: the worker's last look at the file's size, or -1
    map_window* window = nullptr;       // maps: the worker's window of this side
    // The unit's frames [window_first, window_end) lie in the window and were
    // whole when the unit began.
    std::int64_t window_first = 0;
    std::int64_t window_end = 0;
};

// A unit of frames [first, first + count) begins: maps serve the frames the
// file holds whole now, from the worker's window where it holds them, or
// else from one mapped anew where they begin. False when a map was wanted
// and none could be had.
bool begin_unit(side_access& access, std::int64_t first, std::int64_t count);
// The window serves no more frames of the unit, at its end or where it
// faulted; it stays mapped for the worker's next units.
void end_unit(side_access& access);

// What a side holds of the frames asked for. A file's leads are not
// checked yet: has_bare_line does, where the frames are compared.
struct held_frames {
    std::int64_t frames;       // from the first asked, their bytes at data + i * stride
    const std::uint8_t* data;  // the first frame's first byte
    std::int64_t stride;
    bool mapped;  // data lies in a map, whose pages may fault
};

// Frames from `first` on, at most `most`, held whole now without waiting:
// small frames read whole, frames whole in the map, frames in the ring. None
// where frames are read piece by piece.
held_frames hold_whole_frames(side_access& access, std::int64_t first, std::int64_t most);

// Whether the lead before a held frame's bytes is the bare one that a
// framed file read by position was found to have; true where there is none.
bool has_bare_line(const side_access& access, const std::uint8_t* data);

// irregular: a framed file read by position has a lead with parameters
// there, so its frames no longer lie at fixed strides.
enum class piece_state { whole, ended, failed, irregular };

struct held_piece {
    piece_state state;
    const std::uint8_t* data;
};

// Bytes [offset, offset + length) of a frame as reading it in order meets
// them, waiting for a stream to bring them; without need_bytes, only whether
// the input holds them (a file's size tells, so read errors there go
// unseen).
held_piece take_piece(side_access& access, std::int64_t frame, std::size_t offset,
                      std::size_t length, bool need_bytes);

// Waits until a stream side holds its frames before `frame`, or its stream
// ended or failed; nothing for a file. A file's frame is read no earlier
// than reading in order would read it, after the stream bytes before it:
// read earlier, its end could be found before the file grew.
void wait_for_frames_before(side_access& access, std::int64_t frame);

// Of the held frames [first, first + count) just compared, how many the
// input still holds whole: a file may have been cut meanwhile. The map
// serves none past them.

std::int64_t frames_still_whole(side_access& access, std::int64_t first, std::int64_t count);

// Frames asked for ahead of reading them, so that a cold run keeps the disk
// busy.
std::int64_t frames_ahead(const reading_plan& plan);

// A worker begins reading a file through fd: where only its compared bytes
// should come from the disk, readahead is turned off, and the first worker
// asks for the run's first frames.
void advise_start(const reading_plan& plan, int side, int fd, bool first_worker);

// Asks for frames [first, first + count) of a file ahead of reading them,
// where only their compared bytes should come from the disk.
void advise_frames(const side_access& access, std::int64_t first, std::int64_t count);
