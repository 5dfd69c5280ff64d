// SPDX-License-Identifier: BSD-2-Clause
#include "library/public_values.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// The options struct of version 1.0, the smallest a caller may pass.
struct options_1_0 {
    // Mirrors the leading fields of psnr_options in their order; its size is the smallest size
    // read_options accepts.
    std::size_t size;
    psnr_frame_callback on_frame;
    void* user;
    std::int32_t threads;
};

// The options struct of version 1.1 ended after on_frame_values, padded to
// the struct's alignment, which stop does not change.
constexpr std::size_t options_1_1_size =
    (offsetof(psnr_options, stop) + alignof(psnr_options) - 1) / alignof(psnr_options) *
    alignof(psnr_options);

// A field is the caller's when the size it gave covers it.
template <typename field>
bool covers(const psnr_options& given, const field& member)
{
    // Measures from the struct's start to one past the member's last byte; the member belongs to
    // the caller only if the declared size reaches that far, e.g. an 8-byte member at offset 40
    // needs a size of at least 48.
    const auto end = reinterpret_cast<const char*>(&member) + sizeof member;
    return given.size >= static_cast<std::size_t>(end - reinterpret_cast<const char*>(&given));
}

bool read_access(std::int64_t reading, file_access& access)
{
    // Maps the public reading mode to the internal one; an unknown mode fails, and read_options
    // then refuses the options.
    switch (reading) {
    case PSNR_READ_BY_POSITION:
        access = file_access::positioned_reads;
        return true;
    case PSNR_READ_MEASURED:
        access = file_access::measured;
        return true;
    case PSNR_READ_MAPS:
        access = file_access::maps;
        return true;
    default:
        return false;
    }
}

// Fills the public struct by position, so the arguments follow its declared field order.
psnr_plane_values plane_values(std::uint64_t sse, std::uint64_t samples, double psnr)
{
    return {sse, samples, psnr};
}

psnr_plane_summary public_summary(const plane_summary& plane)
{
    // Fills by position, so plane.mean, global, least and most take psnr_plane_summary's first
    // four fields in that order.
    return {plane.mean, plane.global, plane.least, plane.most};
}

}  // namespace

bool read_options(const psnr_options* given, psnr_options& options, file_access& access)
{
    // Defaults come first, so every field beyond the caller's size keeps PSNR_OPTIONS_INIT's
    // value, and the checks at the end cover defaults and given fields alike.
    options = PSNR_OPTIONS_INIT;
    access = file_access::positioned_reads;
    if (given == nullptr) {
        // A null options pointer means all defaults, with positioned reads.
        return true;
    }
    // A size no version has is a caller's mistake, not a struct to guess at.
    if (given->size != sizeof(options_1_0) && given->size != options_1_1_size &&
        given->size != sizeof(psnr_options)) {
        return false;
    }
    options.on_frame = given->on_frame;
    options.user = given->user;
    // A negative thread count is read as 0.
    options.threads = given->threads < 0 ? 0 : given->threads;
    // file_reading is looked at only when the caller's size covers it; otherwise reads stay
    // positioned.
    if (covers(*given, given->file_reading) && !read_access(given->file_reading, access)) {
        return false;
    }
    // Each group of fields is copied whole when the member tested for it is covered, and keeps its
    // defaults otherwise.
    if (covers(*given, given->on_frame_values)) {
        options.planes = given->planes;
        options.identical = given->identical;
        options.identical_cap = given->identical_cap;
        options.peak = given->peak;
        options.on_frame_values = given->on_frame_values;
    }
    if (covers(*given, given->stop)) {
        options.stop = given->stop;
    }
    if (covers(*given, given->crop_y)) {
        options.crop_width = given->crop_width;
        options.crop_height = given->crop_height;
        options.crop_x = given->crop_x;
        options.crop_y = given->crop_y;
    }
    if (covers(*given, given->frames)) {
        options.align = given->align;
        options.skip_source = given->skip_source;
        options.skip_distorted = given->skip_distorted;
        options.frames = given->frames;
    }
    if (covers(*given, given->convention)) {
        options.convention = given->convention;
    }
    // A capped rule needs a finite cap above 0; the other three modes ignore the cap.
    const bool known_identical =
        options.identical == PSNR_IDENTICAL_ZERO || options.identical == PSNR_IDENTICAL_INFINITE ||
        options.identical == PSNR_IDENTICAL_CONVENTION ||
        (options.identical == PSNR_IDENTICAL_CAPPED && std::isfinite(options.identical_cap) &&
         options.identical_cap > 0.0);
    // These bounds hold for every options struct handed on to a measurement; a peak of 0 passes
    // and leaves rule_of to choose the peak by bit depth.
    return (options.planes == PSNR_PLANES_Y || options.planes == PSNR_PLANES_YUV) &&
           known_identical && options.convention >= PSNR_CONVENTION_ZERO &&
           options.convention <= PSNR_CONVENTION_JVET && std::isfinite(options.peak) &&
           options.peak >= 0.0 && options.align <= most_align_window &&
           options.skip_source <= most_frame_count && options.skip_distorted <= most_frame_count &&
           options.frames <= most_frame_count;
}

