// SPDX-License-Identifier: BSD-2-Clause
#include "reading/stream_source.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// `read_bytes` counts every byte taken from the descriptor, whether it went to the carry or
// straight into a ring.
stream_read read_once(stream_source& s, std::span<std::uint8_t> into, std::size_t& got)
{
    const stream_read outcome =
        read_stream(s.fd, into, got, s.position >= 0 ? &s.position : nullptr);
    s.read_bytes += static_cast<std::int64_t>(got);
    return outcome;
}

// Framed: n more bytes of the current frame are handed on; the frame is whole
// when none is left, at the bytes read so far less those still carried.
void hand_on_payload(stream_source& s, std::int64_t n)
{
    s.payload_left -= n;
    if (s.payload_left == 0) {
        ++s.whole_frames;
        // Example: 1,000 bytes read with 40 still carried put the frame's end at 960.
        s.read_at_whole = s.read_bytes - static_cast<std::int64_t>(carried(s));
    }
}

// A lead plus its frame: how far past a damaged lead the stream must reach before it counts as
// failed.
std::int64_t whole_frame_bytes(const stream_source& s)
{
    return static_cast<std::int64_t>(s.framing->bare_lead.size()) + s.frame_bytes;
}

void note_outcome(stream_source& s, stream_read outcome)
{
    s.ended = outcome == stream_read::ended;
    s.failed = outcome == stream_read::failed;
}

// Moves carried frame bytes into room; at a lead, takes it out once the
// carry holds all of it. False when nothing more can be done
// without reading.
bool hand_on_carried(stream_source& s, std::span<std::uint8_t> room, std::size_t& got)
{
    if (carried(s) == 0 || got == room.size()) {
        return false;
    }
    // Raw, or inside a frame's payload: copy the least of what is carried, what room is left, and
    // what the frame still lacks. With 100 carried, 60 of room and 30 of payload left, 30 are
    // copied. The next call then reads the lead behind them.
    if (s.framing == nullptr || s.payload_left > 0) {
        std::size_t n = std::min(carried(s), room.size() - got);
        if (s.framing != nullptr) {
            n = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(n), s.payload_left));
        }
        std::memcpy(room.data() + got, s.carry.get() + s.carry_begin, n);
        s.carry_begin += n;
        if (s.framing != nullptr) {
            hand_on_payload(s, static_cast<std::int64_t>(n));
        }
        got += n;
        return true;
    }
    // Framed and at a lead, with `payload_left` at 0.
    const std::string_view text = carried_text(s);
    std::size_t line = 0;
    switch (s.framing->read_lead(text, line)) {
    case lead_check::bare:
    case lead_check::with_parameters:
        s.carry_begin += line;
        s.payload_left = s.frame_bytes;
        return true;
    // A partial lead waits for more bytes, unless the stream has ended. Then it is handled as a
    // damaged lead.
    case lead_check::incomplete:
        if (!s.ended) {
            return false;
        }
        break;
    case lead_check::damaged:
        break;
    }
    // Not a lead. As where a file is read by position, it fails only
    // once the stream holds a whole frame from it; before that the stream
    // just ends.
    s.damaged_left = whole_frame_bytes(s) - static_cast<std::int64_t>(text.size());
    // Example: a 6-byte lead and a 100-byte frame, with 40 bytes carried, leave 66 to come. If the
    // stream ends before them, it just ends without failing.
    s.carry_begin = s.carry_end = 0;
    s.failed = s.damaged_left <= 0;
    return false;
}

// Reads on past a damaged lead, keeping nothing, until a whole frame
// would have come or the stream ends.
void read_past_damage(stream_source& s)
{
    (void)read_into_carry(s);
    // Each call reads once more and throws the bytes away, counting them against `damaged_left`.
    s.damaged_left -= static_cast<std::int64_t>(carried(s));
    s.carry_begin = s.carry_end = 0;
    s.failed = s.failed || s.damaged_left <= 0;
}

}  // namespace

bool allocate_carry(stream_source& s)
{
    // Two bytes beyond the longest line. The limit is raised so the carry is never smaller than
    // its first size.
    s.carry_capacity = longest_container_line() + 2;
    s.carry_limit = std::max(s.carry_limit, s.carry_capacity);
    s.carry_begin = s.carry_end = 0;
    s.carry.reset(new (std::nothrow) std::uint8_t[s.carry_capacity]);
    return s.carry != nullptr;
}

bool start_stream_source(stream_source& s, int fd, std::int64_t position, std::size_t limit)
{
    s.fd = fd;
    s.position = position;
    s.carry_limit = limit;
    return allocate_carry(s);
}

void take_header(stream_source& s, const container& framing, std::size_t header_bytes,
                 std::int64_t frame_bytes)
{
    // The header is dropped from the carry. Whole frames are counted from the bytes read so far,
    // less those still carried.
    s.carry_begin += header_bytes;
    s.framing = &framing;
    s.frame_bytes = frame_bytes;
    s.read_at_whole = s.read_bytes - static_cast<std::int64_t>(carried(s));
}

std::int64_t unread_position(const stream_source& s)
{
    return s.position - static_cast<std::int64_t>(carried(s));
}

