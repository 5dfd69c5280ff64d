// SPDX-License-Identifier: BSD-2-Clause
// The C interface's names of the run's figures, and a figure's text as CSV
// and JSON print it. A new
// figure is a field at the end of psnr_summary and a row here; every front
// end writes it from this table.
#include <psnr/psnr.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace {

struct named_figure {
    const char* name;
    std::size_t offset;  // of the double, or of frames, in psnr_summary
    int plane;           // 0 to 2 as psnr_summary.planes counts, 3 for every run
};

constexpr std::array figures{
    named_figure{"frames", offsetof(psnr_summary, frames), 3},
    named_figure{"y.mean", offsetof(psnr_summary, y) + offsetof(psnr_plane_summary, mean), 0},
    named_figure{"y.global", offsetof(psnr_summary, y) + offsetof(psnr_plane_summary, global), 0},
    named_figure{"y.min", offsetof(psnr_summary, y) + offsetof(psnr_plane_summary, min), 0},
    named_figure{"y.max", offsetof(psnr_summary, y) + offsetof(psnr_plane_summary, max), 0},
    named_figure{"u.mean", offsetof(psnr_summary, u) + offsetof(psnr_plane_summary, mean), 1},
    named_figure{"u.global", offsetof(psnr_summary, u) + offsetof(psnr_plane_summary, global), 1},
    named_figure{"u.min", offsetof(psnr_summary, u) + offsetof(psnr_plane_summary, min), 1},
    named_figure{"u.max", offsetof(psnr_summary, u) + offsetof(psnr_plane_summary, max), 1},
    named_figure{"v.mean", offsetof(psnr_summary, v) + offsetof(psnr_plane_summary, mean), 2},
    named_figure{"v.global", offsetof(psnr_summary, v) + offsetof(psnr_plane_summary, global), 2},
    named_figure{"v.min", offsetof(psnr_summary, v) + offsetof(psnr_plane_summary, min), 2},
    named_figure{"v.max", offsetof(psnr_summary, v) + offsetof(psnr_plane_summary, max), 2},
    named_figure{"all.mean", offsetof(psnr_summary, all) + offsetof(psnr_plane_summary, mean), 3},
    named_figure{"all.global", offsetof(psnr_summary, all) + offsetof(psnr_plane_summary, global),
                 3},
    named_figure{"all.min", offsetof(psnr_summary, all) + offsetof(psnr_plane_summary, min), 3},
    named_figure{"all.max", offsetof(psnr_summary, all) + offsetof(psnr_plane_summary, max), 3},
    named_figure{"weighted", offsetof(psnr_summary, weighted), 2},
    named_figure{"tool_mean", offsetof(psnr_summary, tool_mean), 3},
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
        if (summary->size < figure.offset + sizeof(double) ||
            (figure.plane < 3 && figure.plane >= summary->planes)) {
            return -1;
        }
        const bool count = figure.offset == offsetof(psnr_summary, frames);
        const auto* const base = reinterpret_cast<const unsigned char*>(summary);
        return hand_over(count, summary->frames,
                         count ? 0.0 : *reinterpret_cast<const double*>(base + figure.offset),
                         whole, value);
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
