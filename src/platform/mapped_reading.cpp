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

// The parts lie a block more than a part apart: were the two windows a power
// of two apart, their large pages would meet in the same TLB and cache sets
// byte for byte, and comparing them costs a fifth more.
std::uint8_t* part_of(const map_region& region, int side)
{
    return region.base + static_cast<std::size_t>(side) * (region.part + block_bytes);
}

}  // namespace

bool reserve_map_region(std::size_t window_bytes, std::size_t least_bytes, map_region& region)
{
    auto part =
        static_cast<std::size_t>(round_up(static_cast<std::int64_t>(window_bytes), block_bytes));
    const auto least =
        static_cast<std::size_t>(round_up(static_cast<std::int64_t>(least_bytes), block_bytes));
    for (;; part = std::max(least, static_cast<std::size_t>(round_up(
                                       static_cast<std::int64_t>(part / 4), block_bytes)))) {
        // A block to align the region, and one between the parts.
        const std::size_t length = 2 * part + 2 * static_cast<std::size_t>(block_bytes);
        void* const reserved = reserve(nullptr, length);
        if (reserved != MAP_FAILED) {
            const auto start = reinterpret_cast<std::uintptr_t>(reserved);
            const auto aligned = static_cast<std::uintptr_t>(
                round_up(static_cast<std::int64_t>(start), block_bytes));
            region = {static_cast<std::uint8_t*>(reserved), length,
                      static_cast<std::uint8_t*>(reserved) + (aligned - start), part};
            return true;
        }
        if (part <= least) {
            return false;
        }
    }
}

void free_map_region(map_region& region)
{
    if (region.reserved != nullptr) {
        munmap(region.reserved, region.reserved_length);
    }
    region = {};
}

bool map_file_window(int fd, std::int64_t first, std::int64_t file_size, map_region& region,
                     int side, map_window& window)
{
    window = {};
    if (region.base == nullptr) {
        return false;
    }
    const std::int64_t page = sysconf(_SC_PAGESIZE);
    const std::int64_t from = round_down(first, block_bytes);
    const std::int64_t to =
        std::min(from + static_cast<std::int64_t>(region.part), round_up(file_size, page));
    if (to <= from) {
        return false;
    }
    void* const at = part_of(region, side);
    const auto length = static_cast<std::size_t>(to - from);
    void* const map =
        mmap(at, length, PROT_READ, MAP_SHARED | MAP_FIXED, fd, static_cast<off_t>(from));
    if (map == MAP_FAILED) {
        // A failed map may have taken the old window with it: the part is
        // reserved again, so that no other map can land there; where even
        // that fails, no map goes into the region any more.
        if (reserve(at, region.part) == MAP_FAILED) {
            region.base = nullptr;
        }
        return false;
    }
    window = {static_cast<const std::uint8_t*>(map), from, length};
    return true;
}
