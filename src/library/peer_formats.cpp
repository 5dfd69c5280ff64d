// SPDX-License-Identifier: BSD-2-Clause
// Peers' file formats, so that their parsers read this library's runs
// unchanged: the lines of ffmpeg's psnr filter's stats_file and the line
// it logs at the end of a run, and libvmaf's log of its psnr feature.
#include <psnr/psnr.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Follows snprintf's contract: writes what fits, NUL-terminated, and returns the full length, so
// the caller can spot a cut text by comparing that length with its capacity.
std::size_t hand_over(const std::string& written, char* text, std::size_t capacity)
{
    if (text != nullptr && capacity > 0) {
        (void)std::snprintf(text, capacity, "%s", written.c_str());
    }
    return written.size();
}

// Each field ends in a space, so a line built from these fields keeps a space before its newline;
// for example ("psnr_y", 41.236) gives "psnr_y:41.24 ".
std::string two_decimals(const char* name, double value)
{
    char field[400];
    (void)std::snprintf(field, sizeof field, "%s:%0.2f ", name, value);
    return field;
}

// With no samples the MSE is 0 instead of a division by zero; an sse of 400 over 100 samples gives
// 4.
double mse_of(const psnr_plane_values& plane)
{
    return plane.samples > 0 ? static_cast<double>(plane.sse) / static_cast<double>(plane.samples)
                             : 0.0;
}

// libvmaf's names of the psnr feature's planes.
constexpr const char* vmaf_names[3] = {"psnr_y", "psnr_cb", "psnr_cr"};

// A value as libvmaf writes it, and "inf" as this library's JSON does.
// Appended, never prefixed: GCC 12 warns falsely of overlapping copies for
// a text put before a temporary string.
std::string vmaf_value(double value, bool xml)
{
    char field[400];
    (void)psnr_figure_text(value, field, sizeof field);
    // Only JSON needs the quotes, because an XML value already sits inside the attribute quotes
    // that vmaf_pair adds; a finite number stays bare in JSON.
    const bool quoted = !std::isfinite(value) && !xml;
    std::string out = quoted ? "\"" : "";
    out.append(field);
    return quoted ? out.append("\"") : out;
}

// One named value: `"name": value` in JSON, `name="value"` in XML.
std::string vmaf_pair(const char* name, double value, bool xml)
{
    // JSON opens the key's quote here and closes it with the "\": " appended next; XML opens the
    // value's quote with =\" and closes it on return.
    std::string out = xml ? "" : "\"";
    out.append(name).append(xml ? "=\"" : "\": ").append(vmaf_value(value, xml));
    return xml ? out.append("\"") : out;
}

// Named values as libvmaf lists them: `a="1" b="2" ` in XML; in JSON one
// `"a": 1` a line at indent, the lines joined by commas.
std::string vmaf_values(const char* const* names, const double* values, int count, bool xml,
                        const char* indent)
{
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (xml) {
            out.append(vmaf_pair(names[i], values[i], true)).append(" ");
        } else {
            // In JSON every pair starts on a fresh line, and from the second pair on a comma ends
            // the previous one, so no trailing comma is left; the caller writes the line break
            // that closes the list.
            out.append(i == 0 ? "\n" : ",\n")
                .append(indent)
                .append(vmaf_pair(names[i], values[i], false));
        }
    }
    return out;
}

}  // namespace

std::size_t psnr_ffmpeg_stats_line(const psnr_frame_values* values, std::int32_t planes, char* text,
                                   std::size_t capacity)
{
    // Only one plane (Y) or three (Y, U, V) can be written; any other count gives 0 and writes
    // nothing.
    if (values == nullptr || (planes != 1 && planes != 3)) {
        return 0;
    }
    const psnr_plane_values* const each[3] = {&values->y, &values->u, &values->v};
    const char* const mse_names[3] = {"mse_y", "mse_u", "mse_v"};
    const char* const psnr_names[3] = {"psnr_y", "psnr_u", "psnr_v"};
    // n counts from 1 while values->index counts from 0, so frame 0 is written as n:1; each group
    // opens with its average, then one field per plane, MSEs before PSNRs, e.g. "n:1 mse_avg:…
    // mse_y:… psnr_avg:… psnr_y:… ".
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
    // The per-plane and average figures are the run's global values, while min and max come from
    // the all-planes summary; %f writes six decimals.
    const int length =
        summary->planes == 3
            ? std::snprintf(line, sizeof line, "PSNR y:%f u:%f v:%f average:%f min:%f max:%f\n",
                            summary->y.global, summary->u.global, summary->v.global,
                            summary->all.global, summary->all.min, summary->all.max)
            : std::snprintf(line, sizeof line, "PSNR y:%f average:%f min:%f max:%f\n",
                            summary->y.global, summary->all.global, summary->all.min,
                            summary->all.max);
    // snprintf returns a negative value when it fails, and that is reported as 0, like the other
    // refusals.
    return length > 0 ? hand_over(line, text, capacity) : 0;
}

