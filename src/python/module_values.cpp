// SPDX-License-Identifier: BSD-2-Clause
#include "module_values.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

namespace py = pybind11;

namespace {

// One row of the frames array, in the CSV's column order: with fewer
// planes a row ends after the last one measured.
struct frame_row {
    std::uint64_t frame;
    struct {
        std::uint64_t sse;
        double psnr;
    } plane[3];
};

constexpr const char* plane_names[3] = {"y", "u", "v"};

py::dict plane_dict(const psnr_plane_summary& plane)
{
    py::dict values;
    values["mean"] = plane.mean;
    values["global"] = plane.global;
    values["min"] = plane.min;
    values["max"] = plane.max;
    return values;
}

}  // namespace

std::string read_text(const py::object& value, const char* keyword)
{
    if (!py::isinstance<py::str>(value)) {
        throw py::type_error(std::string(keyword) + " is a str");
    }
    return value.cast<std::string>();
}

long long read_int(const py::object& value)
{
    const auto number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!number) {
        throw py::error_already_set();
    }
    int overflow = 0;
    const long long read = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    return overflow > 0 ? LLONG_MAX : overflow < 0 ? LLONG_MIN : read;
}

void read_keywords(const py::object& planes_value, const py::object& identical_value,
                   const py::object& peak, psnr_options& options)
{
    const std::string planes = read_text(planes_value, "planes");
    const std::string identical = read_text(identical_value, "identical");
    if (planes != "y" && planes != "yuv") {
        throw py::value_error("planes is 'y' or 'yuv', not '" + planes + "'");
    }
    options.planes = planes == "yuv" ? PSNR_PLANES_YUV : PSNR_PLANES_Y;
    double cap = 0.0;
    const char* const end = identical.data() + identical.size();
    if (identical == "zero" || identical == "inf") {
        options.identical = identical == "zero" ? PSNR_IDENTICAL_ZERO : PSNR_IDENTICAL_INFINITE;
    } else if (identical.starts_with("cap:") &&
               std::from_chars(identical.data() + 4, end, cap).ptr == end && std::isfinite(cap)) {
        options.identical = PSNR_IDENTICAL_CAPPED;
        options.identical_cap = cap;
    } else {
        throw py::value_error("identical is 'zero', 'inf' or 'cap:DB', not '" + identical + "'");
    }
    if (!peak.is_none()) {
        options.peak = PyFloat_AsDouble(peak.ptr());
        if (PyErr_Occurred() != nullptr) {
            throw py::error_already_set();
        }
        if (!std::isfinite(options.peak) || options.peak <= 0.0) {
            throw py::value_error("peak is a positive number");
        }
    }
}

void raise_for(psnr_status status, const psnr_summary& summary, const py::str (&names)[2])
{
    switch (status) {
    case PSNR_OK:
        return;
    case PSNR_OUT_OF_MEMORY:
        throw std::bad_alloc();
    case PSNR_SOURCE_READ_ERROR:
    case PSNR_DISTORTED_READ_ERROR:
        errno = EIO;
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError,
                                             names[status == PSNR_SOURCE_READ_ERROR ? 0 : 1].ptr());
        throw py::error_already_set();
    case PSNR_FORMAT_UNKNOWN:
        throw py::value_error("neither input is Y4M: give width, height and pixel_format");
    case PSNR_INVALID_WIDTH_OR_HEIGHT:
    case PSNR_INVALID_FORMAT:
        if (summary.refused_input != 0) {
            const bool distorted = summary.refused_input == 2;
            const psnr_input_end& end = distorted ? summary.distorted : summary.source;
            // A header's bytes need not be text: shown as \xff where not.
            const auto header = py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(
                end.y4m_header,
                static_cast<py::ssize_t>(strnlen(end.y4m_header, sizeof end.y4m_header)),
                "backslashreplace"));
            const py::str message = py::str(
                "{}: Y4M header '{}' does not fit the other input or the format given, or names "
                "frames that cannot be read");
            PyErr_SetObject(PyExc_ValueError,
                            message.attr("format")(names[distorted ? 1 : 0], header).ptr());
            throw py::error_already_set();
        }
        throw py::value_error(status == PSNR_INVALID_FORMAT
                                  ? "invalid pixel format"
                                  : "invalid width or height for the pixel format");
    case PSNR_INVALID_ARGUMENT:
        break;
    }
    throw py::value_error("invalid argument");
}

py::array frames_array(const std::vector<psnr_frame_values>& frames, int planes)
{
    const std::size_t measured = static_cast<std::size_t>(std::clamp(planes, 1, 3));
    py::list columns;
    columns.append(py::make_tuple("frame", "<u8"));
    for (std::size_t p = 0; p < measured; ++p) {
        columns.append(py::make_tuple(std::string("sse_") + plane_names[p], "<u8"));
        columns.append(py::make_tuple(std::string("psnr_") + plane_names[p], "<f8"));
    }
    const std::size_t row_bytes =
        offsetof(frame_row, plane) + sizeof(frame_row::plane[0]) * measured;
    py::array array(py::dtype::from_args(columns),
                    std::vector<py::ssize_t>{static_cast<py::ssize_t>(frames.size())});
    auto* rows = static_cast<unsigned char*>(array.mutable_data());
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const psnr_plane_values each[3] = {frames[f].y, frames[f].u, frames[f].v};
        frame_row row{frames[f].index, {}};
        for (std::size_t p = 0; p < 3; ++p) {
            row.plane[p] = {each[p].sse, each[p].psnr};
        }
        std::memcpy(rows + f * row_bytes, &row, row_bytes);
    }
    return array;
}

py::dict summary_dict(const psnr_summary& summary)
{
    py::dict values;
    values["frames"] = summary.frames;
    const psnr_plane_summary each[3] = {summary.y, summary.u, summary.v};
    for (int p = 0; p < std::clamp(summary.planes, 1, 3); ++p) {
        values[plane_names[p]] = plane_dict(each[p]);
    }
    if (summary.planes == 3) {
        values["weighted"] = summary.weighted;
    }
    return values;
}

double tool_mean(const std::vector<psnr_frame_values>& frames, double peak)
{
    double sum = 0.0;
    for (const psnr_frame_values& frame : frames) {
        const double sse = static_cast<double>(frame.y.sse);
        sum +=
            sse == 0.0
                ? 0.0
                : 20.0 * std::log10(peak / std::sqrt(sse / static_cast<double>(frame.y.samples)));
    }
    return frames.empty() ? 0.0 : sum / static_cast<double>(frames.size());
}
