// SPDX-License-Identifier: BSD-2-Clause
// The C interface's texts of what a run found: an outcome in words, why a
// Y4M header was refused, and what the inputs' ends say. Every front end
// says these in the same words.
#include <psnr/psnr.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Copies as much as fits, NUL-terminated by snprintf, and returns the full length, so a caller
// whose capacity is not above that length knows the text was cut and can retry with length + 1; a
// null text or a capacity of 0 only measures.
std::size_t written(const std::string& message, char* text, std::size_t capacity)
{
    if (text != nullptr && capacity > 0) {
        (void)std::snprintf(text, capacity, "%s", message.c_str());
    }
    return message.size();
}

// Lets a null name read as empty instead of building a std::string from a null pointer.
std::string named(const char* name)
{
    return name != nullptr ? name : "";
}

std::string frames_text(std::uint64_t count)
{
    // For example, 1 gives "1 frame", while 0 and 2 give "0 frames" and "2 frames".
    return std::to_string(count) + (count == 1 ? " frame" : " frames");
}

// What aligning the frames found, in one line; empty where nothing was.
std::string alignment_found(const psnr_summary& summary, const std::string (&names)[2])
{
    // Parts are joined by "; ", with no separator before the first.
    std::string found;
    const auto add = [&found](const std::string& part) {
        found += (found.empty() ? "" : "; ") + part;
    };
    if (summary.offset != 0) {
        // The negation is done in unsigned arithmetic so that even the most negative offset yields
        // its size; an offset of -3 reads "starts 3 frames earlier".
        const std::uint64_t frames = summary.offset > 0
                                         ? static_cast<std::uint64_t>(summary.offset)
                                         : 0 - static_cast<std::uint64_t>(summary.offset);
        add(names[1] + " starts " + frames_text(frames) +
            (summary.offset > 0 ? " later" : " earlier") + " than " + names[0]);
    }
    if (summary.unpaired_frames > 0) {
        add("the first " + frames_text(summary.unpaired_frames) + " of " + names[1] +
            (summary.unpaired_frames == 1 ? " has" : " have") + " no partner");
    }
    if (summary.dropped_frames > 0) {
        add(names[1] + " drops " + frames_text(summary.dropped_frames) + " of " + names[0]);
    }
    if (summary.repeating_frames > 0) {
        add(names[1] + " repeats " + frames_text(summary.repeating_frames));
    }
    // With an offset of 2 and one dropped frame this gives "aligned: D starts 2 frames later than
    // S; D drops 1 frame of S", where S and D are the names given.
    return found.empty() ? found : "aligned: " + found;
}

}  // namespace

const char* psnr_status_text(psnr_status status)
{
    // Both read errors share one text; any value outside the enumeration, which a C caller can
    // pass, falls through to "unknown outcome".
    switch (status) {
    case PSNR_OK:
        return "success";
    case PSNR_INVALID_WIDTH_OR_HEIGHT:
        return "invalid width or height for the pixel format";
    case PSNR_INVALID_FORMAT:
        return "invalid pixel format";
    case PSNR_OUT_OF_MEMORY:
        return "not enough memory";
    case PSNR_SOURCE_READ_ERROR:
    case PSNR_DISTORTED_READ_ERROR:
        return "read error, or a damaged Y4M frame line";
    case PSNR_INVALID_ARGUMENT:
        return "invalid argument";
    case PSNR_FORMAT_UNKNOWN:
        return "neither input is Y4M, and no size and pixel format were given";
    case PSNR_STOPPED:
        return "stopped";
    case PSNR_INVALID_CROP:
        return "the crop window is not within the frames, or starts on a column or row without "
               "chroma of its own";
    }
    return "unknown outcome";
}

