// SPDX-License-Identifier: BSD-2-Clause
#include "report_output.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

namespace {

std::string figure(double value, bool json)
{
    char text[400];
    (void)psnr_figure_text(value, text, sizeof text);
    const std::string_view written = text;
    const bool number = written.find_first_of("0123456789") != std::string_view::npos;
    // Appended, not prefixed: GCC 12 warns falsely of overlapping copies
    // for a text put before a temporary string.
    std::string shown = json && !number ? "\"" : "";
    shown.append(written);
    return json && !number ? shown.append("\"") : shown;
}

void put(report_writer& writer, const std::string& text)
{
    if (writer.write_error == 0 &&
        std::fwrite(text.data(), 1, text.size(), writer.out) != text.size()) {
        writer.write_error = errno != 0 ? errno : EIO;
    }
}

// The header row, or the document's opening, once the planes are known.
void start(report_writer& writer, int planes)
{
    writer.planes = std::clamp(planes, 1, 3);
    if (writer.output == report_output::json) {
        put(writer, "{\"frames\": [");
        return;
    }
    std::string header;
    const char* name = nullptr;
    for (std::size_t i = 0; (name = psnr_frame_column_name(i, writer.planes)) != nullptr; ++i) {
        header.append(i == 0 ? "" : ",").append(name);
    }
    put(writer, header + '\n');
}

// The summary's figures, "y.mean" and its like grouped under "y".
std::string summary_json(const psnr_summary& summary)
{
    std::string out = "\"summary\": {";
    std::string group;  // the open group, "" for none
    bool fresh = true;  // just after an opening brace
    const char* name = nullptr;
    for (std::size_t i = 0; (name = psnr_summary_figure_name(i)) != nullptr; ++i) {
        double value = 0.0;
        if (psnr_summary_figure(&summary, name, &value) != PSNR_OK) {
            continue;
        }
        const std::string_view full = name;
        const std::size_t dot = full.find('.');
        const std::string owner(dot == std::string_view::npos ? "" : full.substr(0, dot));
        if (owner != group) {
            if (!group.empty()) {
                out += "}";
                fresh = false;
            }
            if (!owner.empty()) {
                out += (fresh ? "\"" : ", \"") + owner + "\": {";
                fresh = true;
            }
            group = owner;
        }
        out += fresh ? "" : ", ";
        fresh = false;
        const std::string key(dot == std::string_view::npos ? full : full.substr(dot + 1));
        out += "\"" + key +
               "\": " + (full == "frames" ? std::to_string(summary.frames) : figure(value, true));
    }
    return out + (group.empty() ? "}" : "}}");
}

}  // namespace

void write_frame(report_writer& writer, const psnr_frame_values& frame)
{
    const bool first = writer.planes == 0;
    if (first) {
        start(writer, frame.u.samples > 0 ? 3 : 1);
    }
    const bool json = writer.output == report_output::json;
    std::string row = json ? (first ? "\n{" : ",\n{") : "";
    const char* name = nullptr;
    for (std::size_t i = 0; (name = psnr_frame_column_name(i, writer.planes)) != nullptr; ++i) {
        std::uint64_t whole = 0;
        double value = 0.0;
        const bool count = psnr_frame_column(&frame, name, &whole, &value) == 1;
        row += i == 0 ? "" : json ? ", " : ",";
        if (json) {
            row.append("\"").append(name).append("\": ");
        }
        row += count ? std::to_string(whole) : figure(value, json);
    }
    put(writer, row + (json ? "}" : "\n"));
}

bool finish_report(report_writer& writer, const psnr_summary& summary)
{
    if (writer.planes == 0) {
        start(writer, summary.planes);
    }
    if (writer.output == report_output::json) {
        put(writer, "],\n" + summary_json(summary) + "}\n");
    }
    if (std::fflush(writer.out) != 0 && writer.write_error == 0) {
        writer.write_error = errno != 0 ? errno : EIO;
    }
    return writer.write_error == 0;
}
