// SPDX-License-Identifier: BSD-2-Clause
#include "decoding/decoding_ahead.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "decoding/ffmpeg_functions.h"

// The decoding thread puts frames in `ready` while it holds fewer than
// `most`; the measuring thread takes them. Each waits on `turn` for the
// other; every field but `decoder` is the lock's.
struct decoding_ahead {
    frame_decoder* decoder = nullptr;
    std::mutex lock;
    std::condition_variable turn;
    std::deque<AVFrame*> ready;
    bool ended = false;     // no frame after those ready
    int outcome = 0;        // decode_next's last: 0 at the end, -1 failed
    std::string problem;    // where it failed
    bool counting = false;  // frames no longer wanted: counted and freed
    bool quitting = false;  // stop decoding
    std::thread thread;
};

namespace {

constexpr std::size_t frames_ahead = 3;

void decode_ahead(decoding_ahead& a)
{
    for (;;) {
        AVFrame* frame = ff().av_frame_alloc();
        std::string problem = "not enough memory";
        const int got = frame == nullptr ? -1 : decode_next(*a.decoder, frame, problem);
        std::unique_lock<std::mutex> hold(a.lock);
        if (got <= 0) {
            ff().av_frame_free(&frame);
            a.ended = true;
            a.outcome = got;
            a.problem = problem;
            a.turn.notify_all();
            return;
        }
        a.turn.wait(hold,
                    [&] { return a.quitting || a.counting || a.ready.size() < frames_ahead; });
        if (a.quitting || a.counting) {
            ff().av_frame_free(&frame);
            if (a.quitting) {
                return;
            }
            continue;
        }
        a.ready.push_back(frame);
        a.turn.notify_all();
    }
}

}  // namespace

decoding_ahead* start_decoding_ahead(frame_decoder& decoder)
{
    auto* ahead = new (std::nothrow) decoding_ahead;
    if (ahead == nullptr) {
        return nullptr;
    }
    ahead->decoder = &decoder;
    try {
        ahead->thread = std::thread(decode_ahead, std::ref(*ahead));
    } catch (const std::system_error&) {
        // Decoded on the measuring thread instead, frame by frame.
    }
    return ahead;
}

int take_frame(decoding_ahead& a, AVFrame*& frame, std::string& problem)
{
    ff().av_frame_free(&frame);
    if (!a.thread.joinable()) {
        frame = ff().av_frame_alloc();
        if (frame == nullptr) {
            problem = "not enough memory";
            return -1;
        }
        return decode_next(*a.decoder, frame, problem);
    }
    std::unique_lock<std::mutex> hold(a.lock);
    a.turn.wait(hold, [&] { return !a.ready.empty() || a.ended; });
    if (!a.ready.empty()) {
        frame = a.ready.front();
        a.ready.pop_front();
        a.turn.notify_all();
        return 1;
    }
    problem = a.problem;
    return a.outcome;
}

int finish_decoding(decoding_ahead* a, bool count_rest, std::string& problem)
{
    int outcome = 0;
    if (a->thread.joinable()) {
        {
            const std::lock_guard<std::mutex> hold(a->lock);
            (count_rest ? a->counting : a->quitting) = true;
            a->turn.notify_all();
        }
        a->thread.join();
        outcome = count_rest ? a->outcome : 0;
        problem = outcome < 0 ? a->problem : problem;
    } else if (count_rest) {
        AVFrame* frame = nullptr;
        while ((outcome = take_frame(*a, frame, problem)) > 0) {
        }
        ff().av_frame_free(&frame);
    }
    for (AVFrame* frame : a->ready) {
        ff().av_frame_free(&frame);
    }
    delete a;
    return outcome;
}
