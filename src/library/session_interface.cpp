// SPDX-License-Identifier: BSD-2-Clause
// The C interface's sessions: frame pairs from memory, one per call, each
// plane where it lies, their values added up as a run's.
#include <psnr/psnr.h>

#include <algorithm>
#include <new>

#include "frames/run_statistics.h"
#include "frames/strided_planes.h"
#include "library/public_values.h"

struct psnr_session {
    pixel_format format;
    compared_planes planes;
    psnr_rule rule;
    run_statistics run;
};

namespace {

bool read_planes(const psnr_plane* given, const psnr_session& s, plane_view (&views)[3])
{
    if (given == nullptr) {
        return false;
    }
    // A packed frame lies in the first plane alone, semi-planar chroma in
    // the second.
    const bool packed = is_packed(s.format.layout);
    const int count = packed                            ? 1
                      : is_semi_planar(s.format.layout) ? std::min(s.planes.count, 2)
                                                        : s.planes.count;
    for (int p = 0; p < count; ++p) {
        views[p] = {static_cast<const std::uint8_t*>(given[p].data), given[p].stride,
                    given[p].step};
        // Packed bytes are read as rows of side-by-side bytes.
        if (views[p].data == nullptr || (packed && views[p].step != 0 && views[p].step != 1)) {
            return false;
        }
    }
    return true;
}

}  // namespace

psnr_status psnr_session_open(const psnr_format* format, const psnr_options* options,
                              psnr_session** session)
{
    psnr_options read{};
    file_access access{};
    pixel_format given{};
    psnr_status status = PSNR_OK;
    if (session == nullptr || !read_options(options, read, access)) {
        return PSNR_INVALID_ARGUMENT;
    }
    if (!read_format(format, given, status)) {
        return status;
    }
    if (!window_fits(given, window_of(read))) {
        return PSNR_INVALID_CROP;
    }
    auto* const opened =
        new (std::nothrow) psnr_session{given,
                                        format_planes(given, read.planes == PSNR_PLANES_YUV),
                                        rule_of(read, given.bit_depth),
                                        {}};
    if (opened == nullptr) {
        return PSNR_OUT_OF_MEMORY;
    }
    keep_window(opened->planes, given, window_of(read));
    *session = opened;
    return PSNR_OK;
}

psnr_status psnr_session_add(psnr_session* session, const psnr_plane source[3],
                             const psnr_plane distorted[3], psnr_frame_values* values)
{
    plane_view a[3] = {};
    plane_view b[3] = {};
    if (session == nullptr || !read_planes(source, *session, a) ||
        !read_planes(distorted, *session, b)) {
        return PSNR_INVALID_ARGUMENT;
    }
    std::uint64_t sse[3] = {0, 0, 0};
    add_strided_sse(sse, a, b, session->format, session->planes);
    const frame_value value = frame_values(sse, session->planes, session->rule);
    const auto index = static_cast<std::uint64_t>(session->run.frames);
    add_frame(session->run, value, session->planes);
    if (values != nullptr) {
        *values = public_values(index, value, session->planes);
    }
    return PSNR_OK;
}

psnr_status psnr_session_summary(const psnr_session* session, psnr_summary* summary)
{
    if (session == nullptr || summary == nullptr) {
        return PSNR_INVALID_ARGUMENT;
    }
    return write_summary(summary,
                         summary_of(session->run, session->planes, session->rule, session->format))
               ? PSNR_OK
               : PSNR_INVALID_ARGUMENT;
}

void psnr_session_close(psnr_session* session)
{
    delete session;
}
