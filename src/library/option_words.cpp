// SPDX-License-Identifier: BSD-2-Clause
// The C interface's option words and format words: what psnr-report's
// command line and the Python module's keywords say, read in one place.
#include <psnr/psnr.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "library/public_values.h"

namespace {

// Decimal digits alone, at most 64 bits.
bool read_whole(std::string_view text, std::uint64_t& value)
{
    // For an unsigned target from_chars reads no sign and no leading space, and it reports
    // overflow past 64 bits as an error; `after == end` refuses trailing text. So "12" passes,
    // while "+12", " 12" and "12a" fail.
    const char* const end = text.data() + text.size();
    const auto [after, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc{} && after == end;
}

// A finite number above 0, read as strtod reads it in the C locale.
bool read_positive(std::string_view text, double& value)
{
    // from_chars also accepts "inf" and "nan", which isfinite turns away; "0" and negatives fail
    // the last test, so "0.5" passes and "0" does not.
    const char* const end = text.data() + text.size();
    const auto [after, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc{} && after == end && std::isfinite(value) &&
           value > 0.0;
}

// Two numbers of at most 32 bits, `between` them: "1920x1080", "0+8".
bool read_pair(std::string_view text, char between, std::uint32_t& first, std::uint32_t& second)
{
    // Splits at the first separator only; a second one lands in the right half and fails
    // read_whole, and each half must fit in 32 bits. So "1920x1080" gives 1920 and 1080, while
    // "1x2x3" fails.
    const std::size_t at = text.find(between);
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    if (at == std::string_view::npos || !read_whole(text.substr(0, at), a) ||
        !read_whole(text.substr(at + 1), b) || a > UINT32_MAX || b > UINT32_MAX) {
        return false;
    }
    first = static_cast<std::uint32_t>(a);
    second = static_cast<std::uint32_t>(b);
    return true;
}

// "WxH" or "WxH+X+Y", or "none".
bool read_crop(std::string_view value, psnr_options& options)
{
    // All four fields are reset first, so "640x360" leaves the offset at 0+0 and "none" clears an
    // earlier crop; a failed read is undone by psnr_set_option's copy.
    options.crop_width = options.crop_height = options.crop_x = options.crop_y = 0;
    if (value == "none") {
        return true;
    }
    // For "640x360+8+4" the first '+' splits the size "640x360" from the offset "8+4"; a width or
    // height of zero is refused.
    const std::size_t plus = value.find('+');
    return read_pair(value.substr(0, plus), 'x', options.crop_width, options.crop_height) &&
           options.crop_width > 0 && options.crop_height > 0 &&
           (plus == std::string_view::npos ||
            read_pair(value.substr(plus + 1), '+', options.crop_x, options.crop_y));
}

// "off", "auto" or "auto=K".
bool read_align(std::string_view value, std::uint32_t& window)
{
    constexpr std::uint32_t usual_window = 5;
    // Plain "auto" keeps the usual window of 5; "auto=K" needs K from 1 up to most_align_window,
    // because a window of 0 is what "off" stores.
    std::uint64_t read = usual_window;
    if (value == "off") {
        read = 0;
    } else if (value != "auto" &&
               (!value.starts_with("auto=") || !read_whole(value.substr(5), read) || read == 0 ||
                read > most_align_window)) {
        return false;
    }
    window = static_cast<std::uint32_t>(read);
    return true;
}

// A convention's name, in the order of psnr_convention's values.
bool read_convention(std::string_view value, std::int32_t& convention)
{
    constexpr std::string_view names[] = {"zero", "ffmpeg", "x264", "libvmaf", "aom-ctc", "jvet"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        if (value == names[i]) {
            convention = static_cast<std::int32_t>(i);
            return true;
        }
    }
    return false;
}

// Writes straight into `options`, in places before the value is known to be good (planes,
// identical); this holds only because psnr_set_option passes a copy and keeps it on success alone.
bool read_option(psnr_options& options, std::string_view name, std::string_view value)
{
    if (name == "convention") {
        return read_convention(value, options.convention);
    }
    if (name == "align") {
        return read_align(value, options.align);
    }
    // Parallel tables: the pointer at i belongs to the name at i, and each count is capped at
    // most_frame_count.
    std::uint64_t* const counts[] = {&options.skip_source, &options.skip_distorted,
                                     &options.frames};
    const std::string_view count_names[] = {"skip_source", "skip_distorted", "frames"};
    for (std::size_t i = 0; i < std::size(counts); ++i) {
        if (name == count_names[i]) {
            return read_whole(value, *counts[i]) && *counts[i] <= most_frame_count;
        }
    }
    if (name == "crop") {
        return read_crop(value, options);
    }
    if (name == "planes") {
        options.planes = value == "yuv" ? PSNR_PLANES_YUV : PSNR_PLANES_Y;
        return value == "y" || value == "yuv";
    }
    if (name == "identical") {
        if (value == "zero" || value == "inf") {
            options.identical = value == "zero" ? PSNR_IDENTICAL_ZERO : PSNR_IDENTICAL_INFINITE;
            return true;
        }
        options.identical = PSNR_IDENTICAL_CAPPED;
        return value.starts_with("cap:") && read_positive(value.substr(4), options.identical_cap);
    }
    if (name == "peak") {
        return read_positive(value, options.peak);
    }
    if (name == "threads") {
        // This digit test stands in for read_whole's result, which is discarded below; "" and "-1"
        // fail here, while "4" gives 4 and "100" gives 16.
        if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) {
            return false;
        }
        // Any count is a wish: the library takes at most 16 threads, and a
        // count past 64 bits is no less.
        std::uint64_t threads = 16;
        (void)read_whole(value, threads);
        options.threads = static_cast<std::int32_t>(threads < 16 ? threads : 16);
        return true;
    }
    return false;
}

}  // namespace

psnr_status psnr_set_option(psnr_options* options, const char* name, const char* value)
{
    // The size must equal this build's struct exactly, unlike read_options, which also accepts
    // older sizes.
    if (options == nullptr || name == nullptr || value == nullptr ||
        options->size != sizeof(psnr_options)) {
        return PSNR_INVALID_ARGUMENT;
    }
    // Changes go to a copy that replaces the caller's struct only when the word was read, so a
    // refused option leaves every field as it was.
    psnr_options changed = *options;
    if (!read_option(changed, name, value)) {
        return PSNR_INVALID_ARGUMENT;
    }
    *options = changed;
    return PSNR_OK;
}

psnr_status psnr_format_from_words(const char* size, const char* pixel_format, psnr_format* format)
{
    if (size == nullptr || pixel_format == nullptr || format == nullptr) {
        return PSNR_INVALID_ARGUMENT;
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // A size word that read_pair refuses counts as a width or height error; the pixel format word
    // is judged by psnr_format_from_name with these dimensions.
    if (!read_pair(size, 'x', width, height)) {
        return PSNR_INVALID_WIDTH_OR_HEIGHT;
    }
    return psnr_format_from_name(pixel_format, width, height, format);
}
