// SPDX-License-Identifier: BSD-2-Clause
#include "module_values.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace py = pybind11;

// Only an actual str passes. bytes or anything else raises TypeError naming the keyword, e.g.
// "planes is a str".
std::string read_text(const py::object& value, const char* keyword)
{
    if (!py::isinstance<py::str>(value)) {
        throw py::type_error(std::string(keyword) + " is a str");
    }
    return value.cast<std::string>();
}

long long read_int(const py::object& value)
{
    // PyNumber_Index accepts int, bool and any object with __index__, and raises TypeError for
    // float or str.
    const auto number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!number) {
        throw py::error_already_set();
    }
    int overflow = 0;
    const long long read = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    // Overflow clamps to the nearer bound: 2**70 gives LLONG_MAX and -2**70 gives LLONG_MIN.
    return overflow > 0 ? LLONG_MAX : overflow < 0 ? LLONG_MIN : read;
}

namespace {

// A keyword's words handed to the library, which reads them for every front end.
void set_option(psnr_options& options, const char* keyword, const std::string& value)
{
    // Any status other than PSNR_OK becomes a ValueError quoting the text that was refused.
    if (psnr_set_option(&options, keyword, value.c_str()) != PSNR_OK) {
        throw py::value_error(std::string("invalid value '") + value + "' for " + keyword);
    }
}

// A library text, as a Python str; bytes that are not UTF-8 (a Y4M header's
// or a file name's) shown as \xff.
template <typename writer>
py::str library_text(const writer& write)
{
    // The writer is called twice. The first call, with no buffer, returns the length; the second
    // writes the text with room for its terminating NUL, which std::string always keeps past its
    // size.
    std::string text(write(nullptr, 0), '\0');
    (void)write(text.data(), text.size() + 1);
    // backslashreplace turns undecodable bytes into escapes instead of raising UnicodeDecodeError.
    return py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(
        text.data(), static_cast<py::ssize_t>(text.size()), "backslashreplace"));
}

}  // namespace

std::string system_bytes(const py::str& name)
{
    // surrogateescape turns the lone surrogates that os.fsdecode made back into their original
    // bytes, so a name that is not UTF-8 reaches the library byte for byte.
    return py::bytes(name.attr("encode")("utf-8", "surrogateescape"));
}

void read_keywords(const py::object& planes, const py::object& convention,
                   const py::object& identical, const py::object& peak, psnr_options& options)
{
    // planes and convention are always set, since measure gives both defaults. identical and peak
    // are set only when not None, which leaves the library's own defaults in place.
    set_option(options, "planes", read_text(planes, "planes"));
    set_option(options, "convention", read_text(convention, "convention"));
    if (!identical.is_none()) {
        set_option(options, "identical", read_text(identical, "identical"));
    }
    if (!peak.is_none()) {
        // PyFloat_AsDouble also accepts int and any object with __float__. Its failure value -1.0
        // is a valid number too, so the error indicator is checked instead of the result.
        const double value = PyFloat_AsDouble(peak.ptr());
        if (PyErr_Occurred() != nullptr) {
            throw py::error_already_set();
        }
        // repr gives the shortest text that reads back as the same double.
        set_option(options, "peak", py::repr(py::float_(value)).cast<std::string>());
    }
}

void read_crop(const py::object& crop, psnr_options& options)
{
    if (!crop.is_none()) {
        set_option(options, "crop", read_text(crop, "crop"));
    }
}

void read_pairing(const py::object& skip_source, const py::object& skip_distorted,
                  const py::object& frames, const py::object& align, psnr_options& options)
{
    const py::object* const counts[] = {&skip_source, &skip_distorted, &frames};
    const char* const names[] = {"skip_source", "skip_distorted", "frames"};
    for (std::size_t i = 0; i < 3; ++i) {
        // Each count is normalized through int, so a numpy integer or a bool arrives as decimal
        // text, e.g. True is sent as "1".
        set_option(options, names[i], py::str(py::int_(read_int(*counts[i]))).cast<std::string>());
    }
    // A str is passed as written, while a number K becomes "auto=K", e.g. align=3 sends "auto=3".
    if (!align.is_none()) {
        set_option(options, "align",
                   py::isinstance<py::str>(align)
                       ? read_text(align, "align")
                       : "auto=" + py::str(py::int_(read_int(align))).cast<std::string>());
    }
}

py::dict alignment_dict(const std::vector<psnr_frame_values>& frames, const psnr_summary& summary)
{
    py::list dropped;
    py::list repeating;
    py::list unpaired;
    // Consecutive kept frames are compared. An equal source_frame marks the later frame's index as
    // repeating, and a gap lists each skipped source frame. For example, source frames 4, 4, 7
    // yield one repeating entry and dropped [5, 6].
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].source_frame == frames[i - 1].source_frame) {
            repeating.append(frames[i].index);
        }
        for (std::uint64_t s = frames[i - 1].source_frame + 1; s < frames[i].source_frame; ++s) {
            dropped.append(s);
        }
    }
    // Unpaired frames are the summary.unpaired_frames indices just before the first kept frame.
    // With frames[0].index 10 and 3 unpaired, they are 7, 8 and 9; nothing is listed when no frame
    // was kept.
    for (std::uint64_t i = summary.unpaired_frames; i > 0 && !frames.empty(); --i) {
        unpaired.append(frames[0].index - i);
    }
    py::dict found;
    found["offset"] = summary.offset;
    found["dropped_source_frames"] = dropped;
    found["repeating_distorted_frames"] = repeating;
    found["unpaired_distorted_frames"] = unpaired;
    return found;
}

