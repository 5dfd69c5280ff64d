// SPDX-License-Identifier: BSD-2-Clause
#include "report_options.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string_view>
#include <utility>

// Printed by main for --help, which exits 0 when the text is written and flushed.
const char* const report_usage =
    "Usage: psnr-report [OPTION]... SOURCE DISTORTED\n"
    "Measure the PSNR of every frame of DISTORTED against SOURCE, raw YUV, Y4M or\n"
    "any video FFmpeg decodes, and print each frame's values and a summary. '-'\n"
    "reads standard input.\n"
    "\n"
    "  --size WxH            frame size of raw YUV input (Y4M's header tells; both\n"
    "                        inputs are raw YUV when it is given, else decoded\n"
    "                        unless Y4M)\n"
    "  --pixel-format NAME   layout of raw YUV input, as ffmpeg names it: yuv420p,\n"
    "                        yuv422p, yuv444p, gray, their p10le, p12le, p16le\n"
    "                        forms, gray10le..., uyvy422, yuyv422, nv12, nv21,\n"
    "                        p010le, p012le, p016le\n"
    "  --crop WxH[+X+Y]      compare only that window of every frame (the picture of\n"
    "                        a coded frame: 1920x1080 of 1920x1088)\n"
    "  --skip-source N       leave out the first N frames of SOURCE\n"
    "  --skip-distorted N    leave out the first N frames of DISTORTED\n"
    "  --frames N            compare at most N frame pairs\n"
    "  --align auto[=K]      pair frames by least luma error within K frames (default\n"
    "                        5): a late or early start, dropped source frames and\n"
    "                        repeated ones; rows then name each pair's source_frame\n"
    "  --bit-depth N         compare decoded inputs at N bits, shifting samples of\n"
    "                        fewer bits left (an 8-bit source against a 10-bit\n"
    "                        encode)\n"
    "  --planes y|yuv        measure luma alone (default) or every plane\n"
    "  --output csv|json|ffmpeg|vmaf-json|vmaf-xml\n"
    "                        one CSV row per frame (default), one JSON document,\n"
    "                        the lines of ffmpeg's psnr stats_file and the line\n"
    "                        it logs at the end, or libvmaf's log of its psnr\n"
    "                        feature (whose convention is then the default)\n"
    "  --summary FILE        write the summary to FILE too, as JSON's summary (for\n"
    "                        CSV and ffmpeg output, which hold none)\n"
    "  --convention NAME     whose figures to give, peak and identical planes:\n"
    "                        ffmpeg (default), x264, libvmaf, aom-ctc, jvet, or\n"
    "                        zero (identical planes at 0 dB)\n"
    "  --peak N              a sample's peak (default: the convention's)\n"
    "  --identical zero|inf|cap:DB\n"
    "                        how a plane with no difference counts (default: the\n"
    "                        convention's): 0 dB, infinity, or DB, which also caps\n"
    "                        every other value\n"
    "  --threads N           use at most N threads (default: as many as help)\n"
    "  --strict              fail where an input ends inside a frame or the inputs\n"
    "                        hold different numbers of frames, not just warn\n"
    "  --help                print this help and exit\n"
    "  --version             print the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 on an error, 2 on a usage error.\n";

