// SPDX-License-Identifier: BSD-2-Clause
#include "decoding/input_signature.h"

#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view y4m_signature = "YUV4MPEG2 ";

input_start start_of(std::string_view lead)
{
    return lead.starts_with(y4m_signature) ? input_start::y4m : input_start::other;
}

#if defined(__linux__) && !defined(PSNR_POSIX_ONLY)
// True once `lead` says what the input is: all of the signature, or bytes
// that already differ from it.
bool tells(std::string_view lead)
{
    return lead.size() >= y4m_signature.size() || lead != y4m_signature.substr(0, lead.size());
}

// A pipe's first bytes, copied into a pipe of our own by tee(2), which
// leaves them in the input; false where the input is no pipe.
bool copy_pipe_lead(int fd, std::string& lead)
{
    int copy[2];
    if (pipe2(copy, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    bool copied = false;
    for (;;) {
        const ssize_t got = tee(fd, copy[1], y4m_signature.size(), 0);
        if (got < 0) {
            break;
        }
        char bytes[16];
        const ssize_t read_back = read(copy[0], bytes, sizeof bytes);
        lead.assign(bytes, read_back > 0 ? static_cast<std::size_t>(read_back) : 0);
        copied = true;
        // tee gives the bytes in the pipe now: wait for more, up to the
        // writer's end, until they tell.
        pollfd wait{fd, POLLIN, 0};
        if (got == 0 || tells(lead) || poll(&wait, 1, 0) < 0 || (wait.revents & POLLHUP) != 0) {
            break;
        }
        (void)usleep(1000);
    }
    close(copy[0]);
    close(copy[1]);
    return copied;
}
#else
bool copy_pipe_lead(int, std::string&)
{
    return false;
}
#endif

}  // namespace

input_start tell_input_start(int fd)
{
    char bytes[16];
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        return input_start::unreadable;
    }
    if (S_ISREG(status.st_mode)) {
        const ssize_t got = pread(fd, bytes, y4m_signature.size(), lseek(fd, 0, SEEK_CUR));
        return got < 0 ? input_start::unreadable : start_of({bytes, static_cast<std::size_t>(got)});
    }
    std::string lead;
    return S_ISFIFO(status.st_mode) && copy_pipe_lead(fd, lead) ? start_of(lead)
                                                                : input_start::untold;
}

bool decodes_pair(const input_start (&starts)[2])
{
    return starts[0] == input_start::other || starts[1] == input_start::other;
}