bool read_format(const psnr_format* given, pixel_format& format, psnr_status& status)
{
    // On failure `status` says why; on success it is left untouched.
    if (given == nullptr) {
        status = PSNR_INVALID_ARGUMENT;
        return false;
    }
    format = {given->width, given->height, static_cast<chroma_layout>(given->layout),
              given->bit_depth};
    // Any result other than ok or a size error ends as PSNR_INVALID_FORMAT.
    switch (check_pixel_format(format)) {
    case format_check::ok:
        return true;
    case format_check::invalid_width_or_height:
        status = PSNR_INVALID_WIDTH_OR_HEIGHT;
        return false;
    case format_check::invalid_format:
        break;
    }
    status = PSNR_INVALID_FORMAT;
    return false;
}

psnr_format public_format(const pixel_format& format)
{
    // Reverses read_format's conversion, turning the layout back into the public integer code.
    return {format.width, format.height, static_cast<std::int32_t>(format.layout),
            format.bit_depth};
}

alignment_plan alignment_of(const psnr_options& options)
{
    alignment_plan plan;
    // Relies on the options having passed read_options, which caps these counts at
    // most_frame_count.
    plan.skip[0] = static_cast<std::int64_t>(options.skip_source);
    plan.skip[1] = static_cast<std::int64_t>(options.skip_distorted);
    plan.most_pairs = static_cast<std::int64_t>(options.frames);
    plan.window = options.align;
    return plan;
}

frame_window window_of(const psnr_options& options)
{
    return {options.crop_width, options.crop_height, options.crop_x, options.crop_y};
}

psnr_rule rule_of(const psnr_options& options, std::int32_t bit_depth)
{
    const std::int32_t convention = options.convention;
    // The codecs' test conditions scale 8-bit's peak: 1020 at 10 bits.
    const bool scaled = convention == PSNR_CONVENTION_AOM_CTC || convention == PSNR_CONVENTION_JVET;
    // An explicit peak above 0 wins, and 0 picks one by bit depth: at 10 bits that is 2^10 - 1 =
    // 1023, or 255 * 4 = 1020 under AOM CTC and JVET; at 8 bits both give 255.
    const double peak = options.peak > 0.0 ? options.peak
                        : scaled           ? 255.0 * std::ldexp(1.0, bit_depth - 8)
                                           : std::ldexp(1.0, bit_depth) - 1.0;
    // An explicit identical mode overrides the convention; only PSNR_IDENTICAL_CONVENTION asks the
    // convention, and any other value, including PSNR_IDENTICAL_ZERO, means zero.
    switch (options.identical) {
    case PSNR_IDENTICAL_INFINITE:
        return {peak, identical_rule::infinite, 0.0};
    case PSNR_IDENTICAL_CAPPED:
        return {peak, identical_rule::capped, options.identical_cap};
    case PSNR_IDENTICAL_CONVENTION:
        break;
    default:
        return {peak, identical_rule::zero, 0.0};
    }
    switch (convention) {
    case PSNR_CONVENTION_FFMPEG:
        return {peak, identical_rule::infinite, 0.0};
    case PSNR_CONVENTION_X264:
        return {peak, identical_rule::capped, 100.0};
    case PSNR_CONVENTION_LIBVMAF:
        // The cap grows with bit depth: 60 at 8 bits, 72 at 10 bits.
        return {peak, identical_rule::capped, 6.0 * bit_depth + 12.0};
    case PSNR_CONVENTION_AOM_CTC:
        return {peak, identical_rule::by_samples, 0.0};
    case PSNR_CONVENTION_JVET:
        // No sum of 1 or more reaches it, so the cap is the identical
        // plane's value alone.
        return {peak, identical_rule::capped, 999.99};
    default:
        return {peak, identical_rule::zero, 0.0};
    }
}