std::size_t psnr_vmaf_log_opening(const psnr_summary* summary, std::int32_t xml, double fps,
                                  char* text, std::size_t capacity)
{
    if (summary == nullptr || (summary->planes != 1 && summary->planes != 3)) {
        return 0;
    }
    char opening[1000];
    // The XML opening also states the frame size, which the JSON opening leaves out; JSON leaves
    // the frames array open for psnr_vmaf_log_closing to close after the frames.
    const int length =
        xml != 0
            ? std::snprintf(opening, sizeof opening,
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<VMAF version=\"psnr %s\">\n"
                            "  <params qualityWidth=\"%u\" qualityHeight=\"%u\" />\n"
                            "  <fyi fps=\"%.2f\" />\n"
                            "  <frames>\n",
                            psnr_version(), summary->format.width, summary->format.height, fps)
            : std::snprintf(opening, sizeof opening,
                            "{\n  \"version\": \"psnr %s\",\n  \"fps\": %.2f,\n  \"frames\": [",
                            psnr_version(), fps);
    return length > 0 ? hand_over(opening, text, capacity) : 0;
}

std::size_t psnr_vmaf_log_frame(const psnr_frame_values* values, std::int32_t planes,
                                std::int32_t xml, std::int32_t first, char* text,
                                std::size_t capacity)
{
    if (values == nullptr || (planes != 1 && planes != 3)) {
        return 0;
    }
    const double each[3] = {values->y.psnr, values->u.psnr, values->v.psnr};
    const std::string number = std::to_string(values->index);
    // A JSON entry starts with a comma unless `first` is set, so the caller must pass a non-zero
    // first for its first frame only; frameNum is the zero-based index, unlike the ffmpeg line's
    // n.
    std::string entry = xml != 0
                            ? "    <frame frameNum=\"" + number + "\" "
                            : std::string(first != 0 ? "" : ",") + "\n    {\n" +
                                  "      \"frameNum\": " + number + ",\n" + "      \"metrics\": {";
    entry += vmaf_values(vmaf_names, each, planes, xml != 0, "        ");
    // The metrics object and the frame object are closed here with no trailing newline, so the
    // next frame's comma follows directly.
    return hand_over(entry + (xml != 0 ? "/>\n" : "\n      }\n    }"), text, capacity);
}

std::size_t psnr_vmaf_log_closing(const psnr_summary* summary, std::int32_t xml, char* text,
                                  std::size_t capacity)
{
    if (summary == nullptr || (summary->planes != 1 && summary->planes != 3)) {
        return 0;
    }
    const bool x = xml != 0;
    const psnr_plane_summary* const pooled[3] = {&summary->y, &summary->u, &summary->v};
    const psnr_plane_statistics* const statistics[3] = {
        &summary->y_statistics, &summary->u_statistics, &summary->v_statistics};
    std::string closing =
        x ? "  </frames>\n  <pooled_metrics>\n" : "\n  ],\n  \"pooled_metrics\": {";
    // Each plane present gets min, max, mean and harmonic_mean: the first three from the pooled
    // summary, the harmonic mean from that plane's statistics.
    for (int p = 0; p < summary->planes; ++p) {
        const double figures[4] = {pooled[p]->min, pooled[p]->max, pooled[p]->mean,
                                   statistics[p]->harmonic_mean};
        const char* const names[4] = {"min", "max", "mean", "harmonic_mean"};
        closing += x ? std::string("    <metric name=\"") + vmaf_names[p] + "\" "
                     : std::string(p == 0 ? "\n" : ",\n") + "    \"" + vmaf_names[p] + "\": {";
        closing += vmaf_values(names, figures, 4, x, "      ");
        closing += x ? "/>\n" : "\n    }";
    }
    closing +=
        x ? "  </pooled_metrics>\n  <aggregate_metrics " : "\n  },\n  \"aggregate_metrics\": {";
    // AOM's test conditions turn on libvmaf's APSNR: each plane's PSNR of the run's pooled error.
    const bool apsnr = summary->convention == PSNR_CONVENTION_AOM_CTC;
    const char* const aggregate_names[3] = {"apsnr_y", "apsnr_cb", "apsnr_cr"};
    const double globals[3] = {summary->y.global, summary->u.global, summary->v.global};
    // Under any other convention the aggregate element or object is written empty.
    closing += apsnr ? vmaf_values(aggregate_names, globals, summary->planes, x, "    ") : "";
    closing += x ? "/>\n</VMAF>\n" : "\n  }\n}\n";
    return hand_over(closing, text, capacity);
}