namespace {

// One option and its value; false with the problem. The library reads the
// words it shares with every front end.
bool read_option(std::string_view name, std::string_view value, report_request& request,
                 std::string& size, std::string& pixel_format, std::string& problem)
{
    // A std::string is kept because the library needs a terminated text and the problem message
    // quotes the value.
    const std::string text(value);
    // For --size, --pixel-format and --summary, an empty value is refused by this start value.
    // --output and the library branch set `read` themselves.
    bool read = !value.empty();
    if (name == "--size") {
        size = text;
    } else if (name == "--pixel-format") {
        pixel_format = text;
    } else if (name == "--bit-depth") {
        // 8 to 16 in digits, with no leading zero.
        int depth = 0;
        // The && chain checks for an empty value first, which guards value[0]. For example, "10"
        // gives 10, "010" is refused for its leading zero, "10x" because `after` stops short of
        // `end`, and "7" for being out of range.
        const char* const end = value.data() + value.size();
        const auto [after, error] = std::from_chars(value.data(), end, depth);
        read = read && value[0] != '0' && error == std::errc{} && after == end && depth >= 8 &&
               depth <= 16;
        // A refused depth leaves 0, though the run ends with a usage error anyway.
        request.bit_depth = read ? depth : 0;
    } else if (name == "--summary") {
        request.summary_file = text;
    } else if (name == "--output") {
        constexpr std::pair<std::string_view, report_output> outputs[] = {
            {"csv", report_output::csv},
            {"json", report_output::json},
            {"ffmpeg", report_output::ffmpeg},
            {"vmaf-json", report_output::vmaf_json},
            {"vmaf-xml", report_output::vmaf_xml}};
        const auto* const named = std::find_if(std::begin(outputs), std::end(outputs),
                                               [&](const auto& o) { return o.first == value; });
        read = named != std::end(outputs);
        // An unknown name falls back to csv, but `read` is false, so the run stops.
        request.output = read ? named->second : report_output::csv;
    } else {
        // The library's words join with '_' where the command line's join with '-'.
        std::string word(name.substr(2));
        std::replace(word.begin(), word.end(), '-', '_');
        read = psnr_set_option(&request.options, word.c_str(), text.c_str()) == PSNR_OK;
    }
    if (!read) {
        problem = "invalid value '" + text + "' for " + std::string(name);
    }
    return read;
}

// Every "--" word other than "--", --help, --version and --strict must be in this list, or it is
// an unrecognized option.
bool takes_value(std::string_view name)
{
    for (const std::string_view known :
         {"--size", "--pixel-format", "--planes", "--output", "--peak", "--identical", "--threads",
          "--bit-depth", "--crop", "--skip-source", "--skip-distorted", "--frames", "--align",
          "--convention", "--summary"}) {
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
    // These defaults are set before the options are read so that those options override them.
    // After the loop, a vmaf output may still switch the convention.
    request.options.file_reading = PSNR_READ_MEASURED;
    request.options.convention = PSNR_CONVENTION_FFMPEG;
    std::string size;
    std::string pixel_format;
    int inputs = 0;
    bool options_end = false;
    bool convention_given = false;
    for (int i = 0; i < count; ++i) {
        const std::string_view word = arguments[i];
        // A single-dash word before "--" is refused. "-" itself is an operand meaning standard
        // input.
        if (!options_end && word.starts_with("-") && !word.starts_with("--") && word != "-") {
            problem = "unrecognized option '" + std::string(word) + "'";
            return false;
        }
        if (options_end || !word.starts_with("--")) {
            // Only two operands are taken; a third is refused.
            if (inputs == 2) {
                problem = "extra operand '" + std::string(word) + "'";
                return false;
            }
            request.inputs[inputs++] = word;
            continue;
        }
        // The name runs up to '=', or is the whole word when there is no '='.
        const std::size_t equals = word.find('=');
        const std::string_view name = word.substr(0, equals);
        // Noted whatever the order of words, so "--output vmaf-json --convention x264" keeps x264.
        convention_given = convention_given || name == "--convention";
        // After "--", every word is an operand, even "--help".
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
                       request, size, pixel_format, problem)) {
            return false;
        }
    }
    // Help and version succeed without operands. Any bad option met earlier has already returned
    // false.
    if (request.help || request.version) {
        return true;
    }
    // libvmaf's log holds libvmaf's values unless a convention is asked for.
    if (!convention_given &&
        (request.output == report_output::vmaf_json || request.output == report_output::vmaf_xml)) {
        request.options.convention = PSNR_CONVENTION_LIBVMAF;
    }
    // With one operand, the message names it.
    if (inputs < 2) {
        problem = inputs == 0 ? "missing inputs"
                              : "missing the distorted input after '" + request.inputs[0] + "'";
        return false;
    }
    // The two options go together: both or neither.
    if (size.empty() != pixel_format.empty()) {
        problem = "--size and --pixel-format go together";
        return false;
    }
    // PSNR_INVALID_FORMAT is blamed on the pixel format. Any other failure is blamed on the size,
    // read against that pixel format.
    request.format_given = !size.empty();
    switch (request.format_given
                ? psnr_format_from_words(size.c_str(), pixel_format.c_str(), &request.format)
                : PSNR_OK) {
    case PSNR_OK:
        return true;
    case PSNR_INVALID_FORMAT:
        problem = "invalid value '" + pixel_format + "' for --pixel-format";
        return false;
    default:
        problem = "invalid value '" + size + "' for --size with --pixel-format " + pixel_format;
        return false;
    }
}
