// SPDX-License-Identifier: BSD-2-Clause
// Reading a regular file through maps of bounded windows. A worker reserves
// one region of address space and maps both sides' windows into it, so that
// one call drops them together: every drop makes the other processors flush
// their TLBs, which costs more than the drop itself. Windows are widened to
// whole 2 MiB blocks where the file allows, so that the kernel can map large
// folios whole. Touching a mapped page that the file no longer holds, or
// that cannot be read, raises SIGBUS: see bus_error_guard.h. No threads here.
#pragma once

#include <cstddef>
#include <cstdint>

struct map_region {
    std::uint8_t* reserved = nullptr;  // as mmap gave it
    std::size_t reserved_length = 0;
    std::uint8_t* base = nullptr;  // aligned to a block
    std::size_t part = 0;          // bytes of each side's window, whole blocks
};

struct map_window {
    const std::uint8_t* bytes = nullptr;  // file byte `offset` lies at bytes[0]
    std::int64_t offset = 0;
    std::size_t length = 0;
};

// The bytes a window over file bytes [first, end) spans, at most.
std::size_t most_window_bytes(std::int64_t first, std::int64_t end);
// The bytes a window over `span` file bytes spans, at most, wherever they lie.
std::size_t widest_window_bytes(std::size_t span);

// Reserves room for two windows of at most `window_bytes` each; false when
// the address space cannot be had.
bool reserve_map_region(std::size_t window_bytes, map_region& region);
void free_map_region(map_region& region);

// Maps file bytes [first, end), which the file of size file_size holds, into
// the region's part for `side`; false when no map can be had.
bool map_file_range(int fd, std::int64_t first, std::int64_t end, std::int64_t file_size,
                    map_region& region, int side, map_window& window);

// Drops every window of the region and keeps the region.
void drop_windows(map_region& region);

// Where file byte `offset`, inside the window, lies in memory.
inline const std::uint8_t* window_bytes_at(const map_window& window, std::int64_t offset)
{
    return window.bytes + (offset - window.offset);
}
