// SPDX-License-Identifier: BSD-2-Clause
#include "platform/descriptors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Where fstat fails, every field keeps its default: kind unknown, offset −1, inode 0.
descriptor_facts describe_descriptor(int fd)
{
    descriptor_facts facts{};
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        return facts;
    }
    facts.device = status.st_dev;
    facts.inode = status.st_ino;
    if (S_ISREG(status.st_mode)) {
        facts.kind = descriptor_kind::regular_file;
        facts.size = status.st_size;
        // lseek gives −1 where the offset cannot be told.
        facts.offset = lseek(fd, 0, SEEK_CUR);
    } else if (S_ISFIFO(status.st_mode)) {
        facts.kind = descriptor_kind::pipe;
    } else if (S_ISSOCK(status.st_mode) || (S_ISCHR(status.st_mode) && isatty(fd) == 1)) {
        facts.kind = descriptor_kind::socket_or_terminal;
    } else {
        facts.kind = descriptor_kind::other;
    }
    return facts;
}

std::int64_t file_size_now(int fd)
{
    struct stat status {};
    return fstat(fd, &status) == 0 ? status.st_size : -1;
}

// The most an unprivileged process may ask for. Only Linux lets a pipe's
// buffer be sized (PSNR_POSIX_ONLY builds as if not).
void grow_pipe_buffer([[maybe_unused]] int fd)
{
#if defined(F_SETPIPE_SZ) && !defined(PSNR_POSIX_ONLY)
    // 1 << 20 is 1 MiB. The result is ignored, so a refused size leaves the pipe as it was.
    constexpr int pipe_bytes = 1 << 20;
    (void)fcntl(fd, F_SETPIPE_SZ, pipe_bytes);
#endif
}

void close_descriptor(int fd)
{
    (void)close(fd);
}
