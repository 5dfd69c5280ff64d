// SPDX-License-Identifier: BSD-2-Clause
#include "platform/bus_error_guard.h"

#include <csetjmp>
#include <csignal>
#include <mutex>
#include <pthread.h>

namespace {

struct guard {
    sigjmp_buf jump;
    std::span<const guarded_range> ranges;
};

// Read by the handler on the faulting thread, so no lazy allocation may
// stand behind it.
thread_local guard* active_guard __attribute__((tls_model("initial-exec"))) = nullptr;

std::mutex handler_lock;
int handler_users = 0;  // guarded by handler_lock
// The handler found when the first user installed this one: written under
// handler_lock while this one is not installed, read by it.
struct sigaction earlier {};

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

// The SIGBUS that is not ours goes where it would have gone without this
// handler: to the earlier one, with its mask and flags, or to the default
// action. A fault the kernel raised ends the process even where SIGBUS was
// ignored; a signal sent and ignored is dropped.
void pass_on(int signal, siginfo_t* info, void* context)
{
    const bool sent = info->si_code <= 0;
    if (earlier.sa_handler == SIG_IGN && sent) {
        return;
    }
    if (earlier.sa_handler == SIG_DFL || earlier.sa_handler == SIG_IGN) {
        // The default action ends the process, so this handler need not
        // stay. A fault returns to the access, which faults again; a sent
        // signal raised here waits until this handler returns.
        (void)std::signal(SIGBUS, SIG_DFL);
        if (sent) {
            (void)raise(SIGBUS);
        }
        return;
    }
    const struct sigaction called = earlier;
    if ((called.sa_flags & SA_RESETHAND) != 0) {
        earlier.sa_handler = SIG_DFL;
    }
    sigset_t during;
    sigset_t before;
    (void)pthread_sigmask(SIG_SETMASK, nullptr, &during);
    for (int s = 1; s < NSIG; ++s) {
        if (sigismember(&called.sa_mask, s) == 1) {
            (void)sigaddset(&during, s);
        }
    }
    if ((called.sa_flags & SA_NODEFER) != 0) {
        (void)sigdelset(&during, signal);
    }
    (void)pthread_sigmask(SIG_SETMASK, &during, &before);
    if ((called.sa_flags & SA_SIGINFO) != 0) {
        called.sa_sigaction(signal, info, context);
    } else {
        called.sa_handler(signal);
    }
    (void)pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void on_bus_error(int signal, siginfo_t* info, void* context)
{
    guard* const g = active_guard;
    // A positive code means the kernel raised it for an access; a process
    // sending SIGBUS gives SI_USER, SI_QUEUE or SI_TKILL, all at most 0.
    if (info->si_code > 0 && g != nullptr && is_guarded(*g, info->si_addr)) {
        active_guard = nullptr;
        siglongjmp(g->jump, 1);
    }
    pass_on(signal, info, context);
}

bool is_installed_locked()
{
    struct sigaction now {};
    return sigaction(SIGBUS, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) != 0 &&
           now.sa_sigaction == on_bus_error;
}

}  // namespace

bool hold_bus_error_handler()
{
    const std::lock_guard<std::mutex> hold(handler_lock);
    if (handler_users == 0) {
        struct sigaction action {};
        action.sa_sigaction = on_bus_error;
        // A thread that runs on an alternate signal stack (every goroutine,
        // for one) keeps running on it.
        action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGBUS, &action, &earlier) != 0) {
            return false;
        }
    } else if (!is_installed_locked()) {
        // The program installed a handler of its own meanwhile: a fault in
        // this call's maps would reach it, so the call must not map.
        return false;
    }
    ++handler_users;
    return true;
}

void let_go_of_bus_error_handler()
{
    const std::lock_guard<std::mutex> hold(handler_lock);
    // A handler the program installed meanwhile is its choice, and stays.
    if (--handler_users == 0 && is_installed_locked()) {
        (void)sigaction(SIGBUS, &earlier, nullptr);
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
