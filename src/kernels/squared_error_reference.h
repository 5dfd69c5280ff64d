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
// Sum over count samples of sample_bytes (1, or 2 for 16-bit little-endian
// words), spacing bytes apart, of ((a[i] >> shift) - (b[i] >> shift))^2:
// semi-planar chroma, the luma of Y U Y V bytes, and samples in a word's
// high bits. A square is below 2^32, so the sum cannot overflow below 2^32
// samples.
std::uint64_t spaced_samples_reference(const std::uint8_t* a, const std::uint8_t* b,
                                       std::size_t count, std::ptrdiff_t spacing, int sample_bytes,
                                       int shift);
// Sum over the 16-bit little-endian samples [0, count), at any byte
// alignment, of (a[i] - b[i])^2.
std::uint64_t words_reference(const std::uint8_t* a, const std::uint8_t* b, std::size_t count);
