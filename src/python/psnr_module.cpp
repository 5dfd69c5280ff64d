// SPDX-License-Identifier: BSD-2-Clause
// The Python module psnr over libpsnr: sequences from paths, files,
// descriptors or bytes, and frames in numpy arrays. Its docstrings are its
// manual: help(psnr).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <psnr/psnr.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "module_inputs.h"
#include "module_values.h"

namespace py = pybind11;

namespace {

constexpr const char* module_doc =
    R"(PSNR of distorted video against its source, as the psnr tool measures it.

psnr.measure(source, distorted, ...) measures two sequences, raw YUV or Y4M,
from paths, open binary files, descriptors or bytes-like objects, every
plane and bit depth from 8 to 16, and returns a psnr.Result: each frame's
values, the run's summary and the psnr tool's figure.

psnr.compare(reference, distorted, ...) measures frames held in numpy
arrays of uint8 or uint16 samples, one frame (H x W) or a stack (N x H x W),
laid out with any strides, without a copy.

Both release the GIL while they measure, so threads measure at once. They
raise ValueError for a size, format or option that cannot be measured,
OSError naming the input that cannot be read, and MemoryError. measure()
may read files through maps, and holds a SIGBUS handler while it does; every
SIGBUS that is not its own goes to the handler that was there before, such
as faulthandler's. Built on libpsnr; psnr.version() is its version.)";

constexpr const char* measure_doc =
    R"(measure(source, distorted, *, width=None, height=None, pixel_format=None,
        planes="y", peak=None, identical="zero", threads=0, strict=False) -> psnr.Result

Compares whole frame pairs of two sequences until either ends. Each input
is a path (str, bytes or os.PathLike), an open binary file or a descriptor
(read from where its descriptor stands, left open), or video in memory as
any other bytes-like object (bytearray, memoryview, a numpy array). A Y4M
input gives the size and layout in its header; raw YUV needs width, height
and pixel_format, ffmpeg's name of the layout ("yuv420p", "yuv422p10le",
"gray12le", "uyvy422", ...), which a Y4M header must then match. Samples of
9 to 16 bits are 16-bit little-endian words. Both inputs are read to their
ends, a pipe waited for.

planes: "y" (luma) or "yuv" (every plane the layout has).
peak: a sample's peak; None for 2^bits - 1.
identical: how a plane with no difference counts: "zero" (0 dB, as the psnr
tool counts it), "inf", or "cap:DB", which also caps every other value.
threads: at most this many threads (more than 16 means 16); 0 for as many
as help.

Where an input ends inside a frame, the inputs hold different numbers of
whole frames, or no frame pair was compared, measure() warns with a
RuntimeWarning, as psnr-report does; strict=True raises ValueError instead.)";

constexpr const char* compare_doc =
    R"(compare(reference, distorted, *, peak=None, identical="zero") -> float or numpy.ndarray

The PSNR of numpy arrays of one shape and dtype: one frame (H x W) gives a
float, a stack (N x H x W) an array of N frame values. Samples are uint8 or
uint16 (peak 255 or 65535 unless given), with any strides: a slice of a
larger array is read where it lies. Each value is
20 * log10(peak / sqrt(mean squared error)), as scikit-image's
peak_signal_noise_ratio gives it with data_range=peak; a frame with no
difference counts as identical says ("zero": 0 dB, "inf", "cap:DB").)";

constexpr const char* result_doc = R"(What psnr.measure found, with psnr-report's names.

frames: a numpy structured array, a row per frame pair: frame, sse_y,
        psnr_y (and sse_u, psnr_u, sse_v, psnr_v with planes="yuv").
summary: a dict of every figure libpsnr names, as psnr-report's JSON holds
         them: "frames", and per plane "y" (and "u", "v") and for every
         measured sample pooled, "all", a dict of "mean" (of the frame
         values), "global" (of the pooled error, as x264's Global), "min"
         and "max"; "weighted", (6 Y + U + V) / 8, with three planes;
         "tool_mean".
mean: the psnr tool's figure, summary["tool_mean"]: the mean of the luma
      values with identical frames at 0 dB and nothing capped.)";

struct result {
    py::array frames;
    py::dict summary;
    double mean;
};

// Both inputs, closed where they were opened here, however the call ends.
class opened_inputs {
public:
    opened_inputs() = default;
    opened_inputs(const opened_inputs&) = delete;
    opened_inputs& operator=(const opened_inputs&) = delete;
    ~opened_inputs()
    {
        for (measured_input& input : inputs_) {
            close_measured_input(input);
        }
    }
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
        kept.frames = {};
    }
}

