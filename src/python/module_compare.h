// SPDX-License-Identifier: BSD-2-Clause
// psnr.compare: frames in numpy arrays measured where they lie, through a
// libpsnr session.
#pragma once

#include <pybind11/pybind11.h>

pybind11::object compare(const pybind11::object& reference, const pybind11::object& distorted,
                         const pybind11::object& convention, const pybind11::object& peak,
                         const pybind11::object& identical, const pybind11::object& crop);
