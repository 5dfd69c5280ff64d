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

struct named_figure {
    const char* name;
    std::size_t offset;   // of the double, or of the count, in psnr_summary
    int plane;            // 0 to 2 as psnr_summary.planes counts, 3 for every run
    int convention = -1;  // the psnr_convention whose figure it is; -1 for every run's
    bool count = false;   // a whole number, not a figure
};

constexpr std::size_t of_y = offsetof(psnr_summary, y);
constexpr std::size_t of_u = offsetof(psnr_summary, u);
constexpr std::size_t of_v = offsetof(psnr_summary, v);
constexpr std::size_t of_all = offsetof(psnr_summary, all);
constexpr std::size_t of_ys = offsetof(psnr_summary, y_statistics);
constexpr std::size_t of_us = offsetof(psnr_summary, u_statistics);
constexpr std::size_t of_vs = offsetof(psnr_summary, v_statistics);
constexpr std::size_t of_alls = offsetof(psnr_summary, all_statistics);
constexpr std::size_t mean = offsetof(psnr_plane_summary, mean);
constexpr std::size_t global = offsetof(psnr_plane_summary, global);
constexpr std::size_t least = offsetof(psnr_plane_summary, min);
constexpr std::size_t most = offsetof(psnr_plane_summary, max);
constexpr std::size_t least_frame = offsetof(psnr_plane_statistics, min_frame);
constexpr std::size_t most_frame = offsetof(psnr_plane_statistics, max_frame);
constexpr std::size_t identical = offsetof(psnr_plane_statistics, identical_frames);
constexpr std::size_t deviation = offsetof(psnr_plane_statistics, stddev);
constexpr std::size_t harmonic = offsetof(psnr_plane_statistics, harmonic_mean);
constexpr std::size_t p1 = offsetof(psnr_plane_statistics, p1);
constexpr std::size_t p5 = offsetof(psnr_plane_statistics, p5);
constexpr std::size_t p50 = offsetof(psnr_plane_statistics, p50);
constexpr std::size_t p95 = offsetof(psnr_plane_statistics, p95);
constexpr std::size_t p99 = offsetof(psnr_plane_statistics, p99);
constexpr int ffmpeg = PSNR_CONVENTION_FFMPEG;
constexpr int x264 = PSNR_CONVENTION_X264;
constexpr int libvmaf = PSNR_CONVENTION_LIBVMAF;
constexpr int aom = PSNR_CONVENTION_AOM_CTC;
constexpr int jvet = PSNR_CONVENTION_JVET;