// The measurement runs on a thread of its own while the caller's looks
// for Python's signals every tenth of a second: Ctrl-C asks the library to
// stop, and KeyboardInterrupt is raised once the call has ended. Where no
// thread can be had, it runs on the caller's, and Ctrl-C waits for it.
psnr_status measure_stoppably(const measured_input& source, const measured_input& distorted,
                              const psnr_format* format, psnr_options& options,
                              psnr_summary& summary)
{
    std::int32_t stop = 0;
    options.stop = &stop;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    psnr_status status = PSNR_OK;
    const auto measure = [&] {
        const psnr_status outcome =
            psnr_measure_format_fds(source.fd, distorted.fd, format, &options, &summary);
        const std::lock_guard<std::mutex> held(lock);
        status = outcome;
        done = true;
        ended.notify_one();
    };
    std::thread measuring;
    {
        const py::gil_scoped_release unlocked;
        try {
            measuring = std::thread(measure);
        } catch (const std::system_error&) {
            measure();
        }
    }
    bool interrupted = false;
    for (;;) {
        {
            const py::gil_scoped_release unlocked;
            std::unique_lock<std::mutex> hold(lock);
            if (ended.wait_for(hold, std::chrono::milliseconds(100), [&] { return done; })) {
                break;
            }
        }
        if (!interrupted && PyErr_CheckSignals() != 0) {
            interrupted = true;
            __atomic_store_n(&stop, 1, __ATOMIC_RELAXED);
        }
    }
    if (measuring.joinable()) {
        const py::gil_scoped_release unlocked;
        measuring.join();
    }
    if (interrupted) {
        throw py::error_already_set();
    }
    return status;
}

// A whole number's words, past 64 bits or below 0 as they stand, for the
// library to refuse.
std::string number_words(const py::object& value)
{
    return py::str(py::int_(read_int(value))).cast<std::string>();
}

result measure(const py::object& source, const py::object& distorted, const py::object& width,
               const py::object& height, const py::object& pixel_format, const py::object& planes,
               const py::object& peak, const py::object& identical, const py::object& threads,
               const py::object& strict)
{
    psnr_options options = PSNR_OPTIONS_INIT;
    read_keywords(planes, identical, peak, options);
    read_threads(threads, options);
    options.file_reading = PSNR_READ_MEASURED;
    psnr_format format{};
    const int given =
        (width.is_none() ? 0 : 1) + (height.is_none() ? 0 : 1) + (pixel_format.is_none() ? 0 : 1);
    if (given != 0 && given != 3) {
        throw py::value_error("width, height and pixel_format go together");
    }
    if (given == 3) {
        const std::string size = number_words(width) + "x" + number_words(height);
        const std::string name = read_text(pixel_format, "pixel_format");
        const psnr_status status = psnr_format_from_words(size.c_str(), name.c_str(), &format);
        if (status != PSNR_OK) {
            throw py::value_error(status == PSNR_INVALID_FORMAT
                                      ? "invalid value '" + name + "' for pixel_format"
                                      : "invalid value '" + size +
                                            "' for width and height with pixel_format " + name);
        }
    }
    opened_inputs inputs;
    inputs.open(0, source);
    inputs.open(1, distorted);
    kept_frames kept;
    options.on_frame_values = keep_frame;
    options.user = &kept;
    psnr_summary summary = PSNR_SUMMARY_INIT;
    const psnr_status status =
        measure_stoppably(inputs[0], inputs[1], given == 3 ? &format : nullptr, options, summary);
    const py::str names[2] = {inputs[0].name, inputs[1].name};
    raise_for(status, summary, given == 3 ? &format : nullptr, names);
    if (kept.out_of_memory) {
        throw std::bad_alloc();
    }
    const bool strictly = strict.cast<bool>();
    for (const py::str& doubt : doubts(summary, names)) {
        if (strictly) {
            PyErr_SetObject(PyExc_ValueError, doubt.ptr());
            throw py::error_already_set();
        }
        py::module_::import("warnings").attr("warn")(doubt, py::handle(PyExc_RuntimeWarning), 2);
    }
    return {frames_array(kept.frames, summary.planes), summary_dict(summary), summary.tool_mean};
}

// A session closed however the call ends.
struct session_closer {
    void operator()(psnr_session* session) const { psnr_session_close(session); }
};

// numpy's stride 0 repeats a sample; the library's step 0 means the samples
// lie side by side. Such an array is read from a copy.
py::array readable(const py::array& frames)
{
    return frames.strides(frames.ndim() - 1) == 0
               ? py::array(py::module_::import("numpy").attr("ascontiguousarray")(frames))
               : frames;
}

