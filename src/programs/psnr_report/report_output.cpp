// SPDX-License-Identifier: BSD-2-Clause
#include "report_output.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <string>

namespace {

constexpr const char* plane_names[3] = {"y", "u", "v"};

// A value as CSV and JSON print it: six decimals, or inf.
std::string decibels(double value, bool json)
{
    if (std::isinf(value)) {
        return json ? "\"inf\"" : "inf";
    }
    char text[64];
    (void)std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

void write_csv(std::string& out, int planes, const std::vector<psnr_frame_values>& frames)
{
    out += "frame";
    for (int p = 0; p < std::min(planes, 3); ++p) {
        out += std::string(",sse_") + plane_names[p] + ",psnr_" + plane_names[p];
    }
    out += '\n';
    for (const psnr_frame_values& frame : frames) {
        const psnr_plane_values each[3] = {frame.y, frame.u, frame.v};
        out += std::to_string(frame.index);
        for (int p = 0; p < std::min(planes, 3); ++p) {
            out += ',' + std::to_string(each[p].sse) + ',' + decibels(each[p].psnr, false);
        }
        out += '\n';
    }
}

std::string plane_summary_json(const psnr_plane_summary& plane)
{
    return "{\"mean\": " + decibels(plane.mean, true) +
           ", \"global\": " + decibels(plane.global, true) +
           ", \"min\": " + decibels(plane.min, true) + ", \"max\": " + decibels(plane.max, true) +
           "}";
}

void write_json(std::string& out, int planes, const std::vector<psnr_frame_values>& frames,
                const psnr_summary& summary)
{
    out += "{\"frames\": [";
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const psnr_plane_values each[3] = {frames[f].y, frames[f].u, frames[f].v};
        out += f == 0 ? "\n" : ",\n";
        out += "{\"frame\": " + std::to_string(frames[f].index);
        for (int p = 0; p < std::min(planes, 3); ++p) {
            out += std::string(", \"sse_") + plane_names[p] + "\": " + std::to_string(each[p].sse) +
                   ", \"psnr_" + plane_names[p] + "\": " + decibels(each[p].psnr, true);
        }
        out += '}';
    }
    out += "],\n\"summary\": {\"frames\": " + std::to_string(summary.frames);
    const psnr_plane_summary each[3] = {summary.y, summary.u, summary.v};
    for (int p = 0; p < std::min(planes, 3); ++p) {
        out += std::string(", \"") + plane_names[p] + "\": " + plane_summary_json(each[p]);
    }
    if (planes == 3) {
        out += ", \"weighted\": " + decibels(summary.weighted, true);
    }
    out += "}}\n";
}

}  // namespace

bool write_report(std::FILE* out, report_output output, int planes,
                  const std::vector<psnr_frame_values>& frames, const psnr_summary& summary)
{
    std::string text;
    if (output == report_output::csv) {
        write_csv(text, planes, frames);
    } else {
        write_json(text, planes, frames, summary);
    }
    return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}
