// SPDX-License-Identifier: BSD-2-Clause
// Byte helpers the tests share: reproducible random data, and writing all of
// a buffer to a descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <unistd.h>
#include <vector>

// count bytes drawn from [lowest, lowest + range) by a generator seeded with seed.
inline std::vector<std::uint8_t> random_bytes(std::size_t count, std::uint32_t seed,
                                              unsigned lowest = 0, unsigned range = 256)
{
    std::vector<std::uint8_t> data(count);
    std::mt19937 random(seed);
    for (auto& byte : data) {
        byte = static_cast<std::uint8_t>(random() % range + lowest);
    }
    return data;
}

// False when the descriptor stops taking bytes, as a pipe whose reader left.
inline bool write_all(int fd, const std::uint8_t* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t put = write(fd, bytes, count);
        if (put <= 0) {
            return false;
        }
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}
