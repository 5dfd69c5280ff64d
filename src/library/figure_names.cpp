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

}  // namespace

const char* psnr_summary_figure_name(std::size_t index)
{
    return index < figures.size() ? figures[index].name : nullptr;
}

psnr_status psnr_summary_figure(const psnr_summary* summary, const char* name, double* value)
{
    if (summary == nullptr || name == nullptr || value == nullptr) {
        return PSNR_INVALID_ARGUMENT;
    }
    for (const named_figure& figure : figures) {
        if (std::string_view(name) != figure.name) {
            continue;
        }
        const auto* const base = reinterpret_cast<const unsigned char*>(summary);
        if (summary->size < figure.offset + sizeof(double) ||
            (figure.plane < 3 && figure.plane >= summary->planes)) {
            return PSNR_INVALID_ARGUMENT;
        }
        if (figure.offset == offsetof(psnr_summary, frames)) {
            *value = static_cast<double>(summary->frames);
        } else {
            *value = *reinterpret_cast<const double*>(base + figure.offset);
        }
        return PSNR_OK;
    }
    return PSNR_INVALID_ARGUMENT;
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