std::size_t psnr_refusal_text(const psnr_summary* summary, const psnr_format* given,
                              const char* source_name, const char* distorted_name, char* text,
                              std::size_t capacity)
{
    // A refused_input of 0 means no header was refused; 2 names the distorted input, and any other
    // value the source.
    if (summary == nullptr || summary->refused_input == 0) {
        return 0;
    }
    const bool distorted = summary->refused_input == 2;
    const psnr_input_end& refused = distorted ? summary->distorted : summary->source;
    // The three endings below are tried in order: a mismatch with a given format, then a distorted
    // header against a source that had one, and otherwise a header naming frames that cannot be
    // read.
    const std::string start = named(distorted ? distorted_name : source_name) + ": Y4M header '" +
                              refused.y4m_header + "' ";
    if (given != nullptr) {
        char name[32] = "";
        (void)psnr_format_name(given, name, sizeof name);
        return written(start + "does not match the size and pixel format given, " +
                           std::to_string(given->width) + "x" + std::to_string(given->height) +
                           " " + name,
                       text, capacity);
    }
    if (distorted && summary->source.y4m_header[0] != '\0') {
        return written(start + "does not match the source's header", text, capacity);
    }
    return written(start +
                       "names frames that cannot be read: planes of 4:2:0, 4:2:2, 4:4:4 or "
                       "mono, of 8, 9, 10, 12, 14 or 16 bits",
                   text, capacity);
}

std::size_t psnr_summary_doubt(const psnr_summary* summary, std::size_t index,
                               const char* source_name, const char* distorted_name, char* text,
                               std::size_t capacity)
{
    // Returns the index-th doubt about the inputs' ends and 0 past the last one, so a caller asks
    // for index 0, 1, 2 and so on until it gets 0.
    if (summary == nullptr) {
        return 0;
    }
    const psnr_input_end* const ends[2] = {&summary->source, &summary->distorted};
    const std::string names[2] = {named(source_name), named(distorted_name)};
    std::size_t found = 0;
    // repeating_frames is read only when the caller's summary is large enough to hold it;
    // otherwise no repeats are assumed.
    const bool aligned = summary->size >= sizeof(psnr_summary);
    // An input cut while the run went on holds fewer frames at its end than
    // were compared: said as such, not as if the counts disagreed. Repeated
    // source frames are compared more than once.
    const std::uint64_t repeats = aligned ? summary->repeating_frames : 0;
    // For example, 10 frames compared with 2 repeats means the source must still hold 8 whole
    // frames and the distorted input 10; fewer means a file shrank.
    const std::uint64_t least[2] = {summary->frames - repeats, summary->frames};
    for (int side = 0; side < 2; ++side) {
        // The test before && decides whether found++ runs, so `found` counts only doubts that
        // hold, and the doubt whose count equals index is the one returned.
        if (ends[side]->whole_frames < least[side] && found++ == index) {
            return written(names[side] + " was cut during the run: it holds " +
                               std::to_string(ends[side]->whole_frames) + " whole frames now, " +
                               std::to_string(summary->frames) + " were compared",
                           text, capacity);
        }
    }
    for (int side = 0; side < 2; ++side) {
        if (ends[side]->trailing_bytes > 0 && found++ == index) {
            return written(names[side] + " ends " + std::to_string(ends[side]->trailing_bytes) +
                               " bytes into a frame",
                           text, capacity);
        }
    }
    // Checked after the cut and partial-frame doubts, so a caller asking by index meets the doubts
    // in this order.
    if (ends[0]->whole_frames != ends[1]->whole_frames && found++ == index) {
        return written(names[0] + " holds " + std::to_string(ends[0]->whole_frames) +
                           " whole frames, " + names[1] + " " +
                           std::to_string(ends[1]->whole_frames),
                       text, capacity);
    }
    // This last doubt compares without incrementing, because nothing after it needs counting.
    if (summary->frames == 0 && found == index) {
        return written("no whole frame pair to compare", text, capacity);
    }
    return 0;
}

std::size_t psnr_alignment_text(const psnr_summary* summary, const char* source_name,
                                const char* distorted_name, char* text, std::size_t capacity)
{
    // Returns 0 without writing for a summary too small to hold the alignment fields, and also
    // returns 0, after writing an empty text, when alignment found nothing.
    if (summary == nullptr || summary->size < sizeof(psnr_summary)) {
        return 0;
    }
    const std::string names[2] = {named(source_name), named(distorted_name)};
    return written(alignment_found(*summary, names), text, capacity);
}
