// SPDX-License-Identifier: BSD-2-Clause
// Arbitrary bytes after "YUV4MPEG2 ": the header parser's values hold
// together, and the whole input, measured against fixed raw frames, gives
// the same outcome and figure whether it is read as a file (by position, or
// in order after a frame line with parameters) or through a pipe.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "frames/frame_geometry.h"
#include "fuzz_inputs.h"
#include "reading/psnr_measurement.h"
#include "frames/y4m_header.h"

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
    double average;
};

outcome measured(int source_fd, int distorted_fd, const frame_geometry& geometry)
{
    outcome got{measure_status::ok, -1.0};
    got.status = measure_sequences(source_fd, distorted_fd, geometry, file_access::measured,
                                   got.average, 2);
    close(source_fd);
    close(distorted_fd);
    return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> input(y4m_signature.begin(), y4m_signature.end());
    input.insert(input.end(), data, data + size);
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    const std::size_t newline = text.find('\n');
    y4m_header header{};
    if (newline == std::string_view::npos ||
        parse_y4m_header(text.substr(0, newline), header) != y4m_check::ok) {
        return 0;
    }
    const std::int64_t luma = std::int64_t{header.width} * header.height;
    require(header.frame_bytes >= luma && header.frame_bytes <= 3 * luma);
    if (luma > 4096 || input.size() > (std::size_t{1} << 20)) {
        return 0;
    }
    const frame_geometry geometry =
        make_frame_geometry(header.width, header.height, header.format_code, false);
    require(check_y4m_header(header, geometry) == y4m_check::ok);

    std::vector<std::uint8_t> raw(static_cast<std::size_t>(geometry.frame_size) * 64);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        raw[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    const outcome from_file = measured(file_holding(input), file_holding(raw), geometry);
    const outcome from_pipe = measured(pipe_holding(input), file_holding(raw), geometry);
    require(from_file.status == from_pipe.status);
    require(from_file.status != measure_status::ok || from_file.average == from_pipe.average);
    return 0;
}