// A convention's figures are the run's own under the names it prints them
// with: each row names the field it reads. A plane's rows stay together,
// as JSON groups them.
constexpr std::array figures{
    named_figure{"frames", offsetof(psnr_summary, frames), 3, -1, true},
    named_figure{"y.mean", of_y + mean, 0},
    named_figure{"y.global", of_y + global, 0},
    named_figure{"y.min", of_y + least, 0},
    named_figure{"y.max", of_y + most, 0},
    named_figure{"y.min_frame", of_ys + least_frame, 0, -1, true},
    named_figure{"y.max_frame", of_ys + most_frame, 0, -1, true},
    named_figure{"y.stddev", of_ys + deviation, 0, -1, false},
    named_figure{"y.harmonic_mean", of_ys + harmonic, 0, -1, false},
    named_figure{"y.p1", of_ys + p1, 0, -1, false},
    named_figure{"y.p5", of_ys + p5, 0, -1, false},
    named_figure{"y.p50", of_ys + p50, 0, -1, false},
    named_figure{"y.p95", of_ys + p95, 0, -1, false},
    named_figure{"y.p99", of_ys + p99, 0, -1, false},
    named_figure{"y.identical_frames", of_ys + identical, 0, -1, true},
    named_figure{"u.mean", of_u + mean, 1},
    named_figure{"u.global", of_u + global, 1},
    named_figure{"u.min", of_u + least, 1},
    named_figure{"u.max", of_u + most, 1},
    named_figure{"u.min_frame", of_us + least_frame, 1, -1, true},
    named_figure{"u.max_frame", of_us + most_frame, 1, -1, true},
    named_figure{"u.stddev", of_us + deviation, 1, -1, false},
    named_figure{"u.harmonic_mean", of_us + harmonic, 1, -1, false},
    named_figure{"u.p1", of_us + p1, 1, -1, false},
    named_figure{"u.p5", of_us + p5, 1, -1, false},
    named_figure{"u.p50", of_us + p50, 1, -1, false},
    named_figure{"u.p95", of_us + p95, 1, -1, false},
    named_figure{"u.p99", of_us + p99, 1, -1, false},
    named_figure{"u.identical_frames", of_us + identical, 1, -1, true},
    named_figure{"v.mean", of_v + mean, 2},
    named_figure{"v.global", of_v + global, 2},
    named_figure{"v.min", of_v + least, 2},
    named_figure{"v.max", of_v + most, 2},
    named_figure{"v.min_frame", of_vs + least_frame, 2, -1, true},
    named_figure{"v.max_frame", of_vs + most_frame, 2, -1, true},
    named_figure{"v.stddev", of_vs + deviation, 2, -1, false},
    named_figure{"v.harmonic_mean", of_vs + harmonic, 2, -1, false},
    named_figure{"v.p1", of_vs + p1, 2, -1, false},
    named_figure{"v.p5", of_vs + p5, 2, -1, false},
    named_figure{"v.p50", of_vs + p50, 2, -1, false},
    named_figure{"v.p95", of_vs + p95, 2, -1, false},
    named_figure{"v.p99", of_vs + p99, 2, -1, false},
    named_figure{"v.identical_frames", of_vs + identical, 2, -1, true},
    named_figure{"all.mean", of_all + mean, 3},
    named_figure{"all.global", of_all + global, 3},
    named_figure{"all.min", of_all + least, 3},
    named_figure{"all.max", of_all + most, 3},
    named_figure{"all.min_frame", of_alls + least_frame, 3, -1, true},
    named_figure{"all.max_frame", of_alls + most_frame, 3, -1, true},
    named_figure{"all.stddev", of_alls + deviation, 3, -1, false},
    named_figure{"all.harmonic_mean", of_alls + harmonic, 3, -1, false},
    named_figure{"all.p1", of_alls + p1, 3, -1, false},
    named_figure{"all.p5", of_alls + p5, 3, -1, false},
    named_figure{"all.p50", of_alls + p50, 3, -1, false},
    named_figure{"all.p95", of_alls + p95, 3, -1, false},
    named_figure{"all.p99", of_alls + p99, 3, -1, false},
    named_figure{"all.identical_frames", of_alls + identical, 3, -1, true},
    named_figure{"weighted", offsetof(psnr_summary, weighted), 2},
    named_figure{"tool_mean", offsetof(psnr_summary, tool_mean), 3},
    named_figure{"ffmpeg.y", of_y + global, 0, ffmpeg},
    named_figure{"ffmpeg.u", of_u + global, 1, ffmpeg},
    named_figure{"ffmpeg.v", of_v + global, 2, ffmpeg},
    named_figure{"ffmpeg.average", of_all + global, 3, ffmpeg},
    named_figure{"ffmpeg.min", of_all + least, 3, ffmpeg},
    named_figure{"ffmpeg.max", of_all + most, 3, ffmpeg},
    named_figure{"x264.y", of_y + mean, 0, x264},
    named_figure{"x264.u", of_u + mean, 1, x264},
    named_figure{"x264.v", of_v + mean, 2, x264},
    named_figure{"x264.avg", of_all + mean, 3, x264},
    named_figure{"x264.global", of_all + global, 3, x264},
    named_figure{"libvmaf.psnr_y_min", of_y + least, 0, libvmaf},
    named_figure{"libvmaf.psnr_y_max", of_y + most, 0, libvmaf},
    named_figure{"libvmaf.psnr_y_mean", of_y + mean, 0, libvmaf},
    named_figure{"libvmaf.psnr_y_harmonic_mean", of_ys + harmonic, 0, libvmaf},
    named_figure{"libvmaf.psnr_cb_min", of_u + least, 1, libvmaf},
    named_figure{"libvmaf.psnr_cb_max", of_u + most, 1, libvmaf},
    named_figure{"libvmaf.psnr_cb_mean", of_u + mean, 1, libvmaf},
    named_figure{"libvmaf.psnr_cb_harmonic_mean", of_us + harmonic, 1, libvmaf},
    named_figure{"libvmaf.psnr_cr_min", of_v + least, 2, libvmaf},
    named_figure{"libvmaf.psnr_cr_max", of_v + most, 2, libvmaf},
    named_figure{"libvmaf.psnr_cr_mean", of_v + mean, 2, libvmaf},
    named_figure{"libvmaf.psnr_cr_harmonic_mean", of_vs + harmonic, 2, libvmaf},
    named_figure{"aom-ctc.apsnr_y", of_y + global, 0, aom},
    named_figure{"aom-ctc.apsnr_cb", of_u + global, 1, aom},
    named_figure{"aom-ctc.apsnr_cr", of_v + global, 2, aom},
    named_figure{"aom-ctc.overall", offsetof(psnr_summary, ctc_overall), 2, aom},
    named_figure{"jvet.y", of_y + mean, 0, jvet},
    named_figure{"jvet.u", of_u + mean, 1, jvet},
    named_figure{"jvet.v", of_v + mean, 2, jvet},
    named_figure{"jvet.yuv", of_all + mean, 3, jvet},
    named_figure{"jvet.mse_y", of_y + global, 0, jvet},
    named_figure{"jvet.mse_u", of_u + global, 1, jvet},
    named_figure{"jvet.mse_v", of_v + global, 2, jvet},
    named_figure{"jvet.mse_yuv", of_all + global, 3, jvet},
};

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
    return source_frame != 0 || index == 0 ? index : index + 1;
}

