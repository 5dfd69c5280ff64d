// SPDX-License-Identifier: BSD-2-Clause
// The C interface's names of the run's figures, and a figure's text as CSV
// and JSON print it. A new
// figure is a field at the end of psnr_summary and a row here; every front
// end writes it from this table.
#include <psnr/psnr.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// A figure's name, held in the table itself: "y.p95" is made from its plane
// and its key.
struct figure_name {
    // Zero-filled, so any name under 40 characters is NUL-terminated. figures is built at compile
    // time, where writing past the array is ill-formed, so a name that is too long fails the
    // build.
    char text[40] = {};
};

// Joins the parts with a dot only when there is a second part: ("y", "p95") gives "y.p95", and
// ("frames") gives "frames".
constexpr figure_name named(std::string_view first, std::string_view second = {})
{
    figure_name name;
    std::size_t at = 0;
    for (const char c : first) {
        name.text[at++] = c;
    }
    if (!second.empty()) {
        name.text[at++] = '.';
    }
    for (const char c : second) {
        name.text[at++] = c;
    }
    return name;
}

// One row of the lookup table: the name callers pass, the byte offset of its value in
// psnr_summary, and the plane and convention a run must have for the value to be read.
struct named_figure {
    figure_name name;
    std::size_t offset;   // of the double, or of the count, in psnr_summary
    int plane;            // 0 to 2 as psnr_summary.planes counts, 3 for every run
    int convention = -1;  // the psnr_convention whose figure it is; -1 for every run's
    bool count = false;   // a whole number, not a figure
};

// A figure's offset is a plane's offset in psnr_summary plus the field's offset within that
// plane's struct, as of_y + global is for y.global.
constexpr std::size_t of_y = offsetof(psnr_summary, y);
constexpr std::size_t of_u = offsetof(psnr_summary, u);
constexpr std::size_t of_v = offsetof(psnr_summary, v);
constexpr std::size_t of_all = offsetof(psnr_summary, all);
constexpr std::size_t of_ys = offsetof(psnr_summary, y_statistics);
constexpr std::size_t of_us = offsetof(psnr_summary, u_statistics);
constexpr std::size_t of_vs = offsetof(psnr_summary, v_statistics);
constexpr std::size_t mean = offsetof(psnr_plane_summary, mean);
constexpr std::size_t global = offsetof(psnr_plane_summary, global);
constexpr std::size_t least = offsetof(psnr_plane_summary, min);
constexpr std::size_t most = offsetof(psnr_plane_summary, max);
constexpr std::size_t harmonic = offsetof(psnr_plane_statistics, harmonic_mean);
// Short aliases that keep each table row on one line.
constexpr int ffmpeg = PSNR_CONVENTION_FFMPEG;
constexpr int x264 = PSNR_CONVENTION_X264;
constexpr int libvmaf = PSNR_CONVENTION_LIBVMAF;
constexpr int aom = PSNR_CONVENTION_AOM_CTC;
constexpr int jvet = PSNR_CONVENTION_JVET;

// Every plane's figures, in this order: those of psnr_plane_summary, then
// those of psnr_plane_statistics.
struct plane_figure {
    const char* key;
    std::size_t offset;  // in the plane's psnr_plane_summary or psnr_plane_statistics
    // True where offset lies within psnr_plane_statistics and false where it lies within
    // psnr_plane_summary; the table builder adds the matching plane base.
    bool statistics;
    // Counts are read as 64-bit whole numbers, not as doubles.
    bool count = false;
};

// Fourteen keys, each repeated below for y, u, v and all, in this order.
constexpr std::array plane_figures{
    plane_figure{"mean", mean, false},
    plane_figure{"global", global, false},
    plane_figure{"min", least, false},
    plane_figure{"max", most, false},
    plane_figure{"min_frame", offsetof(psnr_plane_statistics, min_frame), true, true},
    plane_figure{"max_frame", offsetof(psnr_plane_statistics, max_frame), true, true},
    plane_figure{"stddev", offsetof(psnr_plane_statistics, stddev), true},
    plane_figure{"harmonic_mean", harmonic, true},
    plane_figure{"p1", offsetof(psnr_plane_statistics, p1), true},
    plane_figure{"p5", offsetof(psnr_plane_statistics, p5), true},
    plane_figure{"p50", offsetof(psnr_plane_statistics, p50), true},
    plane_figure{"p95", offsetof(psnr_plane_statistics, p95), true},
    plane_figure{"p99", offsetof(psnr_plane_statistics, p99), true},
    plane_figure{"identical_frames", offsetof(psnr_plane_statistics, identical_frames), true, true},
};

