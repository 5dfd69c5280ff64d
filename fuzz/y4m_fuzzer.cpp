// SPDX-License-Identifier: BSD-2-Clause
// Arbitrary bytes after "YUV4MPEG2 ": the header parser's values hold
// together, and the whole input, measured in every plane against fixed raw
// frames of the format its header names, gives the same outcome and values
// whether it is read as a file (by position, or in order after a frame line
// with parameters) or through a pipe.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "containers/y4m_header.h"
#include "fuzz_inputs.h"
#include "reading/psnr_measurement.h"

namespace {

int file_holding(const std::vector<std::uint8_t>& bytes)
{
    const int fd = memfd_create("sequence", MFD_CLOEXEC);
    require(fd >= 0);
    write_all(fd, bytes.data(), bytes.size());
    require(lseek(fd, 0, SEEK_SET) == 0);
    return fd;
}

int pipe_holding(const std::vector<std::uint8_t>& bytes)
{
    int ends[2];
    require(pipe2(ends, O_CLOEXEC) == 0);
    require(fcntl(ends[1], F_SETPIPE_SZ, 1 << 20) >= static_cast<int>(bytes.size()));
    write_all(ends[1], bytes.data(), bytes.size());
    close(ends[1]);
    return ends[0];
}

struct outcome {
    measure_status status;
    measure_result result;
};

outcome measured(int source_fd, int distorted_fd, const pixel_format& format)
{
    outcome got{};
    psnr_rule rules[rule_depths];
    std::fill(std::begin(rules), std::end(rules), psnr_rule{255.0, identical_rule::zero, 0.0});
    got.status = measure_sequences(source_fd, distorted_fd, format_frames(&format, true, rules, {}),
                                   file_access::measured, 2, nullptr, true, got.result);
    close(source_fd);
    close(distorted_fd);
    return got;
}

bool same_values(const measure_result& a, const measure_result& b)
{
    for (int p = 0; p < 3; ++p) {
        if (a.statistics.planes[p].psnr_sum != b.statistics.planes[p].psnr_sum ||
            a.statistics.planes[p].sse != b.statistics.planes[p].sse) {
            return false;
        }
    }
    return a.statistics.frames == b.statistics.frames &&
           a.ends[0].whole_frames == b.ends[0].whole_frames &&
           a.ends[0].trailing_bytes == b.ends[0].trailing_bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> input(y4m_signature.begin(), y4m_signature.end());
    input.insert(input.end(), data, data + size);
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    const std::size_t newline = text.find('\n');
    container_header header{};
    if (newline == std::string_view::npos ||
        parse_y4m_header(text.substr(0, newline), header) != header_check::ok) {
        return 0;
    }
    // A frame past the largest is sized just past it, so that no sum overflows.
    const std::uint64_t luma = std::uint64_t{header.format.width} * header.format.height;
    const auto frame_bytes = static_cast<std::uint64_t>(header.frame_bytes);
    require(frame_bytes > largest_frame_bytes
                ? frame_bytes == largest_frame_bytes + 1 && 6 * luma > largest_frame_bytes
                : frame_bytes >= luma && frame_bytes <= 6 * luma);
    if (luma > 4096 || input.size() > (std::size_t{1} << 20) ||
        check_pixel_format(header.format) != format_check::ok) {
        return 0;
    }
    require(check_y4m_header(header, header.format) == header_check::ok);

    std::vector<std::uint8_t> raw(static_cast<std::size_t>(header.frame_bytes) * 64);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        raw[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    const outcome from_file = measured(file_holding(input), file_holding(raw), header.format);
    const outcome from_pipe = measured(pipe_holding(input), file_holding(raw), header.format);
    require(from_file.status == from_pipe.status);
    require(from_file.status != measure_status::ok ||
            same_values(from_file.result, from_pipe.result));
    return 0;
}
