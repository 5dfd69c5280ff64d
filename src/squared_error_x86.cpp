// SPDX-License-Identifier: BSD-2-Clause
#include "squared_error_x86.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>

#include "squared_error_kernels.h"

namespace {

// Each 32-bit lane gains at most 2 * 2 * 255^2 = 260100 per loop step, and
// 16384 steps * 260100 = 4261478400 < 2^32, so lanes are flushed to 64 bits
// after at most that many steps.
constexpr std::size_t steps_per_block = 16384;

// Each 32-bit lane is widened to 64 bits by interleaving it with zero before the adds, so four
// lanes near 2^32 sum without wrapping.
__attribute__((target("sse2"))) std::uint64_t sum_lanes(__m128i lanes)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i wide =
        _mm_add_epi64(_mm_unpacklo_epi32(lanes, zero), _mm_unpackhi_epi32(lanes, zero));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(wide)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(wide, wide)));
}

__attribute__((target("sse2"))) __m128i squared_pairs(__m128i x, __m128i y)
{
    const __m128i zero = _mm_setzero_si128();
    // SSE2 has no unsigned byte absolute difference. Of the two saturating subtractions, one is
    // zero and the other is the difference, so OR gives |x - y|: x 10 and y 250 give 0 | 240 =
    // 240.
    const __m128i d = _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
    const __m128i lo = _mm_unpacklo_epi8(d, zero);
    const __m128i hi = _mm_unpackhi_epi8(d, zero);
    // Once widened to 16 bits, madd squares the values and adds neighbouring pairs. lo and hi
    // together give each 32-bit lane four squares, at most 4 * 65025 = 260100, which is the step
    // bound above.
    return _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi));
}

__attribute__((target("sse2"))) __m128i squared_odd(__m128i x, __m128i y)
{
    // Shifting each 16-bit lane right by 8 keeps its high byte, the second byte of each pair in
    // little-endian order. The difference lies in -255..255, and madd adds two squares, at most
    // 130050 per lane.
    const __m128i d = _mm_sub_epi16(_mm_srli_epi16(x, 8), _mm_srli_epi16(y, 8));
    return _mm_madd_epi16(d, d);
}

}  // namespace

__attribute__((target("sse2"))) std::uint64_t contiguous_sse2(const std::uint8_t* a,
                                                              const std::uint8_t* b,
                                                              std::size_t length)
{
    constexpr std::size_t width = 16;
    std::uint64_t total = 0;
    std::size_t i = 0;
    // i never passes length, so the unsigned subtraction cannot wrap. Each pass runs at most
    // steps_per_block steps: for example, 1,000,000 bytes make 62500 steps, run in passes of
    // 16384, 16384, 16384 and 13348.
    while (length - i >= width) {
        const std::size_t steps = std::min((length - i) / width, steps_per_block);
        __m128i lanes = _mm_setzero_si128();
        for (std::size_t s = 0; s < steps; ++s, i += width) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
            lanes = _mm_add_epi32(lanes, squared_pairs(x, y));
        }
        // The lanes are flushed after each pass, before any lane could pass 2^32.
        total += sum_lanes(lanes);
    }
    // Fewer than 16 bytes remain here, and they go to the reference.
    return total + contiguous_reference(a + i, b + i, length - i);
}

__attribute__((target("sse2"))) std::uint64_t odd_bytes_sse2(const std::uint8_t* a,
                                                             const std::uint8_t* b,
                                                             std::size_t pairs)
{
    constexpr std::size_t width = 8;
    std::uint64_t total = 0;
    std::size_t p = 0;
    while (pairs - p >= width) {
        const std::size_t steps = std::min((pairs - p) / width, steps_per_block);
        __m128i lanes = _mm_setzero_si128();
        for (std::size_t s = 0; s < steps; ++s, p += width) {
            // Pair p starts at byte 2 * p, so one 16-byte load holds 8 pairs.
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * p));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * p));
            lanes = _mm_add_epi32(lanes, squared_odd(x, y));
        }
        total += sum_lanes(lanes);
    }
    return total + odd_bytes_reference(a + 2 * p, b + 2 * p, pairs - p);
}

bool has_avx2()
{
    // The compiler builtin asks the running CPU, not the build, whether AVX2 is present.
    return __builtin_cpu_supports("avx2");
}

namespace {

__attribute__((target("avx2"))) std::uint64_t sum_lanes_avx2(__m256i lanes)
{
    return sum_lanes(_mm256_castsi256_si128(lanes)) + sum_lanes(_mm256_extracti128_si256(lanes, 1));
}

}  // namespace

