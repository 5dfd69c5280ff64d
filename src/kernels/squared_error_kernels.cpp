// SPDX-License-Identifier: BSD-2-Clause
#include "kernels/squared_error_kernels.h"

#include "kernels/squared_error_neon.h"
#include "kernels/squared_error_reference.h"
#include "kernels/squared_error_x86.h"

namespace {

bool always_supported()
{
    return true;
}

#if defined(__x86_64__)

// Ordered from plain to most capable. choose_best relies on this order.
constexpr squared_error_kernel variants[] = {
    {"reference", always_supported, contiguous_reference, odd_bytes_reference, words_reference},
    {"sse2", always_supported, contiguous_sse2, odd_bytes_sse2, words_sse2},
    {"avx2", has_avx2, contiguous_avx2, odd_bytes_avx2, words_avx2},
    {"avx512bw", has_avx512bw, contiguous_avx512, odd_bytes_avx512, words_avx512},
};

#elif defined(__aarch64__)

constexpr squared_error_kernel variants[] = {
    {"reference", always_supported, contiguous_reference, odd_bytes_reference, words_reference},
    {"neon", always_supported, contiguous_neon, odd_bytes_neon, words_neon},
    {"dotprod", has_dotprod, contiguous_dotprod, odd_bytes_dotprod, words_neon},
};

#else

constexpr squared_error_kernel variants[] = {
    {"reference", always_supported, contiguous_reference, odd_bytes_reference, words_reference},
};

#endif

const squared_error_kernel& choose_best()
{
    // The loop keeps the last supported variant, which is the most capable one. The reference at
    // index 0 is always supported, so best is never left unset.
    const squared_error_kernel* best = &variants[0];
    for (const squared_error_kernel& variant : variants) {
        if (variant.is_supported()) {
            best = &variant;
        }
    }
    return *best;
}

}  // namespace

std::span<const squared_error_kernel> squared_error_kernel_variants()
{
    return variants;
}

const squared_error_kernel& best_squared_error_kernel()
{
    // A function-local static is initialised once, even with concurrent first calls, so the CPU
    // checks run a single time.
    static const squared_error_kernel& best = choose_best();
    return best;
}
