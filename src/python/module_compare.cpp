// SPDX-License-Identifier: BSD-2-Clause
#include "module_compare.h"

#include <cstdint>
#include <memory>
#include <new>
#include <psnr/psnr.h>
#include <pybind11/numpy.h>
#include <string>
#include <vector>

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

// Frame n of a plane's frames (the only one of a 2-D array) as the library
// reads a plane.
psnr_plane plane_at(const py::array& frames, py::ssize_t n, py::ssize_t first)
{
    const auto* const base = static_cast<const std::uint8_t*>(frames.data());
    return {base + (first == 1 ? n * frames.strides(0) : 0), frames.strides(first),
            frames.strides(first + 1)};
}

// One plane's values of every frame: an array for a stack, else a float.
py::object plane_psnr(const std::vector<psnr_frame_values>& values,
                      psnr_plane_values psnr_frame_values::*plane, bool stack)
{
    if (!stack) {
        return py::float_((values[0].*plane).psnr);
    }
    py::array_t<double> out(static_cast<py::ssize_t>(values.size()));
    double* const data = out.mutable_data();
    for (std::size_t n = 0; n < values.size(); ++n) {
        data[n] = (values[n].*plane).psnr;
    }
    return out;
}

// The planes of one argument: an array, three (Y, U, V), or a decoder's
// frame's, such as PyAV's VideoFrame, read where they lie; *bits the
// frame's depth where a decoder's frame tells it.
std::vector<py::array> planes_of(const py::object& frames, int* bits)
{
    if (py::isinstance<py::array>(frames)) {
        return {frames.cast<py::array>()};
    }
    std::vector<py::array> planes;
    if (py::hasattr(frames, "planes") && py::hasattr(frames, "format")) {
        const auto numpy = py::module_::import("numpy");
        *bits = frames.attr("format").attr("components")[py::int_(0)].attr("bits").cast<int>();
        const int bytes = *bits > 8 ? 2 : 1;
        for (const py::handle plane : frames.attr("planes")) {
            const auto line = plane.attr("line_size").cast<py::ssize_t>() / bytes;
            const py::object rows = numpy.attr("frombuffer")(plane, bytes == 1 ? "uint8" : "<u2")
                                        .attr("reshape")(plane.attr("height"), line);
            planes.push_back(
                rows[py::make_tuple(py::slice(py::none(), py::none(), py::none()),
                                    py::slice(py::none(), plane.attr("width"), py::none()))]
                    .cast<py::array>());
        }
    } else if (py::isinstance<py::sequence>(frames) && !py::isinstance<py::str>(frames) &&
               !py::isinstance<py::bytes>(frames)) {
        for (const py::handle plane : frames) {
            if (!py::isinstance<py::array>(plane)) {
                throw py::type_error("the frames are numpy arrays");
            }
            planes.push_back(py::reinterpret_borrow<py::array>(plane));
        }
    } else {
        throw py::type_error("the frames are numpy arrays");
    }
    // A decoder's gray frame is one plane.
    if (planes.size() != 3 && (planes.size() != 1 || *bits == 0)) {
        throw py::value_error("a YUV frame is three planes: Y, U and V");
    }
    return planes;
}

// ffmpeg's name of the planar layout whose chroma planes are of this size
// against luma's; empty for none.
std::string layout_of(py::ssize_t width, py::ssize_t height, py::ssize_t chroma_width,
                      py::ssize_t chroma_height)
{
    const bool whole_width = chroma_width == width;
    const bool half_width = chroma_width == (width + 1) / 2;
    if (chroma_height == height) {
        return whole_width ? "yuv444p" : half_width ? "yuv422p" : "";
    }
    return half_width && chroma_height == (height + 1) / 2 ? "yuv420p" : "";
}

// The arrays of both arguments checked against each other: one dtype of
// uint8 or uint16 samples, frames or stacks of one shape plane for plane.
void check_arrays(const std::vector<py::array>& reference, const std::vector<py::array>& distorted)
{
    if (reference.size() != distorted.size()) {
        throw py::value_error("the arrays differ in shape");
    }
    const py::dtype type = reference[0].dtype();
    if (type.kind() != 'u' || (type.itemsize() != 1 && type.itemsize() != 2) ||
        !type.attr("isnative").cast<bool>()) {
        throw py::value_error("the arrays hold uint8 or uint16 samples");
    }
    const py::ssize_t dimensions = reference[0].ndim();
    for (std::size_t p = 0; p < reference.size(); ++p) {
        for (const py::array& frames : {reference[p], distorted[p]}) {
            if (!type.is(frames.dtype()) && !type.equal(frames.dtype())) {
                throw py::value_error("the arrays hold samples of different dtypes");
            }
            if ((dimensions != 2 && dimensions != 3) || frames.ndim() != dimensions) {
                throw py::value_error(
                    "the arrays are one frame (H x W) or a stack of frames (N x H x W)");
            }
        }
        for (py::ssize_t d = 0; d < dimensions; ++d) {
            if (reference[p].shape(d) != distorted[p].shape(d) ||
                (d == 0 && dimensions == 3 && reference[p].shape(0) != reference[0].shape(0))) {
                throw py::value_error("the arrays differ in shape");
            }
        }
    }
}

}  // namespace

