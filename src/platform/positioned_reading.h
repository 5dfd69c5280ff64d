// SPDX-License-Identifier: BSD-2-Clause
// Reading a regular file by position: any range, in any order, from any
// thread, without moving the file's offset. No threads here.
#pragma once

#include <cstddef>
#include <cstdint>

enum class range_read { whole, short_read, failed };

// Reads length bytes at offset; short_read when the file ends first.
// got holds the bytes read either way.
range_read read_range(int fd, std::int64_t offset, std::uint8_t* into, std::size_t length,
                      std::size_t& got);

// A new open file description of the file that fd reads, whose readahead
// is its own, so that workers reading far apart each look sequential; -1
// where none can be had. It only reads, and only where fd may.
int reopen_for_reading(int fd);

// Only the compared bytes should come from the disk: readahead is turned
// off, and the ranges about to be read are asked for ahead of time.
void advise_reading_by_position(int fd);
void advise_range_needed_soon(int fd, std::int64_t offset, std::int64_t length);

// Whether the byte at offset is in the page cache, asked without waiting
// for the disk; false where that cannot be told.
bool is_cached(int fd, std::int64_t offset);
