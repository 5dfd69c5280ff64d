// SPDX-License-Identifier: BSD-2-Clause
#include "report_options.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

const char* const report_usage =
    "Usage: psnr-report [OPTION]... SOURCE DISTORTED\n"
    "Measure the PSNR of every frame of DISTORTED against SOURCE, raw YUV or Y4M,\n"
    "and print each frame's values and a summary. '-' reads standard input.\n"
    "\n"
    "  --size WxH            frame size of raw YUV input (Y4M's header tells)\n"
    "  --pixel-format NAME   layout of raw YUV input, as ffmpeg names it: yuv420p,\n"
    "                        yuv422p, yuv444p, gray, their p10le, p12le, p16le\n"
    "                        forms, gray10le..., uyvy422\n"
    "  --planes y|yuv        measure luma alone (default) or every plane\n"
    "  --output csv|json     one CSV row per frame (default), or one JSON document\n"
    "  --peak N              a sample's peak (default 2^bits - 1)\n"
    "  --identical zero|inf|cap:DB\n"
    "                        how a plane with no difference counts: 0 dB (default),\n"
    "                        infinity, or DB, which also caps every other value\n"
    "  --threads N           use at most N threads (default: as many as help)\n"
    "  --strict              fail where an input ends inside a frame or the inputs\n"
    "                        hold different numbers of frames, not just warn\n"
    "  --help                print this help and exit\n"
    "  --version             print the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 on an error, 2 on a usage error.\n";

namespace {

bool read_number(std::string_view text, std::uint32_t& value)
{
    const char* const end = text.data() + text.size();
    const auto [after, error] = std::from_chars(text.data(), end, value);
    return error == std::errc{} && after == end && !text.empty();
}

bool read_real(std::string_view text, double& value)
{
    const char* const end = text.data() + text.size();
    const auto [after, error] = std::from_chars(text.data(), end, value);
    return error == std::errc{} && after == end && !text.empty() && std::isfinite(value);
}

bool read_size(std::string_view text, psnr_format& format)
{
    const std::size_t x = text.find('x');
    return x != std::string_view::npos && read_number(text.substr(0, x), format.width) &&
           read_number(text.substr(x + 1), format.height) && format.width > 0 && format.height > 0;
}

bool read_identical(std::string_view text, psnr_options& options)
{
    if (text == "zero" || text == "inf") {
        options.identical = text == "zero" ? PSNR_IDENTICAL_ZERO : PSNR_IDENTICAL_INFINITE;
        return true;
    }
    options.identical = PSNR_IDENTICAL_CAPPED;
    return text.starts_with("cap:") && read_real(text.substr(4), options.identical_cap);
}

// One option and its value; false with the problem.
bool read_option(std::string_view name, std::string_view value, report_request& request,
                 std::string& pixel_format, bool& sized, std::string& problem)
{
    bool read = false;
    if (name == "--size") {
        read = sized = read_size(value, request.format);
    } else if (name == "--pixel-format") {
        pixel_format = value;
        read = !value.empty();
    } else if (name == "--planes") {
        request.options.planes = value == "yuv" ? PSNR_PLANES_YUV : PSNR_PLANES_Y;
        read = value == "y" || value == "yuv";
    } else if (name == "--output") {
        request.output = value == "json" ? report_output::json : report_output::csv;
        read = value == "csv" || value == "json";
    } else if (name == "--peak") {
        read = read_real(value, request.options.peak) && request.options.peak > 0.0;
    } else if (name == "--identical") {
        read = read_identical(value, request.options);
    } else if (name == "--threads") {
        std::uint32_t threads = 0;
        read = read_number(value, threads) && threads <= 1024;
        request.options.threads = static_cast<std::int32_t>(threads);
    }
    if (!read) {
        problem = "invalid value '" + std::string(value) + "' for " + std::string(name);
    }
    return read;
}

bool takes_value(std::string_view name)
{
    for (const std::string_view known : {"--size", "--pixel-format", "--planes", "--output",
                                         "--peak", "--identical", "--threads"}) {
        if (name == known) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool read_report_arguments(int count, char** arguments, report_request& request,
                           std::string& problem)
{
    request.options.file_reading = PSNR_READ_MEASURED;
    std::string pixel_format;
    bool sized = false;
    int inputs = 0;
    bool options_end = false;
    for (int i = 0; i < count; ++i) {
        const std::string_view word = arguments[i];
        if (options_end || !word.starts_with("--")) {
            if (inputs == 2) {
                problem = "extra operand '" + std::string(word) + "'";
                return false;
            }
            request.inputs[inputs++] = word;
            continue;
        }
        const std::size_t equals = word.find('=');
        const std::string_view name = word.substr(0, equals);
        if (word == "--") {
            options_end = true;
        } else if (word == "--help" || word == "--version" || word == "--strict") {
            (word == "--help"      ? request.help
             : word == "--version" ? request.version
                                   : request.strict) = true;
        } else if (!takes_value(name)) {
            problem = "unrecognized option '" + std::string(word) + "'";
            return false;
        } else if (equals == std::string_view::npos && i + 1 == count) {
            problem = "option '" + std::string(name) + "' requires a value";
            return false;
        } else if (!read_option(
                       name,
                       equals == std::string_view::npos ? arguments[++i] : word.substr(equals + 1),
                       request, pixel_format, sized, problem)) {
            return false;
        }
    }
    if (request.help || request.version) {
        return true;
    }
    if (inputs < 2) {
        problem = inputs == 0 ? "missing inputs"
                              : "missing the distorted input after '" + request.inputs[0] + "'";
        return false;
    }
    if (sized != !pixel_format.empty()) {
        problem = "--size and --pixel-format go together";
        return false;
    }
    request.format_given = sized;
    if (sized && psnr_format_from_name(pixel_format.c_str(), request.format.width,
                                       request.format.height, &request.format) != PSNR_OK) {
        problem =
            "invalid value '" + pixel_format + "' for --pixel-format, or a size it cannot have";
        return false;
    }
    return true;
}
