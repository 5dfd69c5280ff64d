// SPDX-License-Identifier: BSD-2-Clause
#include "frames/value_log.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// Between a and b at t, as numpy's lerp computes it, so that figures agree
// to the last place where they can.
double between(double a, double b, double t)
{
    // Returning a at once when a == b keeps two equal infinities from giving infinity minus
    // infinity, which is NaN.
    if (t == 0.0 || a == b) {
        return a;
    }
    if (std::isinf(b)) {
        return b;
    }
    const double difference = b - a;
    // Each half works from its nearer end, so t = 1 returns b exactly rather than a plus a rounded
    // difference.
    return t < 0.5 ? a + difference * t : b - difference * (1.0 - t);
}

}  // namespace

bool log_frame(value_log& log, std::uint64_t index, const frame_value& value,
               const compared_planes& planes)
{
    if (log.count == 0) {
        log.sets = planes.count == 1 ? 1 : 4;
    }
    const auto sets = static_cast<std::size_t>(log.sets);
    if (log.count == log.room) {
        // Growth doubles the room, starting from at least 1024 frames.
        const std::size_t room = std::max<std::size_t>(1024, log.room * 2);
        void* const grown = std::realloc(log.values.get(), room * sets * sizeof(double));
        if (grown == nullptr) {
            // On failure realloc leaves the old block in place, still owned by values, and count
            // is unchanged, so the frames logged so far stay readable.
            log.lost = true;
            return false;
        }
        (void)log.values.release();
        log.values.reset(static_cast<double*>(grown));
        log.room = room;
    }
    const double kept[4] = {value.psnr[0], value.psnr[1], value.psnr[2], value.all};
    bool all = true;
    for (std::size_t s = 0; s < 4; ++s) {
        const bool measured = s == 3 || static_cast<int>(s) < planes.count;
        // The pooled set (s = 3) counts only when every measured plane had no error; an unmeasured
        // plane counts neither as identical nor against the pooled set.
        const bool none = s == 3 ? all : measured && value.sse[s] == 0;
        all = all && (none || !measured);
        log.identical[s] += none ? 1 : 0;
        const bool first = log.count == 0;
        // Strict comparisons keep the earliest frame where an extreme lies.
        if (first || kept[s] < log.least[s]) {
            log.least[s] = kept[s];
            log.least_frame[s] = index;
        }
        if (first || kept[s] > log.most[s]) {
            log.most[s] = kept[s];
            log.most_frame[s] = index;
        }
    }
    double* const at = log.values.get() + log.count * sets;
    if (sets == 1) {
        at[0] = kept[0];
    } else {
        std::copy(kept, kept + 4, at);
    }
    ++log.count;
    return true;
}

bool log_statistics(const value_log& log, int plane, value_statistics& statistics)
{
    statistics = {
        log.least_frame[plane], log.most_frame[plane], log.identical[plane], 0.0, 0.0, {}};
    const std::size_t n = log.count;
    const auto sets = static_cast<std::size_t>(log.sets);
    // A run of luma keeps Y alone, which is also its pooled value.
    const std::size_t set = sets == 1 ? 0 : static_cast<std::size_t>(plane);
    if (n == 0) {
        return true;
    }
    // A copy of the values, since nth_element reorders whatever it works on.
    std::unique_ptr<double[], freed_memory> sorted(
        static_cast<double*>(std::calloc(n, sizeof(double))));
    if (sorted == nullptr) {
        return false;
    }
    double sum = 0.0;
    double reciprocals = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = log.values[i * sets + set];
        sorted[i] = x;
        sum += x;
        // Adding 1 before taking the reciprocal keeps a value of 0 from dividing by 0.
        reciprocals += 1.0 / (x + 1.0);
    }
    const double mean = sum / static_cast<double>(n);
    double squares = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        squares += (sorted[i] - mean) * (sorted[i] - mean);
    }
    statistics.deviation =
        std::isfinite(mean) ? std::sqrt(squares / static_cast<double>(n)) : not_a_number;
    // For values 9 and 19: 2 / (0.1 + 0.05) - 1 = 12.33.
    statistics.harmonic_mean = static_cast<double>(n) / reciprocals - 1.0;
    // Each rank is found in what lies above the one before: a few passes
    // over the values in all, not a sort.
    double* const first = sorted.get();
    double* from = first;
    for (int q = 0; q < percentile_count; ++q) {
        // For 10 values, the 50th percentile has rank 4.5, so below is 4 and the result lies
        // halfway between the 5th and 6th smallest.
        const double rank = percentiles[q] / 100.0 * static_cast<double>(n - 1);
        const auto below = static_cast<std::size_t>(rank);
        // The percentiles rise, so each rank lies at or after the one before, and every value
        // before from is already no greater.
        std::nth_element(from, first + below, first + n);
        const double a = first[below];
        // After nth_element every value past below is at least a, so their least is the next value
        // in order.
        const double b = below + 1 < n ? *std::min_element(first + below + 1, first + n) : a;
        statistics.percentile[q] = between(a, b, rank - static_cast<double>(below));
        from = first + below;
    }
    return true;
}
