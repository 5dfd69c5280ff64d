// SPDX-License-Identifier: BSD-2-Clause
// The SSE2 variant, which every x86-64 CPU runs, and the checks that choose
// the wider ones.
#include "kernels/squared_error_x86.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include "kernels/squared_error_reference.h"
#include "kernels/squared_error_x86_blocks.h"

namespace {

std::uint64_t flush_sse2(__m128i lanes)
{
    const __m128i zero = _mm_setzero_si128();
    // The four 32-bit lanes are zero-extended and added as two 64-bit lanes, whose values are then
    // extracted and summed.
    const __m128i wide =
        _mm_add_epi64(_mm_unpacklo_epi32(lanes, zero), _mm_unpackhi_epi32(lanes, zero));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(wide)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(wide, wide)));
}

__m128i add_contiguous_sse2(__m128i lanes, const std::uint8_t* a, const std::uint8_t* b)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    // OR-ing the two saturating differences gives |x - y| for each byte, since one of them is
    // always zero.
    const __m128i d = _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
    const __m128i lo = _mm_unpacklo_epi8(d, zero);
    const __m128i hi = _mm_unpackhi_epi8(d, zero);
    // Each 32-bit lane gains four squares per step, at most 4 * 255^2 = 260100.
    return _mm_add_epi32(lanes, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
}

// Squares of 16-bit differences need 32 bits each, so they are added into
// 64-bit lanes.
std::uint64_t flush_words_sse2(__m128i lanes)
{
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(lanes)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lanes, lanes)));
}

__m128i add_words_sse2(__m128i lanes, const std::uint8_t* a, const std::uint8_t* b)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i d = _mm_or_si128(_mm_subs_epu16(x, y), _mm_subs_epu16(y, x));
    const __m128i low = _mm_mullo_epi16(d, d);
    // mullo and mulhi give the low and high 16 bits of each 32-bit square. Unpacking them together
    // rebuilds the squares, which are then zero-extended into 64-bit lanes.
    const __m128i high = _mm_mulhi_epu16(d, d);
    const __m128i first = _mm_unpacklo_epi16(low, high);
    const __m128i second = _mm_unpackhi_epi16(low, high);
    lanes = _mm_add_epi64(lanes, _mm_unpacklo_epi32(first, zero));
    lanes = _mm_add_epi64(lanes, _mm_unpackhi_epi32(first, zero));
    lanes = _mm_add_epi64(lanes, _mm_unpacklo_epi32(second, zero));
    return _mm_add_epi64(lanes, _mm_unpackhi_epi32(second, zero));
}

__m128i add_odd_sse2(__m128i lanes, const std::uint8_t* a, const std::uint8_t* b)
{
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    // Shifting each word right by 8 keeps its odd byte, with no masking needed. madd squares the
    // signed differences and adds them in pairs.
    const __m128i d = _mm_sub_epi16(_mm_srli_epi16(x, 8), _mm_srli_epi16(y, 8));
    return _mm_add_epi32(lanes, _mm_madd_epi16(d, d));
}

}  // namespace

std::uint64_t contiguous_sse2(const std::uint8_t* a, const std::uint8_t* b, std::size_t length)
{
    // Whole 16-byte steps are summed here, and the tail goes to contiguous_reference.
    return in_steps<__m128i, add_contiguous_sse2, flush_sse2, contiguous_reference,
                    sizeof(__m128i)>(a, b, length);
}

std::uint64_t odd_bytes_sse2(const std::uint8_t* a, const std::uint8_t* b, std::size_t pairs)
{
    // Each step takes 8 pairs, which is 16 bytes. Leftover pairs go to odd_bytes_reference.
    return in_steps<__m128i, add_odd_sse2, flush_sse2, odd_bytes_reference, sizeof(__m128i) / 2>(
        a, b, pairs);
}

std::uint64_t words_sse2(const std::uint8_t* a, const std::uint8_t* b, std::size_t count)
{
    // Each step takes 8 samples, which is 16 bytes. Leftover samples go to words_reference.
    return in_steps<__m128i, add_words_sse2, flush_words_sse2, words_reference,
                    sizeof(__m128i) / 2>(a, b, count);
}

bool has_avx2()
{
    // A GCC and Clang builtin that checks the running CPU, not the compile target.
    return __builtin_cpu_supports("avx2");
}

bool has_avx512bw()
{
    // AVX-512BW is checked together with the AVX-512 foundation.
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

#endif
