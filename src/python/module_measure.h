// SPDX-License-Identifier: BSD-2-Clause
// psnr.measure: two sequences from paths, files, descriptors or buffers,
// measured by libpsnr on a thread of its own while the caller's thread
// looks for Python's signals.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

// What psnr.measure returns: the frames' columns and every figure of the
// summary, both named by the library.
struct result {
    pybind11::array frames;
    pybind11::dict summary;
};

result measure(const pybind11::object& source, const pybind11::object& distorted,
               const pybind11::object& width, const pybind11::object& height,
               const pybind11::object& pixel_format, const pybind11::object& planes,
               const pybind11::object& peak, const pybind11::object& identical,
               const pybind11::object& threads, const pybind11::object& strict,
               const pybind11::object& crop, const pybind11::object& bit_depth,
               const pybind11::object& skip_source, const pybind11::object& skip_distorted,
               const pybind11::object& frames, const pybind11::object& align,
               const pybind11::object& convention);
