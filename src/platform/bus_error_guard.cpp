// SPDX-License-Identifier: BSD-2-Clause
#include "platform/bus_error_guard.h"

#include <csetjmp>
#include <csignal>
#include <mutex>

namespace {

struct guard {
    sigjmp_buf jump;
    std::span<const guarded_range> ranges;
};

// Read by the handler on the faulting thread, so no lazy allocation may
// stand behind it.
thread_local guard* active_guard __attribute__((tls_model("initial-exec"))) = nullptr;

std::mutex handler_lock;
int handler_users = 0;         // guarded by handler_lock
struct sigaction previous {};  // what the first user found; read by the handler

bool is_guarded(const guard& g, const void* address)
{
    const auto* byte = static_cast<const std::uint8_t*>(address);
    for (const guarded_range& range : g.ranges) {
        if (byte >= range.first && byte < range.end) {
            return true;
        }
    }
    return false;
}

void on_bus_error(int, siginfo_t* info, void*)
{
    guard* const g = active_guard;
    // A positive code means the kernel raised it for an access; a process
    // sending SIGBUS gives SI_USER, SI_QUEUE or SI_TKILL, all at most 0.
    if (info->si_code > 0 && g != nullptr && is_guarded(*g, info->si_addr)) {
        active_guard = nullptr;
        siglongjmp(g->jump, 1);
    }
    // Not a fault of a guarded map: as if this handler were not there. A
    // fault returns to the access, which faults again; a signal raised here
    // waits until the handler returns.
    (void)sigaction(SIGBUS, &previous, nullptr);
    if (info->si_code <= 0) {
        (void)raise(SIGBUS);
    }
}

}  // namespace

bool hold_bus_error_handler()
{
    const std::lock_guard<std::mutex> hold(handler_lock);
    if (handler_users == 0) {
        struct sigaction action {};
        action.sa_sigaction = on_bus_error;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGBUS, &action, &previous) != 0) {
            return false;
        }
    }
    ++handler_users;
    return true;
}

void let_go_of_bus_error_handler()
{
    const std::lock_guard<std::mutex> hold(handler_lock);
    if (--handler_users == 0) {
        (void)sigaction(SIGBUS, &previous, nullptr);
    }
}

bool run_guarded(std::span<const guarded_range> ranges, void (*work)(void*), void* argument)
{
    guard g;
    g.ranges = ranges;
    // The handler leaves with SIGBUS blocked, by the kernel or by a runtime
    // that stands between it and the kernel; the jump back unblocks it.
    if (sigsetjmp(g.jump, 1) != 0) {
        return false;
    }
    active_guard = &g;
    work(argument);
    active_guard = nullptr;
    return true;
}
