// SPDX-License-Identifier: BSD-2-Clause
#include "worker_threads.h"

namespace {

// Workers allocate nothing and call nothing deep, so a small stack does; the
// default of several MiB would count against a small address-space limit.
constexpr std::size_t helper_stack_bytes = std::size_t{256} << 10;

}  // namespace

bool start_helper(pthread_t& helper, void* (*work)(void*), void* argument)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    const bool started = pthread_attr_setstacksize(&attributes, helper_stack_bytes) == 0 &&
                         pthread_create(&helper, &attributes, work, argument) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}
