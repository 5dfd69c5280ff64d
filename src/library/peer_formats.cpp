// SPDX-License-Identifier: BSD-2-Clause
// Peers' file formats, so that their parsers read this library's runs
// unchanged: the lines of ffmpeg's psnr filter's stats_file and the line
// it logs at the end of a run.
#include <psnr/psnr.h>

#include <cstdio>
#include <string>

namespace {

std::size_t hand_over(const std::string& written, char* text, std::size_t capacity)
{
    if (text != nullptr && capacity > 0) {
        (void)std::snprintf(text, capacity, "%s", written.c_str());
    }
    return written.size();
}

std::string two_decimals(const char* name, double value)
{
    char field[400];
    (void)std::snprintf(field, sizeof field, "%s:%0.2f ", name, value);
    return field;
}

double mse_of(const psnr_plane_values& plane)
{
    return plane.samples > 0 ? static_cast<double>(plane.sse) / static_cast<double>(plane.samples)
                             : 0.0;
}

}  // namespace

std::size_t psnr_ffmpeg_stats_line(const psnr_frame_values* values, std::int32_t planes, char* text,
                                   std::size_t capacity)
{
    if (values == nullptr || (planes != 1 && planes != 3)) {
        return 0;
    }
    const psnr_plane_values* const each[3] = {&values->y, &values->u, &values->v};
    const char* const mse_names[3] = {"mse_y", "mse_u", "mse_v"};
    const char* const psnr_names[3] = {"psnr_y", "psnr_u", "psnr_v"};
    std::string line = "n:" + std::to_string(values->index + 1) + " ";
    line += two_decimals("mse_avg", mse_of(values->all));
    for (int p = 0; p < planes; ++p) {
        line += two_decimals(mse_names[p], mse_of(*each[p]));
    }
    line += two_decimals("psnr_avg", values->all.psnr);
    for (int p = 0; p < planes; ++p) {
        line += two_decimals(psnr_names[p], each[p]->psnr);
    }
    return hand_over(line + "\n", text, capacity);
}

std::size_t psnr_ffmpeg_summary_line(const psnr_summary* summary, char* text, std::size_t capacity)
{
    if (summary == nullptr || (summary->planes != 1 && summary->planes != 3)) {
        return 0;
    }
    char line[2000];
    const int length =
        summary->planes == 3
            ? std::snprintf(line, sizeof line, "PSNR y:%f u:%f v:%f average:%f min:%f max:%f\n",
                            summary->y.global, summary->u.global, summary->v.global,
                            summary->all.global, summary->all.min, summary->all.max)
            : std::snprintf(line, sizeof line, "PSNR y:%f average:%f min:%f max:%f\n",
                            summary->y.global, summary->all.global, summary->all.min,
                            summary->all.max);
    return length > 0 ? hand_over(line, text, capacity) : 0;
}
