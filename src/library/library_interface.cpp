// SPDX-License-Identifier: BSD-2-Clause
// The library's C interface of version 1.0, over the measurement: the psnr
// tool's geometry, descriptors and frames in memory measured as the tool
// measures them, each frame's value handed to the caller's callback.
#include <psnr/psnr.h>

#include <cstddef>
#include <span>

#include "frames/frame_geometry.h"
#include "frames/frame_psnr.h"
#include "library/public_values.h"
#include "reading/psnr_measurement.h"

namespace {

// Fails on a null geometry or one that check_frame_values refuses, leaving `geometry` unchanged;
// the public functions then answer PSNR_INVALID_ARGUMENT, or 0 in psnr_frame_bytes.
bool read_geometry(const psnr_geometry* given, frame_geometry& geometry)
{
    if (given == nullptr ||
        check_frame_values(given->width, given->height, given->format_code) != geometry_check::ok) {
        return false;
    }
    geometry =
        make_frame_geometry(given->width, given->height, given->format_code, given->multiplex != 0);
    return true;
}

// Counts the samples one frame compares, as the compared bytes divided by the bytes per sample;
// this is the count each frame callback reports beside its sum of squared errors.
std::uint64_t compared_samples(const frame_geometry& geometry)
{
    return compared_bytes(geometry) / static_cast<std::size_t>(geometry.sample_step);
}

// Carries what forward_frame needs through the measurement's void* user pointer: the caller's
// options and the per-frame sample count, which is the same for every frame.
struct frame_forward {
    const psnr_options* options;
    std::uint64_t samples;
};

// Turns the measurement's frame report into the version 1.0 callback, which only takes plane 0's
// error and PSNR; the source frame index is dropped.
void forward_frame(void* user, std::int64_t index, std::int64_t /*source_index*/,
                   const frame_value& value)
{
    const frame_forward& forward = *static_cast<const frame_forward*>(user);
    forward.options->on_frame(forward.options->user, static_cast<std::uint64_t>(index),
                              value.sse[0], forward.samples, value.psnr[0]);
}

}  // namespace

const char* psnr_version(void)
{
    return PSNR_VERSION_TEXT;
}

psnr_status psnr_make_geometry(std::uint32_t width, std::uint32_t height, std::int32_t format_code,
                               int multiplex, psnr_geometry* geometry)
{
    if (geometry == nullptr) {
        return PSNR_INVALID_ARGUMENT;
    }
    // Uses the internal check, so the public struct is only filled for a geometry the measuring
    // functions accept; the multiplex flag is stored as exactly 0 or 1.
    switch (check_frame_values(width, height, format_code)) {
    case geometry_check::invalid_width_or_height:
        return PSNR_INVALID_WIDTH_OR_HEIGHT;
    case geometry_check::invalid_format:
        return PSNR_INVALID_FORMAT;
    case geometry_check::ok:
        break;
    }
    *geometry = {width, height, format_code, multiplex != 0 ? 1 : 0};
    return PSNR_OK;
}

std::uint64_t psnr_frame_bytes(const psnr_geometry* geometry)
{
    frame_geometry frames{};
    // Returns 0 for a null or refused geometry, so a caller must treat 0 as failure.
    return read_geometry(geometry, frames) ? static_cast<std::uint64_t>(frames.frame_size) : 0;
}

psnr_status psnr_measure_fds(int source_fd, int distorted_fd, const psnr_geometry* geometry,
                             const psnr_options* options, double* mean, std::uint64_t* frame_count)
{
    psnr_options read{};
    file_access access{};
    frame_geometry frames{};
    // poll() passes over a negative descriptor: it would wait forever.
    if (!read_options(options, read, access) || !read_geometry(geometry, frames) || source_fd < 0 ||
        distorted_fd < 0) {
        return PSNR_INVALID_ARGUMENT;
    }
    // `forward` and `report` live in this stack frame and are only reached through the pointers
    // handed to measure_sequences, so they stay valid for the whole measurement.
    frame_forward forward{&read, compared_samples(frames)};
    const frame_report report{forward_frame, &forward};
    measure_result result;
    // Without an on_frame callback no report is passed and nothing is forwarded; the result is
    // read only after a status of ok, and mean and frame_count are both optional.
    const measure_status status =
        measure_sequences(source_fd, distorted_fd, frames, access, read.threads,
                          read.on_frame != nullptr ? &report : nullptr, result, read.stop);
    if (status != measure_status::ok) {
        return status_of(status);
    }
    if (mean != nullptr) {
        *mean = result.average_psnr;
    }
    if (frame_count != nullptr) {
        *frame_count = static_cast<std::uint64_t>(result.frame_count);
    }
    return PSNR_OK;
}

psnr_status psnr_measure_frames(const std::uint8_t* source, const std::uint8_t* distorted,
                                std::uint64_t frame_count, const psnr_geometry* geometry,
                                const psnr_options* options, double* mean)
{
    psnr_options read{};
    file_access access{};
    frame_geometry frames{};
    if (!read_options(options, read, access) || !read_geometry(geometry, frames) ||
        (frame_count > 0 && (source == nullptr || distorted == nullptr))) {
        return PSNR_INVALID_ARGUMENT;
    }
    // Frames sit back to back in each buffer: frame f starts at f times frame_size, so the third
    // frame (f = 2) starts at 2 * frame_size.
    const auto frame_bytes = static_cast<std::size_t>(frames.frame_size);
    const std::uint64_t samples = compared_samples(frames);
    double sum = 0.0;
    for (std::uint64_t f = 0; f < frame_count; ++f) {
        const std::size_t at = static_cast<std::size_t>(f) * frame_bytes;
        const std::uint64_t sse = frame_sse(std::span(source + at, frame_bytes),
                                            std::span(distorted + at, frame_bytes), frames);
        // Each frame's PSNR is taken over the luma size, matching the single-plane error that the
        // callback reports.
        const double value = frame_psnr(sse, frames.luma_size);
        if (read.on_frame != nullptr) {
            read.on_frame(read.user, f, sse, samples, value);
        }
        sum += value;
    }
    // The mean is the plain average of the frame PSNRs; with no frames it is 0 rather than a
    // division by zero, and null buffers are accepted in that case.
    if (mean != nullptr) {
        *mean = frame_count > 0 ? sum / static_cast<double>(frame_count) : 0.0;
    }
    return PSNR_OK;
}
