// SPDX-License-Identifier: BSD-2-Clause
// The bytes of the faulty file system's file, so that a test can make a
// healthy copy of them.
#pragma once

#include <cstdint>

inline std::uint8_t faulty_byte(std::uint64_t offset)
{
    return static_cast<std::uint8_t>((offset * 2654435761U) >> 13);
}
