// SPDX-License-Identifier: BSD-2-Clause
// The Bjontegaard delta between two rate-quality curves: the mean
// difference of log rate over the quality both curves reach (BD-rate), or
// of quality over the log rate both reach (BD-PSNR). pchip interpolates as
// AOM's scripts do; cubic fits Bjontegaard's least-squares polynomial.
#include <psnr/psnr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// A rate-quality curve has a handful of points: room for them is fixed,
// and nothing is allocated.
constexpr std::size_t most_points = 64;

// One curve's points, held in fixed arrays of 64 with n of them in use. The caller refuses more
// than 64 points before any curve is filled. pchip_curve leaves x strictly ascending, while
// plain_curve can leave equal x values side by side.
struct curve {
    double x[most_points] = {};  // ascending
    double y[most_points] = {};
    std::size_t n = 0;
};

// The pchip area is taken from 100 samples, so 99 trapezoids of equal width span the overlap.
constexpr int pchip_samples = 100;

// Every refusal returns PSNR_INVALID_ARGUMENT, whatever the words say. snprintf cuts the words to
// capacity - 1 characters and ends them with a NUL, and a null or zero-sized buffer gets nothing.
psnr_status refuse(const char* words, char* problem, std::size_t capacity)
{
    if (problem != nullptr && capacity > 0) {
        (void)std::snprintf(problem, capacity, "%s", words);
    }
    return PSNR_INVALID_ARGUMENT;
}

// pchip's curve: log rate over quality, sorted by quality, infinity taken
// as 100 dB and of equal qualities the lower rate kept; false where the rate
// does not rise with quality.
bool pchip_curve(const psnr_rd_point* points, std::size_t count, curve& c)
{
    // A sorted copy leaves the caller's points untouched. count is at most 64 here because
    // psnr_bd_delta checks it first.
    psnr_rd_point sorted[most_points];
    std::copy(points, points + count, sorted);
    for (std::size_t i = 0; i < count; ++i) {
        const double q = sorted[i].quality;
        // Only positive infinity becomes 100 dB, so it sorts as the highest quality; the cubic
        // methods refuse infinite qualities before reaching here.
        sorted[i].quality = std::isinf(q) && q > 0 ? 100.0 : q;
    }
    // Equal qualities sort by rising bitrate, so the first of each run, the one with the lowest
    // rate, is the one the loop below keeps.
    std::sort(sorted, sorted + count, [](const psnr_rd_point& a, const psnr_rd_point& b) {
        return a.quality < b.quality || (a.quality == b.quality && a.bitrate < b.bitrate);
    });
    for (std::size_t i = 0; i < count; ++i) {
        if (c.n > 0 && c.x[c.n - 1] == sorted[i].quality) {
            continue;
        }
        const double rate = std::log(sorted[i].bitrate);
        // Equal rates fail too: points (30 dB, 1000) and (32 dB, 1000) give the same log rate, and
        // the curve is refused.
        if (c.n > 0 && rate <= c.y[c.n - 1]) {
            return false;
        }
        c.x[c.n] = sorted[i].quality;
        c.y[c.n++] = rate;
    }
    return true;
}

// The end slope of a pchip curve, kept to the shape of the data.
double end_slope(double h0, double h1, double m0, double m1)
{
    // The three-point estimate from the first two secants: h0 = h1 = 1, m0 = 1, m1 = 2 gives (3 -
    // 2) / 2 = 0.5. It is zeroed when it is zero or its sign differs from m0. It is cut to 3 * m0
    // when the secants disagree in sign and it exceeds that: m1 = -5 gives 4, cut to 3.
    const double d = ((2.0 * h0 + h1) * m0 - h0 * m1) / (h0 + h1);
    if (std::signbit(d) != std::signbit(m0) || d == 0.0) {
        return 0.0;
    }
    if (std::signbit(m0) != std::signbit(m1) && std::fabs(d) > 3.0 * std::fabs(m0)) {
        return 3.0 * m0;
    }
    return d;
}

