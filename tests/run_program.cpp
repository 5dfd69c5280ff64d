// SPDX-License-Identifier: BSD-2-Clause
#include "run_program.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so the child gets this process's environment.
extern char** environ;

namespace {

// Throws with the name of the call that failed, so a test fails loudly instead of going on with a
// bad descriptor or process.
void check(bool ok, const char* what)
{
    if (!ok) {
        throw std::runtime_error(what);
    }
}

// Drains both pipes together, so that neither can fill up and stall the child.
void drain(int out_fd, int err_fd, std::string& out, std::string& err)
{
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    // An fd of -1 is never read: poll ignores negative descriptors, and the loop skips them. When
    // standard output is not a pipe, out_fd is -1.
    int open_count = (out_fd >= 0) + (err_fd >= 0);
    char chunk[65536];
    while (open_count > 0) {
        // An interrupted poll is retried; any other poll error throws.
        if (poll(fds, 2, -1) < 0) {
            check(errno == EINTR, "poll");
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            // A hang-up also sets revents. The read then returns 0 and the pipe is closed. An
            // interrupted read waits for the next poll; any other read error closes the pipe as
            // well.
            const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                sinks[i]->append(chunk, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

}  // namespace

started_program start_program(const std::string& executable, const std::vector<std::string>& arguments,
                              output_target stdout_target, const std::string& stdin_path)
{
    // These stay -1 unless a pipe is made, so out_fd comes back as -1 for the closed and /dev/full
    // targets.
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    // O_CLOEXEC keeps the parent's pipe ends out of the child after exec. Only the duplicates made
    // by the file actions below survive as the child's fds 1 and 2.
    check(pipe2(err_pipe, O_CLOEXEC) == 0, "pipe");
    if (stdout_target == output_target::pipe) {
        check(pipe2(out_pipe, O_CLOEXEC) == 0, "pipe");
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // An empty path closes standard input; any other path is opened read-only as fd 0.
    if (stdin_path.empty()) {
        posix_spawn_file_actions_addclose(&actions, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, stdin_path.c_str(), O_RDONLY, 0);
    }
    switch (stdout_target) {
    case output_target::pipe:
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
        break;
    case output_target::closed:
        posix_spawn_file_actions_addclose(&actions, 1);
        break;
    // Writes to /dev/full fail with ENOSPC, so the program's write-error handling can be tested.
    case output_target::device_full:
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
        break;
    }
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

    // argv[0] is the executable. The char pointers point into words, which outlives the
    // posix_spawn call.
    std::vector<std::string> words{executable};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    // The child starts with default signal handling, whatever the test ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Only SIGPIPE is reset, so a child writing to a closed pipe is signalled even if the test
    // process ignores SIGPIPE.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent closes its write ends, or the reads would never see end of file after the child
    // exits. This happens whether or not the spawn succeeded.
    if (out_pipe[1] >= 0) {
        close(out_pipe[1]);
    }
    close(err_pipe[1]);
    check(spawned == 0, "posix_spawn");
    return {pid, out_pipe[0], err_pipe[0]};
}

program_result finish_program(const started_program& program)
{
    program_result result{};
    // Both pipes are drained before waiting, so a child writing a lot cannot block on a full pipe
    // while the parent waits.
    drain(program.out_fd, program.err_fd, result.out, result.err);
    const pid_t pid = program.pid;
    int wait_status = 0;
    // waitpid is retried when interrupted; any other error throws.
    while (waitpid(pid, &wait_status, 0) < 0) {
        check(errno == EINTR, "waitpid");
    }
    // For example, a child killed by SIGPIPE (13) reports 141, as a shell would.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return result;
}

started_program start_psnr(const std::vector<std::string>& arguments, output_target stdout_target,
                           const std::string& stdin_path, const std::string& executable)
{
    std::vector<std::string> words;
    // The launcher is split at whitespace. If it is empty, the executable is the program itself.
    // Otherwise the launcher's first word is the program, and its other words, then the
    // executable, then the arguments follow as arguments.
    std::istringstream launcher(PSNR_LAUNCHER);
    for (std::string word; launcher >> word;) {
        words.push_back(word);
    }
    words.push_back(executable);
    words.insert(words.end(), arguments.begin(), arguments.end());
    const std::string program = words.front();
    words.erase(words.begin());
    return start_program(program, words, stdout_target, stdin_path);
}

program_result run_program(const std::string& executable, const std::vector<std::string>& arguments,
                           output_target stdout_target, const std::string& stdin_path)
{
    return finish_program(start_program(executable, arguments, stdout_target, stdin_path));
}
