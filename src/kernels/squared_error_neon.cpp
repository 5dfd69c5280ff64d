// SPDX-License-Identifier: BSD-2-Clause
#include "kernels/squared_error_neon.h"

#if defined(__aarch64__)

#include "kernels/squared_error_neon_blocks.h"

#if defined(__linux__)
#include <sys/auxv.h>
#endif

namespace {

// 2 * 255^2 per pairwise add, two adds per step.
uint32x4_t add_squares(uint32x4_t lanes, uint8x16_t d)
{
    const uint8x8_t low = vget_low_u8(d);
    // vmull_u8 squares each byte into 16 bits, since 255^2 = 65025 fits. vpadalq_u16 then adds
    // neighbouring squares into the 32-bit lanes.
    lanes = vpadalq_u16(lanes, vmull_u8(low, low));
    return vpadalq_u16(lanes, vmull_high_u8(d, d));
}

}  // namespace

std::uint64_t contiguous_neon(const std::uint8_t* a, const std::uint8_t* b, std::size_t length)
{
    return contiguous_blocks<add_squares>(a, b, length);
}

std::uint64_t odd_bytes_neon(const std::uint8_t* a, const std::uint8_t* b, std::size_t pairs)
{
    return odd_bytes_blocks<add_squares>(a, b, pairs);
}

std::uint64_t words_neon(const std::uint8_t* a, const std::uint8_t* b, std::size_t count)
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "samples are loaded as host words");
    // A square is below 2^32; each step adds two of them to a 64-bit lane.
    uint64x2_t first = vdupq_n_u64(0);
    uint64x2_t second = vdupq_n_u64(0);
    std::size_t done = 0;
    // Written as count - done so the comparison cannot wrap, since done never passes count. For
    // example, count 21 takes two steps, done 16, and leaves 5 samples for words_reference.
    for (; count - done >= 8; done += 8) {
        const uint16x8_t x = vreinterpretq_u16_u8(vld1q_u8(a + 2 * done));
        const uint16x8_t y = vreinterpretq_u16_u8(vld1q_u8(b + 2 * done));
        // vabdq_u16 gives |x - y| without sign trouble. vmull widens each difference to its 32-bit
        // square, and vpadalq_u32 adds neighbouring pairs into 64-bit lanes.
        const uint16x8_t d = vabdq_u16(x, y);
        first = vpadalq_u32(first, vmull_u16(vget_low_u16(d), vget_low_u16(d)));
        second = vpadalq_u32(second, vmull_high_u16(d, d));
    }
    return vaddvq_u64(first) + vaddvq_u64(second) +
           words_reference(a + 2 * done, b + 2 * done, count - done);
}

bool has_dotprod()
{
#if defined(__linux__) && defined(HWCAP_ASIMDDP)
    // On Linux the kernel's hardware capability bits report the dot-product extension. Elsewhere
    // this is false, so the plain NEON variant is chosen.
    return (getauxval(AT_HWCAP) & HWCAP_ASIMDDP) != 0;
#else
    return false;
#endif
}

#endif
