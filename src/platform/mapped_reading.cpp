// SPDX-License-Identifier: BSD-2-Clause
#include "platform/mapped_reading.h"

#include <algorithm>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::int64_t block_bytes = std::int64_t{2} << 20;

std::int64_t round_down(std::int64_t value, std::int64_t step)
{
    return value / step * step;
}

std::int64_t round_up(std::int64_t value, std::int64_t step)
{
    return round_down(value + step - 1, step);
}

// Address space that holds no pages and counts against no memory.
void* reserve(void* at, std::size_t length)
{
    const int fixed = at != nullptr ? MAP_FIXED : 0;
    return mmap(at, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | fixed, -1, 0);
}

}  // namespace

std::size_t most_window_bytes(std::int64_t first, std::int64_t end)
{
    return static_cast<std::size_t>(round_up(end, block_bytes) - round_down(first, block_bytes));
}

std::size_t widest_window_bytes(std::size_t span)
{
    return static_cast<std::size_t>(round_up(static_cast<std::int64_t>(span), block_bytes) +
                                    block_bytes);
}

bool reserve_map_region(std::size_t window_bytes, map_region& region)
{
    const auto part =
        static_cast<std::size_t>(round_up(static_cast<std::int64_t>(window_bytes), block_bytes));
    const std::size_t length = 2 * part + static_cast<std::size_t>(block_bytes);
    void* const reserved = reserve(nullptr, length);
    if (reserved == MAP_FAILED) {
        return false;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(reserved);
    const auto aligned =
        static_cast<std::uintptr_t>(round_up(static_cast<std::int64_t>(start), block_bytes));
    region.reserved = static_cast<std::uint8_t*>(reserved);
    region.reserved_length = length;
    region.base = region.reserved + (aligned - start);
    region.part = part;
    return true;
}

void free_map_region(map_region& region)
{
    if (region.reserved != nullptr) {
        munmap(region.reserved, region.reserved_length);
    }
    region = {};
}

bool map_file_range(int fd, std::int64_t first, std::int64_t end, std::int64_t file_size,
                    map_region& region, int side, map_window& window)
{
    const std::int64_t page = sysconf(_SC_PAGESIZE);
    const std::int64_t from = round_down(first, block_bytes);
    const std::int64_t to = std::min(round_up(end, block_bytes), round_up(file_size, page));
    const auto length = static_cast<std::size_t>(to - from);
    if (region.base == nullptr || length > region.part) {
        return false;
    }
    void* const at = region.base + static_cast<std::size_t>(side) * region.part;
    void* const map =
        mmap(at, length, PROT_READ, MAP_SHARED | MAP_FIXED, fd, static_cast<off_t>(from));
    if (map == MAP_FAILED) {
        return false;
    }
    window = {static_cast<const std::uint8_t*>(map), from, length};
    return true;
}

void drop_windows(map_region& region)
{
    // Mapping the reservation anew over both windows drops them in one call;
    // should that fail, the region is given up and maps stop.
    if (region.base != nullptr && reserve(region.base, 2 * region.part) == MAP_FAILED) {
        free_map_region(region);
    }
}
