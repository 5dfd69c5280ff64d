// SPDX-License-Identifier: BSD-2-Clause
// Compiled for AVX2, and called only where has_avx2() says the CPU has it.
#include "kernels/squared_error_x86.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include "kernels/squared_error_x86_blocks.h"

namespace {

std::uint64_t flush_avx2(__m256i lanes)
{
    // Zero-extends the eight 32-bit lanes into 64 bits before adding, so the total cannot wrap
    // while the lanes are folded into one number.
    const __m256i zero = _mm256_setzero_si256();
    const __m256i wide =
        _mm256_add_epi64(_mm256_unpacklo_epi32(lanes, zero), _mm256_unpackhi_epi32(lanes, zero));
    const __m128i half =
        _mm_add_epi64(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
    // The two 64-bit halves left after folding the 256-bit vector into 128 bits.
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(half)) +
           static_cast<std::uint64_t>(_mm_extract_epi64(half, 1));
}

__m256i add_contiguous_avx2(__m256i lanes, const std::uint8_t* a, const std::uint8_t* b)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
    // Unsigned saturating subtraction in both directions leaves zero in one of them, so OR-ing
    // them gives |x - y| for each byte.
    const __m256i d = _mm256_or_si256(_mm256_subs_epu8(x, y), _mm256_subs_epu8(y, x));
    const __m256i lo = _mm256_unpacklo_epi8(d, zero);
    const __m256i hi = _mm256_unpackhi_epi8(d, zero);
    // Bytes are widened to 16 bits against zero, and madd squares each one and adds neighbouring
    // pairs. Each 32-bit lane therefore gains four squares per step, at most 4 * 255^2 = 260100.
    return _mm256_add_epi32(lanes,
                            _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi)));
}

std::uint64_t flush_words_avx2(__m256i lanes)
{
    // Word squares already sit in 64-bit lanes, so the two 128-bit halves are added and their two
    // lanes summed.
    const __m128i half =
        _mm_add_epi64(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(half)) +
           static_cast<std::uint64_t>(_mm_extract_epi64(half, 1));
}

__m256i add_words_avx2(__m256i lanes, const std::uint8_t* a, const std::uint8_t* b)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
    // The absolute difference of each 16-bit sample, found the same way as for bytes but with
    // 16-bit saturation.
    const __m256i d = _mm256_or_si256(_mm256_subs_epu16(x, y), _mm256_subs_epu16(y, x));
    const __m256i low = _mm256_mullo_epi16(d, d);
    const __m256i high = _mm256_mulhi_epu16(d, d);
    // The low and high 16 bits of each square, interleaved, make the full 32-bit square. Below,
    // each square is zero-extended to 64 bits and added. The order inside the 128-bit halves does
    // not matter for the sum.
    const __m256i first = _mm256_unpacklo_epi16(low, high);
    const __m256i second = _mm256_unpackhi_epi16(low, high);
    lanes = _mm256_add_epi64(lanes, _mm256_unpacklo_epi32(first, zero));
    lanes = _mm256_add_epi64(lanes, _mm256_unpackhi_epi32(first, zero));
    lanes = _mm256_add_epi64(lanes, _mm256_unpacklo_epi32(second, zero));
    return _mm256_add_epi64(lanes, _mm256_unpackhi_epi32(second, zero));
}

__m256i add_odd_avx2(__m256i lanes, const std::uint8_t* a, const std::uint8_t* b)
{
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
    // Shifting each 16-bit word right by 8 keeps its high byte, which is the odd byte in memory
    // order. The signed difference, from -255 to 255, is squared by madd, two squares per 32-bit
    // lane per step.
    const __m256i d = _mm256_sub_epi16(_mm256_srli_epi16(x, 8), _mm256_srli_epi16(y, 8));
    return _mm256_add_epi32(lanes, _mm256_madd_epi16(d, d));
}

}  // namespace

std::uint64_t contiguous_avx2(const std::uint8_t* a, const std::uint8_t* b, std::size_t length)
{
    // Whole 32-byte steps are summed here, and the remainder goes to contiguous_sse2.
    return in_steps<__m256i, add_contiguous_avx2, flush_avx2, contiguous_sse2, sizeof(__m256i)>(
        a, b, length);
}

std::uint64_t odd_bytes_avx2(const std::uint8_t* a, const std::uint8_t* b, std::size_t pairs)
{
    // Each step takes 16 pairs, which is 32 bytes. Leftover pairs go to odd_bytes_sse2.
    return in_steps<__m256i, add_odd_avx2, flush_avx2, odd_bytes_sse2, sizeof(__m256i) / 2>(a, b,
                                                                                            pairs);
}

std::uint64_t words_avx2(const std::uint8_t* a, const std::uint8_t* b, std::size_t count)
{
    // Each step takes 16 samples, which is 32 bytes. Leftover samples go to words_sse2.
    return in_steps<__m256i, add_words_avx2, flush_words_avx2, words_sse2, sizeof(__m256i) / 2>(
        a, b, count);
}

#endif
