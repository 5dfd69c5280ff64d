// SPDX-License-Identifier: BSD-2-Clause
// Where a stream's frames come from: the bytes read ahead while its layout
// was found, then its descriptor. A container's leads before frames are
// taken out on the way, so that its ring holds frames back to back as a raw
// stream does. Belongs to whoever reads the stream; no threads here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "containers/container.h"
#include "platform/stream_reading.h"

struct stream_source {
    // A file read as a stream is read by position from here, so that its
    // offset stays as it is; -1 reads forward.
    std::int64_t position = -1;
    std::int64_t frame_bytes = 0;   // framed: bytes of a frame after its lead
    std::int64_t payload_left = 0;  // framed: bytes of this frame still to come; 0 at a lead
    // Framed: after a damaged lead, bytes still to come from its start
    // before it counts as a failure; none while 0 or less.
    std::int64_t damaged_left = 0;
    // Bytes read and not yet handed on: carry[carry_begin, carry_end). It
    // grows up to carry_limit while a stream is read ahead.
    std::unique_ptr<std::uint8_t[]> carry;
    std::size_t carry_begin = 0;
    std::size_t carry_end = 0;
    std::size_t carry_capacity = 0;
    std::size_t carry_limit = 0;
    // Bytes read from the descriptor since the source began; framed: frames
    // handed on whole, and the bytes read up to the end of the last of them.
    std::int64_t read_bytes = 0;
    std::int64_t whole_frames = 0;
    std::int64_t read_at_whole = 0;
    int fd = -1;
    // The container whose leads come before frames, past its header; null
    // for raw frames back to back.
    const container* framing = nullptr;
    bool ended = false;   // nothing comes after the carried bytes
    bool failed = false;  // reading failed, or a lead is damaged, after them
};

// The carry's memory, enough for a whole header or lead line, empty; false
// when it cannot be had.
bool allocate_carry(stream_source& source);

// Readies the source of fd, read forward or, with a position of 0 or more,
// by position from there; its carry may grow to `limit` while it is read
// ahead. False without the memory.
bool start_stream_source(stream_source& source, int fd, std::int64_t position, std::size_t limit);

// The carry begins with a container's header of `header_bytes`, whose
// frames hold `frame_bytes` each: it is taken out, and leads from here on.
void take_header(stream_source& source, const container& framing, std::size_t header_bytes,
                 std::int64_t frame_bytes);

// The file position of the first carried byte, for a file read by position.
std::int64_t unread_position(const stream_source& source);

// A file read by position from here on needs no carry.
void drop_carry(stream_source& source);

// A file is read as a stream from `position` on, a lead first, with
// nothing carried. False without the memory.
bool restart_stream_source(stream_source& source, std::int64_t position);

// Whether reading ahead could bring more into the carry.
bool can_read_ahead(const stream_source& source);

// Bytes held in the carry, and the same as text.
std::size_t carried(const stream_source& source);
std::string_view carried_text(const stream_source& source);

// Reads once into the carry, after the bytes it holds, growing it when
// full and below its limit; nothing when it is full.
stream_read read_into_carry(stream_source& source);

// Hands on frame bytes into room, from the carry first, then reading the
// stream at most once if may_read (it would not wait); got holds how many.
// ended or failed only once every byte before that point has been handed
// on.
stream_read read_source(stream_source& source, std::span<std::uint8_t> room, std::size_t& got,
                        bool may_read);

// Whether read_source would hand on bytes, or tell the end, without
// reading: then there is nothing to wait for.
bool has_pending_bytes(const stream_source& source);