py::object compare(const py::object& reference_object, const py::object& distorted_object,
                   const py::object& peak, const py::object& identical)
{
    if (!py::isinstance<py::array>(reference_object) ||
        !py::isinstance<py::array>(distorted_object)) {
        throw py::type_error("the frames are numpy arrays");
    }
    const auto reference = reference_object.cast<py::array>();
    const auto distorted = distorted_object.cast<py::array>();
    const py::dtype type = reference.dtype();
    const bool native = type.attr("isnative").cast<bool>();
    if (!type.is(distorted.dtype()) && !type.equal(distorted.dtype())) {
        throw py::value_error("the arrays hold samples of different dtypes");
    }
    if (type.kind() != 'u' || (type.itemsize() != 1 && type.itemsize() != 2) || !native) {
        throw py::value_error("the arrays hold uint8 or uint16 samples");
    }
    const py::ssize_t dimensions = reference.ndim();
    if ((dimensions != 2 && dimensions != 3) || distorted.ndim() != dimensions) {
        throw py::value_error("the arrays are one frame (H x W) or a stack of frames (N x H x W)");
    }
    for (py::ssize_t d = 0; d < dimensions; ++d) {
        if (reference.shape(d) != distorted.shape(d)) {
            throw py::value_error("the arrays differ in shape");
        }
    }
    psnr_options options = PSNR_OPTIONS_INIT;
    read_keywords(py::str("y"), identical, peak, options);
    const py::ssize_t first = dimensions - 2;
    // Rows first, as numpy holds them: H x W, in the library's words, so that
    // no dimension is cut to 32 bits on the way.
    const std::string size =
        std::to_string(reference.shape(first + 1)) + "x" + std::to_string(reference.shape(first));
    psnr_format format{};
    if (psnr_format_from_words(size.c_str(), type.itemsize() == 1 ? "gray" : "gray16le", &format) !=
        PSNR_OK) {
        throw py::value_error("frames of " + size + " samples cannot be measured");
    }
    const py::ssize_t count = dimensions == 3 ? reference.shape(0) : 1;
    py::array_t<double> values(count);
    double* const out = values.mutable_data();
    const py::array x_frames = readable(reference);
    const py::array y_frames = readable(distorted);
    psnr_session* opened = nullptr;
    const psnr_status status = psnr_session_open(&format, &options, &opened);
    if (status == PSNR_OUT_OF_MEMORY) {
        throw std::bad_alloc();
    }
    if (status != PSNR_OK) {
        throw py::value_error(psnr_status_text(status));
    }
    const std::unique_ptr<psnr_session, session_closer> session(opened);
    const auto* a = static_cast<const std::uint8_t*>(x_frames.data());
    const auto* b = static_cast<const std::uint8_t*>(y_frames.data());
    {
        const py::gil_scoped_release unlocked;
        for (py::ssize_t n = 0; n < count; ++n) {
            const psnr_plane x[3] = {{a + (dimensions == 3 ? n * x_frames.strides(0) : 0),
                                      x_frames.strides(first), x_frames.strides(first + 1)},
                                     {},
                                     {}};
            const psnr_plane y[3] = {{b + (dimensions == 3 ? n * y_frames.strides(0) : 0),
                                      y_frames.strides(first), y_frames.strides(first + 1)},
                                     {},
                                     {}};
            psnr_frame_values frame{};
            (void)psnr_session_add(session.get(), x, y, &frame);
            out[n] = frame.y.psnr;
        }
    }
    return dimensions == 3 ? py::object(values) : py::object(py::float_(out[0]));
}

}  // namespace

PYBIND11_MODULE(psnr, module)
{
    module.doc() = module_doc;
    // pybind11 looks numpy's C API up on first use, in a static whose guard
    // one thread holds while importing numpy hands the GIL to another: two
    // threads whose first calls meet there would wait for each other for
    // ever. Importing the module is one thread's work: look it up now.
    (void)py::dtype::of<double>();
    py::class_<result>(module, "Result", result_doc)
        .def_readonly("frames", &result::frames)
        .def_readonly("summary", &result::summary)
        .def_readonly("mean", &result::mean)
        .def("__repr__", [](const result& r) {
            return "<psnr.Result: " + std::to_string(r.frames.shape(0)) + " frames, mean " +
                   std::to_string(r.mean) + ">";
        });
    module.def("measure", &measure, measure_doc, py::arg("source"), py::arg("distorted"),
               py::kw_only(), py::arg("width") = py::none(), py::arg("height") = py::none(),
               py::arg("pixel_format") = py::none(), py::arg("planes") = "y",
               py::arg("peak") = py::none(), py::arg("identical") = "zero", py::arg("threads") = 0,
               py::arg("strict") = false);
    module.def("compare", &compare, compare_doc, py::arg("reference"), py::arg("distorted"),
               py::kw_only(), py::arg("peak") = py::none(), py::arg("identical") = "zero");
    module.def("version", &psnr_version, "libpsnr's version, such as \"1.2.0\".");
}