// A convention's figures are the run's own under the names it prints them
// with: each row names the field it reads.
constexpr std::array other_figures{
    named_figure{named("weighted"), offsetof(psnr_summary, weighted), 2},
    named_figure{named("tool_mean"), offsetof(psnr_summary, tool_mean), 3},
    named_figure{named("ffmpeg.y"), of_y + global, 0, ffmpeg},
    named_figure{named("ffmpeg.u"), of_u + global, 1, ffmpeg},
    named_figure{named("ffmpeg.v"), of_v + global, 2, ffmpeg},
    named_figure{named("ffmpeg.average"), of_all + global, 3, ffmpeg},
    named_figure{named("ffmpeg.min"), of_all + least, 3, ffmpeg},
    named_figure{named("ffmpeg.max"), of_all + most, 3, ffmpeg},
    named_figure{named("x264.y"), of_y + mean, 0, x264},
    named_figure{named("x264.u"), of_u + mean, 1, x264},
    named_figure{named("x264.v"), of_v + mean, 2, x264},
    named_figure{named("x264.avg"), of_all + mean, 3, x264},
    named_figure{named("x264.global"), of_all + global, 3, x264},
    named_figure{named("libvmaf.psnr_y_min"), of_y + least, 0, libvmaf},
    named_figure{named("libvmaf.psnr_y_max"), of_y + most, 0, libvmaf},
    named_figure{named("libvmaf.psnr_y_mean"), of_y + mean, 0, libvmaf},
    named_figure{named("libvmaf.psnr_y_harmonic_mean"), of_ys + harmonic, 0, libvmaf},
    named_figure{named("libvmaf.psnr_cb_min"), of_u + least, 1, libvmaf},
    named_figure{named("libvmaf.psnr_cb_max"), of_u + most, 1, libvmaf},
    named_figure{named("libvmaf.psnr_cb_mean"), of_u + mean, 1, libvmaf},
    named_figure{named("libvmaf.psnr_cb_harmonic_mean"), of_us + harmonic, 1, libvmaf},
    named_figure{named("libvmaf.psnr_cr_min"), of_v + least, 2, libvmaf},
    named_figure{named("libvmaf.psnr_cr_max"), of_v + most, 2, libvmaf},
    named_figure{named("libvmaf.psnr_cr_mean"), of_v + mean, 2, libvmaf},
    named_figure{named("libvmaf.psnr_cr_harmonic_mean"), of_vs + harmonic, 2, libvmaf},
    named_figure{named("aom-ctc.apsnr_y"), of_y + global, 0, aom},
    named_figure{named("aom-ctc.apsnr_cb"), of_u + global, 1, aom},
    named_figure{named("aom-ctc.apsnr_cr"), of_v + global, 2, aom},
    named_figure{named("aom-ctc.overall"), offsetof(psnr_summary, ctc_overall), 2, aom},
    named_figure{named("jvet.y"), of_y + mean, 0, jvet},
    named_figure{named("jvet.u"), of_u + mean, 1, jvet},
    named_figure{named("jvet.v"), of_v + mean, 2, jvet},
    named_figure{named("jvet.yuv"), of_all + mean, 3, jvet},
    named_figure{named("jvet.mse_y"), of_y + global, 0, jvet},
    named_figure{named("jvet.mse_u"), of_u + global, 1, jvet},
    named_figure{named("jvet.mse_v"), of_v + global, 2, jvet},
    named_figure{named("jvet.mse_yuv"), of_all + global, 3, jvet},
};

// "frames", then each plane's figures, a plane's together as JSON groups
// them, then the rest.
constexpr auto figures = [] {
    // p indexes these four arrays together. The fourth, all, gets plane 3, which the lookup treats
    // as present in every run.
    constexpr std::string_view planes[4] = {"y", "u", "v", "all"};
    constexpr std::size_t summaries[4] = {of_y, of_u, of_v, of_all};
    constexpr std::size_t statistics[4] = {of_ys, of_us, of_vs,
                                           offsetof(psnr_summary, all_statistics)};
    // Sized for exactly 1 + 4 * 14 + 37 = 94 rows, each filled once below, so figure indexes run
    // from 0 to 93.
    std::array<named_figure, 1 + 4 * plane_figures.size() + other_figures.size()> table{};
    std::size_t at = 0;
    // frames is row 0: a count that is available in every run and under every convention.
    table[at++] = named_figure{named("frames"), offsetof(psnr_summary, frames), 3, -1, true};
    for (int p = 0; p < 4; ++p) {
        for (const plane_figure& figure : plane_figures) {
            // For example, p = 1 and key "stddev" give "u.stddev" at of_us plus stddev's offset.
            // It can be read only when the run measured at least two planes.
            table[at++] =
                named_figure{named(planes[p], figure.key),
                             (figure.statistics ? statistics[p] : summaries[p]) + figure.offset, p,
                             -1, figure.count};
        }
    }
    for (const named_figure& figure : other_figures) {
        table[at++] = figure;
    }
    return table;
}();

// One per-frame column; a negative plane reads a frame number instead of a plane's values.
struct frame_column {
    const char* name;
    int plane;   // -1 for the frame's index, -2 for its source frame's
    bool count;  // sse, not psnr
};

// Listed without source_frame where every pair is of one frame number.
constexpr std::array frame_columns{
    frame_column{"frame", -1, true}, frame_column{"source_frame", -2, true},
    frame_column{"sse_y", 0, true},  frame_column{"psnr_y", 0, false},
    frame_column{"sse_u", 1, true},  frame_column{"psnr_u", 1, false},
    frame_column{"sse_v", 2, true},  frame_column{"psnr_v", 2, false},
};

