// SPDX-License-Identifier: BSD-2-Clause
// psnr.bd_rate and psnr.bd_psnr: the library's Bjontegaard delta of two
// rate-quality curves given as sequences of (bitrate, quality) pairs.
#pragma once

#include <pybind11/pybind11.h>

double bd_rate(const pybind11::object& anchor, const pybind11::object& test,
               const pybind11::object& method);
double bd_psnr(const pybind11::object& anchor, const pybind11::object& test);
