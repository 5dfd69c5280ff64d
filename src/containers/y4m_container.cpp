// SPDX-License-Identifier: BSD-2-Clause
// Y4M as a container: "YUV4MPEG2 W.. H.. C..\n", then "FRAME" and
// parameters on a line before each frame, read by y4m_header.
#include "containers/y4m_container.h"

#include "containers/y4m_header.h"

const container& y4m_container()
{
    static constexpr container y4m{"y4m",
                                   y4m_signature,
                                   bare_frame_line,
                                   longest_y4m_line,
                                   parse_y4m_header,
                                   check_y4m_header,
                                   read_frame_line};
    return y4m;
}
