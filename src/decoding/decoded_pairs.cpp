// SPDX-License-Identifier: BSD-2-Clause
// The decoded run: the source decoded on the calling thread, the distorted
// input on a thread of its own a few frames ahead, each decoder with its
// own threads besides. A frame pair is measured where the decoders hold it;
// only a frame shifted to a common bit depth is copied.
#include <vector>

#include "decoding/decoded_frames.h"
#include "decoding/decoded_measurement.h"
#include "decoding/decoding_ahead.h"
#include "decoding/ffmpeg_functions.h"
#include "decoding/frame_decoder.h"

namespace {

// What a run has opened, and its frames' formats.
struct run_state {
    // Index 0 is the source, decoded on the calling thread with decode_next; index 1 is the
    // distorted input, whose frames come through `ahead` from that input's own thread.
    frame_decoder* decoders[2] = {nullptr, nullptr};
    decoding_ahead* ahead = nullptr;  // the distorted input's frames
    // frames[0] is allocated by open_inputs and reused after each av_frame_unref; frames[1] stays
    // null until take_frame, which frees whatever it holds and hands over a frame from the
    // decoding thread.
    AVFrame* frames[2] = {nullptr, nullptr};
    psnr_session* session = nullptr;
    psnr_format formats[2] = {};  // of each input's first frame
    int pixel_formats[2] = {};    // the same, as FFmpeg names them
    // The deeper of the two first formats; where widening applies, its bit depth is raised to the
    // requested one.
    psnr_format measured{};       // as the session compares them
    // Scratch storage handed to frame_planes on every call, for frames whose samples must be
    // shifted to the measured depth.
    std::vector<std::uint16_t> widened[3];
};

// Stops the distorted input's thread where the run ended before it did.
void stop_decoding_ahead(run_state& state)
{
    // `ahead` is null where it never started, or where decode_to_ends has already finished it.
    // finish_decoding frees it, so the pointer is cleared to keep it from being finished twice;
    // false stops the thread at once without counting frames.
    if (state.ahead != nullptr) {
        std::string ignored;
        (void)finish_decoding(state.ahead, false, ignored);
        state.ahead = nullptr;
    }
}

// The decoding thread is stopped before its decoder is closed, because the thread reads from that
// decoder.
void close_run(run_state& state)
{
    stop_decoding_ahead(state);
    psnr_session_close(state.session);
    for (int side = 0; side < 2; ++side) {
        ff().av_frame_free(&state.frames[side]);
        close_decoder(state.decoders[side]);
    }
}

// Opens the source, then the distorted input. On the first failure it records which side failed; a
// decoder already opened is left in `state` for close_run.
bool open_inputs(const int (&fds)[2], const psnr_options& options, run_state& state,
                 decoded_run& run)
{
    for (int side = 0; side < 2; ++side) {
        state.decoders[side] = open_decoder(fds[side], options.threads, run.problem);
        if (state.decoders[side] == nullptr) {
            run.outcome = decoded_outcome::unreadable;
            run.input = side;
            return false;
        }
    }
    state.frames[0] = ff().av_frame_alloc();
    state.ahead = start_decoding_ahead(*state.decoders[1]);
    // If `ahead` started but the frame allocation failed, `ahead` stays in `state` and
    // stop_decoding_ahead ends it.
    if (state.frames[0] == nullptr || state.ahead == nullptr) {
        run.outcome = decoded_outcome::refused;
        run.status = PSNR_OUT_OF_MEMORY;
        return false;
    }
    return true;
}

// Opens the session once both inputs' first frames say their formats.
bool open_session(run_state& state, const psnr_options& options, int bit_depth, decoded_run& run)
{
    // The first frames fix each side's format; pixel_formats keeps FFmpeg's value so that later
    // frames can be checked against it.
    for (int side = 0; side < 2; ++side) {
        state.pixel_formats[side] = state.frames[side]->format;
        if (!frame_format(state.frames[side], state.formats[side])) {
            run.outcome = decoded_outcome::unmeasurable;
            run.input = side;
            const char* name =
                ff().av_get_pix_fmt_name(static_cast<AVPixelFormat>(state.frames[side]->format));
            run.problem = name != nullptr ? name : "unknown";
            return false;
        }
    }
    const psnr_format& a = state.formats[0];
    const psnr_format& b = state.formats[1];
    // On equal depths, the source's format is taken.
    state.measured = a.bit_depth >= b.bit_depth ? a : b;
    // Example: with a source of 8 bits, a distorted input of 10, the same layout and size, and
    // bit_depth 10, both are measured at 10. With bit_depth 0, or bit_depth 8 against the 10-bit
    // input, widen is false and the differing depths are refused below.
    const bool widen = bit_depth > 0 && is_planar(a) && a.layout == b.layout &&
                       a.width == b.width && a.height == b.height && a.bit_depth <= bit_depth &&
                       b.bit_depth <= bit_depth;
    if (widen) {
        state.measured.bit_depth = bit_depth;
    } else if (a.width != b.width || a.height != b.height || a.layout != b.layout ||
               a.bit_depth != b.bit_depth) {
        // run.problem stays empty, so decoded_problem_text describes both inputs' sizes and
        // formats instead.
        run.outcome = decoded_outcome::formats_differ;
        return false;
    }
    run.status = psnr_session_open(&state.measured, &options, &state.session);
    run.outcome = run.status == PSNR_OK ? decoded_outcome::ok : decoded_outcome::refused;
    return run.status == PSNR_OK;
}

// True where a frame has the size and pixel format of its input's first.
bool same_format(const AVFrame* frame, const psnr_format& format, int pixel_format)
{
    // The bit depth is not checked separately, because it follows from the pixel format.
    return frame->format == pixel_format &&
           static_cast<std::uint32_t>(frame->width) == format.width &&
           static_cast<std::uint32_t>(frame->height) == format.height;
}

// Decodes one frame of each input; false where either has none left or
// the run has failed.
bool next_pair(run_state& state, bool (&ended)[2], decoded_run& run)
{
    // Both sides are read every round, even after the source has ended, so `ended` tells
    // decode_to_ends which input still holds frames. A failing source leaves the distorted side
    // untouched this round.
    for (int side = 0; side < 2; ++side) {
        const int got = side == 0 ? decode_next(*state.decoders[0], state.frames[0], run.problem)
                                  : take_frame(*state.ahead, state.frames[1], run.problem);
        if (got < 0) {
            run.outcome = decoded_outcome::broken;
            run.input = side;
            return false;
        }
        ended[side] = got == 0;
    }
    return !ended[0] && !ended[1];
}

// The longer input is decoded to its end, to tell how many frames it holds.
void decode_to_ends(run_state& state, const bool (&ended)[2], decoded_run& run)
{
    // Example: if the source ended at pair 100, the loop is skipped and the distorted input's
    // remaining frames are counted by finish_decoding. If the distorted input ended first, the
    // source is decoded here to its end.
    int got = ended[0] ? 0 : 1;
    while (got > 0) {
        // decode_next receives into the frame, so the previous frame is released first.
        ff().av_frame_unref(state.frames[0]);
        got = decode_next(*state.decoders[0], state.frames[0], run.problem);
    }
    if (got == 0) {
        // count_rest is true only where the distorted input has not yet ended. run.input is set so
        // that a failure from here names the distorted input.
        got = finish_decoding(state.ahead, !ended[1], run.problem);
        // finish_decoding has freed it; the null keeps stop_decoding_ahead from finishing it
        // again.
        state.ahead = nullptr;
        run.input = 1;
    }
    if (got < 0) {
        run.outcome = decoded_outcome::broken;
    }
}

void measure_pairs(run_state& state, const psnr_options& options, int bit_depth, decoded_run& run)
{
    bool ended[2] = {false, false};
    // pair counts the pairs measured so far and numbers the frame in a format-change message.
    for (std::uint64_t pair = 0; next_pair(state, ended, run); ++pair) {
        // The stop flag is checked after each pair is decoded and before it is measured.
        if (options.stop != nullptr && *options.stop != 0) {
            run.outcome = decoded_outcome::refused;
            run.status = PSNR_STOPPED;
            return;
        }
        // The session opens at the first pair, because the formats come from the first decoded
        // frames.
        if (state.session == nullptr && !open_session(state, options, bit_depth, run)) {
            return;
        }
        for (int side = 0; side < 2; ++side) {
            if (!same_format(state.frames[side], state.formats[side], state.pixel_formats[side])) {
                run.outcome = decoded_outcome::formats_differ;
                run.input = side;
                run.problem = "changes size or pixel format at frame " + std::to_string(pair);
                return;
            }
        }
        // Each frame's planes are described at the measured depth; widened is used only where
        // samples must be shifted.
        psnr_plane planes[2][3];
        frame_planes(state.frames[0], state.formats[0], state.measured.bit_depth, state.widened,
                     planes[0]);
        frame_planes(state.frames[1], state.formats[1], state.measured.bit_depth, state.widened,
                     planes[1]);
        psnr_frame_values values{};
        run.status = psnr_session_add(state.session, planes[0], planes[1], &values);
        if (run.status != PSNR_OK) {
            run.outcome = decoded_outcome::refused;
            return;
        }
        // Pairs are one for one here, so the source frame's number is the pair's index.
        values.source_frame = values.index;
        if (options.on_frame_values != nullptr) {
            options.on_frame_values(options.user, &values);
        }
        ff().av_frame_unref(state.frames[0]);
        ff().av_frame_unref(state.frames[1]);
    }
    // Here outcome is broken where next_pair failed; otherwise one input has ended and the other
    // is decoded to its end.
    if (run.outcome != decoded_outcome::ok) {
        return;
    }
    decode_to_ends(state, ended, run);
}

// Frames paired otherwise than one for one (skipped, counted out or
// aligned): each input's frames pushed to the session as they come, both
// inputs decoded to their ends.
void push_frames(run_state& state, const psnr_options& options, int bit_depth, decoded_run& run)
{
    bool ended[2] = {false, false};
    // Frames taken from each side, used to number the frame in a format-change message.
    std::uint64_t frames[2] = {0, 0};
    while (!ended[0] || !ended[1]) {
        if (options.stop != nullptr && *options.stop != 0) {
            run.outcome = decoded_outcome::refused;
            run.status = PSNR_STOPPED;
            return;
        }
        bool got[2] = {false, false};
        bool ends_now[2] = {false, false};
        for (int side = 0; side < 2; ++side) {
            if (ended[side]) {
                continue;
            }
            const int outcome = side == 0
                                    ? decode_next(*state.decoders[0], state.frames[0], run.problem)
                                    : take_frame(*state.ahead, state.frames[1], run.problem);
            if (outcome < 0) {
                run.outcome = decoded_outcome::broken;
                run.input = side;
                return;
            }
            // ends_now marks only the round in which an input ends, so that its end is pushed to
            // the session exactly once.
            got[side] = outcome > 0;
            ended[side] = ends_now[side] = outcome == 0;
        }
        if (state.session == nullptr) {
            // An input without frames leaves nothing to pair.
            if (ended[0] || ended[1]) {
                // No session is opened; the other input is still decoded to its end so that its
                // frames are counted.
                decode_to_ends(state, ended, run);
                return;
            }
            if (!open_session(state, options, bit_depth, run)) {
                return;
            }
        }
        // The session pairs the frames itself; each side's frame, or its end, is pushed on its
        // own.
        for (int side = 0; side < 2; ++side) {
            psnr_plane planes[3];
            if (got[side]) {
                if (!same_format(state.frames[side], state.formats[side],
                                 state.pixel_formats[side])) {
                    run.outcome = decoded_outcome::formats_differ;
                    run.input = side;
                    run.problem =
                        "changes size or pixel format at frame " + std::to_string(frames[side]);
                    return;
                }
                frame_planes(state.frames[side], state.formats[side], state.measured.bit_depth,
                             state.widened, planes);
                ++frames[side];
            }
            if (got[side] || ends_now[side]) {
                // A null plane array tells the session that this side has ended.
                run.status = psnr_session_push(state.session, side, got[side] ? planes : nullptr);
                ff().av_frame_unref(state.frames[side]);
            }
            // On a side that pushed nothing, status still holds PSNR_OK from open_session or the
            // previous push.
            if (run.status != PSNR_OK) {
                run.outcome = decoded_outcome::refused;
                return;
            }
        }
    }
}

}  // namespace

