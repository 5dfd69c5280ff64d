// SPDX-License-Identifier: BSD-2-Clause
// Y4M as a container: "YUV4MPEG2 W.. H.. C..\n", then "FRAME" and
// parameters on a line before each frame, read by y4m_header.
#include "containers/y4m_container.h"

#include "containers/y4m_header.h"

namespace {

header_check as_header_check(y4m_check check)
{
    switch (check) {
    case y4m_check::ok:
        return header_check::ok;
    case y4m_check::damaged:
        return header_check::damaged;
    case y4m_check::unread_layout:
        return header_check::unread_layout;
    case y4m_check::width_or_height_differs:
        return header_check::width_or_height_differs;
    case y4m_check::layout_differs:
        break;
    }
    return header_check::layout_differs;
}

header_check read_header(std::string_view line, container_header& header)
{
    y4m_header read{};
    const y4m_check check = parse_y4m_header(line, read);
    header = {read.format, read.frame_bytes};
    return as_header_check(check);
}

header_check check_header(const container_header& header, const pixel_format& expected)
{
    return as_header_check(check_y4m_header({header.format, header.frame_bytes}, expected));
}

lead_check read_lead(std::string_view text, std::size_t& length)
{
    switch (read_frame_line(text, length)) {
    case frame_line::bare:
        return lead_check::bare;
    case frame_line::with_parameters:
        return lead_check::with_parameters;
    case frame_line::incomplete:
        return lead_check::incomplete;
    case frame_line::damaged:
        break;
    }
    return lead_check::damaged;
}

}  // namespace

const container& y4m_container()
{
    static constexpr container y4m{"y4m",       y4m_signature, bare_frame_line, longest_y4m_line,
                                   read_header, check_header,  read_lead};
    return y4m;
}
