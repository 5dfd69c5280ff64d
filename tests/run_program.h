// SPDX-License-Identifier: BSD-2-Clause
// Runs the built psnr with separate pipes for standard output and standard
// error, so that each stream and the exit status can be checked on its own.
#pragma once

#include <string>
#include <vector>

enum class output_target { pipe, closed, device_full };

struct program_result {
    std::string out;
    std::string err;
    int status;  // exit status, or 128 + signal number
};

// An empty stdin_path starts the program with standard input closed.
program_result run_program(const std::string& executable, const std::vector<std::string>& arguments,
                           output_target stdout_target = output_target::pipe,
                           const std::string& stdin_path = "/dev/null");

// The same in two steps, for tests that act on the program while it runs.
struct started_program {
    int pid;
    int out_fd;
    int err_fd;
};

started_program start_program(const std::string& executable, const std::vector<std::string>& arguments,
                              output_target stdout_target = output_target::pipe,
                              const std::string& stdin_path = "/dev/null");
program_result finish_program(const started_program& program);

// The built psnr, behind the emulator in a cross build; PSNR_COMMAND is the
// same for a shell line.
#ifndef PSNR_LAUNCHER
#define PSNR_LAUNCHER ""
#endif
#define PSNR_COMMAND PSNR_LAUNCHER PSNR_EXECUTABLE

started_program start_psnr(const std::vector<std::string>& arguments,
                           output_target stdout_target = output_target::pipe,
                           const std::string& stdin_path = "/dev/null",
                           const std::string& executable = PSNR_EXECUTABLE);

inline program_result run_psnr(const std::vector<std::string>& arguments,
                               output_target stdout_target = output_target::pipe,
                               const std::string& stdin_path = "/dev/null")
{
    return finish_program(start_psnr(arguments, stdout_target, stdin_path));
}

// psnr as built, and built to read files one way only: tests of input
// faults run each, so that positioned reads and maps both meet the fault.
inline const std::vector<std::string>& psnr_builds()
{
    static const std::vector<std::string> builds = {PSNR_EXECUTABLE, PSNR_POSITIONED_READS_EXECUTABLE,
                                                    PSNR_MAPS_EXECUTABLE};
    return builds;
}

inline program_result run_build(const std::string& executable, const std::vector<std::string>& arguments)
{
    return finish_program(start_psnr(arguments, output_target::pipe, "/dev/null", executable));
}
