// SPDX-License-Identifier: BSD-2-Clause
#include "platform/input_opening.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A descriptor of the same open file above the standard streams.
int above_standard_streams(int fd)
{
    const int above = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    close(fd);
    errno = error;
    return above;
}

}  // namespace

int open_input(const char* path, bool dash_reads_standard_input)
{
    int fd = -1;
    if (dash_reads_standard_input && std::strcmp(path, "-") == 0) {
        // Duplicated, so that the caller closes every input alike.
        fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    } else {
        fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && fd <= STDERR_FILENO) {
            fd = above_standard_streams(fd);
        }
    }
    if (fd < 0) {
        return -errno;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        const int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
        close(fd);
        return -error;
    }
    return fd;
}
