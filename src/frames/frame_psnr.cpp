// SPDX-License-Identifier: BSD-2-Clause
#include "frames/frame_psnr.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

double cap_of(const psnr_rule& rule, double samples)
{
    // A plane with no sample (chroma of a frame one sample across, halved
    // down) counts as one, so that its cap stays a number.
    return rule.identical == identical_rule::by_samples
               ? std::ceil(10.0 * std::log10(2.0 * rule.peak * rule.peak * std::max(samples, 1.0)))
               : rule.cap;
}

}  // namespace

double plane_psnr(double sse, double samples, const psnr_rule& rule, double cap_samples)
{
    const double cap = cap_of(rule, cap_samples > 0.0 ? cap_samples : samples);
    if (sse == 0.0) {
        switch (rule.identical) {
        case identical_rule::zero:
            return 0.0;
        case identical_rule::infinite:
            return std::numeric_limits<double>::infinity();
        case identical_rule::capped:
        case identical_rule::by_samples:
            return cap;
        }
    }
    double value = 20.0 * std::log10(rule.peak / std::sqrt(sse / samples));
    // A peak far from the samples' scale takes the quotient past a double's
    // range, to infinity or 0; apart, the two logarithms stay finite. Every
    // other value keeps the quotient's form, to the last bit.
    if (!std::isfinite(value)) {
        value = 20.0 * std::log10(rule.peak) - 10.0 * std::log10(sse / samples);
    }
    const bool capped =
        rule.identical == identical_rule::capped || rule.identical == identical_rule::by_samples;
    return capped ? std::min(value, cap) : value;
}

frame_value frame_values(const std::uint64_t (&sse)[3], const compared_planes& planes,
                         const psnr_rule& rule)
{
    frame_value value{{sse[0], sse[1], sse[2]}, {0.0, 0.0, 0.0}, 0.0, 0.0};
    std::uint64_t all_sse = 0;
    std::uint64_t all_samples = 0;
    std::uint64_t all_halved = 0;
    for (int p = 0; p < planes.count; ++p) {
        const auto samples = static_cast<double>(planes.planes[p].samples);
        value.psnr[p] = plane_psnr(static_cast<double>(sse[p]), samples, rule,
                                   static_cast<double>(planes.halved_down[p]));
        all_sse += sse[p];
        all_samples += planes.planes[p].samples;
        all_halved += planes.halved_down[p];
    }
    value.all = planes.count == 1
                    ? value.psnr[0]
                    : plane_psnr(static_cast<double>(all_sse), static_cast<double>(all_samples),
                                 rule, static_cast<double>(all_halved));
    // Under the tool's own rule, as the psnr tool and most runs measure,
    // the luma value is the tool's already.
    const psnr_rule tool{rule.peak, identical_rule::zero, 0.0};
    value.tool = rule.identical == identical_rule::zero
                     ? value.psnr[0]
                     : plane_psnr(static_cast<double>(sse[0]),
                                  static_cast<double>(planes.planes[0].samples), tool);
    return value;
}

std::uint64_t frame_sse(std::span<const std::uint8_t> source,
                        std::span<const std::uint8_t> distorted, const frame_geometry& geometry)
{
    // Each term is at most 255^2 and a frame holds under 2^31 samples, so the
    // sum stays below 255^2 * 2^31 < 2^47: exact in 64 bits and in a double.
    const compared_planes planes = tool_planes(geometry);
    std::uint64_t sse[3] = {0, 0, 0};
    add_plane_sse(sse, source.data(), distorted.data(), 0, planes.bytes, planes);
    return sse[0];
}

double frame_psnr(std::uint64_t sse, std::int32_t luma_size)
{
    return plane_psnr(static_cast<double>(sse), static_cast<double>(luma_size), tool_rule);
}
