// SPDX-License-Identifier: BSD-2-Clause
// Compiled for AVX-512BW, and called only where has_avx512bw() says the CPU
// has it.
#include "kernels/squared_error_x86.h"

#if defined(__x86_64__)

// GCC 12 takes the undefined vectors its AVX-512 intrinsics start from as
// uninitialized (GCC bug 105593), "maybe" at -O2 and surely at -Og; the
// warning is false.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "kernels/squared_error_x86_blocks.h"

namespace {

std::uint64_t flush_avx512(__m512i lanes)
{
    alignas(64) std::uint32_t values[16];
    // The aligned store is valid because values is declared with 64-byte alignment. Its sixteen
    // 32-bit lanes are summed in 64 bits.
    _mm512_store_si512(values, lanes);
    std::uint64_t total = 0;
    for (const std::uint32_t value : values) {
        total += value;
    }
    return total;
}

__m512i add_contiguous_avx512(__m512i lanes, const std::uint8_t* a, const std::uint8_t* b)
{
    const __m512i zero = _mm512_setzero_si512();
    // Unaligned loads of 64 bytes each, so the frame buffers need no particular alignment.
    const __m512i x = _mm512_loadu_si512(a);
    const __m512i y = _mm512_loadu_si512(b);
    const __m512i d = _mm512_or_si512(_mm512_subs_epu8(x, y), _mm512_subs_epu8(y, x));
    const __m512i lo = _mm512_unpacklo_epi8(d, zero);
    const __m512i hi = _mm512_unpackhi_epi8(d, zero);
    // As in the narrower variants: four squares per 32-bit lane per step, each lane gaining at
    // most 260100.
    return _mm512_add_epi32(lanes,
                            _mm512_add_epi32(_mm512_madd_epi16(lo, lo), _mm512_madd_epi16(hi, hi)));
}

std::uint64_t flush_words_avx512(__m512i lanes)
{
    alignas(64) std::uint64_t values[8];
    // Eight lanes that already hold 64-bit sums of word squares.
    _mm512_store_si512(values, lanes);
    std::uint64_t total = 0;
    for (const std::uint64_t value : values) {
        total += value;
    }
    return total;
}

// Each half of a vector of 32-bit squares widened to 64-bit lanes.
__m512i add_wide(__m512i lanes, __m512i squares)
{
    // The lower and upper 256-bit halves are each zero-extended from eight 32-bit squares to eight
    // 64-bit lanes.
    lanes = _mm512_add_epi64(lanes, _mm512_cvtepu32_epi64(_mm512_castsi512_si256(squares)));
    return _mm512_add_epi64(lanes, _mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(squares, 1)));
}

__m512i add_words_avx512(__m512i lanes, const std::uint8_t* a, const std::uint8_t* b)
{
    const __m512i x = _mm512_loadu_si512(a);
    const __m512i y = _mm512_loadu_si512(b);
    const __m512i d = _mm512_or_si512(_mm512_subs_epu16(x, y), _mm512_subs_epu16(y, x));
    const __m512i low = _mm512_mullo_epi16(d, d);
    const __m512i high = _mm512_mulhi_epu16(d, d);
    // The interleaved low and high 16-bit halves give the full 32-bit squares. Those squares do
    // not fit 32-bit lanes when summed, so add_wide widens them.
    lanes = add_wide(lanes, _mm512_unpacklo_epi16(low, high));
    return add_wide(lanes, _mm512_unpackhi_epi16(low, high));
}

__m512i add_odd_avx512(__m512i lanes, const std::uint8_t* a, const std::uint8_t* b)
{
    const __m512i x = _mm512_loadu_si512(a);
    const __m512i y = _mm512_loadu_si512(b);
    // The high byte of each word is its odd byte. The difference is squared and added in pairs by
    // madd, two squares per 32-bit lane.
    const __m512i d = _mm512_sub_epi16(_mm512_srli_epi16(x, 8), _mm512_srli_epi16(y, 8));
    return _mm512_add_epi32(lanes, _mm512_madd_epi16(d, d));
}

}  // namespace

std::uint64_t contiguous_avx512(const std::uint8_t* a, const std::uint8_t* b, std::size_t length)
{
    // The remainder after whole 64-byte steps goes to contiguous_avx2, so a short tail still uses
    // 32-byte steps.
    return in_steps<__m512i, add_contiguous_avx512, flush_avx512, contiguous_avx2, sizeof(__m512i)>(
        a, b, length);
}

std::uint64_t odd_bytes_avx512(const std::uint8_t* a, const std::uint8_t* b, std::size_t pairs)
{
    // Each step takes 32 pairs, which is 64 bytes. The rest goes to odd_bytes_avx2.
    return in_steps<__m512i, add_odd_avx512, flush_avx512, odd_bytes_avx2, sizeof(__m512i) / 2>(
        a, b, pairs);
}

std::uint64_t words_avx512(const std::uint8_t* a, const std::uint8_t* b, std::size_t count)
{
    // Each step takes 32 samples, which is 64 bytes. The rest goes to words_avx2.
    return in_steps<__m512i, add_words_avx512, flush_words_avx512, words_avx2, sizeof(__m512i) / 2>(
        a, b, count);
}

#endif
