// SPDX-License-Identifier: BSD-2-Clause
// A map faults with SIGBUS where its file was cut under the run or a page
// cannot be read. While a run may touch maps, a handler is installed that
// turns a fault inside the ranges a thread guards into a false return of
// that thread's guarded call. Any other SIGBUS, sent by a process or raised
// outside those ranges, goes to the handler that was there before, as if
// this one were not there; this one stays for the runs still going.
#pragma once

#include <cstdint>
#include <span>

// Installs the handler; concurrent runs share it, and the last one to let go
// puts back what was there, unless the program installed another since.
// False if it cannot be installed, or another has taken its place: then no
// map may be touched.
bool hold_bus_error_handler();
void let_go_of_bus_error_handler();

struct guarded_range {
    const std::uint8_t* first;
    const std::uint8_t* end;
};

// Runs work(argument) with faults inside `ranges` caught: false when one
// was, and work was cut short there. work must hold no lock and own no
// resource that a cut would leak.
bool run_guarded(std::span<const guarded_range> ranges, void (*work)(void*), void* argument);
