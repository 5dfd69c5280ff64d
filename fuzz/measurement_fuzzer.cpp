// SPDX-License-Identifier: BSD-2-Clause
// Arbitrary geometry and bytes for both inputs, measured through every way
// of reading (files, files read from an offset, pipes, one pipe named twice;
// files by position or through maps) with one to three workers against a
// plain computation, and every kernel variant the CPU runs against the
// plain reference kernel.
//
// Input: width, height, format choice, mode and arrival flags, offset, two
// bytes that choose the split, workers and file access, then the source bytes
// up to the split, then the distorted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "frames/frame_geometry.h"
#include "fuzz_inputs.h"
#include "frames/frame_psnr.h"
#include "reading/psnr_measurement.h"
#include "kernels/squared_error_kernels.h"
#include "containers/y4m_header.h"

namespace {

int file_holding(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    const int fd = memfd_create("sequence", MFD_CLOEXEC);
    require(fd >= 0);
    const std::vector<std::uint8_t> lead(offset, 0xA5);
    write_all(fd, lead.data(), lead.size());
    write_all(fd, bytes.data(), bytes.size());
    require(lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset));
    return fd;
}

// A pipe that already holds the bytes and has no writer left.
int pipe_holding(const std::vector<std::span<const std::uint8_t>>& pieces)
{
    int ends[2];
    require(pipe2(ends, O_CLOEXEC) == 0);
    fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
    for (const auto piece : pieces) {
        write_all(ends[1], piece.data(), piece.size());
    }
    close(ends[1]);
    return ends[0];
}

std::uint64_t plain_sse(const std::uint8_t* a, const std::uint8_t* b, const frame_geometry& g)
{
    std::uint64_t sum = 0;
    for (std::int32_t i = g.sample_first; i < g.sample_end; i += g.sample_step) {
        const int d = a[i] - b[i];
        sum += static_cast<std::uint64_t>(d * d);
    }
    return sum;
}

double measured(int source_fd, int distorted_fd, const frame_geometry& geometry, int workers,
                file_access access)
{
    double average = -1.0;
    require(measure_sequences(source_fd, distorted_fd, geometry, access, average, workers) ==
            measure_status::ok);
    return average;
}

void check_kernels(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b)
{
    const std::size_t length = std::min(a.size(), b.size());
    const squared_error_kernel& reference = squared_error_kernel_variants().front();
    for (std::size_t start = 0; start < std::min<std::size_t>(length, 64); start += 7) {
        const std::size_t n = length - start;
        const std::uint64_t contiguous = reference.contiguous(a.data() + start, b.data() + start, n);
        const std::uint64_t odd = reference.odd_bytes(a.data() + start, b.data() + start, n / 2);
        for (const squared_error_kernel& variant : squared_error_kernel_variants()) {
            if (variant.is_supported()) {
                require(variant.contiguous(a.data() + start, b.data() + start, n) == contiguous);
                require(variant.odd_bytes(a.data() + start, b.data() + start, n / 2) == odd);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t header = 8;
    if (size < header || size > 200000) {
        return 0;
    }
    constexpr std::int32_t codes[] = {400, 420, 422, 444, 411, 0, -7, 100};
    const std::uint32_t width = data[0] % 40 + 1;
    const std::uint32_t height = data[1] % 40 + 1;
    const std::int32_t code = codes[data[2] % 8];
    const bool interleaved = (data[3] & 1) != 0;
    const std::size_t offset = data[4];
    const frame_geometry geometry = make_frame_geometry(width, height, code, interleaved);
    const std::span<const std::uint8_t> rest(data + header, size - header);
    const std::size_t split = std::min<std::size_t>(rest.size(), (std::size_t{data[5]} << 8 | data[6]) * 3);
    const auto source = rest.first(split);
    const auto distorted = rest.subspan(split);
    check_kernels(source, distorted);
    // Raw sequences only: an input that starts as Y4M is read as Y4M, which
    // y4m_fuzzer checks.
    for (const auto bytes : {source, distorted}) {
        if (std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())
                .starts_with(y4m_signature)) {
            return 0;
        }
    }

    const auto frame_bytes = static_cast<std::size_t>(geometry.frame_size);
    const std::size_t pairs = std::min(source.size(), distorted.size()) / frame_bytes;
    double sum = 0.0;
    for (std::size_t f = 0; f < pairs; ++f) {
        const std::size_t at = f * frame_bytes;
        const std::uint64_t sse = plain_sse(source.data() + at, distorted.data() + at, geometry);
        require(sse == frame_sse(source.subspan(at, frame_bytes), distorted.subspan(at, frame_bytes), geometry));
        sum += frame_psnr(sse, geometry.luma_size);
    }
    const double expected = pairs > 0 ? sum / static_cast<double>(pairs) : 0.0;

    // Flags choose how each input arrives; each way must give the same bits.
    const int ways[2] = {(data[3] >> 1) % 3, (data[3] >> 3) % 3};
    int fds[2];
    for (int side = 0; side < 2; ++side) {
        const auto bytes = side == 0 ? source : distorted;
        fds[side] = ways[side] == 0   ? file_holding(bytes, 0)
                    : ways[side] == 1 ? file_holding(bytes, offset)
                                      : pipe_holding({bytes});
    }
    const int workers = data[7] % 3 + 1;
    constexpr file_access accesses[] = {file_access::measured, file_access::positioned_reads,
                                        file_access::maps};
    const file_access access = accesses[data[7] / 3 % 3];
    const double average = measured(fds[0], fds[1], geometry, workers, access);
    require(std::memcmp(&average, &expected, sizeof average) == 0);
    close(fds[0]);
    close(fds[1]);

    std::vector<std::span<const std::uint8_t>> turns;
    for (std::size_t f = 0; f < pairs; ++f) {
        turns.push_back(source.subspan(f * frame_bytes, frame_bytes));
        turns.push_back(distorted.subspan(f * frame_bytes, frame_bytes));
    }
    const int one_pipe = pipe_holding(turns);
    const double alternating = measured(one_pipe, one_pipe, geometry, workers, access);
    require(std::memcmp(&alternating, &expected, sizeof alternating) == 0);
    close(one_pipe);
    return 0;
}