void read_threads(const py::object& threads, psnr_options& options)
{
    // A non-integer raises TypeError here, and an overflowing value is sent as the clamped long
    // long bound for the library to judge.
    set_option(options, "threads", std::to_string(read_int(threads)));
}

void raise_for(psnr_status status, const psnr_summary& summary, const psnr_format* given,
               const py::str (&names)[2])
{
    // Every status except PSNR_OK ends in an exception. A format refusal without refused_input,
    // and any status not listed, fall through to a ValueError worded by psnr_status_text.
    switch (status) {
    case PSNR_OK:
        return;
    case PSNR_OUT_OF_MEMORY:
        throw std::bad_alloc();
    case PSNR_SOURCE_READ_ERROR:
    case PSNR_DISTORTED_READ_ERROR:
        // A read failure carries no errno of its own, so EIO is set for
        // PyErr_SetFromErrnoWithFilenameObject, naming the side that failed.
        errno = EIO;
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError,
                                             names[status == PSNR_SOURCE_READ_ERROR ? 0 : 1].ptr());
        throw py::error_already_set();
    case PSNR_INVALID_WIDTH_OR_HEIGHT:
    case PSNR_INVALID_FORMAT:
        // A nonzero refused_input gets the library's fuller wording, which compares the input
        // against the given format and names both inputs.
        if (summary.refused_input != 0) {
            const std::string source = system_bytes(names[0]);
            const std::string distorted = system_bytes(names[1]);
            PyErr_SetObject(PyExc_ValueError, library_text([&](char* text, std::size_t capacity) {
                                                  return psnr_refusal_text(
                                                      &summary, given, source.c_str(),
                                                      distorted.c_str(), text, capacity);
                                              }).ptr());
            throw py::error_already_set();
        }
        break;
    default:
        break;
    }
    throw py::value_error(psnr_status_text(status));
}

std::vector<py::str> doubts(const psnr_summary& summary, const py::str (&names)[2])
{
    const std::string source = system_bytes(names[0]);
    const std::string distorted = system_bytes(names[1]);
    std::vector<py::str> found;
    // Index i asks for the i-th doubt, and the first empty text ends the list.
    for (std::size_t i = 0;; ++i) {
        const py::str doubt = library_text([&](char* text, std::size_t capacity) {
            return psnr_summary_doubt(&summary, i, source.c_str(), distorted.c_str(), text,
                                      capacity);
        });
        if (py::len(doubt) == 0) {
            return found;
        }
        found.push_back(doubt);
    }
}

py::array frames_array(const std::vector<psnr_frame_values>& frames, int planes)
{
    // The library's columns, in the CSV's order: counts as uint64, figures
    // as float64, each 8 bytes, packed.
    // source_frame is a column where any pair's frames differ, as in CSV.
    std::vector<bool> counts;
    py::list columns;
    const psnr_frame_values none{};
    const char* name = nullptr;
    // sources is 1 when any frame's source_frame differs from its index, which adds a source_frame
    // column. With straight pairing it is 0 and that column is left out.
    const std::int32_t sources =
        std::any_of(frames.begin(), frames.end(),
                    [](const psnr_frame_values& f) { return f.source_frame != f.index; })
            ? 1
            : 0;
    for (std::size_t i = 0;
         (name = psnr_frame_column_name(i, std::clamp(planes, 1, 3), sources)) != nullptr; ++i) {
        // Each column's kind is probed on a zeroed frame: a return of 1 marks a count, stored as
        // "<u8", and anything else a "<f8" figure.
        counts.push_back(psnr_frame_column(&none, i, sources, nullptr, nullptr) == 1);
        columns.append(py::make_tuple(name, counts.back() ? "<u8" : "<f8"));
    }
    py::array array(py::dtype::from_args(columns),
                    std::vector<py::ssize_t>{static_cast<py::ssize_t>(frames.size())});
    // Rows are packed with no padding, so at advances 8 bytes per column; for example, 5 columns
    // make a 40-byte row.
    auto* at = static_cast<unsigned char*>(array.mutable_data());
    for (const psnr_frame_values& frame : frames) {
        for (std::size_t c = 0; c < counts.size(); ++c, at += 8) {
            std::uint64_t whole = 0;
            double value = 0.0;
            (void)psnr_frame_column(&frame, c, sources, &whole, &value);
            // Only the output matching the column's kind is copied, and the other stays 0.
            std::memcpy(at, counts[c] ? static_cast<const void*>(&whole) : &value, 8);
        }
    }
    return array;
}

py::dict summary_dict(const psnr_summary& summary)
{
    // Every figure the library names, "y.mean" and its like under "y".
    py::dict values;
    const char* name = nullptr;
    for (std::size_t i = 0; (name = psnr_summary_figure_name(i)) != nullptr; ++i) {
        std::uint64_t whole = 0;
        double value = 0.0;
        // A negative kind skips a figure this summary lacks. Kind 1 is an integer, and any other
        // non-negative kind is a float.
        const int kind = psnr_summary_figure(&summary, name, &whole, &value);
        if (kind < 0) {
            continue;
        }
        const py::object shown = kind == 1 ? py::object(py::int_(whole)) : py::float_(value);
        const std::string full = name;
        const std::size_t dot = full.find('.');
        // A dotted name such as "y.mean" goes to values["y"]["mean"], and the inner dict is
        // created the first time its group appears.
        if (dot == std::string::npos) {
            values[py::str(full)] = shown;
        } else {
            const py::str group(full.substr(0, dot));
            if (!values.contains(group)) {
                values[group] = py::dict();
            }
            values[group][py::str(full.substr(dot + 1))] = shown;
        }
    }
    return values;
}