psnr_status status_of(measure_status status)
{
    // measure_status::ok maps to PSNR_OK after the switch, as does any value not listed.
    switch (status) {
    case measure_status::out_of_memory:
        return PSNR_OUT_OF_MEMORY;
    case measure_status::source_read_error:
        return PSNR_SOURCE_READ_ERROR;
    case measure_status::distorted_read_error:
        return PSNR_DISTORTED_READ_ERROR;
    case measure_status::invalid_width_or_height:
        return PSNR_INVALID_WIDTH_OR_HEIGHT;
    case measure_status::invalid_format:
        return PSNR_INVALID_FORMAT;
    case measure_status::format_unknown:
        return PSNR_FORMAT_UNKNOWN;
    case measure_status::stopped:
        return PSNR_STOPPED;
    case measure_status::window_outside:
        return PSNR_INVALID_CROP;
    case measure_status::ok:
        break;
    }
    return PSNR_OK;
}

psnr_frame_values public_values(std::uint64_t index, std::uint64_t source_frame,
                                const frame_value& value, const compared_planes& planes)
{
    // Planes not compared stay zero-initialized; with one plane only y is filled, and `all`
    // carries y's sums.
    psnr_frame_values values{index, {}, {}, {}, {}, source_frame};
    psnr_plane_values* const each[3] = {&values.y, &values.u, &values.v};
    std::uint64_t sse = 0;
    std::uint64_t samples = 0;
    // The sums of every compared plane's error and samples make up `all`, whose PSNR comes ready
    // from value.all rather than from these sums.
    for (int p = 0; p < std::min(planes.count, 3); ++p) {
        *each[p] = plane_values(value.sse[p], planes.planes[p].samples, value.psnr[p]);
        sse += value.sse[p];
        samples += planes.planes[p].samples;
    }
    values.all = plane_values(sse, samples, value.all);
    return values;
}

bool write_summary(psnr_summary* summary, const psnr_summary& full)
{
    // A null summary means the caller wants none, which is not an error.
    if (summary == nullptr) {
        return true;
    }
    // The caller's size field must at least fit, and it is never overwritten, because the copy
    // starts after it.
    if (summary->size < sizeof summary->size) {
        return false;
    }
    // Copies the smaller of the caller's size and the full size, less the size field; with an
    // 8-byte size field and a caller size of 200 against 300 here, bytes 8 to 199 are copied, so
    // an older caller's shorter struct is never overrun.
    const std::size_t size = summary->size < sizeof full ? summary->size : sizeof full;
    std::memcpy(reinterpret_cast<char*>(summary) + sizeof summary->size,
                reinterpret_cast<const char*>(&full) + sizeof full.size, size - sizeof full.size);
    return true;
}

bool summary_of(const run_statistics& run, const value_log& log, const compared_planes& planes,
                const psnr_rule& rule, const pixel_format& format,
                const alignment_record& alignment, std::int32_t convention, psnr_summary& summary)
{
    // Starts from the defaults, so planes not compared and fields not set here keep
    // PSNR_SUMMARY_INIT's values.
    summary = PSNR_SUMMARY_INIT;
    summary.frames = static_cast<std::uint64_t>(run.frames);
    summary.planes = planes.count;
    summary.format = public_format(format);
    psnr_plane_summary* const each[3] = {&summary.y, &summary.u, &summary.v};
    for (int p = 0; p < std::min(planes.count, 3); ++p) {
        *each[p] = public_summary(summarize(run, p, planes, rule));
    }
    // Index 3 asks summarize, and log_statistics below, for all compared planes together.
    summary.all = public_summary(summarize(run, 3, planes, rule));
    // Only a three-plane run has these combined figures; otherwise they are 0.
    summary.weighted = planes.count == 3 ? weighted_mean(run, 6) : 0.0;
    summary.ctc_overall = planes.count == 3 ? weighted_mean(run, 14) : 0.0;
    summary.convention = convention;
    psnr_plane_statistics* const statistics[4] = {&summary.y_statistics, &summary.u_statistics,
                                                  &summary.v_statistics, &summary.all_statistics};
    for (int p = 0; p < 4; ++p) {
        value_statistics found{};
        // Statistics are skipped for planes not compared, while the all-planes entry at index 3 is
        // always filled.
        if (p < 3 && p >= planes.count) {
            continue;
        }
        // A failure returns at once and leaves the summary partly filled.
        if (!log_statistics(log, p, found)) {
            return false;
        }
        *statistics[p] = {found.least_frame,   found.most_frame,    found.identical_frames,
                          found.deviation,     found.harmonic_mean, found.percentile[0],
                          found.percentile[1], found.percentile[2], found.percentile[3],
                          found.percentile[4]};
    }
    summary.tool_mean = tool_mean(run);
    summary.offset = alignment.offset;
    summary.dropped_frames = static_cast<std::uint64_t>(alignment.dropped);
    summary.repeating_frames = static_cast<std::uint64_t>(alignment.repeating);
    summary.unpaired_frames = static_cast<std::uint64_t>(alignment.unpaired);
    // The summary is filled even when the value log lost entries, but false is returned so the
    // caller can tell.
    return !log.lost;
}
