// SPDX-License-Identifier: BSD-2-Clause
#include "containers/y4m_header.h"

#include <array>

namespace {

// The 8-bit layouts by name; the deeper ones are a layout, "p" or nothing
// for mono, and a depth ffmpeg names (9, 10, 12, 14 or 16 bits).
struct y4m_layout {
    std::string_view name;
    chroma_layout layout;
};

// Matched by equality, and before the deep layouts, so a plain "mono" reads as 8 bits.
constexpr std::array<y4m_layout, 7> eight_bit_layouts{{
    {"420jpeg", chroma_layout::c420},
    {"420mpeg2", chroma_layout::c420},
    {"420paldv", chroma_layout::c420},
    {"420", chroma_layout::c420},
    {"422", chroma_layout::c422},
    {"444", chroma_layout::c444},
    {"mono", chroma_layout::gray},
}};

// Matched as prefixes: "420p10" is 4:2:0 with "10" left over, and that leftover is handed to
// read_deep_bit_depth for the depth.
constexpr std::array<y4m_layout, 4> deep_layouts{{
    {"420p", chroma_layout::c420},
    {"422p", chroma_layout::c422},
    {"444p", chroma_layout::c444},
    {"mono", chroma_layout::gray},
}};

// A positive decimal number of at most 32 bits, nothing else.
bool read_dimension(std::string_view text, std::uint32_t& value)
{
    // Ten digits at most keep the sum below 2^64 before the range test. Leading zeros pass, so
    // "0640" gives 640, while "0" and "4294967296" are refused.
    if (text.empty() || text.size() > 10) {
        return false;
    }
    std::uint64_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (number == 0 || number > 0xffffffffU) {
        return false;
    }
    value = static_cast<std::uint32_t>(number);
    return true;
}

// Every other C value (alpha, 4:1:1, depths out of range) is refused rather
// than sized wrongly.
bool read_layout(std::string_view value, pixel_format& format)
{
    for (const y4m_layout& known : eight_bit_layouts) {
        if (value == known.name) {
            format.layout = known.layout;
            format.bit_depth = 8;
            return true;
        }
    }
    for (const y4m_layout& known : deep_layouts) {
        if (value.starts_with(known.name) &&
            read_deep_bit_depth(value.substr(known.name.size()), format.bit_depth)) {
            format.layout = known.layout;
            return true;
        }
    }
    return false;
}

}  // namespace

header_check parse_y4m_header(std::string_view line, container_header& header)
{
    // Width and height start at 0, so a header without W or H ends as damaged. With no C token,
    // the frames are 8-bit 4:2:0.
    header = {{0, 0, chroma_layout::c420, 8}, 0};
    bool unread = false;
    // The caller has matched the signature, trailing space included, so the first token starts
    // right after it.
    std::string_view rest = line.substr(y4m_signature.size());
    while (!rest.empty()) {
        const std::size_t space = rest.find(' ');
        const std::string_view token = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
        // Doubled spaces leave empty tokens, which are skipped here. Tokens of other letters fall
        // to default and are ignored. A repeated W, H or C replaces the earlier one.
        if (token.empty()) {
            continue;
        }
        const std::string_view value = token.substr(1);
        switch (token[0]) {
        case 'W':
            if (!read_dimension(value, header.format.width)) {
                return header_check::damaged;
            }
            break;
        case 'H':
            if (!read_dimension(value, header.format.height)) {
                return header_check::damaged;
            }
            break;
        case 'C':
            if (value.empty()) {
                return header_check::damaged;
            }
            // A later C clears an earlier unknown one. The flag is reported only after the size
            // test, so a header missing H is damaged whatever its C says.
            unread = !read_layout(value, header.format);
            break;
        default:
            break;
        }
    }
    if (header.format.width == 0 || header.format.height == 0) {
        return header_check::damaged;
    }
    if (unread) {
        return header_check::unread_layout;
    }
    header.frame_bytes = static_cast<std::int64_t>(format_frame_bytes(header.format));
    return header_check::ok;
}

header_check check_y4m_header(const container_header& header, const pixel_format& expected)
{
    // Size is compared before layout, so frames that differ in both report
    // width_or_height_differs.
    if (header.format.width != expected.width || header.format.height != expected.height) {
        return header_check::width_or_height_differs;
    }
    if (header.format.layout != expected.layout || header.format.bit_depth != expected.bit_depth) {
        return header_check::layout_differs;
    }
    return header_check::ok;
}

lead_check read_frame_line(std::string_view text, std::size_t& length)
{
    constexpr std::string_view frame = "FRAME";
    const std::size_t newline = text.find('\n');
    if (newline == std::string_view::npos) {
        // No newline yet: up to 65536 bytes may still grow into a frame line, and beyond that the
        // line is damaged.
        return text.size() > longest_y4m_line ? lead_check::damaged : lead_check::incomplete;
    }
    const std::string_view line = text.substr(0, newline);
    // The line must be "FRAME" alone, or "FRAME" then a space and parameters; "FRAMES" or "FRAM"
    // is damaged.
    if (line.substr(0, frame.size()) != frame ||
        (line.size() > frame.size() && line[frame.size()] != ' ')) {
        return lead_check::damaged;
    }
    // length covers the newline, so "FRAME\n" gives 6, the size of bare_frame_line.
    length = newline + 1;
    return line.size() == frame.size() ? lead_check::bare : lead_check::with_parameters;
}
