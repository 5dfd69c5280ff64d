// SPDX-License-Identifier: BSD-2-Clause
#include "frames/frame_alignment.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {

// Planes of a pair, as the caller sums them.
void add_planes_sse(const frame_aligner& a, std::uint64_t (&sse)[3], const std::uint8_t* source,
                    const std::uint8_t* distorted, const compared_planes& planes)
{
    // Zeroes the sums first, so the caller's array is overwritten rather than added to; next_pair
    // relies on this when it replaces the in-order sums with those of a searched pair.
    std::fill_n(sse, 3, 0);
    if (a.summer.add != nullptr) {
        a.summer.add(a.summer.user, sse, source, distorted, planes);
    } else {
        // Without a summer, the whole compared range from byte 0 is summed in one call.
        add_plane_sse(sse, source, distorted, 0, planes.bytes, planes);
    }
}

std::uint64_t luma_sse(const frame_aligner& a, const std::uint8_t* source,
                       const std::uint8_t* distorted)
{
    std::uint64_t sse[3] = {0, 0, 0};
    // Only the luma plane set given at start is summed, so offset settling and searching ignore
    // chroma.
    add_planes_sse(a, sse, source, distorted, a.luma);
    return sse[0];
}

void remember(frame_aligner& a, std::uint64_t sse)
{
    constexpr int kept = sizeof a.recent / sizeof a.recent[0];
    // The ring holds the last 8 errors, and a.pairs, not yet counted for this pair, picks the
    // slot, so the ninth pair overwrites the first.
    a.recent[a.pairs % kept] = sse;
    a.recent_count = std::min(a.recent_count + 1, kept);
}

// A pair's error is more than twice the median of the last pairs'.
bool jumped(const frame_aligner& a, std::uint64_t sse)
{
    if (a.recent_count == 0) {
        return false;
    }
    std::uint64_t sorted[sizeof a.recent / sizeof a.recent[0]] = {};
    std::copy_n(a.recent, a.recent_count, sorted);
    // Partially sorts a copy; for an even count the upper middle is taken, e.g. the third smallest
    // of 4 errors.
    std::nth_element(sorted, sorted + a.recent_count / 2, sorted + a.recent_count);
    // A frame's error is below 2^63, so twice the median cannot wrap.
    return sse > 2 * sorted[a.recent_count / 2];
}

// The mean luma error of the held frames' pairs at an offset; the pairs'
// count in `pairs`.
double offset_error(frame_aligner& a, std::int64_t offset, std::int64_t& pairs)
{
    const auto sources = static_cast<std::int64_t>(a.held[0].count);
    const auto distorted = static_cast<std::int64_t>(a.held[1].count);
    double sum = 0.0;
    pairs = 0;
    // Offset k pairs held distorted frame i with held source frame i + k, counted as positions in
    // the rings; for k = -2 the loop starts at i = 2, so the first two distorted frames get no
    // source.
    for (std::int64_t i = std::max<std::int64_t>(0, -offset); i < distorted && i + offset < sources;
         ++i) {
        sum += static_cast<double>(
            luma_sse(a, bytes_of(held_at(a.held[0], static_cast<std::size_t>(i + offset))),
                     bytes_of(held_at(a.held[1], static_cast<std::size_t>(i)))));
        ++pairs;
    }
    // With no overlapping pair the mean is 0; settle_offset passes over such offsets by checking
    // pairs.
    return pairs > 0 ? sum / static_cast<double>(pairs) : 0.0;
}

