// SPDX-License-Identifier: BSD-2-Clause
// The x86-64 variants of the squared-error kernels: SSE2, which every x86-64
// CPU runs, AVX2 (squared_error_avx2.cpp) and AVX-512BW
// (squared_error_avx512.cpp), each finishing its tail with the next narrower
// variant.
#pragma once

#if defined(__x86_64__)

#include <cstddef>
#include <cstdint>

std::uint64_t contiguous_sse2(const std::uint8_t* a, const std::uint8_t* b, std::size_t length);
std::uint64_t odd_bytes_sse2(const std::uint8_t* a, const std::uint8_t* b, std::size_t pairs);
std::uint64_t words_sse2(const std::uint8_t* a, const std::uint8_t* b, std::size_t count);

bool has_avx2();
std::uint64_t contiguous_avx2(const std::uint8_t* a, const std::uint8_t* b, std::size_t length);
std::uint64_t odd_bytes_avx2(const std::uint8_t* a, const std::uint8_t* b, std::size_t pairs);
std::uint64_t words_avx2(const std::uint8_t* a, const std::uint8_t* b, std::size_t count);

bool has_avx512bw();
std::uint64_t contiguous_avx512(const std::uint8_t* a, const std::uint8_t* b, std::size_t length);
std::uint64_t odd_bytes_avx512(const std::uint8_t* a, const std::uint8_t* b, std::size_t pairs);
std::uint64_t words_avx512(const std::uint8_t* a, const std::uint8_t* b, std::size_t count);

#endif