// The table's row of a listed column.
std::size_t listed_column(std::size_t index, std::int32_t source_frame)
{
    // Without source frames, the listed index skips row 1: index 0 stays frame, index 1 maps to
    // row 2 (sse_y), and so on. With source frames, index and row are the same.
    return source_frame != 0 || index == 0 ? index : index + 1;
}

// What every figure and column gives: a count exact in *whole, and a
// double either way.
int hand_over(bool count, std::uint64_t whole_value, double figure, std::uint64_t* whole,
              double* value)
{
    // A count fills *whole and also gives *value as a double. A figure sets *whole to 0. Either
    // pointer may be null, and the return value tells the caller which kind it got: 1 for a count.
    if (whole != nullptr) {
        *whole = count ? whole_value : 0;
    }
    if (value != nullptr) {
        *value = count ? static_cast<double>(whole_value) : figure;
    }
    return count ? 1 : 0;
}

}  // namespace

const char* psnr_summary_figure_name(std::size_t index)
{
    // Callers can walk indexes from 0 until nullptr to list every name, in table order.
    return index < figures.size() ? figures[index].name.text : nullptr;
}

int psnr_summary_figure(const psnr_summary* summary, const char* name, std::uint64_t* whole,
                        double* value)
{
    // -1 covers every failure: null arguments, an unknown name, a summary too small to hold the
    // value, a plane the run did not measure, or a figure of another convention.
    if (summary == nullptr || name == nullptr) {
        return -1;
    }
    for (const named_figure& figure : figures) {
        if (std::string_view(name) != figure.name.text) {
            continue;
        }
        // The summary's size field tells how much of the struct the caller has; a convention field
        // beyond that size reads as 0.
        const bool has_convention =
            summary->size >= offsetof(psnr_summary, convention) + sizeof summary->convention;
        const std::int32_t convention = has_convention ? summary->convention : 0;
        // A value is read only if the caller's size covers its bytes. A figure with plane 3 is
        // never refused for its plane.
        if (summary->size < figure.offset + sizeof(double) ||
            (figure.plane < 3 && figure.plane >= summary->planes) ||
            (figure.convention >= 0 && figure.convention != convention)) {
            return -1;
        }
        // Bytes are copied from the offset rather than read through a cast pointer, which keeps
        // the access within the aliasing rules.
        const auto* const base = reinterpret_cast<const unsigned char*>(summary);
        std::uint64_t counted = 0;
        double read = 0.0;
        if (figure.count) {
            std::memcpy(&counted, base + figure.offset, sizeof counted);
        } else {
            std::memcpy(&read, base + figure.offset, sizeof read);
        }
        return hand_over(figure.count, counted, read, whole, value);
    }
    return -1;
}

const char* psnr_frame_column_name(std::size_t index, std::int32_t planes,
                                   std::int32_t source_frame)
{
    const std::size_t row = listed_column(index, source_frame);
    // With a plane count other than 3, only frame, source_frame, sse_y and psnr_y are listed. For
    // example, planes 1 without source frames lists indexes 0 to 2, and index 3 maps to row 4,
    // past the end.
    const std::size_t rows = planes == 3 ? frame_columns.size() : 4;
    // index <= row refuses an index so large that index + 1 wraps to 0.
    return index <= row && row < rows ? frame_columns[row].name : nullptr;
}

int psnr_frame_column(const psnr_frame_values* values, std::size_t index, std::int32_t source_frame,
                      std::uint64_t* whole, double* value)
{
    const std::size_t row = listed_column(index, source_frame);
    // Unlike the name lookup, this takes no plane count, so the u and v columns are returned
    // whatever the run measured.
    if (values == nullptr || index > row || row >= frame_columns.size()) {
        return -1;
    }
    const frame_column& column = frame_columns[row];
    const psnr_plane_values* const planes[3] = {&values->y, &values->u, &values->v};
    if (column.plane < 0) {
        // Frame numbers are handed over as counts.
        return hand_over(true, column.plane == -1 ? values->index : values->source_frame, 0.0,
                         whole, value);
    }
    const psnr_plane_values& plane = *planes[column.plane];
    return hand_over(column.count, plane.sse, plane.psnr, whole, value);
}

std::size_t psnr_figure_text(double value, char* text, std::size_t capacity)
{
    char written[400];
    // 400 bytes hold any "%.6f" double: the largest has 309 integer digits, and with sign, point,
    // six decimals and NUL it stays well under that.
    const int length = std::isnan(value) ? std::snprintf(written, sizeof written, "nan")
                       : std::isinf(value)
                           ? std::snprintf(written, sizeof written, "%sinf", value < 0 ? "-" : "")
                           : std::snprintf(written, sizeof written, "%.6f", value);
    if (text != nullptr && capacity > 0) {
        (void)std::snprintf(text, capacity, "%s", written);
    }
    // Like snprintf, it returns the full length whatever capacity was, so a caller can call again
    // with a buffer of length + 1.
    return static_cast<std::size_t>(length);
}
