// SPDX-License-Identifier: BSD-2-Clause
// Arbitrary argument vectors through the argument count, the decimal
// conversion, the checks and the frame geometry. The input is the words of
// the command line after the program name, each ended by a NUL byte.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "frames/frame_geometry.h"

namespace {

// Aborting is what the fuzzer records as a failing input.
void require(bool holds)
{
    if (!holds) {
        std::abort();
    }
}

// The same conversion by the C library's strtoull, saturated at 32 bits.
std::uint32_t library_conversion(const std::string& text)
{
    // errno is cleared so that an ERANGE seen afterwards can only come from this call.
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    const bool out_of_range = errno == ERANGE;
    std::size_t at = 0;
    // Leading white space is skipped the way strtoull skips it, to find whether a minus sign
    // follows.
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) {
        ++at;
    }
    const bool negative = at < text.size() && text[at] == '-';
    // strtoull negates a value after a minus, so "-5" gives 2^64 - 5. Negating back gives a
    // magnitude of 5, which fits, and the cast then yields 4294967291.
    const unsigned long long magnitude = negative ? 0ULL - value : value;
    if (out_of_range || magnitude > 4294967295ULL) {
        return 4294967295U;
    }
    return static_cast<std::uint32_t>(value);
}

void check_geometry(const std::string& width, const std::string& height, const std::string& format,
                    const std::string& mode)
{
    psnr_geometry checked{};
    const std::uint32_t w = convert_decimal_u32(width);
    const std::uint32_t h = convert_decimal_u32(height);
    // Values above 2147483647 turn negative here, so "4294967295" becomes -1 and passes the test
    // code <= 444.
    const auto code = static_cast<std::int32_t>(convert_decimal_u32(format));
    switch (read_geometry_arguments(width, height, format, mode, checked)) {
    case argument_check::invalid_width_or_height:
        // The 64-bit product cannot overflow. For example, 30000 by 30000 gives 2700000000, which
        // is above 2147483647, so it counts as invalid.
        require(w == 0 || h == 0 || std::uint64_t{w} * h * 3 > 2147483647U);
        return;
    case argument_check::invalid_format:
        require(w != 0 && h != 0 && std::uint64_t{w} * h * 3 <= 2147483647U && code > 444);
        return;
    case argument_check::ok:
        break;
    }
    require(w != 0 && h != 0 && code <= 444);
    const bool interleaved = mode == "multiplex";
    require(checked.width == w && checked.height == h && checked.format_code == code &&
            checked.multiplex == (interleaved ? 1 : 0));
    // The geometry must match the checked struct's frame size. Multiplex compares every second
    // byte from byte 1 to the frame's end, and planar compares each byte of the luma plane.
    const frame_geometry geometry = make_frame_geometry(w, h, code, interleaved);
    require(psnr_frame_bytes(&checked) == static_cast<std::uint64_t>(geometry.frame_size));
    require(std::int64_t{geometry.luma_size} == std::int64_t{w} * h);
    require(geometry.frame_size >= geometry.luma_size && geometry.frame_size <= 3 * geometry.luma_size);
    require(geometry.sample_step == (interleaved ? 2 : 1));
    require(geometry.sample_first == geometry.sample_step - 1);
    require(geometry.sample_end == (interleaved ? geometry.frame_size : geometry.luma_size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> words;
    std::string word;
    // Bytes after the last NUL never form a word, and at most eight words are kept.
    for (std::size_t i = 0; i < size && words.size() < 8; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    for (const std::string& text : words) {
        require(convert_decimal_u32(text) == library_conversion(text));
    }
    const int argc = static_cast<int>(words.size()) + 1;
    // argc adds the program name, so five or six words make a valid count.
    require(is_valid_argument_count(argc) == (argc == 6 || argc == 7));
    if (words.size() >= 3) {
        // The sixth word is the mode. Without one, an empty mode is used, which is not multiplex.
        check_geometry(words[0], words[1], words[2], words.size() >= 6 ? words[5] : "");
    }
    return 0;
}
