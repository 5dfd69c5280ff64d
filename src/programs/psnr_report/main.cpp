// SPDX-License-Identifier: BSD-2-Clause
// psnr-report: every frame's PSNR of a distorted YUV sequence against its
// source, every plane and bit depth, as CSV or JSON, through libpsnr.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <psnr/psnr.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "report_options.h"
#include "report_output.h"

namespace {

std::string name_of(const std::string& input)
{
    return input == "-" ? "standard input" : input;
}

int fail(const std::string& message)
{
    (void)std::fprintf(stderr, "psnr-report: %s\n", message.c_str());
    return 1;
}

int usage_error(const std::string& problem)
{
    (void)std::fprintf(stderr, "psnr-report: %s\nTry 'psnr-report --help' for more information.\n",
                       problem.c_str());
    return 2;
}

// Standard input for "-"; -1 with errno where the input cannot be read.
int open_input(const std::string& input)
{
    const int fd = input == "-" ? STDIN_FILENO : open(input.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd >= 0 && fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    return fd;
}

std::string format_words(const psnr_format& format)
{
    char name[32] = "";
    (void)psnr_format_name(&format, name, sizeof name);
    return "--size " + std::to_string(format.width) + "x" + std::to_string(format.height) +
           " --pixel-format " + name;
}

// A Y4M header refused: against the format given, against the source's
// header, or, where it was to give the format, for what it names.
std::string refusal(const report_request& request, const psnr_summary& summary)
{
    const bool distorted = summary.refused_input == 2;
    const psnr_input_end& refused = distorted ? summary.distorted : summary.source;
    const std::string start =
        name_of(request.inputs[distorted ? 1 : 0]) + ": Y4M header '" + refused.y4m_header + "' ";
    if (request.format_given) {
        return start + "does not match " + format_words(request.format);
    }
    if (distorted && summary.source.y4m_header[0] != '\0') {
        return start + "does not match the source's header";
    }
    return start +
           "names frames that cannot be read: planes of 4:2:0, 4:2:2, 4:4:4 or mono, of 8 to "
           "16 bits";
}

// What the inputs' ends say that a user would want to know.
std::vector<std::string> doubts(const report_request& request, const psnr_summary& summary)
{
    std::vector<std::string> found;
    const psnr_input_end* const ends[2] = {&summary.source, &summary.distorted};
    for (int side = 0; side < 2; ++side) {
        if (ends[side]->trailing_bytes > 0) {
            found.push_back(name_of(request.inputs[side]) + " ends " +
                            std::to_string(ends[side]->trailing_bytes) + " bytes into a frame");
        }
    }
    if (ends[0]->whole_frames != ends[1]->whole_frames) {
        found.push_back(name_of(request.inputs[0]) + " holds " +
                        std::to_string(ends[0]->whole_frames) + " whole frames, " +
                        name_of(request.inputs[1]) + " " + std::to_string(ends[1]->whole_frames));
    }
    return found;
}

void keep_frame(void* user, const psnr_frame_values* values)
{
    static_cast<std::vector<psnr_frame_values>*>(user)->push_back(*values);
}

}  // namespace

int main(int argc, char** argv)
{
    report_request request;
    std::string problem;
    if (!read_report_arguments(argc - 1, argv + 1, request, problem)) {
        return usage_error(problem);
    }
    if (request.help || request.version) {
        const std::string text =
            request.help ? report_usage : "psnr-report " + std::string(psnr_version()) + "\n";
        return std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
    }
    int fds[2] = {-1, -1};
    for (int side = 0; side < 2; ++side) {
        fds[side] = open_input(request.inputs[side]);
        if (fds[side] < 0) {
            return fail(name_of(request.inputs[side]) + ": " +
                        std::generic_category().message(errno));
        }
    }
    std::vector<psnr_frame_values> frames;
    request.options.on_frame_values = keep_frame;
    request.options.user = &frames;
    psnr_summary summary = PSNR_SUMMARY_INIT;
    const psnr_status status =
        psnr_measure_format_fds(fds[0], fds[1], request.format_given ? &request.format : nullptr,
                                &request.options, &summary);
    switch (status) {
    case PSNR_OK:
        break;
    case PSNR_FORMAT_UNKNOWN:
        return usage_error("neither input is Y4M: give --size and --pixel-format");
    case PSNR_INVALID_WIDTH_OR_HEIGHT:
    case PSNR_INVALID_FORMAT:
        return fail(refusal(request, summary));
    case PSNR_SOURCE_READ_ERROR:
    case PSNR_DISTORTED_READ_ERROR:
        return fail(name_of(request.inputs[status == PSNR_SOURCE_READ_ERROR ? 0 : 1]) +
                    ": read error, or a damaged Y4M frame line");
    case PSNR_OUT_OF_MEMORY:
        return fail("not enough memory");
    case PSNR_INVALID_ARGUMENT:
        return fail("the library refused the options");
    }
    for (const std::string& doubt : doubts(request, summary)) {
        if (request.strict) {
            return fail(doubt);
        }
        (void)std::fprintf(stderr, "psnr-report: warning: %s\n", doubt.c_str());
    }
    (void)std::fprintf(stderr, "psnr-report: %llu frames compared\n",
                       static_cast<unsigned long long>(summary.frames));
    if (!write_report(stdout, request.output, summary.planes, frames, summary)) {
        return fail("standard output: " + std::generic_category().message(errno));
    }
    return 0;
}
