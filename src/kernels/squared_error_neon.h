// SPDX-License-Identifier: BSD-2-Clause
// The aarch64 variants of the squared-error kernels: NEON, which every
// aarch64 CPU runs, and the armv8.2 dot-product extension where the CPU has
// it (squared_error_dotprod.cpp). Lanes are flushed to 64 bits before they
// can overflow.
#pragma once

#if defined(__aarch64__)

#include <cstddef>
#include <cstdint>

std::uint64_t contiguous_neon(const std::uint8_t* a, const std::uint8_t* b, std::size_t length);
std::uint64_t odd_bytes_neon(const std::uint8_t* a, const std::uint8_t* b, std::size_t pairs);
// The dot product has nothing for 16-bit samples: both variants use this.
std::uint64_t words_neon(const std::uint8_t* a, const std::uint8_t* b, std::size_t count);

bool has_dotprod();
std::uint64_t contiguous_dotprod(const std::uint8_t* a, const std::uint8_t* b, std::size_t length);
std::uint64_t odd_bytes_dotprod(const std::uint8_t* a, const std::uint8_t* b, std::size_t pairs);

#endif
