// SPDX-License-Identifier: BSD-2-Clause
// A host program that links libpsnr as any program would, through
// psnr/psnr.h alone, and checks that the library is a good guest with
// SIGBUS: each case acts from the callback of frame 0, while the call still
// maps a file that it then cuts to that one frame. The library must catch
// the fault in its own map and report one frame, whatever the host did;
// only a host that takes SIGBUS over during the call gets the library's
// faults, so that case cuts nothing.
//   guest_host CASE
#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <psnr/psnr.h>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t frame_bytes = 4096;  // 64 x 64, code 400: a page a frame
constexpr std::size_t frames = 64;

struct host_state {
    std::string name;
    int source = -1;
    sigjmp_buf own_fault_return;
    const volatile char* own_page = nullptr;  // the host's own map, past its file's end
    int plain_calls = 0;
    int siginfo_calls = 0;
    bool unexpected = false;
};
host_state host;

// The host's handlers: they take the host's own faults and signals, and
// note any other, which would be a fault of the library's that reached them.
void host_siginfo_handler(int, siginfo_t* info, void*)
{
    ++host.siginfo_calls;
    if (info->si_code > 0) {
        if (info->si_addr != host.own_page) {
            host.unexpected = true;
            _exit(3);
        }
        siglongjmp(host.own_fault_return, 1);
    }
}

void host_plain_handler(int)
{
    ++host.plain_calls;
}

void install(bool siginfo)
{
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    if (siginfo) {
        action.sa_sigaction = host_siginfo_handler;
        action.sa_flags = SA_SIGINFO;
    } else {
        action.sa_handler = host_plain_handler;
    }
    sigaction(SIGBUS, &action, nullptr);
}

struct sigaction installed()
{
    struct sigaction now {};
    sigaction(SIGBUS, nullptr, &now);
    return now;
}

bool is_host_s(const struct sigaction& action)
{
    return ((action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == host_siginfo_handler) ||
           ((action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == host_plain_handler);
}

int scratch_file(std::size_t size, std::uint8_t value)
{
    char path[] = "/tmp/psnr_guest_XXXXXX";
    const int fd = mkstemp(path);
    unlink(path);
    const std::vector<std::uint8_t> bytes(size, value);
    if (fd < 0 || write(fd, bytes.data(), size) != static_cast<ssize_t>(size)) {
        std::perror("scratch file");
        std::exit(1);
    }
    return fd;
}

// A fault of the host's own: a page of its own map whose file was cut.
void own_fault()
{
    const int fd = scratch_file(frame_bytes, 0);
    void* page = mmap(nullptr, frame_bytes, PROT_READ, MAP_SHARED, fd, 0);
    if (ftruncate(fd, 0) != 0) {
        std::exit(1);
    }
    host.own_page = static_cast<const volatile char*>(page);
    if (sigsetjmp(host.own_fault_return, 1) == 0) {
        (void)host.own_page[0];
    }
    munmap(page, frame_bytes);
    close(fd);
}

void at_frame(void*, std::uint64_t index, std::uint64_t, std::uint64_t, double)
{
    if (index != 0) {
        return;
    }
    const std::string& name = host.name;
    if (name == "reading_by_position_installs_no_handler") {
        host.unexpected = installed().sa_handler != SIG_DFL;
    } else if (name == "handler_has_sa_onstack") {
        host.unexpected = (installed().sa_flags & SA_ONSTACK) == 0;
    } else if (name == "host_fault_during_a_call") {
        own_fault();
    } else if (name == "signal_sent_to_a_siginfo_handler" ||
               name == "signal_sent_to_a_plain_handler") {
        pthread_kill(pthread_self(), SIGBUS);
        host.unexpected = is_host_s(installed());
    } else if (name == "host_handler_installed_during_a_call") {
        install(true);
        return;
    }
    if (ftruncate(host.source, frame_bytes) != 0) {
        host.unexpected = true;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> cases = {"reading_by_position_installs_no_handler",
                                            "handler_has_sa_onstack",
                                            "host_fault_during_a_call",
                                            "signal_sent_to_a_siginfo_handler",
                                            "signal_sent_to_a_plain_handler",
                                            "host_handler_installed_during_a_call"};
    if (argc != 2 || std::find(cases.begin(), cases.end(), argv[1]) == cases.end()) {
        std::fprintf(stderr, "usage: guest_host CASE\n");
        return 1;
    }
    host.name = argv[1];
    const bool host_handler_first = host.name != "reading_by_position_installs_no_handler" &&
                                    host.name != "handler_has_sa_onstack" &&
                                    host.name != "host_handler_installed_during_a_call";
    if (host_handler_first) {
        install(host.name != "signal_sent_to_a_plain_handler");
    }
    const struct sigaction before = installed();

    host.source = scratch_file(frame_bytes * frames, 1);
    lseek(host.source, 0, SEEK_SET);
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        std::perror("pipe");
        return 1;
    }
    fcntl(pipe_ends[1], F_SETPIPE_SZ, 1 << 20);
    const std::vector<std::uint8_t> distorted(frame_bytes * frames, 2);
    if (write(pipe_ends[1], distorted.data(), distorted.size()) !=
        static_cast<ssize_t>(distorted.size())) {
        std::perror("pipe");
        return 1;
    }
    close(pipe_ends[1]);

    psnr_geometry geometry;
    psnr_make_geometry(64, 64, 400, 0, &geometry);
    psnr_options options = PSNR_OPTIONS_INIT;
    options.on_frame = at_frame;
    options.threads = 1;
    if (host.name != "reading_by_position_installs_no_handler") {
        options.file_reading = PSNR_READ_MAPS;
    }
    std::uint64_t compared = 0;
    const psnr_status status =
        psnr_measure_fds(host.source, pipe_ends[0], &geometry, &options, nullptr, &compared);

    const struct sigaction after = installed();
    const bool kept = host.name == "host_handler_installed_during_a_call"
                          ? is_host_s(after)
                          : after.sa_handler == before.sa_handler &&
                                (after.sa_flags & SA_SIGINFO) == (before.sa_flags & SA_SIGINFO);
    const bool cut = host.name != "host_handler_installed_during_a_call";
    const std::uint64_t expected_frames = cut ? 1 : frames;
    const int expected_calls = host_handler_first ? 1 : 0;
    const int calls = host.siginfo_calls + host.plain_calls;
    if (status != PSNR_OK || compared != expected_frames || host.unexpected || !kept ||
        calls != expected_calls) {
        std::fprintf(stderr,
                     "%s: status %d, %llu frames (%llu expected), host handler called %d times (%d "
                     "expected)%s%s\n",
                     host.name.c_str(), static_cast<int>(status),
                     static_cast<unsigned long long>(compared),
                     static_cast<unsigned long long>(expected_frames), calls, expected_calls,
                     host.unexpected ? ", the check in the callback failed" : "",
                     kept ? "" : ", the handler after the call is not the one expected");
        return 1;
    }
    std::printf("%s: ok\n", host.name.c_str());
    return 0;
}
