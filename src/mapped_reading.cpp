// SPDX-License-Identifier: BSD-2-Clause
#include "mapped_reading.h"

#include <algorithm>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// 2 << 20 is 2,097,152 bytes, the block that windows start and end on.
constexpr std::int64_t block_bytes = std::int64_t{2} << 20;

std::int64_t round_down(std::int64_t value, std::int64_t step)
{
    return value / step * step;
}

// For value 3 MiB and step 2 MiB: (3 + 2 − 1) / 2 × 2 = 4 MiB. A value already on a step stays
// put.
std::int64_t round_up(std::int64_t value, std::int64_t step)
{
    return round_down(value + step - 1, step);
}

}  // namespace

// For first 3 MiB and end 5 MiB this is 6 − 2 = 4 MiB. The map made may be shorter, where the file
// ends first.
std::size_t most_window_bytes(std::int64_t first, std::int64_t end)
{
    return static_cast<std::size_t>(round_up(end, block_bytes) - round_down(first, block_bytes));
}

bool map_file_range(int fd, std::int64_t first, std::int64_t end, std::int64_t file_size,
                    bool random_access, map_window& window)
{
    const std::int64_t page = sysconf(_SC_PAGESIZE);
    const std::int64_t from = round_down(first, block_bytes);
    // The end stops at the file's size rounded up to a page, never past the last page the file
    // reaches.
    const std::int64_t to = std::min(round_up(end, block_bytes), round_up(file_size, page));
    void* const map = mmap(nullptr, static_cast<std::size_t>(to - from), PROT_READ, MAP_SHARED, fd,
                           static_cast<off_t>(from));
    if (map == MAP_FAILED) {
        return false;
    }
    // Where only the compared bytes should come from the disk, a fault must
    // not read the pages around it.
    if (random_access) {
        (void)madvise(map, static_cast<std::size_t>(to - from), MADV_RANDOM);
    }
    // offset is the rounded start, not first, so window_bytes_at subtracts from it.
    window = {static_cast<const std::uint8_t*>(map), from, static_cast<std::size_t>(to - from)};
    return true;
}

void unmap_window(map_window& window)
{
    // The window is reset after unmapping, so a second call does nothing.
    if (window.bytes != nullptr) {
        munmap(const_cast<std::uint8_t*>(window.bytes), window.length);
    }
    window = {};
}
