// SPDX-License-Identifier: BSD-2-Clause
// Reading a regular file through a map of a bounded window. A window is
// widened to whole 2 MiB blocks where the file allows, so that the kernel can
// map large folios whole. Touching a mapped page that the file no longer
// holds, or that cannot be read, raises SIGBUS: see bus_error_guard.h. No
// threads here.
#pragma once

#include <cstddef>
#include <cstdint>

struct map_window {
    const std::uint8_t* bytes = nullptr;  // file byte `offset` lies at bytes[0]
    std::int64_t offset = 0;
    std::size_t length = 0;
};

// The bytes a window over file bytes [first, end) spans, at most.
std::size_t most_window_bytes(std::int64_t first, std::int64_t end);

// Maps file bytes [first, end), which the file of size file_size holds; false
// when no map can be had.
bool map_file_range(int fd, std::int64_t first, std::int64_t end, std::int64_t file_size,
                    bool random_access, map_window& window);

void unmap_window(map_window& window);

// Where file byte `offset`, inside the window, lies in memory.
inline const std::uint8_t* window_bytes_at(const map_window& window, std::int64_t offset)
{
    return window.bytes + (offset - window.offset);
}
