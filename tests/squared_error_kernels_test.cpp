// SPDX-License-Identifier: BSD-2-Clause
// Every kernel variant this CPU runs must agree with the plain reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "kernels/squared_error_kernels.h"

namespace {

// Each byte is the low byte of one generator output; the fixed seeds make the buffers the same on
// every run.
std::vector<std::uint8_t> random_bytes(std::size_t count, std::mt19937& random)
{
    std::vector<std::uint8_t> bytes(count);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

// Every length from 0 to 300, then every 97th up to 4957.
std::vector<std::size_t> lengths()
{
    std::vector<std::size_t> all;
    for (std::size_t n = 0; n <= 300; ++n) {
        all.push_back(n);
    }
    for (std::size_t n = 301; n <= 5000; n += 97) {
        all.push_back(n);
    }
    return all;
}

TEST(squared_error_kernels, agree_with_the_reference_at_every_length_and_misalignment)
{
    // The first entry of the table is taken as the reference every other variant must match.
    const squared_error_kernel& reference = squared_error_kernel_variants()[0];
    std::mt19937 random(12345);
    // The 128 spare bytes keep both pointers inside the buffers: an offset of at most 63 plus a
    // length of at most 5000.
    const std::vector<std::uint8_t> a = random_bytes(5000 + 128, random);
    const std::vector<std::uint8_t> b = random_bytes(5000 + 128, random);
    for (const squared_error_kernel& variant : squared_error_kernel_variants()) {
        if (!variant.is_supported()) {
            continue;
        }
        SCOPED_TRACE(variant.name);
        for (const std::size_t length : lengths()) {
            for (std::size_t shift = 0; shift < 64; ++shift) {
                const std::uint8_t* x = a.data() + shift;
                // The second buffer's offset differs from the first's, so the two inputs are
                // misaligned against each other. For example, shift 10 puts y at offset 70 % 64 =
                // 6.
                const std::uint8_t* y = b.data() + (shift * 7) % 64;
                ASSERT_EQ(variant.contiguous(x, y, length), reference.contiguous(x, y, length))
                    << length << ' ' << shift;
                // The odd-byte and word forms take a count of two-byte units, so half the byte
                // length keeps their reads within the same bytes.
                ASSERT_EQ(variant.odd_bytes(x, y, length / 2), reference.odd_bytes(x, y, length / 2))
                    << length << ' ' << shift;
                ASSERT_EQ(variant.words(x, y, length / 2), reference.words(x, y, length / 2))
                    << length << ' ' << shift;
            }
        }
    }
}

// Every difference at its largest: each 16-bit square is 65535^2, just below
// 2^32, so that two in a 32-bit lane would overflow.
TEST(squared_error_kernels, do_not_overflow_on_long_runs_of_largest_differences)
{
    // Longer than several flush blocks of every variant, and not a multiple of any width.
    const std::size_t length = (std::size_t{64} << 20) + 77;
    // Two buffers of 64 MiB plus 77 bytes each, holding only the smallest and the largest byte.
    const std::vector<std::uint8_t> zeros(length, 0);
    const std::vector<std::uint8_t> full(length, 255);
    for (const squared_error_kernel& variant : squared_error_kernel_variants()) {
        if (!variant.is_supported()) {
            continue;
        }
        // Every byte differs by 255, so the sum is length * 65025.
        EXPECT_EQ(variant.contiguous(zeros.data(), full.data(), length), length * 255 * 255)
            << variant.name;
        EXPECT_EQ(variant.odd_bytes(full.data(), zeros.data(), length / 2), (length / 2) * 255 * 255)
            << variant.name;
        // Each 16-bit word is 0xFFFF against 0, giving 65535^2 per word. The total, near 2^57,
        // still fits in 64 bits.
        EXPECT_EQ(variant.words(zeros.data(), full.data(), length / 2), (length / 2) * 65535 * 65535)
            << variant.name;
    }
}

TEST(squared_error_kernels, agree_on_large_random_buffers)
{
    std::mt19937 random(777);
    // About 3 MiB, plus 13 bytes so the length is a multiple of no vector width.
    const std::size_t length = (std::size_t{3} << 20) + 13;
    const std::vector<std::uint8_t> a = random_bytes(length, random);
    const std::vector<std::uint8_t> b = random_bytes(length, random);
    const squared_error_kernel& reference = squared_error_kernel_variants()[0];
    const std::uint64_t expected = reference.contiguous(a.data(), b.data(), length);
    const std::uint64_t expected_odd = reference.odd_bytes(a.data(), b.data(), length / 2);
    const std::uint64_t expected_words = reference.words(a.data(), b.data(), length / 2);
    for (const squared_error_kernel& variant : squared_error_kernel_variants()) {
        if (variant.is_supported()) {
            EXPECT_EQ(variant.contiguous(a.data(), b.data(), length), expected) << variant.name;
            EXPECT_EQ(variant.odd_bytes(a.data(), b.data(), length / 2), expected_odd) << variant.name;
            EXPECT_EQ(variant.words(a.data(), b.data(), length / 2), expected_words) << variant.name;
        }
    }
}

TEST(squared_error_kernels, best_variant_is_one_the_cpu_supports)
{
    // The variant chosen for use must be one this CPU supports.
    EXPECT_TRUE(best_squared_error_kernel().is_supported());
}

// The vector variant every CPU of the architecture runs must be in the table
// and run, or the tests above check the reference against itself.
TEST(squared_error_kernels, include_the_architecture_s_baseline_variant)
{
    // The supported variants are printed, so a test log shows which ones were checked.
    std::vector<std::string> run;
    std::cout << "variants this CPU runs:";
    for (const squared_error_kernel& variant : squared_error_kernel_variants()) {
        if (variant.is_supported()) {
            run.emplace_back(variant.name);
            std::cout << ' ' << variant.name;
        }
    }
    std::cout << '\n';
#if defined(__x86_64__)
    EXPECT_NE(std::find(run.begin(), run.end(), "sse2"), run.end());
#elif defined(__aarch64__)
    EXPECT_NE(std::find(run.begin(), run.end(), "neon"), run.end());
#endif
}

}  // namespace
