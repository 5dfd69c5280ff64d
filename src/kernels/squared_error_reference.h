// SPDX-License-Identifier: BSD-2-Clause
// The plain reference kernels: every vector variant must agree with them,
// and the variants finish their tails with them or with a narrower variant.
#pragma once

#include <cstddef>
#include <cstdint>

// Sum over bytes [0, length) of (a[i] - b[i])^2.
std::uint64_t contiguous_reference(const std::uint8_t* a, const std::uint8_t* b,
                                   std::size_t length);
// Sum over the odd bytes 1, 3, ..., 2 * pairs - 1 of (a[i] - b[i])^2.
std::uint64_t odd_bytes_reference(const std::uint8_t* a, const std::uint8_t* b, std::size_t pairs);
// Sum over every fourth byte 0, 4, ..., 4 * count - 4 of (a[i] - b[i])^2: one
// chroma plane of packed U Y V Y bytes, which nothing measures in bulk.
std::uint64_t fourth_bytes_reference(const std::uint8_t* a, const std::uint8_t* b,
                                     std::size_t count);
// Sum over the 16-bit little-endian samples [0, count), at any byte
// alignment, of (a[i] - b[i])^2.
std::uint64_t words_reference(const std::uint8_t* a, const std::uint8_t* b, std::size_t count);
