// SPDX-License-Identifier: BSD-2-Clause
// Raw frames as a container: no header, no lead, frames back to back, their
// format given by the caller.
#include "containers/container.h"

namespace {

header_check no_header(std::string_view /*line*/, container_header& header)
{
    header = {};
    return header_check::damaged;
}

header_check no_check(const container_header& /*header*/, const pixel_format& /*expected*/)
{
    return header_check::ok;
}

lead_check no_lead(std::string_view /*text*/, std::size_t& length)
{
    length = 0;
    return lead_check::bare;
}

}  // namespace

const container& raw_container()
{
    static constexpr container raw{"raw", "", "", 0, no_header, no_check, no_lead};
    return raw;
}
