// SPDX-License-Identifier: BSD-2-Clause
// Reading a regular file through maps of large windows. A worker reserves
// one region of address space with a part for each side's window, and keeps
// a window mapped across the units that lie in it: mapping, faulting in and
// dropping a window costs the more per byte the smaller it is, and a drop
// makes the other processors flush their TLBs. Mapped pages of a file are
// its page cache, not the worker's memory; the page tables of a window are,
// so windows are bounded. Windows start on 2 MiB blocks, so that the kernel
// can map large folios whole. Touching a mapped page that the file no
// longer holds, or that cannot be read, raises SIGBUS: see
// bus_error_guard.h. No threads here.
#pragma once

#include <cstddef>
#include <cstdint>

struct map_region {
    std::uint8_t* reserved = nullptr;  // as mmap gave it
    std::size_t reserved_length = 0;
    std::uint8_t* base = nullptr;  // aligned to a block
    std::size_t part = 0;          // bytes of each side's window, whole blocks, a block apart
};

struct map_window {
    const std::uint8_t* bytes = nullptr;  // file byte `offset` lies at bytes[0]
    std::int64_t offset = 0;
    std::size_t length = 0;
};

// Reserves room for two windows of at most `window_bytes` each, or of as
// much as the address space allows down to `least_bytes`; false when not
// even that can be had.
bool reserve_map_region(std::size_t window_bytes, std::size_t least_bytes, map_region& region);
void free_map_region(map_region& region);

// Maps file bytes from the block that holds `first` on, as many as the
// region's part for `side` holds and the file of size file_size has, in
// place of that side's window; false when no map can be had, and then the
// side has no window.
bool map_file_window(int fd, std::int64_t first, std::int64_t file_size, map_region& region,
                     int side, map_window& window);

// Whether file bytes [first, end) lie in the window.
inline bool window_holds(const map_window& window, std::int64_t first, std::int64_t end)
{
    return window.length > 0 && first >= window.offset &&
           end <= window.offset + static_cast<std::int64_t>(window.length);
}

// Where file byte `offset`, inside the window, lies in memory.
inline const std::uint8_t* window_bytes_at(const map_window& window, std::int64_t offset)
{
    return window.bytes + (offset - window.offset);
}
