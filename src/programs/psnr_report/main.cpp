// SPDX-License-Identifier: BSD-2-Clause
// psnr-report: every frame's PSNR of a distorted YUV sequence against its
// source, every plane and bit depth, as CSV or JSON, through libpsnr.
#include <cerrno>
#include <cstdio>
#include <psnr/psnr.h>
#include <string>
#include <system_error>

#include "decoding/decoded_measurement.h"
#include "decoding/input_signature.h"
#include "report_options.h"
#include "report_output.h"

namespace {

// Messages call the input "-" standard input; any other path is shown exactly as it was given.
std::string name_of(const std::string& input)
{
    return input == "-" ? "standard input" : input;
}

// Prints the message on standard error after the program's name and returns 1, the exit status the
// usage text gives for an error.
int fail(const std::string& message)
{
    (void)std::fprintf(stderr, "psnr-report: %s\n", message.c_str());
    return 1;
}

// Returns 2, the usage-error status, and adds a line pointing to --help.
int usage_error(const std::string& problem)
{
    (void)std::fprintf(stderr, "psnr-report: %s\nTry 'psnr-report --help' for more information.\n",
                       problem.c_str());
    return 2;
}

// The library calls this for each frame through options.on_frame_values. `user` is the
// report_writer whose address was put in options.user, so that writer must outlive the
// measurement.
void write_frame_values(void* user, const psnr_frame_values* values)
{
    write_frame(*static_cast<report_writer*>(user), *values);
}

// The run's doubts as warnings (or, strict, as the error), the count of
// frames, then the summary; the exit status.
int finish(const report_request& request, const psnr_summary& summary,
           const std::string (&names)[2], report_writer& writer, const decoded_input* inputs)
{
    // The alignment text only informs, so it never fails the run, even under --strict.
    const std::string found = library_text([&](char* text, std::size_t capacity) {
        return psnr_alignment_text(&summary, names[0].c_str(), names[1].c_str(), text, capacity);
    });
    if (!found.empty()) {
        (void)std::fprintf(stderr, "psnr-report: %s\n", found.c_str());
    }
    // Asks the library for doubt 0, 1, 2 and so on until it gives an empty text. Under --strict
    // the first doubt ends the run with status 1 before finish_report, so no summary is written.
    for (std::size_t i = 0;; ++i) {
        const std::string doubt = library_text([&](char* text, std::size_t capacity) {
            return psnr_summary_doubt(&summary, i, names[0].c_str(), names[1].c_str(), text,
                                      capacity);
        });
        if (doubt.empty()) {
            break;
        }
        if (request.strict) {
            return fail(doubt);
        }
        (void)std::fprintf(stderr, "psnr-report: warning: %s\n", doubt.c_str());
    }
    (void)std::fprintf(stderr, "psnr-report: %llu frames compared\n",
                       static_cast<unsigned long long>(summary.frames));
    // A false result means a write to standard output failed, and writer.write_error holds its
    // errno.
    if (!finish_report(writer, summary, inputs)) {
        return fail("standard output: " + std::generic_category().message(writer.write_error));
    }
    // Checked after standard output, so a failure on standard output is the one reported when both
    // fail.
    if (writer.summary_error != 0) {
        return fail(request.summary_file + ": " +
                    std::generic_category().message(writer.summary_error));
    }
    return 0;
}

// Inputs that are not both Y4M, decoded. Rows wait in a file of their own
// until the run ends, so that an input that breaks midway leaves nothing on
// standard output.
int report_decoded(const report_request& request, const int (&fds)[2],
                   const input_start (&starts)[2], const std::string (&names)[2],
                   std::FILE* summary_out)
{
    // Decoded runs always hold their rows, so this temporary file must exist before measuring
    // starts.
    report_writer writer{stdout, request.output, std::tmpfile()};
    writer.summary_out = summary_out;
    if (writer.held == nullptr) {
        return fail("a file for the rows: " + std::generic_category().message(errno));
    }
    quiet_decoders();
    // The callback and writer are set on a copy, so the request itself stays const.
    psnr_options options = request.options;
    options.on_frame_values = write_frame_values;
    options.user = &writer;
    const decoded_run run = measure_decoded(fds, starts, options, request.bit_depth);
    // Kept here because write_held sets writer.held to null when it replays the rows; this copy
    // still lets the file be closed on every path.
    std::FILE* const held = writer.held;
    // On failure the held rows are dropped with the file and never reach standard output.
    const int status = run.outcome == decoded_outcome::ok
                           ? finish(request, run.summary, names, writer, run.inputs.data())
                           : fail(decoded_problem_text(run, names, "--size and --pixel-format"));
    (void)std::fclose(held);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    report_request request;
    std::string problem;
    // Skips the program's name.
    if (!read_report_arguments(argc - 1, argv + 1, request, problem)) {
        return usage_error(problem);
    }
    if (request.help || request.version) {
        const std::string text =
            request.help ? report_usage : "psnr-report " + std::string(psnr_version()) + "\n";
        // Exits 1 if writing the text or flushing standard output fails.
        return std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
    }
    int fds[2] = {-1, -1};
    for (int side = 0; side < 2; ++side) {
        // A negative result is a negated errno, as the message lookup on -fds shows.
        fds[side] = psnr_open_input(request.inputs[side].c_str(), 1);
        if (fds[side] < 0) {
            return fail(name_of(request.inputs[side]) + ": " +
                        std::generic_category().message(-fds[side]));
        }
    }
    const std::string names[2] = {name_of(request.inputs[0]), name_of(request.inputs[1])};
    // Opened before any frame is compared, so that a file it cannot write
    // fails the run before any row is printed.
    std::FILE* summary_out = nullptr;
    if (!request.summary_file.empty() &&
        (summary_out = std::fopen(request.summary_file.c_str(), "w")) == nullptr) {
        return fail(request.summary_file + ": " + std::generic_category().message(errno));
    }
    // The inputs' starts are probed only when no raw format was given. When decodes_pair refuses,
    // the library reads the inputs itself and takes the format from a Y4M header.
    if (!request.format_given) {
        input_start starts[2];
        for (int side = 0; side < 2; ++side) {
            starts[side] = tell_input_start(fds[side]);
            if (starts[side] == input_start::unreadable) {
                return fail(names[side] + ": " + std::generic_category().message(errno));
            }
        }
        if (decodes_pair(starts)) {
            return report_decoded(request, fds, starts, names, summary_out);
        }
    }
    // Frames paired otherwise than one for one wait, so that rows name
    // their source frames where any pair's differ; libvmaf's log's wait too.
    const psnr_options& o = request.options;
    // Rows can go out as frames arrive only when frames pair one for one in order and the output
    // is no libvmaf log. For example, --skip-source 2 makes this false, and the rows are then
    // replayed by finish_report.
    const bool in_order = o.skip_source == 0 && o.skip_distorted == 0 && o.frames == 0 &&
                          o.align == 0 && !holds_frames(request.output);
    report_writer writer{stdout, request.output, in_order ? nullptr : std::tmpfile()};
    writer.summary_out = summary_out;
    if (!in_order && writer.held == nullptr) {
        return fail("a file for the rows: " + std::generic_category().message(errno));
    }
    request.options.on_frame_values = write_frame_values;
    request.options.user = &writer;
    psnr_summary summary = PSNR_SUMMARY_INIT;
    // A null format tells the library to take the format from a Y4M header.
    const psnr_status status =
        psnr_measure_format_fds(fds[0], fds[1], request.format_given ? &request.format : nullptr,
                                &request.options, &summary);
    switch (status) {
    case PSNR_OK:
        break;
    // Given as a usage error, status 2, because the user must supply the missing options.
    case PSNR_FORMAT_UNKNOWN:
        return usage_error("neither input is Y4M: give --size and --pixel-format");
    case PSNR_INVALID_WIDTH_OR_HEIGHT:
    case PSNR_INVALID_FORMAT:
        // When the library names the input it refused, its own text explains the refusal;
        // otherwise only the status is described.
        return fail(
            summary.refused_input != 0 ? library_text([&](char* text, std::size_t capacity) {
                return psnr_refusal_text(&summary, request.format_given ? &request.format : nullptr,
                                         names[0].c_str(), names[1].c_str(), text, capacity);
            })
                                       : psnr_status_text(status));
    case PSNR_SOURCE_READ_ERROR:
    case PSNR_DISTORTED_READ_ERROR:
        // Index 0 names the source and index 1 the distorted input.
        return fail(name_of(request.inputs[status == PSNR_SOURCE_READ_ERROR ? 0 : 1]) + ": " +
                    psnr_status_text(status));
    default:
        return fail(psnr_status_text(status));
    }
    // A null inputs pointer leaves the "inputs" object out of the summary.
    return finish(request, summary, names, writer, nullptr);
}