// Fritsch and Carlson's monotone slopes, weighted as Fritsch and Butland
// weigh them (as SciPy's PchipInterpolator does).
void pchip_slopes(const curve& c, double (&d)[most_points])
{
    const std::size_t n = c.n;
    double h[most_points] = {};
    double m[most_points] = {};
    for (std::size_t k = 0; k + 1 < n; ++k) {
        h[k] = c.x[k + 1] - c.x[k];
        m[k] = (c.y[k + 1] - c.y[k]) / h[k];
    }
    // With two points both slopes equal the one secant, so the Hermite piece is the straight line
    // between them.
    std::fill(d, d + n, m[0]);
    if (n == 2) {
        return;
    }
    for (std::size_t k = 1; k + 1 < n; ++k) {
        const double w1 = 2.0 * h[k] + h[k - 1];
        const double w2 = h[k] + 2.0 * h[k - 1];
        const bool turns =
            std::signbit(m[k]) != std::signbit(m[k - 1]) || m[k] == 0.0 || m[k - 1] == 0.0;
        // A weighted harmonic mean of the neighbouring secants, zero where they change sign or
        // either is flat. With h = 1 on both sides and secants 1 and 3, w1 = w2 = 3 and the slope
        // is 6 / (3 + 1) = 1.5.
        d[k] = turns ? 0.0 : (w1 + w2) / (w1 / m[k - 1] + w2 / m[k]);
    }
    d[0] = end_slope(h[0], h[1], m[0], m[1]);
    // The right end is mirrored, with the last interval in the role of the first. That needs n of
    // at least 3, which the early return for two points ensures.
    d[n - 1] = end_slope(h[n - 2], h[n - 3], m[n - 2], m[n - 3]);
}

double pchip_at(const curve& c, const double (&d)[most_points], double x)
{
    // The interval starts at the last x at or below the sample, clamped to n - 2 so that x equal
    // to the last point evaluates the final piece at t = 1. The four Hermite bases give y[k] at t
    // = 0 and y[k + 1] at t = 1.
    const double* const after = std::upper_bound(c.x, c.x + c.n, x);
    const std::size_t k = std::min<std::size_t>(
        after == c.x ? 0 : static_cast<std::size_t>(after - c.x) - 1, c.n - 2);
    const double h = c.x[k + 1] - c.x[k];
    const double t = (x - c.x[k]) / h;
    return (2 * t * t * t - 3 * t * t + 1) * c.y[k] + (t * t * t - 2 * t * t + t) * h * d[k] +
           (-2 * t * t * t + 3 * t * t) * c.y[k + 1] + (t * t * t - t * t) * h * d[k + 1];
}

// The trapezoid rule's area under the curve at evenly spaced samples.
double pchip_area(const curve& c, double low, double high)
{
    double d[most_points];
    // Slopes are computed once per curve and shared by all samples.
    pchip_slopes(c, d);
    const double step = (high - low) / (pchip_samples - 1);
    double area = 0.0;
    double before = pchip_at(c, d, low);
    for (int i = 1; i < pchip_samples; ++i) {
        // The last sample is high itself, not low + step * 99, so rounding cannot leave the end of
        // the interval short or past it.
        const double x = i == pchip_samples - 1 ? high : low + step * i;
        const double now = pchip_at(c, d, x);
        area += (before + now) / 2.0 * step;
        before = now;
    }
    return area;
}

