// SPDX-License-Identifier: BSD-2-Clause
#include "kernels/squared_error_reference.h"

std::uint64_t contiguous_reference(const std::uint8_t* a, const std::uint8_t* b, std::size_t length)
{
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // The difference of two bytes lies in -255 to 255, so its square, at most 65025, fits an
        // int before it is widened.
        const int difference = int{a[i]} - int{b[i]};
        sum += static_cast<std::uint64_t>(difference * difference);
    }
    return sum;
}

std::uint64_t fourth_bytes_reference(const std::uint8_t* a, const std::uint8_t* b,
                                     std::size_t count)
{
    std::uint64_t sum = 0;
    // Steps of four bytes up to 4 * count, reading bytes 0, 4, 8 and so on. A count of zero reads
    // nothing.
    for (std::size_t i = 0; i < 4 * count; i += 4) {
        const int difference = int{a[i]} - int{b[i]};
        sum += static_cast<std::uint64_t>(difference * difference);
    }
    return sum;
}

std::uint64_t words_reference(const std::uint8_t* a, const std::uint8_t* b, std::size_t count)
{
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < 2 * count; i += 2) {
        // Each sample is assembled from two bytes as little-endian, so the result does not depend
        // on host byte order or alignment.
        const std::uint32_t x = a[i] | std::uint32_t{a[i + 1]} << 8;
        const std::uint32_t y = b[i] | std::uint32_t{b[i + 1]} << 8;
        // Subtracting the smaller from the larger keeps the unsigned difference from wrapping. A
        // difference of up to 65535 is squared in 64 bits.
        const std::uint64_t difference = x > y ? x - y : y - x;
        sum += difference * difference;
    }
    return sum;
}

std::uint64_t spaced_samples_reference(const std::uint8_t* a, const std::uint8_t* b,
                                       std::size_t count, std::ptrdiff_t spacing, int sample_bytes,
                                       int shift)
{
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The spacing is signed, so samples may also run backwards. For example, spacing 2 with
        // sample_bytes 1 reads every other byte.
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(i) * spacing;
        std::uint32_t x = a[at];
        std::uint32_t y = b[at];
        // Only a sample size of 2 reads a high byte. Any other value is treated as one byte.
        if (sample_bytes == 2) {
            x |= std::uint32_t{a[at + 1]} << 8;
            y |= std::uint32_t{b[at + 1]} << 8;
        }
        // The shift is applied to both samples before the difference, so only the high bits of
        // each sample are compared.
        x >>= shift;
        y >>= shift;
        const std::uint64_t difference = x > y ? x - y : y - x;
        sum += difference * difference;
    }
    return sum;
}

std::uint64_t odd_bytes_reference(const std::uint8_t* a, const std::uint8_t* b, std::size_t pairs)
{
    std::uint64_t sum = 0;
    // Starts at byte 1 and stops before 2 * pairs, so pairs = 3 reads bytes 1, 3 and 5.
    for (std::size_t i = 1; i < 2 * pairs; i += 2) {
        const int difference = int{a[i]} - int{b[i]};
        sum += static_cast<std::uint64_t>(difference * difference);
    }
    return sum;
}
