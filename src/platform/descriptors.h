// SPDX-License-Identifier: BSD-2-Clause
// What an input's descriptor reads, as the system tells it: a regular file
// with its size and where its offset stands, a pipe, a socket or terminal,
// or another stream; its identity, so that one stream named twice is
// known; and closing one.
#pragma once

#include <cstdint>

enum class descriptor_kind { regular_file, pipe, socket_or_terminal, other, unknown };

struct descriptor_facts {
    descriptor_kind kind = descriptor_kind::unknown;
    std::int64_t size = 0;     // of a regular file
    std::int64_t offset = -1;  // where a regular file's offset stands; -1 where it has none
    std::uint64_t device = 0;
    std::uint64_t inode = 0;  // 0 where unknown
};

descriptor_facts describe_descriptor(int fd);

// A regular file's size now; -1 where it cannot be told.
std::int64_t file_size_now(int fd);

// Fewer, larger transfers through a pipe, where the system lets its buffer
// be sized.
void grow_pipe_buffer(int fd);

void close_descriptor(int fd);
