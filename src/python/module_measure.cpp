// SPDX-License-Identifier: BSD-2-Clause
#include "module_measure.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <new>
#include <psnr/psnr.h>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "decoding/decoded_measurement.h"
#include "decoding/input_signature.h"
#include "module_inputs.h"
#include "module_values.h"

namespace py = pybind11;

namespace {

// Both inputs, closed where they were opened here, however the call ends.
class opened_inputs {
public:
    // Deleted copying keeps two objects from closing the same inputs twice.
    opened_inputs() = default;
    opened_inputs(const opened_inputs&) = delete;
    opened_inputs& operator=(const opened_inputs&) = delete;
    // The destructor runs on every way out of measure, including a throw while opening the
    // distorted input, so a source already opened is still closed. Both slots go to
    // close_measured_input, whether or not open filled them.
    ~opened_inputs()
    {
        for (measured_input& input : inputs_) {
            close_measured_input(input);
        }
    }
    // side is 0 for the source and 1 for the distorted input. It is not range-checked, so only
    // those two values are valid.
    void open(int side, const py::object& input) { inputs_[side] = open_measured_input(input); }
    const measured_input& operator[](int side) const { return inputs_[side]; }

private:
    measured_input inputs_[2];
};

// Every frame's values, kept as they come; a frame that finds no memory
// stops the keeping, and the call raises MemoryError once the run is over,
// since nothing may leave a callback by an exception.
struct kept_frames {
    std::vector<psnr_frame_values> frames;
    bool out_of_memory = false;
};

void keep_frame(void* user, const psnr_frame_values* values)
{
    auto& kept = *static_cast<kept_frames*>(user);
    if (kept.out_of_memory) {
        return;
    }
    try {
        kept.frames.push_back(*values);
    } catch (const std::bad_alloc&) {
        kept.out_of_memory = true;
        // The vector is emptied to give its memory back, since the kept frames are never returned
        // once MemoryError is to be raised.
        kept.frames = {};
    }
}

// On Python's main thread, the one that handles its signals, the
// measurement runs on a thread of its own while the caller's looks for
// signals every tenth of a second: Ctrl-C asks the library to stop, and
// KeyboardInterrupt is raised once the call has ended. On any other thread,
// or where no thread can be had, it runs on the caller's.
void measure_stoppably(psnr_options& options, const std::function<void()>& run)
{
    // stop reaches the library through options.stop. It is written only by the atomic store below,
    // and options.stop is cleared before returning so that it never points at this local after the
    // call.
    std::int32_t stop = 0;
    options.stop = &stop;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    // done is set under the lock, so the wait below cannot miss the end, whichever thread ran the
    // measurement.
    const auto measure = [&] {
        run();
        const std::lock_guard<std::mutex> held(lock);
        done = true;
        ended.notify_one();
    };
    const py::module_ threading = py::module_::import("threading");
    // get_ident equals main_thread().ident only on Python's main thread, the only thread whose
    // signal checks can report Ctrl-C.
    const bool main_thread =
        threading.attr("get_ident")().equal(threading.attr("main_thread")().attr("ident"));
    std::thread measuring;
    {
        // run always executes without the GIL, whether on the new thread or on this one.
        const py::gil_scoped_release unlocked;
        try {
            // A failed thread creation throws std::system_error, and off the main thread no thread
            // is made. In both cases measuring stays unjoinable and run completes here, so done is
            // already true when the loop starts.
            measuring = main_thread ? std::thread(measure) : std::thread();
        } catch (const std::system_error&) {
        }
        if (!measuring.joinable()) {
            measure();
        }
    }
    bool interrupted = false;
    // Each pass waits up to 100 ms without the GIL. It then holds the GIL again for
    // PyErr_CheckSignals, which runs Python's handlers and returns nonzero with an exception set.
    for (;;) {
        {
            const py::gil_scoped_release unlocked;
            std::unique_lock<std::mutex> hold(lock);
            if (ended.wait_for(hold, std::chrono::milliseconds(100), [&] { return done; })) {
                break;
            }
        }
        // After the first signal, signals are no longer checked, so the exception it left pending
        // is the one raised below.
        if (!interrupted && PyErr_CheckSignals() != 0) {
            interrupted = true;
            // Setting stop asks the library to end early. The loop still waits for done, because
            // run keeps using options and these locals until it returns.
            __atomic_store_n(&stop, 1, __ATOMIC_RELAXED);
        }
    }
    // Joining is always required before returning: a std::thread destroyed while joinable
    // terminates the program.
    if (measuring.joinable()) {
        const py::gil_scoped_release unlocked;
        measuring.join();
    }
    options.stop = nullptr;
    if (interrupted) {
        // This rethrows the exception PyErr_CheckSignals left pending, such as KeyboardInterrupt,
        // only after the run has ended and options.stop is cleared.
        throw py::error_already_set();
    }
}

// What each input starts with; OSError naming one that cannot be read.
void tell_starts(const opened_inputs& inputs, input_start (&starts)[2])
{
    // Stops at the first input that cannot be read. The OSError takes the current errno and the
    // input's name as its filename.
    for (int side = 0; side < 2; ++side) {
        starts[side] = tell_input_start(inputs[side].fd);
        if (starts[side] == input_start::unreadable) {
            PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, inputs[side].name.ptr());
            throw py::error_already_set();
        }
    }
}