// Bjontegaard's cubic through the points by least squares, in x scaled to
// [-1, 1] for a well-conditioned fit, integrated exactly over [low, high].
bool cubic_area(const curve& c, double low, double high, double& area)
{
    const std::size_t n = c.n;
    const double centre = (c.x[0] + c.x[c.n - 1]) / 2.0;
    // The floor keeps the division finite when every x is equal. Then every t is 0, the second
    // column has norm zero, and the fit is refused.
    const double scale = std::max((c.x[c.n - 1] - c.x[0]) / 2.0, 1e-300);
    // Householder QR of the n x 4 Vandermonde matrix, in place.
    double a[most_points * 4] = {};
    double b[most_points] = {};
    std::copy(c.y, c.y + n, b);
    // Row i of the row-major matrix holds 1, t, t^2 and t^3 for point i.
    for (std::size_t i = 0; i < n; ++i) {
        const double t = (c.x[i] - centre) / scale;
        a[i * 4] = 1.0;
        for (int j = 1; j < 4; ++j) {
            a[i * 4 + j] = a[i * 4 + j - 1] * t;
        }
    }
    double diagonal[4] = {};
    for (int j = 0; j < 4; ++j) {
        double norm = 0.0;
        for (std::size_t i = j; i < n; ++i) {
            norm += a[i * 4 + j] * a[i * 4 + j];
        }
        norm = std::sqrt(norm);
        // A zero column at and below the diagonal means the powers of t are linearly dependent, as
        // with fewer than four distinct x values, and the fit has no unique cubic.
        if (norm == 0.0) {
            return false;
        }
        // alpha takes the sign opposite the diagonal entry, so subtracting it never cancels, which
        // keeps vv away from zero.
        const double alpha = a[j * 4 + j] > 0 ? -norm : norm;
        a[j * 4 + j] -= alpha;
        double vv = 0.0;
        for (std::size_t i = j; i < n; ++i) {
            vv += a[i * 4 + j] * a[i * 4 + j];
        }
        // Each later column, and then b, is reflected by I - 2 v v^T / vv. Afterwards a holds R
        // above its diagonal, and b's first four entries hold Q^T y.
        for (int k = j + 1; k < 4; ++k) {
            double dot = 0.0;
            for (std::size_t i = j; i < n; ++i) {
                dot += a[i * 4 + j] * a[i * 4 + k];
            }
            for (std::size_t i = j; i < n; ++i) {
                a[i * 4 + k] -= 2.0 * dot / vv * a[i * 4 + j];
            }
        }
        double dot = 0.0;
        for (std::size_t i = j; i < n; ++i) {
            dot += a[i * 4 + j] * b[i];
        }
        for (std::size_t i = j; i < n; ++i) {
            b[i] -= 2.0 * dot / vv * a[i * 4 + j];
        }
        // The reflection maps column j onto alpha times the unit vector, so alpha is R's diagonal
        // entry. It is kept apart because a's diagonal now holds v.
        diagonal[j] = alpha;
    }
    double p[4] = {};
    // Back substitution solves R p = Q^T y for the coefficients in t, from the last to the first.
    for (int j = 3; j >= 0; --j) {
        double sum = b[static_cast<std::size_t>(j)];
        for (int k = j + 1; k < 4; ++k) {
            sum -= a[static_cast<std::size_t>(j) * 4 + k] * p[k];
        }
        p[j] = sum / diagonal[j];
    }
    const auto integral = [&](double x) {
        const double t = (x - centre) / scale;
        // The antiderivative in x of the cubic in t, since dx = scale dt, evaluated by Horner's
        // rule. For p = {1, 0, 0, 0} it is scale * t = x - centre, whose difference over [low,
        // high] is high - low.
        return scale * t * (p[0] + t * (p[1] / 2.0 + t * (p[2] / 3.0 + t * p[3] / 4.0)));
    };
    area = integral(high) - integral(low);
    return true;
}

// For BD-rate x is quality and y is log rate; for BD-PSNR it is the reverse. Points are sorted by
// x then y, and equal x values are all kept, leaving the QR step to refuse too few distinct ones.
void plain_curve(const psnr_rd_point* points, std::size_t count, bool rate_over_quality, curve& c)
{
    std::pair<double, double> xy[most_points];
    for (std::size_t i = 0; i < count; ++i) {
        const double rate = std::log(points[i].bitrate);
        xy[i] = {rate_over_quality ? points[i].quality : rate,
                 rate_over_quality ? rate : points[i].quality};
    }
    std::sort(xy, xy + count);
    for (c.n = 0; c.n < count; ++c.n) {
        c.x[c.n] = xy[c.n].first;
        c.y[c.n] = xy[c.n].second;
    }
}

}  // namespace

