// SPDX-License-Identifier: BSD-2-Clause
#include "platform/stream_reading.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

// The offset must lie in [released, filled). Its place is the offset modulo capacity, so stream
// byte 10 of a ring of 8 lies at bytes[2].
const std::uint8_t* ring_bytes_at(const stream_ring& ring, std::int64_t offset)
{
    return ring.bytes + static_cast<std::size_t>(offset) % ring.capacity;
}

std::span<std::uint8_t> ring_room(const stream_ring& ring)
{
    const std::size_t held = static_cast<std::size_t>(ring.filled - ring.released);
    const std::size_t at = static_cast<std::size_t>(ring.filled) % ring.capacity;
    // Bounded both by the free bytes and by the end of the buffer: capacity 8, released 3 and
    // filled 10 give 7 held, a start at 2 and room for 1. A full ring gives an empty span.
    const std::size_t length = std::min(ring.capacity - held, ring.capacity - at);
    return {ring.bytes + at, length};
}

stream_read read_stream(int fd, std::span<std::uint8_t> room, std::size_t& got,
                        std::int64_t* position)
{
    got = 0;
    // The first read that returns bytes ends the call, however few it returns; only EINTR is tried
    // again.
    for (;;) {
        const ssize_t n = position != nullptr ? pread(fd, room.data(), room.size(), *position)
                                              : read(fd, room.data(), room.size());
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            if (position != nullptr) {
                *position += n;
            }
            return stream_read::some;
        }
        if (n == 0) {
            return stream_read::ended;
        }
        if (errno != EINTR) {
            return stream_read::failed;
        }
    }
}

bool wait_for_streams(std::span<const int> fds, int wake_fd, std::span<bool> ready, bool& woken,
                      int timeout_ms)
{
    pollfd waits[3];
    const std::size_t count = std::min<std::size_t>(fds.size(), 2);
    for (std::size_t i = 0; i < count; ++i) {
        waits[i] = {fds[i], POLLIN, 0};
    }
    // The wake slot follows the streams and is left out of the count when wake_fd is negative; at
    // most two streams are watched.
    waits[count] = {wake_fd, POLLIN, 0};
    const nfds_t watched = count + (wake_fd >= 0 ? 1 : 0);
    while (poll(waits, watched, timeout_ms) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    // A timeout returns true with every flag false.
    for (std::size_t i = 0; i < count; ++i) {
        // A hang-up or an error is read too: the read tells which it is.
        ready[i] = waits[i].revents != 0;
    }
    woken = wake_fd >= 0 && waits[count].revents != 0;
    return true;
}
