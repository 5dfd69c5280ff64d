// SPDX-License-Identifier: BSD-2-Clause
#include "module_compare.h"

#include <cstdint>
#include <memory>
#include <new>
#include <psnr/psnr.h>
#include <pybind11/numpy.h>
#include <string>

#include "module_values.h"

namespace py = pybind11;

namespace {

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

}  // namespace

py::object compare(const py::object& reference_object, const py::object& distorted_object,
                   const py::object& convention, const py::object& peak,
                   const py::object& identical, const py::object& crop)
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
    read_keywords(py::str("y"), convention, identical, peak, options);
    read_crop(crop, options);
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
