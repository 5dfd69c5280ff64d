// SPDX-License-Identifier: BSD-2-Clause
// Bytes per second of every kernel variant this CPU runs: bytes, odd bytes
// and 16-bit words.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "kernels/squared_error_kernels.h"

namespace {

// Both buffers hold one value each, so every byte pair differs by 183. DoNotOptimize keeps the
// call from being dropped. The bytes counted are those of both buffers, length * 2.
void contiguous(benchmark::State& state, const squared_error_kernel* kernel)
{
    const auto length = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> a(length, 17);
    std::vector<std::uint8_t> b(length, 200);
    for (auto _ : state) {
        benchmark::DoNotOptimize(kernel->contiguous(a.data(), b.data(), length));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length * 2));
}

// The kernel takes a count of byte pairs, so length / 2 pairs span the whole buffer while only one
// byte of each pair is compared; the rate still counts every byte of both buffers.
void odd_bytes(benchmark::State& state, const squared_error_kernel* kernel)
{
    const auto length = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> a(length, 17);
    std::vector<std::uint8_t> b(length, 200);
    for (auto _ : state) {
        benchmark::DoNotOptimize(kernel->odd_bytes(a.data(), b.data(), length / 2));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length * 2));
}

// length / 2 is the number of 16-bit words in each buffer.
void words(benchmark::State& state, const squared_error_kernel* kernel)
{
    const auto length = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> a(length, 17);
    std::vector<std::uint8_t> b(length, 200);
    for (auto _ : state) {
        benchmark::DoNotOptimize(kernel->words(a.data(), b.data(), length / 2));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length * 2));
}

}  // namespace

int main(int argc, char** argv)
{
    // Only the variants this CPU can run are registered, each under the benchmark's name followed
    // by the kernel's name.
    for (const squared_error_kernel& kernel : squared_error_kernel_variants()) {
        if (!kernel.is_supported()) {
            continue;
        }
        benchmark::RegisterBenchmark((std::string("contiguous/") + kernel.name).c_str(), contiguous, &kernel)
            ->Arg(32 << 10)->Arg(2073600);
        // The odd-byte and word runs get twice the large size, so the count they pass, 2073600,
        // equals the contiguous run's byte count.
        benchmark::RegisterBenchmark((std::string("odd_bytes/") + kernel.name).c_str(), odd_bytes, &kernel)
            ->Arg(32 << 10)->Arg(4147200);
        benchmark::RegisterBenchmark((std::string("words/") + kernel.name).c_str(), words, &kernel)
            ->Arg(32 << 10)->Arg(4147200);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
