// SPDX-License-Identifier: BSD-2-Clause
// Runs a command and prints on standard error, after the command's own
// output, its peak private memory (anonymous pages and page tables) and its
// peak resident memory, in KiB, sampled from
// /proc/PID/status every 100 microseconds: pages of a mapped file are the
// page cache, shared with every reader, and count in the second alone.
//   peak_memory COMMAND [ARGUMENT]...
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The fields of /proc/PID/status named, summed, in KiB; -1 once it is gone.
long sample(pid_t pid, std::initializer_list<const char*> names)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status) {
        return -1;
    }
    long total = 0;
    std::string line;
    while (std::getline(status, line)) {
        for (const char* name : names) {
            if (line.rfind(name, 0) == 0) {
                total += std::strtol(line.c_str() + std::string(name).size(), nullptr, 10);
            }
        }
    }
    return total;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: peak_memory COMMAND [ARGUMENT]...\n", stderr);
        return 1;
    }
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
    }
    long private_peak = 0;
    long resident_peak = 0;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        private_peak = std::max(private_peak, sample(child, {"RssAnon:", "VmPTE:"}));
        resident_peak = std::max(resident_peak, sample(child, {"VmHWM:"}));
        usleep(100);
    }
    std::fprintf(stderr, "%ld %ld\n", private_peak, resident_peak);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