// The build without FFmpeg's libraries returns false here.
bool decoding_built()
{
    return true;
}

void quiet_decoders()
{
    // ffmpeg loads the libraries if that has not happened yet; ff() dereferences its result, so it
    // is called only once they are found.
    if (ffmpeg(nullptr) != nullptr) {
        ff().av_log_set_level(AV_LOG_QUIET);
    }
}

decoded_run measure_decoded(const int (&fds)[2], const input_start (&starts)[2],
                            const psnr_options& options, int bit_depth)
{
    decoded_run run;
    if (ffmpeg(&run.problem) == nullptr) {
        run.outcome = decoded_outcome::unavailable;
        // The source is named where its start is input_start::other; otherwise the distorted input
        // is named.
        run.input = starts[0] == input_start::other ? 0 : 1;
        return run;
    }
    run_state state;
    if (open_inputs(fds, options, state, run)) {
        // Any skip, frame count or alignment leaves the pairing to the session through
        // push_frames; otherwise frames are paired one for one.
        const bool in_order = options.skip_source == 0 && options.skip_distorted == 0 &&
                              options.frames == 0 && options.align == 0;
        (in_order ? measure_pairs : push_frames)(state, options, bit_depth, run);
        // The thread is stopped before the decoders are described, so that the distorted decoder's
        // frame count no longer changes.
        stop_decoding_ahead(state);
        for (int side = 0; side < 2; ++side) {
            // Both inputs are described even after a failure, because decoded_problem_text reports
            // their sizes and formats.
            run.inputs[side] = describe_decoder(*state.decoders[side]);
        }
    }
    if (run.outcome == decoded_outcome::ok) {
        // The session is null where an input had no frames; the summary then holds only the plane
        // count.
        if (state.session != nullptr) {
            (void)psnr_session_summary(state.session, &run.summary);
        } else {
            run.summary.planes = options.planes == PSNR_PLANES_YUV ? 3 : 1;
        }
        // The frame counts include frames decoded past the end of the shorter input.
        run.summary.source.whole_frames = run.inputs[0].frames;
        run.summary.distorted.whole_frames = run.inputs[1].frames;
    }
    // Runs on every path, including a failure at any step.
    close_run(state);
    return run;
}
