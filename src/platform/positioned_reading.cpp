// SPDX-License-Identifier: BSD-2-Clause
#include "platform/positioned_reading.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

range_read read_range(int fd, std::int64_t offset, std::uint8_t* into, std::size_t length,
                      std::size_t& got)
{
    got = 0;
    while (got < length) {
        const ssize_t n = pread(fd, into + got, length - got,
                                static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0) {
            return range_read::short_read;
        } else if (errno != EINTR) {
            return range_read::failed;
        }
    }
    return range_read::whole;
}

#if defined(__linux__) && !defined(PSNR_POSIX_ONLY)
int reopen_for_reading(int fd)
{
    // Opening /proc/self/fd/N asks for access anew, as if by path: only a
    // description that may read is reopened, and only for reading.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_PATH) != 0 || (flags & O_ACCMODE) == O_WRONLY) {
        return -1;
    }
    char path[32];
    (void)std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return open(path, O_RDONLY | O_CLOEXEC);
}
#else
int reopen_for_reading(int)
{
    return -1;
}
#endif

// Advice only speeds reading up; a file system that ignores it, or a system
// without it (PSNR_POSIX_ONLY builds as one), reads the same.
#if defined(POSIX_FADV_RANDOM) && !defined(PSNR_POSIX_ONLY)
void advise_reading_by_position(int fd)
{
    (void)posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
}

void advise_range_needed_soon(int fd, std::int64_t offset, std::int64_t length)
{
    (void)posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                        POSIX_FADV_WILLNEED);
}
#else
void advise_reading_by_position(int) {}

void advise_range_needed_soon(int, std::int64_t, std::int64_t) {}
#endif

#if defined(RWF_NOWAIT) && !defined(PSNR_POSIX_ONLY)
bool is_cached(int fd, std::int64_t offset)
{
    std::uint8_t byte = 0;
    iovec into{&byte, 1};
    return preadv2(fd, &into, 1, static_cast<off_t>(offset), RWF_NOWAIT) == 1;
}
#else
bool is_cached(int, std::int64_t)
{
    return false;
}
#endif
