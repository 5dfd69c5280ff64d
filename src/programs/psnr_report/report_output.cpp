// SPDX-License-Identifier: BSD-2-Clause
#include "report_output.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A value as psnr_summary_figure or psnr_frame_column gave it (`kind` 1
// for a count): a count in digits, a figure as the library writes it, in
// JSON a string where it is no number.
std::string shown(int kind, std::uint64_t whole, double value, bool json)
{
    // A count is shown in plain decimal digits, not as a figure.
    if (kind == 1) {
        return std::to_string(whole);
    }
    char text[400];
    (void)psnr_figure_text(value, text, sizeof text);
    // JSON has no literal for infinity or NaN, so such figures become strings there. CSV keeps the
    // library's text as it is.
    const bool quoted = json && !std::isfinite(value);
    // Appended, not prefixed: GCC 12 warns falsely of overlapping copies
    // for a text put before a temporary string.
    std::string out = quoted ? "\"" : "";
    out.append(text);
    return quoted ? out.append("\"") : out;
}

// Only the first failure is kept. Once write_error is set, later text is skipped, and EIO stands
// in when errno is 0.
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
    // A nonzero `planes` also marks the start as done, because write_frame calls start only while
    // planes is 0.
    writer.planes = std::clamp(planes, 1, 3);
    if (writer.output == report_output::json) {
        put(writer, "{\"frames\": [");
        return;
    }
    if (writer.output != report_output::csv) {
        return;
    }
    std::string header;
    const char* name = nullptr;
    // Column names are asked for by index until the library gives null. The header uses the same
    // flag as the rows, so the columns line up, including source_frame when it is present.
    for (std::size_t i = 0;
         (name = psnr_frame_column_name(i, writer.planes, writer.source_frames ? 1 : 0)) != nullptr;
         ++i) {
        header.append(i == 0 ? "" : ",").append(name);
    }
    put(writer, header + '\n');
}

