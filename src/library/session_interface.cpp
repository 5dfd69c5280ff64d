// SPDX-License-Identifier: BSD-2-Clause
// The C interface's sessions: frame pairs from memory, one per call, each
// plane where it lies, their values added up as a run's.
#include <psnr/psnr.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "frames/frame_alignment.h"
#include "frames/run_statistics.h"
#include "frames/strided_planes.h"
#include "library/public_values.h"

// A session's state: format, planes and rule fixed at open; run and log fed by both
// psnr_session_add and the pairs that psnr_session_push releases; and the aligner, which only push
// fills.
struct psnr_session {
    pixel_format format;
    compared_planes planes;
    psnr_rule rule;
    run_statistics run;
    // Frames pushed one input at a time are held and paired here.
    frame_aligner aligner;
    psnr_frame_values_callback on_frame_values;
    void* user;
    bool paired_all = false;  // no pair follows: later frames are not held
    std::int32_t convention = PSNR_CONVENTION_ZERO;
    value_log log;  // every pair's values, for the statistics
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
    // Planes past count are left as the caller's array zeroed them. For a semi-planar format
    // compared on three planes, count is min(3, 2) = 2, since the second plane carries both
    // chroma; compared on luma alone it is min(1, 2) = 1.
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

// Every pair the held frames give, added and handed to the callback.
void add_held_pairs(psnr_session& s)
{
    aligned_pair pair{};
    pairing_step step = pairing_step::pair;
    // next_pair is asked until it answers with something other than a pair, and that last answer
    // decides paired_all below.
    while ((step = next_pair(s.aligner, pair)) == pairing_step::pair) {
        const frame_value value = frame_values(pair.sse, s.planes, s.rule);
        // A pair whose values find no memory spoils the summary, which
        // then says so.
        (void)log_frame(s.log, static_cast<std::uint64_t>(pair.distorted), value, s.planes);
        add_frame(s.run, value, s.planes);
        if (s.on_frame_values != nullptr) {
            const psnr_frame_values values =
                public_values(static_cast<std::uint64_t>(pair.distorted),
                              static_cast<std::uint64_t>(pair.source), value, s.planes);
            s.on_frame_values(s.user, &values);
        }
    }
    // Only done means no pair can follow, so push stops holding frames. Any other answer that
    // ended the loop keeps them held for a later push.
    s.paired_all = step == pairing_step::done;
}

}  // namespace

psnr_status psnr_session_open(const psnr_format* format, const psnr_options* options,
                              psnr_session** session)
{
    psnr_options read{};
    file_access access{};
    pixel_format given{};
    psnr_status status = PSNR_OK;
    // Options are read before the format, so a bad options struct reports PSNR_INVALID_ARGUMENT
    // even where the format is bad too.
    if (session == nullptr || !read_options(options, read, access)) {
        return PSNR_INVALID_ARGUMENT;
    }
    if (!read_format(format, given, status)) {
        return status;
    }
    // The crop is checked before anything is allocated, so a refused crop leaves nothing to free.
    if (!window_fits(given, window_of(read))) {
        return PSNR_INVALID_CROP;
    }
    // Allocation failure comes back as a null pointer rather than a throw, and becomes
    // PSNR_OUT_OF_MEMORY for the C caller.
    auto* const opened =
        new (std::nothrow) psnr_session{given,
                                        format_planes(given, read.planes == PSNR_PLANES_YUV),
                                        rule_of(read, given.bit_depth),
                                        {},
                                        {},
                                        read.on_frame_values,
                                        read.user,
                                        false,
                                        read.convention,
                                        {}};
    if (opened == nullptr) {
        return PSNR_OUT_OF_MEMORY;
    }
    keep_window(opened->planes, given, window_of(read));
    // A second plane set, from format_planes with false and cropped to the same window, goes to
    // the aligner beside the compared planes. The frame byte count sizes each frame it holds.
    compared_planes luma = format_planes(given, false);
    keep_window(luma, given, window_of(read));
    start_aligner(opened->aligner, alignment_of(read), opened->planes, luma,
                  static_cast<std::size_t>(format_frame_bytes(given)));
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
    // The index is the number of frames already added, so the first call gives 0. Source and
    // distorted share it because add pairs frames exactly as given.
    const auto index = static_cast<std::uint64_t>(session->run.frames);
    // Logging comes before add_frame, so a failed log leaves the run unchanged and the caller's
    // values unwritten.
    if (!log_frame(session->log, index, value, session->planes)) {
        return PSNR_OUT_OF_MEMORY;
    }
    add_frame(session->run, value, session->planes);
    if (values != nullptr) {
        // A 1.1 caller's struct ends before source_frame.
        const psnr_frame_values full = public_values(index, index, value, session->planes);
        std::memcpy(values, &full, offsetof(psnr_frame_values, source_frame));
    }
    return PSNR_OK;
}

psnr_status psnr_session_push(psnr_session* session, int input, const psnr_plane planes[3])
{
    // An input already ended takes nothing more, not even a second end.
    if (session == nullptr || (input != 0 && input != 1) || session->aligner.ended[input]) {
        return PSNR_INVALID_ARGUMENT;
    }
    frame_aligner& aligner = session->aligner;
    // A null planes array ends the input. Pairs it releases are still added below.
    if (planes == nullptr) {
        end_input(aligner, input);
    } else {
        plane_view views[3] = {};
        if (!read_planes(planes, *session, views)) {
            return PSNR_INVALID_ARGUMENT;
        }
        // Planes are checked even after pairing is over, so a malformed call is still refused. A
        // well-formed frame is then dropped without being held.
        if (session->paired_all) {
            return PSNR_OK;
        }
        std::uint8_t* const room = frame_room(aligner, input);
        if (room == nullptr) {
            return PSNR_OUT_OF_MEMORY;
        }
        // A frame skipped is counted, not copied.
        if (aligner.taken[input] >= aligner.plan.skip[input]) {
            copy_strided_frame(room, views, session->format, session->planes);
        }
        take_frame(aligner, input);
    }
    // Each push, an end included, pairs what it can at once, so the callback runs inside push.
    add_held_pairs(*session);
    return PSNR_OK;
}

namespace {

// full starts as PSNR_SUMMARY_INIT, taken by value for summary_of to fill. Running out of memory
// is told apart from a caller's size field that write_summary refuses.
psnr_status session_summary(const psnr_session& s, psnr_summary full, psnr_summary* summary)
{
    if (!summary_of(s.run, s.log, s.planes, s.rule, s.format, s.aligner.record, s.convention,
                    full)) {
        return PSNR_OUT_OF_MEMORY;
    }
    return write_summary(summary, full) ? PSNR_OK : PSNR_INVALID_ARGUMENT;
}

}  // namespace

psnr_status psnr_session_summary(const psnr_session* session, psnr_summary* summary)
{
    if (session == nullptr || summary == nullptr) {
        return PSNR_INVALID_ARGUMENT;
    }
    return session_summary(*session, PSNR_SUMMARY_INIT, summary);
}

void psnr_session_close(psnr_session* session)
{
    // Deleting a null pointer does nothing, so closing a null session is allowed.
    delete session;
}
