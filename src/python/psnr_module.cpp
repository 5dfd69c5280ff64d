// SPDX-License-Identifier: BSD-2-Clause
// The Python module psnr over libpsnr: sequences from paths, files,
// descriptors or bytes (module_measure), and frames in numpy arrays
// (module_compare). Its docstrings are its manual (module_manual.h):
// help(psnr).
#include <psnr/psnr.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <string>

#include "module_bd_rate.h"
#include "module_compare.h"
#include "module_manual.h"
#include "module_measure.h"

namespace py = pybind11;

PYBIND11_MODULE(_psnr, module)
{
    module.doc() = module_doc;
    // pybind11 looks numpy's C API up on first use, in a static whose guard
    // one thread holds while importing numpy hands the GIL to another: two
    // threads whose first calls meet there would wait for each other for
    // ever. Importing the module is one thread's work: look it up now.
    (void)py::dtype::of<double>();
    // Each docstring opens with the function's typed signature, which
    // pybind11 would give with every parameter an object.
    py::options options;
    options.disable_function_signatures();
    py::class_<result>(module, "Result", result_doc)
        .def_readonly("frames", &result::frames)
        .def_readonly("summary", &result::summary)
        // psnr's figure is the summary's, as the library defines it.
        .def_property_readonly("mean", [](const result& r) { return r.summary["tool_mean"]; })
        .def(
            "to_pandas",
            [](const result& r) {
                py::module_ pandas;
                try {
                    pandas = py::module_::import("pandas");
                } catch (const py::error_already_set& missing) {
                    if (!missing.matches(PyExc_ImportError)) {
                        throw;
                    }
                    throw py::import_error(
                        "to_pandas() needs pandas: pip install pandas (Debian: python3-pandas)");
                }
                return pandas.attr("DataFrame")(r.frames);
            },
            to_pandas_doc)
        .def("__repr__", [](const result& r) {
            char mean[400];
            (void)psnr_figure_text(r.summary["tool_mean"].cast<double>(), mean, sizeof mean);
            return "<psnr.Result: " + std::to_string(r.frames.shape(0)) + " frames, mean " +
                   std::string(mean) + ">";
        });
    module.def("measure", &measure, measure_doc, py::arg("source"), py::arg("distorted"),
               py::kw_only(), py::arg("width") = py::none(), py::arg("height") = py::none(),
               py::arg("pixel_format") = py::none(), py::arg("planes") = "y",
               py::arg("peak") = py::none(), py::arg("identical") = py::none(),
               py::arg("threads") = 0, py::arg("strict") = false, py::arg("crop") = py::none(),
               py::arg("bit_depth") = py::none(), py::arg("skip_source") = 0,
               py::arg("skip_distorted") = 0, py::arg("frames") = 0, py::arg("align") = py::none(),
               py::arg("convention") = "ffmpeg");
    module.def("compare", &compare, compare_doc, py::arg("reference"), py::arg("distorted"),
               py::kw_only(), py::arg("convention") = "ffmpeg", py::arg("peak") = py::none(),
               py::arg("identical") = py::none(), py::arg("crop") = py::none());
    module.def("bd_rate", &bd_rate, bd_rate_doc, py::arg("anchor"), py::arg("test"), py::kw_only(),
               py::arg("method") = "pchip");
    module.def("bd_psnr", &bd_psnr, bd_psnr_doc, py::arg("anchor"), py::arg("test"));
    module.def("version", &psnr_version, version_doc);
}