// The leading offset, from the window's first frames of each input; 0
// unless another halves the in-order pairs' error.
void settle_offset(frame_aligner& a)
{
    std::int64_t pairs = 0;
    const double in_order = offset_error(a, 0, pairs);
    std::int64_t best = 0;
    double least = in_order;
    // Offsets are tried nearest first, +step before -step, and only a strictly smaller mean
    // replaces the best, so ties keep the nearer, positive one.
    for (std::int64_t step = 1; step <= a.plan.window; ++step) {
        for (const std::int64_t offset : {step, -step}) {
            const double error = offset_error(a, offset, pairs);
            if (pairs > 0 && error < least) {
                best = offset;
                least = error;
            }
        }
    }
    // An offset is kept only at half the in-order error or less: an in-order mean of 100 keeps a
    // best of 50 but not 51.
    if (2 * least > in_order) {
        best = 0;
    }
    // Dropping the leading frames of the later input makes both rings begin with the first pair; a
    // positive offset drops source frames, a negative one drops distorted frames, which then count
    // as unpaired.
    for (std::int64_t i = 0; i < best; ++i) {
        let_go_first(a.held[0]);
    }
    for (std::int64_t i = 0; i < -best; ++i) {
        let_go_first(a.held[1]);
    }
    a.record.offset = best;
    a.record.unpaired = std::max<std::int64_t>(0, -best);
    // After the drops, the first held source frame is number skip[0] plus any positive offset.
    a.next_source = a.plan.skip[0] + std::max<std::int64_t>(0, best);
    a.started = true;
}

// The source frame that pairs with the distorted one better than the
// in-order frame, by half its error or more; the in-order frame otherwise.
std::int64_t search_source(frame_aligner& a, const std::uint8_t* distorted, std::uint64_t in_order)
{
    const std::int64_t p = a.next_source;
    std::int64_t best = p;
    std::uint64_t least = in_order;
    // The frame before the in-order one is searched only when it was paired last, which is how a
    // repeat is found; otherwise the search starts after p.
    const std::int64_t first = a.last_source == p - 1 ? p - 1 : p + 1;
    for (std::int64_t q = first; q <= p + a.plan.window; ++q) {
        // p itself is skipped since its error is in_order already; a frame not held gives null and
        // is passed over.
        const std::uint8_t* source = q == p ? nullptr : held_index(a.held[0], q);
        if (source != nullptr) {
            const std::uint64_t sse = luma_sse(a, source, distorted);
            if (sse < least) {
                best = q;
                least = sse;
            }
        }
    }
    // Integer halving: an in_order of 101 accepts a least of 50.
    return least <= in_order / 2 ? best : p;
}

}  // namespace

void start_aligner(frame_aligner& aligner, const alignment_plan& plan,
                   const compared_planes& planes, const compared_planes& luma,
                   std::size_t frame_bytes)
{
    aligner.plan = plan;
    aligner.planes = planes;
    aligner.luma = luma;
    aligner.frame_bytes = frame_bytes;
    aligner.next_source = plan.skip[0];
    // With no window there is no leading offset to settle, so pairing starts in order at once.
    aligner.started = plan.window == 0;
}

std::uint8_t* frame_room(frame_aligner& aligner, int side)
{
    kept_frames& h = aligner.held[side];
    // The ring grows only when full; a slot past count may still own memory from a frame let go,
    // and that memory is reused rather than allocated again.
    if (h.count == h.capacity && !grow_frames(h)) {
        return nullptr;
    }
    kept_frame& slot = held_at(h, h.count);
    if (!slot.bytes) {
        // If allocation fails, bytes stays empty and null is returned.
        slot.bytes.reset(new (std::nothrow) std::uint8_t[aligner.frame_bytes]);
    }
    return slot.bytes.get();
}

void take_frame(frame_aligner& aligner, int side)
{
    kept_frames& h = aligner.held[side];
    kept_frame& slot = held_at(h, h.count);
    // Clearing at makes bytes_of read the copy even where the slot last held a frame lying
    // elsewhere.
    slot.at = nullptr;
    slot.index = aligner.taken[side]++;
    // A frame skipped leaves its memory for the next one.
    if (slot.index >= aligner.plan.skip[side]) {
        ++h.count;
    }
}

bool take_frame_at(frame_aligner& aligner, int side, const std::uint8_t* at)
{
    kept_frames& h = aligner.held[side];
    if (h.count == h.capacity && !grow_frames(h)) {
        return false;
    }
    kept_frame& slot = held_at(h, h.count);
    slot.at = at;
    slot.index = aligner.taken[side]++;
    if (slot.index >= aligner.plan.skip[side]) {
        ++h.count;
    }
    return true;
}

