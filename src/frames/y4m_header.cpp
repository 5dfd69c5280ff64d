// SPDX-License-Identifier: BSD-2-Clause
#include "frames/y4m_header.h"

#include <array>

namespace {

struct y4m_layout {
    std::string_view name;
    std::int32_t format_code;
};

// 8-bit planar layouts; every other C value (high bit depths, alpha, 4:1:1)
// is refused rather than sized wrongly.
constexpr std::array<y4m_layout, 7> read_layouts{{
    {"420jpeg", 420},
    {"420mpeg2", 420},
    {"420paldv", 420},
    {"420", 420},
    {"422", 422},
    {"444", 444},
    {"mono", 400},
}};

// A positive decimal number of at most 32 bits, nothing else.
bool read_dimension(std::string_view text, std::uint32_t& value)
{
    // At most ten digits, so the number cannot overflow 64 bits before the range check. Leading
    // zeros are read, so "0640" gives 640.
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
    // "4294967296" passes the length check and is refused here, as is 0.
    if (number == 0 || number > 0xffffffffU) {
        return false;
    }
    value = static_cast<std::uint32_t>(number);
    return true;
}

// How the command line's format code sizes a frame: 400, 422 and 444 as
// themselves, every other code as 4:2:0.
std::int32_t sized_layout(std::int32_t format_code)
{
    // Ties the command line's code to what a header's C tag can say: any code other than these
    // three compares as 420.
    return format_code == 400 || format_code == 422 || format_code == 444 ? format_code : 420;
}

// Chroma planes of odd dimensions are rounded up, as Y4M writers store them.
std::int64_t y4m_frame_bytes(std::uint32_t width, std::uint32_t height, std::int32_t format_code)
{
    const std::int64_t luma = std::int64_t{width} * height;
    const std::int64_t half_width = (std::int64_t{width} + 1) / 2;
    const std::int64_t half_height = (std::int64_t{height} + 1) / 2;
    switch (format_code) {
    case 400:
        return luma;
    case 422:
        return luma + 2 * half_width * height;
    case 444:
        return 3 * luma;
    default:
        // Odd sizes round up, so 5 x 3 in 4:2:0 is 15 + 2 * 3 * 2 = 27 bytes.
        return luma + 2 * half_width * half_height;
    }
}

}  // namespace

y4m_check parse_y4m_header(std::string_view line, y4m_header& header)
{
    // With no C tag the layout is 4:2:0. Width and height start at 0, so a missing W or H fails
    // the check after the loop.
    header = {0, 0, 420, 0};
    bool unread = false;
    std::string_view rest = line.substr(y4m_signature.size());
    while (!rest.empty()) {
        const std::size_t space = rest.find(' ');
        const std::string_view token = rest.substr(0, space);
        // Split at single spaces; two spaces in a row leave an empty token, which is skipped
        // below.
        rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
        if (token.empty()) {
            continue;
        }
        const std::string_view value = token.substr(1);
        switch (token[0]) {
        case 'W':
            if (!read_dimension(value, header.width)) {
                return y4m_check::damaged;
            }
            break;
        case 'H':
            if (!read_dimension(value, header.height)) {
                return y4m_check::damaged;
            }
            break;
        case 'C': {
            // Each C tag resets the result, so the last one decides; a value missing from
            // read_layouts leaves the layout unread.
            unread = true;
            for (const y4m_layout& layout : read_layouts) {
                if (value == layout.name) {
                    header.format_code = layout.format_code;
                    unread = false;
                }
            }
            if (value.empty()) {
                return y4m_check::damaged;
            }
            break;
        }
        // Tags other than W, H and C are passed over.
        default:
            break;
        }
    }
    if (header.width == 0 || header.height == 0) {
        return y4m_check::damaged;
    }
    // Checked after the dimensions, so a header missing W or H reports damaged even when its
    // layout is also unread.
    if (unread) {
        return y4m_check::unread_layout;
    }
    header.frame_bytes = y4m_frame_bytes(header.width, header.height, header.format_code);
    return y4m_check::ok;
}

y4m_check check_y4m_header(const y4m_header& header, const frame_geometry& geometry)
{
    if (header.width != geometry.width || header.height != geometry.height) {
        return y4m_check::width_or_height_differs;
    }
    // Compared through sized_layout, so command-line codes that size frames as 4:2:0 match a 4:2:0
    // header; a sample_step other than 1 also counts as a layout that differs.
    if (header.format_code != sized_layout(geometry.format_code) || geometry.sample_step != 1) {
        return y4m_check::layout_differs;
    }
    return y4m_check::ok;
}

frame_line read_frame_line(std::string_view text, std::size_t& length)
{
    constexpr std::string_view frame = "FRAME";
    const std::size_t newline = text.find('\n');
    if (newline == std::string_view::npos) {
        // With no newline, text longer than the longest line allowed can never become a frame
        // line, while shorter text may still be completed by more input.
        return text.size() > longest_y4m_line ? frame_line::damaged : frame_line::incomplete;
    }
    const std::string_view line = text.substr(0, newline);
    // FRAME must be followed by a space or end the line, so "FRAMES" is damaged.
    if (line.substr(0, frame.size()) != frame ||
        (line.size() > frame.size() && line[frame.size()] != ' ')) {
        return frame_line::damaged;
    }
    // length includes the newline, so the frame's bytes start right after it.
    length = newline + 1;
    return line.size() == frame.size() ? frame_line::bare : frame_line::with_parameters;
}
