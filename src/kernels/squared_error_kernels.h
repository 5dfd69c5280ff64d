// SPDX-License-Identifier: BSD-2-Clause
// Sums of squared sample differences, of bytes and of 16-bit words: a plain
// reference kernel and vectorised variants of it, one chosen once from the
// CPU's features.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Sum over bytes [0, length) of (a[i] - b[i])^2.
using contiguous_kernel = std::uint64_t (*)(const std::uint8_t* a, const std::uint8_t* b,
                                            std::size_t length);
// Sum over the odd bytes 1, 3, ..., 2 * pairs - 1 of (a[i] - b[i])^2.
using odd_bytes_kernel = std::uint64_t (*)(const std::uint8_t* a, const std::uint8_t* b,
                                           std::size_t pairs);
// Sum over the 16-bit little-endian samples [0, count), at any byte
// alignment, of (a[i] - b[i])^2. A square is below 2^32 and the sum stays
// below 2^64 for fewer than 2^32 samples: a frame holds under 2^30.
using words_kernel = std::uint64_t (*)(const std::uint8_t* a, const std::uint8_t* b,
                                       std::size_t count);

struct squared_error_kernel {
    const char* name;
    bool (*is_supported)();
    contiguous_kernel contiguous;
    odd_bytes_kernel odd_bytes;
    words_kernel words;
};

// Every variant built for this architecture, the plain reference first and
// the most capable last.
std::span<const squared_error_kernel> squared_error_kernel_variants();

// The most capable variant this CPU runs, chosen on first use.
const squared_error_kernel& best_squared_error_kernel();
