// SPDX-License-Identifier: BSD-2-Clause
// What the x86-64 kernels share: steps of one vector of bytes summed into
// 32-bit lanes, each variant with its own step and flush, lanes flushed to
// 64 bits before they can overflow, and the tail left to a narrower variant.
// Each variant is compiled for its own extension, so these functions are
// static: a copy compiled for AVX2 is never called in place of the SSE2 one.
#pragma once

#if defined(__x86_64__)

#include <cstddef>
#include <cstdint>

// A contiguous step adds at most 2 * 2 * 255^2 = 260100 to each 32-bit lane
// (an odd-byte step half that), and 16384 steps * 260100 = 4261478400 < 2^32.
// A word step adds two squares below 2^32 to each 64-bit lane: 16384 steps
// add below 2^47.
static constexpr std::size_t x86_steps_per_flush = 16384;

using x86_tail_kernel = std::uint64_t (*)(const std::uint8_t*, const std::uint8_t*, std::size_t);

template <typename lanes_type,
          lanes_type (*add_step)(lanes_type, const std::uint8_t*, const std::uint8_t*),
          std::uint64_t (*flush)(lanes_type)>
static inline std::uint64_t sum_steps(const std::uint8_t* a, const std::uint8_t* b,
                                      std::size_t steps)
{
    constexpr std::size_t width = sizeof(lanes_type);
    std::uint64_t total = 0;
    std::size_t done = 0;
    while (done < steps) {
        const std::size_t left = steps - done;
        const std::size_t block = left < x86_steps_per_flush ? left : x86_steps_per_flush;
        lanes_type lanes{};
        for (std::size_t s = 0; s < block; ++s, ++done) {
            lanes = add_step(lanes, a + done * width, b + done * width);
        }
        total += flush(lanes);
    }
    return total;
}

// A kernel over `count` compared units (bytes, or pairs of which the odd
// byte is compared), each vector step taking `units_per_step` of them: whole
// vectors, then the tail.
template <typename lanes_type,
          lanes_type (*add_step)(lanes_type, const std::uint8_t*, const std::uint8_t*),
          std::uint64_t (*flush)(lanes_type), x86_tail_kernel tail, std::size_t units_per_step>
static inline std::uint64_t in_steps(const std::uint8_t* a, const std::uint8_t* b,
                                     std::size_t count)
{
    constexpr std::size_t width = sizeof(lanes_type);
    const std::size_t steps = count / units_per_step;
    return sum_steps<lanes_type, add_step, flush>(a, b, steps) +
           tail(a + steps * width, b + steps * width, count - steps * units_per_step);
}

#endif
