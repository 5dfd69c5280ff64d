// SPDX-License-Identifier: BSD-2-Clause
// What the measurement fuzzers share: a check that aborts, which the fuzzer
// reports, and a writer that puts the whole input where psnr reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

inline void require(bool holds)
{
    if (!holds) {
        std::abort();
    }
}

inline void write_all(int fd, const std::uint8_t* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t put = write(fd, bytes, count);
        require(put > 0);
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
}
