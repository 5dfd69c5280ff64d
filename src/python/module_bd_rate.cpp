// SPDX-License-Identifier: BSD-2-Clause
#include "module_bd_rate.h"

#include <psnr/psnr.h>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

// This accepts any Python iterable. Each item must be a sequence of exactly two, or TypeError
// names the argument, and a non-numeric element fails in the cast to double. An empty curve gives
// an empty vector, left for the library to judge.
std::vector<psnr_rd_point> points_of(const py::object& curve, const char* name)
{
    std::vector<psnr_rd_point> points;
    for (const py::handle point : py::iter(curve)) {
        const auto pair = py::reinterpret_borrow<py::sequence>(point);
        if (!py::isinstance<py::sequence>(point) || py::len(pair) != 2) {
            throw py::type_error(std::string(name) + " holds (bitrate, quality) pairs");
        }
        points.push_back({pair[0].cast<double>(), pair[1].cast<double>()});
    }
    return points;
}

// On failure the library writes its reason into the 200-byte problem buffer, and any status other
// than PSNR_OK becomes ValueError with that text.
double delta(const py::object& anchor, const py::object& test, std::int32_t method)
{
    const std::vector<psnr_rd_point> a = points_of(anchor, "anchor");
    const std::vector<psnr_rd_point> t = points_of(test, "test");
    double found = 0.0;
    char problem[200] = "";
    if (psnr_bd_delta(a.data(), a.size(), t.data(), t.size(), method, &found, problem,
                      sizeof problem) != PSNR_OK) {
        throw py::value_error(problem);
    }
    return found;
}

}  // namespace

// The method is checked first, so an unknown name raises ValueError before either curve is read.
double bd_rate(const py::object& anchor, const py::object& test, const py::object& method)
{
    const auto name = method.cast<std::string>();
    if (name != "pchip" && name != "cubic") {
        throw py::value_error("invalid value '" + name + "' for method");
    }
    return delta(anchor, test, name == "pchip" ? PSNR_BD_RATE_PCHIP : PSNR_BD_RATE_CUBIC);
}

// This always uses the cubic method and offers no method choice.
double bd_psnr(const py::object& anchor, const py::object& test)
{
    return delta(anchor, test, PSNR_BD_PSNR_CUBIC);
}