// What each decoded input was, with psnr-report's JSON names.
py::dict inputs_dict(const std::array<decoded_input, 2>& inputs)
{
    py::dict both;
    for (int side = 0; side < 2; ++side) {
        py::dict fields;
        for (const input_field& field : input_fields(inputs[side])) {
            // A field's kind picks str, int or float, and any kind other than text or count
            // becomes a float.
            fields[field.name] = field.kind == input_field::text ? py::object(py::str(field.words))
                                 : field.kind == input_field::count
                                     ? py::object(py::int_(field.whole))
                                     : py::object(py::float_(field.value));
        }
        both[side == 0 ? "source" : "distorted"] = fields;
    }
    return both;
}

// A whole number's words, past 64 bits or below 0 as they stand, for the
// library to refuse.
std::string number_words(const py::object& value)
{
    // The digits are read_int's result, so a value beyond long long's range appears as LLONG_MAX
    // or LLONG_MIN, and a negative value keeps its sign.
    return py::str(py::int_(read_int(value))).cast<std::string>();
}

}  // namespace

result measure(const py::object& source, const py::object& distorted, const py::object& width,
               const py::object& height, const py::object& pixel_format, const py::object& planes,
               const py::object& peak, const py::object& identical, const py::object& threads,
               const py::object& strict, const py::object& crop, const py::object& bit_depth,
               const py::object& skip_source, const py::object& skip_distorted,
               const py::object& frames, const py::object& align, const py::object& convention)
{
    // Every keyword is read into options before any input is opened, so a wrong keyword raises
    // before a file is touched.
    psnr_options options = PSNR_OPTIONS_INIT;
    read_keywords(planes, convention, identical, peak, options);
    read_threads(threads, options);
    read_crop(crop, options);
    read_pairing(skip_source, skip_distorted, frames, align, options);
    // A bit_depth of None becomes 0. Because read_int clamps, a huge value such as 2**64 stays
    // outside 8..16 instead of wrapping into that range.
    const int depth = bit_depth.is_none() ? 0 : static_cast<int>(read_int(bit_depth));
    if (!bit_depth.is_none() && (depth < 8 || depth > 16)) {
        throw py::value_error("invalid value '" + number_words(bit_depth) + "' for bit_depth");
    }
    options.file_reading = PSNR_READ_MEASURED;
    psnr_format format{};
    // given counts how many of width, height and pixel_format were passed. For example, width and
    // height without pixel_format give 2, which is refused.
    const int given =
        (width.is_none() ? 0 : 1) + (height.is_none() ? 0 : 1) + (pixel_format.is_none() ? 0 : 1);
    if (given != 0 && given != 3) {
        throw py::value_error("width, height and pixel_format go together");
    }
    if (given == 3) {
        // The size goes to the library as text, e.g. width=1920 and height=1080 become
        // "1920x1080".
        const std::string size = number_words(width) + "x" + number_words(height);
        const std::string name = read_text(pixel_format, "pixel_format");
        const psnr_status status = psnr_format_from_words(size.c_str(), name.c_str(), &format);
        if (status != PSNR_OK) {
            // PSNR_INVALID_FORMAT blames the pixel format name; any other failure blames the size
            // for that format.
            throw py::value_error(status == PSNR_INVALID_FORMAT
                                      ? "invalid value '" + name + "' for pixel_format"
                                      : "invalid value '" + size +
                                            "' for width and height with pixel_format " + name);
        }
    }
    // From here on, any throw still closes both inputs through opened_inputs' destructor.
    opened_inputs inputs;
    inputs.open(0, source);
    inputs.open(1, distorted);
    kept_frames kept;
    options.on_frame_values = keep_frame;
    options.user = &kept;
    psnr_summary summary = PSNR_SUMMARY_INIT;
    psnr_status status = PSNR_OK;
    input_start starts[2] = {input_start::y4m, input_start::y4m};
    // With all three given, the inputs are not probed and starts keep their initial y4m values.
    if (given != 3) {
        tell_starts(inputs, starts);
    }
    const py::str names[2] = {inputs[0].name, inputs[1].name};
    py::object described = py::none();
    if (decodes_pair(starts)) {
        const int fds[2] = {inputs[0].fd, inputs[1].fd};
        decoded_run run;
        // run is filled on whichever thread measure_stoppably chooses. It is read only after
        // measure_stoppably returns, when that thread has been joined.
        measure_stoppably(options, [&] { run = measure_decoded(fds, starts, options, depth); });
        // A refused outcome falls through here, so its status reaches raise_for below together
        // with the run's summary.
        if (run.outcome != decoded_outcome::ok && run.outcome != decoded_outcome::refused) {
            const std::string words[2] = {system_bytes(names[0]), system_bytes(names[1])};
            throw py::value_error(
                decoded_problem_text(run, words, "width, height and pixel_format"));
        }
        status = run.status;
        summary = run.summary;
        described = inputs_dict(run.inputs);
    } else {
        measure_stoppably(options, [&] {
            status = psnr_measure_format_fds(inputs[0].fd, inputs[1].fd,
                                             given == 3 ? &format : nullptr, &options, &summary);
        });
    }
    // raise_for returns only for PSNR_OK, so a library failure's exception takes precedence over
    // the MemoryError from keeping frames.
    raise_for(status, summary, given == 3 ? &format : nullptr, names);
    if (kept.out_of_memory) {
        throw std::bad_alloc();
    }
    const bool strictly = strict.cast<bool>();
    // With strict, the first doubt raises ValueError. Otherwise every doubt becomes a
    // RuntimeWarning, passed with stacklevel 2.
    for (const py::str& doubt : doubts(summary, names)) {
        if (strictly) {
            PyErr_SetObject(PyExc_ValueError, doubt.ptr());
            throw py::error_already_set();
        }
        py::module_::import("warnings").attr("warn")(doubt, py::handle(PyExc_RuntimeWarning), 2);
    }
    py::dict figures = summary_dict(summary);
    if (!described.is_none()) {
        figures["inputs"] = described;
    }
    // The alignment entry appears only when the pairing moved: a nonzero offset, a dropped source
    // frame or a repeating distorted frame.
    if (summary.offset != 0 || summary.dropped_frames > 0 || summary.repeating_frames > 0) {
        figures["alignment"] = alignment_dict(kept.frames, summary);
    }
    return {frames_array(kept.frames, summary.planes), figures};
}
