// SPDX-License-Identifier: BSD-2-Clause
// Reading a stream forward into a ring of whole frames with large reads, and
// waiting on several streams at once without missing a wake. No threads
// here: whoever shares a ring guards its fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The part of a stream held in memory. Offsets count bytes from the first
// byte read; the ring holds bytes [released, filled).
struct stream_source;

struct stream_ring {
    stream_source* source = nullptr;
    std::uint8_t* bytes = nullptr;
    std::size_t capacity = 0;
    std::int64_t released = 0;  // bytes below this are done with
    std::int64_t filled = 0;    // bytes below this have been read
    bool ended = false;         // the stream ended at filled
    bool failed = false;        // reading failed at filled
};

// Where stream byte `offset`, held in the ring, lies in memory.
const std::uint8_t* ring_bytes_at(const stream_ring& ring, std::int64_t offset);

// The free room right after the filled bytes, up to the end of the ring.
std::span<std::uint8_t> ring_room(const stream_ring& ring);

enum class stream_read { some, ended, failed };

// One read into room; got holds how many bytes came. With a position, a
// file is read there by position, and the position moves past the bytes.
stream_read read_stream(int fd, std::span<std::uint8_t> room, std::size_t& got,
                        std::int64_t* position = nullptr);

// Waits until a stream in fds can be read without blocking, or wake_fd can,
// or for at most timeout_ms (-1: as long as it takes); ready[i] tells which
// streams can, and woken whether wake_fd can. False when waiting itself
// failed.
bool wait_for_streams(std::span<const int> fds, int wake_fd, std::span<bool> ready, bool& woken,
                      int timeout_ms = -1);