// The summary's figures, "y.mean" and its like grouped under "y".
std::string summary_json(const psnr_summary& summary)
{
    // Figure names such as "frames", "y.mean", "y.min" give "frames": N, "y": {"mean": …, "min":
    // …}. Names join one object only when the library lists them one after another.
    std::string out = "\"summary\": {";
    std::string group;  // the open group, "" for none
    bool fresh = true;  // just after an opening brace
    const char* name = nullptr;
    for (std::size_t i = 0; (name = psnr_summary_figure_name(i)) != nullptr; ++i) {
        std::uint64_t whole = 0;
        double value = 0.0;
        const int kind = psnr_summary_figure(&summary, name, &whole, &value);
        // A negative kind means this summary has no such figure, and it is skipped.
        if (kind < 0) {
            continue;
        }
        const std::string_view full = name;
        const std::size_t dot = full.find('.');
        const std::string owner(dot == std::string_view::npos ? "" : full.substr(0, dot));
        if (owner != group) {
            if (!group.empty()) {
                // Closing a group leaves the next key needing a comma.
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
        out += "\"" + key + "\": " + shown(kind, whole, value, true);
    }
    // One brace closes the summary, and one more closes a group still open. The last character is
    // therefore always the summary's brace, which finish_report inserts before.
    return out + (group.empty() ? "}" : "}}");
}

// What each decoded input was, as "inputs": {"source": {...}, "distorted": {...}}.
std::string inputs_json(const decoded_input* inputs)
{
    // Begins with ", " because it is inserted after the summary's figures.
    std::string out = ", \"inputs\": {";
    for (int side = 0; side < 2; ++side) {
        out += side == 0 ? "\"source\": {" : ", \"distorted\": {";
        bool first = true;
        for (const input_field& field : input_fields(inputs[side])) {
            out.append(first ? "\"" : ", \"").append(field.name).append("\": ");
            first = false;
            // Names of formats and codecs are FFmpeg's: letters, digits, ',' and '_'.
            out += field.kind == input_field::text ? "\"" + field.words + "\""
                                                   : shown(field.kind == input_field::count ? 1 : 0,
                                                           field.whole, field.value, true);
        }
        out += "}";
    }
    return out + "}";
}

// Frame numbers as a JSON list.
std::string list_json(const std::vector<std::uint64_t>& frames)
{
    std::string out = "[";
    for (std::size_t i = 0; i < frames.size(); ++i) {
        out += (i == 0 ? "" : ", ") + std::to_string(frames[i]);
    }
    return out + "]";
}

// What aligning frames found, with the frames it names.
struct alignment_lists {
    // Source frames that no pair used between two consecutive pairs.
    std::vector<std::uint64_t> dropped;    // source frames between pairs
    // Distorted frames paired with the same source frame as the pair before them.
    std::vector<std::uint64_t> repeating;  // distorted frames paired with the source's last
    // The distorted index of the first pair.
    std::uint64_t first_frame = 0;
    // The source frame of the latest pair.
    std::uint64_t last_source = 0;
    // Whether any pair has been seen; until then nothing counts as dropped or repeated.
    bool any = false;
};

// Pairs (index, source) of (0,0), (1,2), (2,2) give dropped [1] and repeating [2]. A source frame
// that goes backwards adds nothing to dropped.
void note_pair(alignment_lists& lists, const psnr_frame_values& frame)
{
    if (!lists.any) {
        lists.first_frame = frame.index;
    } else if (frame.source_frame == lists.last_source) {
        lists.repeating.push_back(frame.index);
    }
    for (std::uint64_t s = lists.last_source + 1; lists.any && s < frame.source_frame; ++s) {
        lists.dropped.push_back(s);
    }
    lists.last_source = frame.source_frame;
    lists.any = true;
}

std::string alignment_json(const psnr_summary& summary, const alignment_lists& lists)
{
    std::vector<std::uint64_t> unpaired;
    // These are the unpaired distorted frames just before the first pair, oldest first. For
    // example, first_frame 3 with 2 unpaired gives [1, 2].
    for (std::uint64_t i = summary.unpaired_frames; i > 0; --i) {
        unpaired.push_back(lists.first_frame - i);
    }
    return ", \"alignment\": {\"offset\": " + std::to_string(summary.offset) +
           ", \"dropped_source_frames\": " + list_json(lists.dropped) +
           ", \"repeating_distorted_frames\": " + list_json(lists.repeating) +
           ", \"unpaired_distorted_frames\": " + list_json(unpaired) + "}";
}

// The held frames' rows, in order; false where they could not be read.
bool write_held(report_writer& writer, alignment_lists& lists)
{
    std::FILE* const held = writer.held;
    // Cleared before the replay so that write_frame prints each row instead of appending it to the
    // held file again.
    writer.held = nullptr;
    std::rewind(held);
    psnr_frame_values frame{};
    // Each record is a raw psnr_frame_values as write_frame stored it, so the file is only read
    // back by this same process.
    while (std::fread(&frame, sizeof frame, 1, held) == 1) {
        note_pair(lists, frame);
        write_frame(writer, frame);
    }
    // A read error counts as a write error so that finish_report fails.
    if (std::ferror(held) != 0 && writer.write_error == 0) {
        writer.write_error = errno != 0 ? errno : EIO;
    }
    return writer.write_error == 0;
}

int xml_of(const report_writer& writer)
{
    return writer.output == report_output::vmaf_xml ? 1 : 0;
}

}  // namespace

// finish_report writes a libvmaf log's opening, which needs the summary, before any frame, so
// these outputs always hold their rows.
bool holds_frames(report_output output)
{
    return output == report_output::vmaf_json || output == report_output::vmaf_xml;
}

void write_frame(report_writer& writer, const psnr_frame_values& frame)
{
    if (writer.held != nullptr) {
        // Set when any frame's source differs from its index. The header is written only at
        // replay, so it knows whether to include source_frame.
        writer.source_frames = writer.source_frames || frame.source_frame != frame.index;
        if (writer.write_error == 0 && std::fwrite(&frame, sizeof frame, 1, writer.held) != 1) {
            writer.write_error = errno != 0 ? errno : EIO;
        }
        return;
    }
    const bool first = writer.planes == 0;
    if (first) {
        // Chroma samples in the first frame mean every plane was measured.
        start(writer, frame.u.samples > 0 ? 3 : 1);
    }
    // Only the log's first entry is marked first, so the library can write it without a separating
    // comma.
    const int first_entry = writer.any_frame ? 0 : 1;
    if (writer.output == report_output::ffmpeg) {
        put(writer, library_text([&](char* text, std::size_t capacity) {
                return psnr_ffmpeg_stats_line(&frame, writer.planes, text, capacity);
            }));
        return;
    }
    if (holds_frames(writer.output)) {
        put(writer, library_text([&](char* text, std::size_t capacity) {
                return psnr_vmaf_log_frame(&frame, writer.planes, xml_of(writer), first_entry, text,
                                           capacity);
            }));
        writer.any_frame = true;
        return;
    }
    const bool json = writer.output == report_output::json;
    // JSON rows after the first begin with ",\n".
    std::string row = json ? (first ? "\n{" : ",\n{") : "";
    const char* name = nullptr;
    for (std::size_t i = 0;
         (name = psnr_frame_column_name(i, writer.planes, writer.source_frames ? 1 : 0)) != nullptr;
         ++i) {
        std::uint64_t whole = 0;
        double value = 0.0;
        const int kind = psnr_frame_column(&frame, i, writer.source_frames ? 1 : 0, &whole, &value);
        row += i == 0 ? "" : json ? ", " : ",";
        if (json) {
            row.append("\"").append(name).append("\": ");
        }
        row += shown(kind, whole, value, json);
    }
    put(writer, row + (json ? "}" : "\n"));
}

// The order is: the libvmaf opening, the held rows, any missing start, the summary, ffmpeg's last
// line, the libvmaf closing, then a flush whose failure also counts.
bool finish_report(report_writer& writer, const psnr_summary& summary, const decoded_input* inputs)
{
    const bool vmaf = holds_frames(writer.output);
    if (vmaf) {
        // libvmaf's fps: frames measured a second, over the whole run.
        const std::chrono::duration<double> took =
            std::chrono::steady_clock::now() - writer.started;
        // Frames per second run from writer.started until now; when no time has passed the rate is
        // 0.
        const double fps =
            took.count() > 0 ? static_cast<double>(summary.frames) / took.count() : 0.0;
        // Replayed libvmaf entries then use the summary's plane count instead of one derived from
        // the first frame.
        writer.planes = summary.planes;
        put(writer, library_text([&](char* text, std::size_t capacity) {
                return psnr_vmaf_log_opening(&summary, xml_of(writer), fps, text, capacity);
            }));
    }
    alignment_lists lists;
    if (writer.held != nullptr && !write_held(writer, lists)) {
        return false;
    }
    // With no frame written, the CSV header or JSON opening still goes out, so the output stays
    // well-formed.
    if (writer.planes == 0) {
        start(writer, summary.planes);
    }
    std::string summary_text = summary_json(summary);
    if (inputs != nullptr) {
        // Inserted before the summary's closing brace, inside the summary object.
        summary_text.insert(summary_text.size() - 1, inputs_json(inputs));
    }
    // The lists are filled only by write_held, so they stay empty when rows went out unheld.
    if (summary.offset != 0 || summary.dropped_frames > 0 || summary.repeating_frames > 0) {
        summary_text.insert(summary_text.size() - 1, alignment_json(summary, lists));
    }
    if (writer.output == report_output::json) {
        put(writer, "],\n" + summary_text + "}\n");
    }
    if (writer.summary_out != nullptr) {
        // The summary file gets the same summary object wrapped in braces, whatever the output
        // format.
        const std::string document = "{" + summary_text + "}\n";
        if (std::fputs(document.c_str(), writer.summary_out) < 0 ||
            std::fflush(writer.summary_out) != 0) {
            writer.summary_error = errno != 0 ? errno : EIO;
        }
    }
    // ffmpeg's last line is written only when frames were compared.
    if (writer.output == report_output::ffmpeg && summary.frames > 0) {
        put(writer, library_text([&](char* text, std::size_t capacity) {
                return psnr_ffmpeg_summary_line(&summary, text, capacity);
            }));
    }
    if (vmaf) {
        put(writer, library_text([&](char* text, std::size_t capacity) {
                return psnr_vmaf_log_closing(&summary, xml_of(writer), text, capacity);
            }));
    }
    if (std::fflush(writer.out) != 0 && writer.write_error == 0) {
        writer.write_error = errno != 0 ? errno : EIO;
    }
    return writer.write_error == 0;
}
