// SPDX-License-Identifier: BSD-2-Clause
// The C interface's pixel formats, and descriptors measured in one: every
// plane, every bit depth, each frame's values to the caller's callbacks,
// and the summary.
#include <psnr/psnr.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "library/public_values.h"
#include "reading/psnr_measurement.h"

namespace {

// Context for forward_frame, passed through the report's void pointer. options and planes point at
// psnr_measure_format_fds's locals, so the context lives only for one measurement.
struct frame_forward {
    const psnr_options* options;
    const compared_planes* planes;
    value_log log;  // every frame's values, for the statistics
};

// Each frame is logged for the summary's statistics and converted to public values once. Those
// values then go to whichever callbacks are set; on_frame gets only the luma figures.
void forward_frame(void* user, std::int64_t index, std::int64_t source_index,
                   const frame_value& value)
{
    frame_forward& forward = *static_cast<frame_forward*>(user);
    (void)log_frame(forward.log, static_cast<std::uint64_t>(index), value, *forward.planes);
    const psnr_frame_values values =
        public_values(static_cast<std::uint64_t>(index), static_cast<std::uint64_t>(source_index),
                      value, *forward.planes);
    if (forward.options->on_frame != nullptr) {
        forward.options->on_frame(forward.options->user, values.index, values.y.sse,
                                  values.y.samples, values.y.psnr);
    }
    if (forward.options->on_frame_values != nullptr) {
        forward.options->on_frame_values(forward.options->user, &values);
    }
}

void copy_header(char (&into)[256], const std::string& line)
{
    // Keeps at most 255 characters so the NUL always fits; a longer header is cut.
    const std::size_t length = line.size() < sizeof into - 1 ? line.size() : sizeof into - 1;
    std::memcpy(into, line.data(), length);
    into[length] = '\0';
}

// Where no format was given, one is known once a header told it.
pixel_format measured_format(const measured_frames& frames)
{
    // A positive raw frame size marks the header format as known; otherwise the zero-filled format
    // is returned.
    return frames.raw_frame_bytes > 0 ? frames.header_format : pixel_format{};
}

}  // namespace

psnr_status psnr_format_from_name(const char* name, std::uint32_t width, std::uint32_t height,
                                  psnr_format* format)
{
    // The name may set the layout and depth; where it leaves them, 4:2:0 at 8 bits stands. The
    // size comes from the arguments.
    pixel_format read{width, height, chroma_layout::c420, 8};
    if (name == nullptr || format == nullptr) {
        return PSNR_INVALID_ARGUMENT;
    }
    if (!read_pixel_format_name(name, read.layout, read.bit_depth)) {
        return PSNR_INVALID_FORMAT;
    }
    const psnr_format candidate = public_format(read);
    psnr_status status = PSNR_OK;
    // The format built from the name goes through the same check as a caller's, and *format is
    // written only once it passes.
    if (!read_format(&candidate, read, status)) {
        return status;
    }
    *format = candidate;
    return PSNR_OK;
}

std::size_t psnr_format_name(const psnr_format* format, char* name, std::size_t capacity)
{
    pixel_format read{};
    psnr_status status = PSNR_OK;
    if (format == nullptr || !read_format(format, read, status)) {
        return 0;
    }
    const std::string text = pixel_format_name(read);
    if (name != nullptr && capacity > 0) {
        (void)std::snprintf(name, capacity, "%s", text.c_str());
    }
    // Returns the full name's length even when the copy was cut, and 0 when the format is refused.
    return text.size();
}

std::uint64_t psnr_format_frame_bytes(const psnr_format* format)
{
    pixel_format read{};
    psnr_status status = PSNR_OK;
    return read_format(format, read, status) ? format_frame_bytes(read) : 0;
}

namespace {

// The frames the options measure, of the format given or of the first
// header, whose depth then picks its rule.
measured_frames frames_of(const psnr_options& read, const pixel_format* given)
{
    psnr_rule rules[rule_depths];
    // One rule per bit depth from 8 upward, so the rule for a depth a header gives later is
    // already at hand.
    for (int depth = 8; depth < 8 + rule_depths; ++depth) {
        rules[depth - 8] = rule_of(read, depth);
    }
    measured_frames frames =
        format_frames(given, read.planes == PSNR_PLANES_YUV, rules, window_of(read));
    frames.pairing = alignment_of(read);
    return frames;
}

// The run's summary into *summary, as much as its size covers; the outcome,
// out of memory where the statistics found none.
psnr_status write_run_summary(psnr_status status, const measure_result& result,
                              const value_log& log, std::int32_t convention, psnr_summary* summary)
{
    // A full summary is filled first, and write_summary then copies as much of it as the caller's
    // size covers.
    psnr_summary full = PSNR_SUMMARY_INIT;
    if (status == PSNR_OK &&
        !summary_of(result.statistics, log, result.frames.planes, result.frames.rule,
                    measured_format(result.frames), result.alignment, convention, full)) {
        status = PSNR_OUT_OF_MEMORY;
    }
    // Format, headers and end counts are filled whatever the status, including after a failed run.
    full.format = public_format(measured_format(result.frames));
    full.refused_input = result.headers.refused + 1;
    psnr_input_end* const ends[2] = {&full.source, &full.distorted};
    for (int side = 0; side < 2; ++side) {
        copy_header(ends[side]->y4m_header, result.headers.lines[side]);
        ends[side]->whole_frames = static_cast<std::uint64_t>(result.ends[side].whole_frames);
        ends[side]->trailing_bytes = static_cast<std::uint64_t>(result.ends[side].trailing_bytes);
    }
    (void)write_summary(summary, full);
    return status;
}

}  // namespace

psnr_status psnr_measure_format_fds(int source_fd, int distorted_fd, const psnr_format* format,
                                    const psnr_options* options, psnr_summary* summary)
{
    psnr_options read{};
    file_access access{};
    pixel_format given{};
    psnr_status status = PSNR_OK;
    if (!read_options(options, read, access) ||
        (format != nullptr && !read_format(format, given, status)) || source_fd < 0 ||
        distorted_fd < 0 || (summary != nullptr && summary->size < sizeof summary->size)) {
        // A failed format check reports its own status, and the other failures report
        // PSNR_INVALID_ARGUMENT. A summary must be large enough to hold its own size field.
        return status != PSNR_OK ? status : PSNR_INVALID_ARGUMENT;
    }
    // With no format given, no crop is checked here.
    if (format != nullptr && !window_fits(given, window_of(read))) {
        return PSNR_INVALID_CROP;
    }
    measure_result result;
    // forward holds the address of result's planes, so result must stay in place until measuring
    // ends.
    frame_forward forward{&read, &result.frames.planes, {}};
    const frame_report report{forward_frame, &forward};
    // The summary's statistics need every frame's values.
    const bool reports =
        read.on_frame != nullptr || read.on_frame_values != nullptr || summary != nullptr;
    const measured_frames frames = frames_of(read, format != nullptr ? &given : nullptr);
    // The report is passed to the measurement only when a callback or a summary wants the frames'
    // values.
    status = status_of(measure_sequences(source_fd, distorted_fd, frames, access, read.threads,
                                         reports ? &report : nullptr, true, result, read.stop));
    return write_run_summary(status, result, forward.log, read.convention, summary);
}