// What every figure and column gives: a count exact in *whole, and a
// double either way.
int hand_over(bool count, std::uint64_t whole_value, double figure, std::uint64_t* whole,
              double* value)
{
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
    return index < figures.size() ? figures[index].name : nullptr;
}

int psnr_summary_figure(const psnr_summary* summary, const char* name, std::uint64_t* whole,
                        double* value)
{
    if (summary == nullptr || name == nullptr) {
        return -1;
    }
    for (const named_figure& figure : figures) {
        if (std::string_view(name) != figure.name) {
            continue;
        }
        const bool has_convention =
            summary->size >= offsetof(psnr_summary, convention) + sizeof summary->convention;
        const std::int32_t convention = has_convention ? summary->convention : 0;
        if (summary->size < figure.offset + sizeof(double) ||
            (figure.plane < 3 && figure.plane >= summary->planes) ||
            (figure.convention >= 0 && figure.convention != convention)) {
            return -1;
        }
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
    const std::size_t rows = planes == 3 ? frame_columns.size() : 4;
    return index <= row && row < rows ? frame_columns[row].name : nullptr;
}

int psnr_frame_column(const psnr_frame_values* values, std::size_t index, std::int32_t source_frame,
                      std::uint64_t* whole, double* value)
{
    const std::size_t row = listed_column(index, source_frame);
    if (values == nullptr || index > row || row >= frame_columns.size()) {
        return -1;
    }
    const frame_column& column = frame_columns[row];
    const psnr_plane_values* const planes[3] = {&values->y, &values->u, &values->v};
    if (column.plane < 0) {
        return hand_over(true, column.plane == -1 ? values->index : values->source_frame, 0.0,
                         whole, value);
    }
    const psnr_plane_values& plane = *planes[column.plane];
    return hand_over(column.count, plane.sse, plane.psnr, whole, value);
}

std::size_t psnr_figure_text(double value, char* text, std::size_t capacity)
{
    char written[400];
    const int length = std::isnan(value) ? std::snprintf(written, sizeof written, "nan")
                       : std::isinf(value)
                           ? std::snprintf(written, sizeof written, "%sinf", value < 0 ? "-" : "")
                           : std::snprintf(written, sizeof written, "%.6f", value);
    if (text != nullptr && capacity > 0) {
        (void)std::snprintf(text, capacity, "%s", written);
    }
    return static_cast<std::size_t>(length);
}
