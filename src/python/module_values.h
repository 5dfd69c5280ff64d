// SPDX-License-Identifier: BSD-2-Clause
// psnr's Python values: keyword arguments read into the library's options,
// its outcomes raised as Python exceptions, and its values returned as a
// numpy structured array and a dict, with psnr-report's names.
#pragma once

#include <psnr/psnr.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <string>
#include <vector>

// Keyword arguments arrive as any object: each is checked here, so that a
// wrong one raises TypeError or ValueError naming it, never pybind11's
// message that repeats every argument (a bytes input whole). Their words
// are the library's: planes="y"|"yuv", identical="zero"|"inf"|"cap:DB",
// peak=None|number, threads=int.
void read_keywords(const pybind11::object& planes, const pybind11::object& convention,
                   const pybind11::object& identical, const pybind11::object& peak,
                   psnr_options& options);
void read_threads(const pybind11::object& threads, psnr_options& options);
// crop=None|"WxH"|"WxH+X+Y", as the library reads it.
void read_crop(const pybind11::object& crop, psnr_options& options);

// skip_source, skip_distorted and frames: whole numbers; align: None, "auto",
// "auto=K" or K.
void read_pairing(const pybind11::object& skip_source, const pybind11::object& skip_distorted,
                  const pybind11::object& frames, const pybind11::object& align,
                  psnr_options& options);

// What aligning found, as psnr-report's JSON says it: the offset, and the
// frames dropped, repeating and unpaired, from the frames' pairs.
pybind11::dict alignment_dict(const std::vector<psnr_frame_values>& frames,
                              const psnr_summary& summary);
// A name as the file system has its bytes, for the library's texts: the
// bytes that os.fsdecode turned into surrogates come back as they were.
std::string system_bytes(const pybind11::str& name);
// The str of a keyword; TypeError for anything else.
std::string read_text(const pybind11::object& value, const char* keyword);
// The int of a keyword (any object with __index__, as numpy's), past the
// range of long long as its nearest end; TypeError for anything else.
long long read_int(const pybind11::object& value);

// Raises what the outcome means to a Python caller, in the library's words:
// ValueError for a format or geometry refused (and where a Y4M header was,
// why, against the format given), OSError naming the input that cannot be
// read, MemoryError. Nothing for PSNR_OK.
void raise_for(psnr_status status, const psnr_summary& summary, const psnr_format* given,
               const pybind11::str (&names)[2]);

// What the summary says that a user would want to know, in the library's
// words: an input ending inside a frame, unequal lengths, no frame pair.
std::vector<pybind11::str> doubts(const psnr_summary& summary, const pybind11::str (&names)[2]);

// The frames as a structured array: frame, sse_y, psnr_y (and u and v with
// three planes).
pybind11::array frames_array(const std::vector<psnr_frame_values>& frames, int planes);

// Every figure of the summary, with psnr-report's JSON names, infinity as a
// float.
pybind11::dict summary_dict(const psnr_summary& summary);