__attribute__((target("avx2"))) std::uint64_t contiguous_avx2(const std::uint8_t* a,
                                                              const std::uint8_t* b,
                                                              std::size_t length)
{
    constexpr std::size_t width = 32;
    const __m256i zero = _mm256_setzero_si256();
    std::uint64_t total = 0;
    std::size_t i = 0;
    while (length - i >= width) {
        const std::size_t steps = std::min((length - i) / width, steps_per_block);
        __m256i lanes = zero;
        for (std::size_t s = 0; s < steps; ++s, i += width) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
            const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
            const __m256i d = _mm256_or_si256(_mm256_subs_epu8(x, y), _mm256_subs_epu8(y, x));
            // The unpacks work inside each 128-bit half, so bytes land in lanes out of order,
            // which does not matter for a sum. Each lane still gets four squares, within the step
            // bound.
            const __m256i lo = _mm256_unpacklo_epi8(d, zero);
            const __m256i hi = _mm256_unpackhi_epi8(d, zero);
            lanes = _mm256_add_epi32(
                lanes, _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi)));
        }
        total += sum_lanes_avx2(lanes);
    }
    // Fewer than 32 bytes remain. The SSE2 kernel takes one more 16-byte step if it fits, and the
    // reference takes the rest.
    return total + contiguous_sse2(a + i, b + i, length - i);
}

__attribute__((target("avx2"))) std::uint64_t odd_bytes_avx2(const std::uint8_t* a,
                                                             const std::uint8_t* b,
                                                             std::size_t pairs)
{
    constexpr std::size_t width = 16;
    std::uint64_t total = 0;
    std::size_t p = 0;
    while (pairs - p >= width) {
        const std::size_t steps = std::min((pairs - p) / width, steps_per_block);
        __m256i lanes = _mm256_setzero_si256();
        for (std::size_t s = 0; s < steps; ++s, p += width) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 2 * p));
            const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 2 * p));
            const __m256i d = _mm256_sub_epi16(_mm256_srli_epi16(x, 8), _mm256_srli_epi16(y, 8));
            lanes = _mm256_add_epi32(lanes, _mm256_madd_epi16(d, d));
        }
        total += sum_lanes_avx2(lanes);
    }
    // Fewer than 16 pairs remain; they pass to the SSE2 kernel and from there to the reference.
    return total + odd_bytes_sse2(a + 2 * p, b + 2 * p, pairs - p);
}

bool has_avx512bw()
{
    // The byte and 16-bit operations on 512-bit registers used below belong to AVX-512BW, which
    // builds on AVX-512F, so both are required.
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

namespace {

__attribute__((target("avx512f,avx512bw"))) std::uint64_t sum_lanes_avx512(__m512i lanes)
{
    // The sixteen lanes are added as 64-bit values. Each lane is below 2^32, so the total cannot
    // wrap.
    alignas(64) std::uint32_t values[16];
    _mm512_store_si512(values, lanes);
    std::uint64_t total = 0;
    for (const std::uint32_t value : values) {
        total += value;
    }
    return total;
}

}  // namespace

__attribute__((target("avx512f,avx512bw,avx2"))) std::uint64_t contiguous_avx512(
    const std::uint8_t* a, const std::uint8_t* b, std::size_t length)
{
    constexpr std::size_t width = 64;
    const __m512i zero = _mm512_setzero_si512();
    std::uint64_t total = 0;
    std::size_t i = 0;
    while (length - i >= width) {
        const std::size_t steps = std::min((length - i) / width, steps_per_block);
        __m512i lanes = zero;
        for (std::size_t s = 0; s < steps; ++s, i += width) {
            const __m512i x = _mm512_loadu_si512(a + i);
            const __m512i y = _mm512_loadu_si512(b + i);
            const __m512i d = _mm512_or_si512(_mm512_subs_epu8(x, y), _mm512_subs_epu8(y, x));
            const __m512i lo = _mm512_unpacklo_epi8(d, zero);
            const __m512i hi = _mm512_unpackhi_epi8(d, zero);
            lanes = _mm512_add_epi32(
                lanes, _mm512_add_epi32(_mm512_madd_epi16(lo, lo), _mm512_madd_epi16(hi, hi)));
        }
        total += sum_lanes_avx512(lanes);
    }
    // A tail under 64 bytes falls through the AVX2 kernel, then the SSE2 kernel, then the
    // reference, in turn.
    return total + contiguous_avx2(a + i, b + i, length - i);
}

__attribute__((target("avx512f,avx512bw,avx2"))) std::uint64_t odd_bytes_avx512(
    const std::uint8_t* a, const std::uint8_t* b, std::size_t pairs)
{
    constexpr std::size_t width = 32;
    std::uint64_t total = 0;
    std::size_t p = 0;
    while (pairs - p >= width) {
        const std::size_t steps = std::min((pairs - p) / width, steps_per_block);
        __m512i lanes = _mm512_setzero_si512();
        for (std::size_t s = 0; s < steps; ++s, p += width) {
            // Each load holds 32 pairs, or 64 bytes, and each lane gains at most 2 * 65025 per
            // step.
            const __m512i x = _mm512_loadu_si512(a + 2 * p);
            const __m512i y = _mm512_loadu_si512(b + 2 * p);
            const __m512i d = _mm512_sub_epi16(_mm512_srli_epi16(x, 8), _mm512_srli_epi16(y, 8));
            lanes = _mm512_add_epi32(lanes, _mm512_madd_epi16(d, d));
        }
        total += sum_lanes_avx512(lanes);
    }
    return total + odd_bytes_avx2(a + 2 * p, b + 2 * p, pairs - p);
}

#endif