std::int64_t first_held(const frame_aligner& aligner, int side)
{
    const kept_frames& h = aligner.held[side];
    return h.count > 0 ? h.slots[h.first].index : aligner.taken[side];
}

void move_held_frames(frame_aligner& aligner, int side, std::ptrdiff_t by)
{
    kept_frames& h = aligner.held[side];
    for (std::size_t i = 0; i < h.count; ++i) {
        kept_frame& frame = held_at(h, i);
        // Copies live in their own memory and stay put.
        if (frame.at != nullptr) {
            frame.at += by;
        }
    }
}

void end_input(frame_aligner& aligner, int side)
{
    aligner.ended[side] = true;
}

pairing_step next_pair(frame_aligner& aligner, aligned_pair& pair)
{
    frame_aligner& a = aligner;
    kept_frames& distorted = a.held[1];
    kept_frames& sources = a.held[0];
    // Checked first, so no more frames are asked for once the limit is met.
    if (a.plan.most_pairs > 0 && a.pairs >= a.plan.most_pairs) {
        return pairing_step::done;
    }
    if (!a.started) {
        const auto window = static_cast<std::size_t>(a.plan.window);
        // Each input must hold more than window frames, or have ended, before the offset is
        // settled.
        if (distorted.count <= window && !a.ended[1]) {
            return pairing_step::needs_distorted;
        }
        if (sources.count <= window && !a.ended[0]) {
            return pairing_step::needs_source;
        }
        settle_offset(a);
    }
    if (distorted.count == 0) {
        return a.ended[1] ? pairing_step::done : pairing_step::needs_distorted;
    }
    const std::int64_t p = a.next_source;
    const std::uint8_t* in_order = held_index(sources, p);
    if (in_order == nullptr) {
        return a.ended[0] ? pairing_step::done : pairing_step::needs_source;
    }
    const kept_frame& frame = held_at(distorted, 0);
    // The in-order sums are kept across returns that ask for source frames, so they are computed
    // once per distorted frame.
    if (!a.pending) {
        add_planes_sse(a, a.pending_sse, in_order, bytes_of(frame), a.planes);
        a.pending = true;
    }
    std::int64_t q = p;
    // A search happens only when a window is set and this luma error exceeds twice the median of
    // the recent pairs.
    if (a.plan.window > 0 && jumped(a, a.pending_sse[0])) {
        // Waits until source frame p + window is held, unless the source has ended, so every
        // candidate can be searched.
        if (!a.ended[0] && held_at(sources, sources.count - 1).index < p + a.plan.window) {
            return pairing_step::needs_source;
        }
        q = search_source(a, bytes_of(frame), a.pending_sse[0]);
    }
    a.pending = false;
    pair.distorted = frame.index;
    pair.source = q;
    std::copy_n(a.pending_sse, 3, pair.sse);
    // A searched pair's sums replace the in-order ones, since add_planes_sse zeroes them first.
    if (q != p) {
        add_planes_sse(a, pair.sse, held_index(sources, q), bytes_of(frame), a.planes);
    }
    // The chosen pair's luma error, not the in-order one, feeds the median.
    remember(a, pair.sse[0]);
    // q below p can only be p - 1, a repeat, so next_source stays; otherwise the frames passed
    // over count as dropped: p 10 and q 12 give 2 dropped and next_source 13.
    if (q < p) {
        ++a.record.repeating;
    } else {
        a.record.dropped += q - p;
        a.next_source = q + 1;
    }
    a.last_source = q;
    ++a.pairs;
    let_go_first(distorted);
    // The last paired source frame stays, for a distorted frame that
    // repeats it.
    while (sources.count > 0 && held_at(sources, 0).index < q) {
        let_go_first(sources);
    }
    return pairing_step::pair;
}