psnr_status psnr_bd_delta(const psnr_rd_point* anchor, size_t anchor_count,
                          const psnr_rd_point* test, size_t test_count, int32_t method,
                          double* delta, char* problem, size_t capacity)
{
    if (anchor == nullptr || test == nullptr || delta == nullptr ||
        (method != PSNR_BD_RATE_PCHIP && method != PSNR_BD_RATE_CUBIC &&
         method != PSNR_BD_PSNR_CUBIC)) {
        return refuse("invalid argument", problem, capacity);
    }
    const psnr_rd_point* const sides[2] = {anchor, test};
    const std::size_t counts[2] = {anchor_count, test_count};
    // Both cubic methods share validation and curve building; only pchip builds a deduplicated,
    // rising curve.
    const bool cubic = method != PSNR_BD_RATE_PCHIP;
    curve curves[2];
    for (int s = 0; s < 2; ++s) {
        for (std::size_t i = 0; i < counts[s]; ++i) {
            // The bitrate goes through a log, so it must be finite and above zero; the negated
            // comparison also refuses a NaN bitrate.
            if (!(sides[s][i].bitrate > 0.0) || !std::isfinite(sides[s][i].bitrate) ||
                std::isnan(sides[s][i].quality) || (cubic && std::isinf(sides[s][i].quality))) {
                return refuse(
                    "a point's bitrate is not a finite number above 0, or its quality "
                    "not a number",
                    problem, capacity);
            }
        }
        // This check comes before any curve is built because the curve arrays and the sorted
        // copies hold only 64 points.
        if (counts[s] > most_points) {
            return refuse("a curve has more than 64 points", problem, capacity);
        }
        // A cubic has four coefficients to fit, and a pchip curve needs at least one interval.
        if (counts[s] < (cubic ? 4U : 2U)) {
            return refuse(cubic ? "a cubic fit needs at least four points on each curve"
                                : "pchip needs at least two points on each curve",
                          problem, capacity);
        }
        if (cubic) {
            plain_curve(sides[s], counts[s], method == PSNR_BD_RATE_CUBIC, curves[s]);
        } else if (!pchip_curve(sides[s], counts[s], curves[s]) || curves[s].n < 2) {
            return refuse(s == 0 ? "the anchor's rate does not rise with its quality"
                                 : "the test's rate does not rise with its quality",
                          problem, capacity);
        }
    }
    // The overlap of the two curves' x ranges: anchor qualities 30 to 40 and test 32 to 42 give
    // [32, 40]. Curves that share only one point are refused, as that gives zero width.
    const double low = std::max(curves[0].x[0], curves[1].x[0]);
    const double high = std::min(curves[0].x[curves[0].n - 1], curves[1].x[curves[1].n - 1]);
    if (!(low < high)) {
        return refuse("the curves do not overlap", problem, capacity);
    }
    double areas[2] = {0.0, 0.0};
    for (int s = 0; s < 2; ++s) {
        if (!cubic) {
            areas[s] = pchip_area(curves[s], low, high);
        } else if (!cubic_area(curves[s], low, high, areas[s])) {
            return refuse("a cubic fit needs four points of different values", problem, capacity);
        }
    }
    // The mean vertical gap between test and anchor over the overlap. For BD-rate it is a mean
    // log-rate ratio turned into percent, so mean = ln 0.9 gives -10; BD-PSNR reports it in the
    // quality's own units.
    const double mean = (areas[1] - areas[0]) / (high - low);
    *delta = method == PSNR_BD_PSNR_CUBIC ? mean : (std::exp(mean) - 1.0) * 100.0;
    return PSNR_OK;
}
