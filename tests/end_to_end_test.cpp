// SPDX-License-Identifier: BSD-2-Clause
// Runs the built psnr and checks standard output, standard error and the exit
// status byte for byte.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdint>
#include <string>
#include <vector>

#include "end_to_end.h"
#include "run_program.h"

namespace {

// The exact text psnr prints on standard output when it gets the wrong number of arguments; it is
// compared byte for byte, tabs and final newline included.
const std::string usage_text =
    "psnr x y <YUV format> <src.yuv> <dst.yuv> [multiplex]\n"
    "  x\t\tframe width\n"
    "  y\t\tframe height\n"
    "  YUV format\t420, 422, etc.\n"
    "  src.yuv\tsource video\n"
    "  dst.yuv\tdistorted video\n"
    "  [multiplex]\toptional\n";

// psnr takes five or six arguments, so these lists of 0, 4, 7 and 8 arguments fall on both sides
// of the accepted counts. Each one must print the usage on standard output, leave standard error
// empty and exit with 1.
TEST(usage, wrong_argument_counts_print_the_usage_text_on_standard_output)
{
    const std::vector<std::vector<std::string>> argument_lists = {
        {},
        {"352", "288", "420", "a.yuv"},
        {"352", "288", "420", "a.yuv", "b.yuv", "multiplex", "extra"},
        {"352", "288", "420", "a.yuv", "b.yuv", "multiplex", "extra", "more"},
    };
    for (const auto& arguments : argument_lists) {
        // The argument count names the failing row, since the lists themselves are not printed.
        SCOPED_TRACE(arguments.size());
        expect_result(run_psnr(arguments), usage_text, "", 1);
    }
}

// Both inputs are opened before width, height or format is checked. That is why a row with width 0
// and format 999 still reports an open error. The source is also opened before the distorted file,
// so when both fail only the source is named.
TEST_F(psnr_run, open_failures_come_before_any_number_is_looked_at)
{
    // An empty file that opens, used as the good input in each pair.
    const std::string present = write_file("present.yuv", {});
    const std::string missing = path("missing.yuv");
    // A directory path: it must fail to open as an input just as a missing file does.
    const std::string folder = directory_.string();
    struct case_row {
        std::vector<std::string> arguments;
        std::string message;
    };
    // Rows are ordered so that each failure could only come from the named file. In the fourth
    // row, a present source and an invalid width still give the decoded-file error, not a number
    // error.
    const std::vector<case_row> rows = {
        {{"0", "0", "999", missing, missing}, " Error opening sourcefile.\n"},
        {{"352", "288", "420", missing, present}, " Error opening sourcefile.\n"},
        {{"352", "288", "420", present, missing}, " Error opening decodedfile.\n"},
        {{"0", "288", "445", present, missing}, " Error opening decodedfile.\n"},
        {{"352", "288", "420", folder, present}, " Error opening sourcefile.\n"},
        {{"352", "288", "420", present, folder}, " Error opening decodedfile.\n"},
        {{"352", "288", "420", folder, folder}, " Error opening sourcefile.\n"},
    };
    for (const case_row& row : rows) {
        // Indexes 3 and 4 are the two input paths, which tell the rows apart.
        SCOPED_TRACE(row.arguments[3] + " " + row.arguments[4]);
        expect_failure(run_psnr(row.arguments), row.message);
    }
}

// Width and height are checked before the format code, so a row with both a zero width and the bad
// code 445 reports the size error. The format message appears only once the size has passed.
TEST_F(psnr_run, numeric_arguments_are_checked_in_order)
{
    const std::string empty = write_file("empty.yuv", {});
    struct case_row {
        std::string width, height, format, message;
    };
    // An empty height fails while an empty format passes (see the accepted list below). A width of
    // 715827883 fails because 3 × 715827883 = 2147483649 exceeds INT32_MAX. 65536 × 65536 and
    // negative sizes fail for the same size rule.
    const std::vector<case_row> rows = {
        {"0", "288", "420", " Invalid width or height.\n"},
        {"abc", "288", "420", " Invalid width or height.\n"},
        {"352", "0", "420", " Invalid width or height.\n"},
        {"352", "", "420", " Invalid width or height.\n"},
        {"0", "288", "445", " Invalid width or height.\n"},
        {"352", "288", "445", " Invalid YUV format.\n"},
        {"352", "288", "-4294966851", " Invalid YUV format.\n"},
        {"352", "288", "-2147483649", " Invalid YUV format.\n"},
        {"352", "288", "2147483647", " Invalid YUV format.\n"},
        // 3 * width * height must fit in a signed 32-bit size.
        {"715827883", "1", "420", " Invalid width or height.\n"},
        {"65536", "65536", "400", " Invalid width or height.\n"},
        {"4294967295", "4294967295", "400", " Invalid width or height.\n"},
        {"-1", "-1", "445", " Invalid width or height.\n"},
    };
    for (const case_row& row : rows) {
        SCOPED_TRACE(row.width + " " + row.height + " " + row.format);
        // Both inputs are the same empty file, so only the numeric arguments can cause the
        // failure.
        expect_failure(run_psnr({row.width, row.height, row.format, empty, empty}), row.message);
    }
}

// Each list passes every check. With two empty inputs no frame is compared, and the run prints an
// average of 0.000000. Trailing text after a width such as "352x" and an empty or unusual sixth
// word are all accepted. 715827882 × 1 is the largest width whose triple still fits.
TEST_F(psnr_run, accepted_arguments_measure_the_inputs)
{
    const std::string empty = write_file("empty.yuv", {});
    const std::vector<std::vector<std::string>> argument_lists = {
        {"352x", "288", "420"},
        {"352", "288", "444"},
        {"352", "288", ""},
        {"352", "288", "-0"},
        {"352", "288", "2147483648"},
        {"352", "288", "99999999999"},
        {"352", "288", "-1"},
        {"352", "288", "-2147483648"},
        {"715827882", "1", "444"},
        {"352", "288", "420", "Multiplex"},
        {"352", "288", "420", "multiplex"},
        {"352", "288", "420", ""},
    };
    for (auto arguments : argument_lists) {
        SCOPED_TRACE(arguments[0] + " " + arguments[1] + " " + arguments[2]);
        // The two file paths go in at position 3: after width, height and format, and before any
        // mode word.
        arguments.insert(arguments.begin() + 3, {empty, empty});
        expect_average(run_psnr(arguments), "0.000000");
    }
}

// One parameterised case: a geometry, the bytes of both inputs, and the average psnr must print
// for them.
struct measured_pair {
    const char* name;
    std::vector<std::string> geometry;  // width, height, code and an optional mode word
    // Written verbatim to a file; an empty vector gives an empty input.
    std::vector<std::uint8_t> source;
    std::vector<std::uint8_t> distorted;
    // The expected average exactly as printed, with six decimals.
    const char* average;
};

// Lets googletest print a case by its name instead of dumping its byte vectors.
void PrintTo(const measured_pair& pair, std::ostream* out)
{
    *out << pair.name;
}

class measured_run : public psnr_run, public testing::WithParamInterface<measured_pair> {};

TEST_P(measured_run, prints_the_mean_frame_psnr)
{
    const measured_pair& pair = GetParam();
    // Width, height and code come first; the file paths follow, and then the optional mode word,
    // to match psnr's argument order.
    std::vector<std::string> arguments(pair.geometry.begin(), pair.geometry.begin() + 3);
    arguments.push_back(write_file("source.yuv", pair.source));
    arguments.push_back(write_file("distorted.yuv", pair.distorted));
    if (pair.geometry.size() == 4) {
        arguments.push_back(pair.geometry[3]);
    }
    expect_average(run_psnr(arguments), pair.average);
}

// 36 bytes are three whole 12-byte frames of 4 x 2 in code 420, since 8 × 3 / 2 = 12. The values i
// × 7 wrap modulo 256, so neighbouring bytes differ.
const std::vector<std::uint8_t> three_frames_of_4x2_420 = [] {
    std::vector<std::uint8_t> bytes(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    }
    return bytes;
}();

// Adds each delta to the byte at its index, wrapping modulo 256 through the uint8_t cast. The
// bytes are taken by value, so the caller's vector is untouched.
std::vector<std::uint8_t> with_changes(std::vector<std::uint8_t> bytes,
                                       const std::vector<std::pair<std::size_t, int>>& changes)
{
    for (const auto& [at, delta] : changes) {
        bytes[at] = static_cast<std::uint8_t>(bytes[at] + delta);
    }
    return bytes;
}

// Worked values: one 1x1 sample off by one gives 20·log10(255) = 48.130804. Two samples with one
// off gives 3.0103 dB more (51.141104). An identical frame adds 0, so 0 and 48.130804 average to
// 24.065402. Interleaved 2x1 444 compares bytes 1, 3 and 5, each off by 255, but divides by luma
// size 2: 10·log10(2/3) = -1.760913. "MULTIPLEX" stays planar, so byte 0 off by 8 gives 33.079304.
// With 30 of 36 bytes, only two frames are compared and the +100 at byte 24 is ignored, giving
// 10·log10(255²·8) = 57.161703. In 3x3 411, byte 13 starts frame 1: (0 + 57.673228) / 2 =
// 28.836614.
INSTANTIATE_TEST_SUITE_P(
    frame_pairs, measured_run,
    testing::Values(
        measured_pair{"two_empty_inputs", {"1", "1", "400"}, {}, {}, "0.000000"},
        measured_pair{"shorter_than_one_frame", {"4", "2", "420"}, {1, 2, 3}, {1, 2, 4}, "0.000000"},
        measured_pair{"one_sample_off_by_one", {"1", "1", "400"}, {10}, {11}, "48.130804"},
        measured_pair{"one_of_two_samples_off", {"2", "1", "400"}, {10, 20}, {10, 21}, "51.141104"},
        measured_pair{"identical_frame_counts_as_zero_db", {"1", "1", "400"}, {7, 10}, {7, 11},
                      "24.065402"},
        measured_pair{"every_sample_off_by_255", {"2", "2", "400"}, {0, 0, 0, 0},
                      {255, 255, 255, 255}, "0.000000"},
        measured_pair{"planar_ignores_chroma", {"2", "2", "420"}, {1, 2, 3, 4, 5, 6},
                      {1, 2, 3, 4, 50, 60}, "0.000000"},
        measured_pair{"interleaved_ignores_even_bytes", {"2", "1", "422", "multiplex"},
                      {1, 2, 3, 4}, {9, 2, 9, 4}, "0.000000"},
        measured_pair{"interleaved_counts_odd_bytes", {"2", "1", "422", "multiplex"}, {1, 2, 3, 4},
                      {1, 3, 3, 4}, "51.141104"},
        measured_pair{"interleaved_divides_by_luma_size", {"2", "1", "444", "multiplex"},
                      {0, 0, 0, 0, 0, 0}, {0, 255, 0, 255, 0, 255}, "-1.760913"},
        measured_pair{"interleaved_one_byte_frames_compare_nothing", {"1", "1", "400", "multiplex"},
                      {1, 2, 3}, {4, 5, 6}, "0.000000"},
        measured_pair{"other_mode_word_stays_planar", {"2", "1", "422", "MULTIPLEX"}, {1, 2, 3, 4},
                      {9, 2, 3, 4}, "33.079304"},
        measured_pair{"longer_input_stops_at_the_shorter", {"1", "1", "400"}, {10, 10, 10},
                      {11, 11}, "48.130804"},
        measured_pair{"partial_frame_is_not_compared", {"4", "2", "420"}, three_frames_of_4x2_420,
                      with_changes({three_frames_of_4x2_420.begin(),
                                    three_frames_of_4x2_420.begin() + 30},
                                   {{0, 1}, {12, 1}, {24, 100}}),
                      "57.161703"},
        measured_pair{"odd_plane_frame_is_13_bytes", {"3", "3", "411"},
                      std::vector<std::uint8_t>(26, 5),
                      with_changes(std::vector<std::uint8_t>(26, 5), {{13, 1}}), "28.836614"}),
    [](const testing::TestParamInfo<measured_pair>& info) { return std::string(info.param.name); });

// Each stream is named in its own message, and neither failure is taken as an early end of input
// with an average printed.
TEST_F(psnr_run, read_errors_are_reported_not_taken_as_end_of_input)
{
    // Reading /proc/self/mem from its start fails with EIO.
    const std::string frames = write_file("frames.yuv", {1, 2, 3, 4});
    expect_failure(run_psnr({"1", "1", "400", "/proc/self/mem", frames}),
                   " Error reading sourcefile.\n");
    expect_failure(run_psnr({"1", "1", "400", frames, "/proc/self/mem"}),
                   " Error reading decodedfile.\n");
}

// A regular file that reports no size, as procfs files do, is read as a
// stream; named twice it is still two inputs, each read from its start.
// Against psnr's own command line, made a frame of 210 x 210 long by the
// mode word, with its first byte changed: frames that large are read in
// pieces, where a size of 0 would end the first one.
TEST_F(psnr_run, a_file_that_reports_no_size_is_read_whole)
{
    // The same stream named twice yields identical frames, each 0 dB, so the mean is 0.000000
    // whatever the command line holds.
    expect_average(run_psnr({"1", "1", "400", "/proc/self/cmdline", "/proc/self/cmdline"}), "0.000000");
    const std::string other = path("other.yuv");
    // A 100000-byte mode word makes the command line longer than one 66150-byte frame (210 × 210 ×
    // 3 / 2) but shorter than two.
    const std::string word(100000, 'w');
    std::string command_line;
    // This rebuilds the NUL-terminated command line that psnr itself will see in
    // /proc/self/cmdline, in the same argument order as the run on the last line.
    for (const std::string& argument : {std::string(PSNR_EXECUTABLE), std::string("210"), std::string("210"),
                                        std::string("420"), std::string("/proc/self/cmdline"), other, word}) {
        command_line += argument + '\0';
    }
    // The assertion guards the length: with exactly one whole frame, the expected average below is
    // that of a single frame.
    ASSERT_EQ(command_line.size() / (210 * 210 * 3 / 2), 1U);
    // Only byte 0, the first luma sample, differs by one. The squared error is 1 over 44100
    // samples, so the result is 10·log10(255²·210²) = 20·log10(255·210).
    command_line[0] = static_cast<char>(command_line[0] + 1);
    write_file("other.yuv", std::vector<std::uint8_t>(command_line.begin(), command_line.end()));
    char expected[32];
    // Formatted with "%f", the six decimals psnr prints.
    std::snprintf(expected, sizeof expected, "%f", 20.0 * std::log10(255.0 * 210.0));
    expect_average(run_psnr({"210", "210", "420", "/proc/self/cmdline", other, word}), expected);
}

// A full device and a closed standard output must both turn into the write error on standard
// error, not a silent success.
TEST_F(psnr_run, a_result_that_cannot_be_written_is_a_failure)
{
    const std::string frames = write_file("frames.yuv", {1, 2, 3, 4});
    expect_failure(run_psnr({"1", "1", "400", frames, frames}, output_target::device_full),
                   " Error writing result.\n");
    expect_failure(run_psnr({"1", "1", "400", frames, frames}, output_target::closed),
                   " Error writing result.\n");
}

}  // namespace
