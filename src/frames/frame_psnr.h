// SPDX-License-Identifier: BSD-2-Clause
// The arithmetic of one frame pair: each plane's sum of squared differences
// turned into its PSNR, with the peak and the rule for identical planes the
// caller chose. No input is read here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "frames/compared_planes.h"
#include "frames/frame_geometry.h"

// How a plane whose samples are identical (sum 0) counts: 0 dB as the psnr
// tool counts it, infinity, the cap, which also holds every other value
// down to it, or a cap that grows with the samples: ceil(10 log10(2 peak^2
// n)) dB for n samples, the value of a sum of 0.5, as AOM's test conditions
// count (every sum of 1 or more gives less).
enum class identical_rule { zero, infinite, capped, by_samples };

struct psnr_rule {
    double peak;
    identical_rule identical;
    double cap;  // dB, for capped
};

inline constexpr psnr_rule tool_rule{255.0, identical_rule::zero, 0.0};

// 20 * log10(peak / sqrt(sse / samples)), or what the rule gives for sse 0;
// a cap by samples counts cap_samples (0: samples).
double plane_psnr(double sse, double samples, const psnr_rule& rule, double cap_samples = 0.0);

// What a frame pair gives: each measured plane's sum and PSNR, the PSNR of
// all its measured samples pooled, and the psnr tool's value of its luma at
// the rule's peak (an identical plane 0 dB, nothing capped).
struct frame_value {
    std::uint64_t sse[3];
    double psnr[3];
    double all;
    double tool;
};

frame_value frame_values(const std::uint64_t (&sse)[3], const compared_planes& planes,
                         const psnr_rule& rule);

// The psnr tool's frame: the sum over the geometry's sampling plan (both
// frames hold at least geometry.frame_size bytes), and its PSNR.
std::uint64_t frame_sse(std::span<const std::uint8_t> source,
                        std::span<const std::uint8_t> distorted, const frame_geometry& geometry);
double frame_psnr(std::uint64_t sse, std::int32_t luma_size);
