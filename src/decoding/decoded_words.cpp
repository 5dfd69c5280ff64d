// SPDX-License-Identifier: BSD-2-Clause
#include "decoding/decoded_measurement.h"

std::string decoded_problem_text(const decoded_run& run, const std::string (&names)[2],
                                 const std::string& raw_words)
{
    // names is indexed by run.input, which every outcome except ok and refused sets or leaves
    // pointing at one of the two inputs.
    const std::string& name = names[run.input];
    switch (run.outcome) {
    case decoded_outcome::ok:
        break;
    case decoded_outcome::unavailable:
        // An empty problem comes from a build without the libraries, whose measure_decoded sets
        // none; a load failure carries the loader's words.
        if (!run.problem.empty()) {
            return name + ": not Y4M, and FFmpeg's libraries cannot be loaded to decode it (" +
                   run.problem + "): install them, or give " + raw_words + " for raw YUV";
        }
        return name +
               ": not Y4M, and this build has no FFmpeg libraries to decode it: build it with "
               "libavformat-dev, libavcodec-dev and libavutil-dev installed, or give " +
               raw_words + " for raw YUV";
    case decoded_outcome::unreadable:
        return name + ": neither Y4M nor a video FFmpeg can read (" + run.problem + "): give " +
               raw_words + " for raw YUV";
    case decoded_outcome::broken:
        return name + ": " + run.problem;
    case decoded_outcome::formats_differ:
        // A non-empty problem means a frame changed in mid-run; an empty one means the first
        // frames differed, described from both inputs.
        if (!run.problem.empty()) {
            return name + ": " + run.problem;
        }
        return names[0] + " is " + std::to_string(run.inputs[0].width) + "x" +
               std::to_string(run.inputs[0].height) + " " + run.inputs[0].pixel_format + ", " +
               names[1] + " " + std::to_string(run.inputs[1].width) + "x" +
               std::to_string(run.inputs[1].height) + " " + run.inputs[1].pixel_format +
               ": frames of one size and pixel format are compared";
    case decoded_outcome::unmeasurable:
        return name + ": frames of pixel format " + run.problem + " cannot be measured";
    case decoded_outcome::refused:
        // Refusals come from the session or from the stop flag, so the status text names no input.
        return psnr_status_text(run.status);
    }
    return {};
}

// Each field's kind tells which of the text, count and figure slots holds its value; the other
// slots are left zero or empty.
std::vector<input_field> input_fields(const decoded_input& input)
{
    return {
        {"container", input_field::text, input.container, 0, 0.0},
        {"codec", input_field::text, input.codec, 0, 0.0},
        {"width", input_field::count, {}, input.width, 0.0},
        {"height", input_field::count, {}, input.height, 0.0},
        {"pixel_format", input_field::text, input.pixel_format, 0, 0.0},
        {"frame_rate", input_field::figure, {}, 0, input.frame_rate},
        {"frames", input_field::count, {}, input.frames, 0.0},
        {"bitrate", input_field::figure, {}, 0, input.bitrate},
    };
}