void drop_carry(stream_source& s)
{
    s.carry.reset();
    s.carry_begin = s.carry_end = s.carry_capacity = 0;
}

bool restart_stream_source(stream_source& s, std::int64_t position)
{
    s.position = position;
    // Counts and flags start over. An existing carry is kept, only emptied.
    s.read_bytes = s.whole_frames = s.read_at_whole = 0;
    s.payload_left = s.damaged_left = 0;
    s.ended = s.failed = false;
    if (s.carry == nullptr) {
        return allocate_carry(s);
    }
    s.carry_begin = s.carry_end = 0;
    return true;
}

bool can_read_ahead(const stream_source& s)
{
    // More can come in through room at the carry's end, room freed by moving it down, or by
    // growing it.
    return !s.ended && !s.failed &&
           (s.carry_end < s.carry_capacity || s.carry_begin > 0 ||
            s.carry_capacity < s.carry_limit);
}

std::size_t carried(const stream_source& s)
{
    return s.carry_end - s.carry_begin;
}

std::string_view carried_text(const stream_source& s)
{
    return {reinterpret_cast<const char*>(s.carry.get()) + s.carry_begin, carried(s)};
}

stream_read read_into_carry(stream_source& s)
{
    // Carried bytes are moved to the front first, so all free room lies at the end.
    if (s.carry_begin > 0) {
        std::memmove(s.carry.get(), s.carry.get() + s.carry_begin, carried(s));
        s.carry_end -= s.carry_begin;
        s.carry_begin = 0;
    }
    if (s.carry_end == s.carry_capacity && s.carry_capacity < s.carry_limit) {
        // Doubled but held to the limit: 4,096 with a limit of 10,000 grows to 8,192, then to
        // 10,000.
        const std::size_t grown = std::min(s.carry_limit, 2 * s.carry_capacity);
        std::unique_ptr<std::uint8_t[]> larger(new (std::nothrow) std::uint8_t[grown]);
        // Without the memory nothing is read, and `some` leaves the stream's state as it was.
        if (!larger) {
            return stream_read::some;
        }
        std::memcpy(larger.get(), s.carry.get(), s.carry_end);
        s.carry = std::move(larger);
        s.carry_capacity = grown;
    }
    if (s.carry_end == s.carry_capacity) {
        return stream_read::some;
    }
    std::size_t got = 0;
    const stream_read outcome =
        read_once(s, {s.carry.get() + s.carry_end, s.carry_capacity - s.carry_end}, got);
    s.carry_end += got;
    // Only an end or a failure changes the flags.
    if (outcome != stream_read::some) {
        note_outcome(s, outcome);
    }
    return outcome;
}

stream_read read_source(stream_source& s, std::span<std::uint8_t> room, std::size_t& got,
                        bool may_read)
{
    got = 0;
    // Without `may_read`, the loop starts as if it had already read, so only carried bytes are
    // handed on.
    bool did_read = !may_read;
    for (;;) {
        while (!s.failed && hand_on_carried(s, room, got)) {
        }
        if (got == room.size() || s.ended || s.failed || did_read) {
            break;
        }
        did_read = true;
        if (s.damaged_left > 0) {
            read_past_damage(s);
            continue;
        }
        // Nothing carried and frame bytes expected: read them straight into the room, at most what
        // the frame still lacks.
        if (carried(s) == 0 && (s.framing == nullptr || s.payload_left > 0)) {
            // Frame bytes go straight into the room: no copy.
            std::size_t length = room.size() - got;
            if (s.framing != nullptr) {
                length = static_cast<std::size_t>(
                    std::min<std::int64_t>(static_cast<std::int64_t>(length), s.payload_left));
            }
            std::size_t n = 0;
            const stream_read outcome = read_once(s, room.subspan(got, length), n);
            got += n;
            if (s.framing != nullptr) {
                hand_on_payload(s, static_cast<std::int64_t>(n));
            }
            if (outcome != stream_read::some) {
                note_outcome(s, outcome);
            }
            continue;
        }
        // The carry may have been dropped after reading by position. A lead needs it back, and
        // without the memory the stream fails.
        if (!s.carry && !allocate_carry(s)) {
            s.failed = true;
            break;
        }
        (void)read_into_carry(s);
    }
    // Bytes handed on always report `some`. An end or a failure is told on a later call that hands
    // on nothing.
    if (got > 0) {
        return stream_read::some;
    }
    if (s.failed) {
        return stream_read::failed;
    }
    return s.ended ? stream_read::ended : stream_read::some;
}

bool has_pending_bytes(const stream_source& s)
{
    // An ended or failed source answers at once, so nothing is waited for.
    if (s.ended || s.failed) {
        return true;
    }
    if (carried(s) == 0) {
        return false;
    }
    std::size_t line = 0;
    // At a lead, anything but an incomplete lead lets `read_source` move on without reading: a
    // whole lead is taken out, and a damaged one starts the damage count.
    return s.framing == nullptr || s.payload_left > 0 ||
           s.framing->read_lead(carried_text(s), line) != lead_check::incomplete;
}