py::object compare(const py::object& reference_object, const py::object& distorted_object,
                   const py::object& convention, const py::object& peak,
                   const py::object& identical, const py::object& crop)
{
    int bits = 0;
    const std::vector<py::array> reference = planes_of(reference_object, &bits);
    const std::vector<py::array> distorted = planes_of(distorted_object, &bits);
    check_arrays(reference, distorted);
    const bool yuv = reference.size() == 3;
    const py::ssize_t dimensions = reference[0].ndim();
    const py::ssize_t first = dimensions - 2;
    const bool wide = reference[0].dtype().itemsize() == 2;
    std::string layout = "gray";
    if (yuv) {
        layout = layout_of(reference[0].shape(first + 1), reference[0].shape(first),
                           reference[1].shape(first + 1), reference[1].shape(first));
        if (layout.empty() || reference[2].shape(first + 1) != reference[1].shape(first + 1) ||
            reference[2].shape(first) != reference[1].shape(first)) {
            throw py::value_error(
                "the chroma planes are of half or whole the luma's width and height");
        }
    }
    psnr_options options = PSNR_OPTIONS_INIT;
    read_keywords(py::str(yuv ? "yuv" : "y"), convention, identical, peak, options);
    read_crop(crop, options);
    // Rows first, as numpy holds them: H x W, in the library's words, so that
    // no dimension is cut to 32 bits on the way.
    const std::string size = std::to_string(reference[0].shape(first + 1)) + "x" +
                             std::to_string(reference[0].shape(first));
    psnr_format format{};
    // A decoder's frame of 10 or 12 bits is measured at its depth, and so
    // against its peak; other uint16 samples at 16 bits.
    const std::string depth = !wide                      ? ""
                              : bits == 10 || bits == 12 ? std::to_string(bits) + "le"
                                                         : "16le";
    if (psnr_format_from_words(size.c_str(), (layout + depth).c_str(), &format) != PSNR_OK) {
        throw py::value_error("frames of " + size + " samples cannot be measured");
    }
    const py::ssize_t count = dimensions == 3 ? reference[0].shape(0) : 1;
    std::vector<py::array> x_frames;
    std::vector<py::array> y_frames;
    for (std::size_t p = 0; p < reference.size(); ++p) {
        x_frames.push_back(readable(reference[p]));
        y_frames.push_back(readable(distorted[p]));
    }
    psnr_session* opened = nullptr;
    const psnr_status status = psnr_session_open(&format, &options, &opened);
    if (status == PSNR_OUT_OF_MEMORY) {
        throw std::bad_alloc();
    }
    if (status != PSNR_OK) {
        throw py::value_error(psnr_status_text(status));
    }
    const std::unique_ptr<psnr_session, session_closer> session(opened);
    std::vector<psnr_frame_values> values(static_cast<std::size_t>(count));
    {
        const py::gil_scoped_release unlocked;
        for (py::ssize_t n = 0; n < count; ++n) {
            psnr_plane x[3] = {};
            psnr_plane y[3] = {};
            for (std::size_t p = 0; p < x_frames.size(); ++p) {
                x[p] = plane_at(x_frames[p], n, first);
                y[p] = plane_at(y_frames[p], n, first);
            }
            (void)psnr_session_add(session.get(), x, y, &values[static_cast<std::size_t>(n)]);
        }
    }
    if (!yuv) {
        return plane_psnr(values, &psnr_frame_values::y, dimensions == 3);
    }
    py::dict planes;
    planes["y"] = plane_psnr(values, &psnr_frame_values::y, dimensions == 3);
    planes["u"] = plane_psnr(values, &psnr_frame_values::u, dimensions == 3);
    planes["v"] = plane_psnr(values, &psnr_frame_values::v, dimensions == 3);
    planes["all"] = plane_psnr(values, &psnr_frame_values::all, dimensions == 3);
    return planes;
}
