// The true-peak detector's vector pass: it interpolates a window of the stream
// to eight times its rate and reads the peaks there. Its AVX2 copy, for CPUs
// with fused multiply-adds, fuses the filters' multiplies and adds; the AVX-512
// copy does the same sixteen positions at a time, with the AVX2 copy's bits.

#include "TruePeakDetector.h"
#include "SimdFloats.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>

namespace pikora::dsp::truepeak
{

namespace
{
using simd::Floats;
using simd::loadAs;
using simd::storeTo;

// The doubled stream s holds the samples at even places and the halfway points
// at odd ones: s[2n] = x[n], s[2n + 1] = mid[n]. The points between n and
// n + 1 read the halfway points from n - 3 to n + 3.
constexpr int stretchesPerEstimate = 2 * spread;

// The stream a quarter and three quarters on, x(m + 1/4) and x(m + 3/4), is
// worked out for m from streamMargin before the first position to
// streamMargin after the last; the halfway points from midMargin before to
// midMargin after. The meter's phases read f_p(n) for n from firstMetered on.
constexpr int firstMetered = -spread - 1;
constexpr int meteredAfterCount = PeakRun::meteredPerCall - maxCount;   // f_p(n) kept for n up to count + spread - 1
static_assert (midMargin + halfBandTaps <= reach);

/** Moves the last call's numValues values from `from` on to the start of
    its store, where this call's positions put them: whole vectors, all read
    before any is written, so the places up to the next multiple of eight
    take what follows them (this call works those out again). A store holds
    maxCount values and more, and eight spare. */
template <int numValues, typename Store>
PIKORA_INLINE void moveDown (Store& store, int from) noexcept
{
    constexpr auto numVectors = (size_t) ((numValues + simd::width - 1) / simd::width);
    static_assert (maxCount + numVectors * simd::width <= std::tuple_size_v<Store>);

    std::array<Floats, numVectors> values;

    for (size_t v = 0; v < numVectors; ++v)
        values[v] = simd::load (store.data() + from + v * simd::width);

    for (size_t v = 0; v < numVectors; ++v)
        simd::store (store.data() + v * simd::width, values[v]);
}

/** The demodulator for the content near fs/2: a Hann window over 48 samples
    on either side, with alternating signs, scaled so that a sequence
    alternating +-A reads A. It hears content within about 0.02 of the rate of
    fs/2 (0.48 fs and up) and rejects content below 0.476 fs by 30 dB and
    more. Tap k weighs x[n - k] + x[n + k] (tap 0 the sample itself once). */
constexpr int nyquistReach = 48;

const auto nyquistTaps = []
{
    std::array<float, nyquistReach + 1> taps {};
    constexpr double pi = 3.14159265358979323846;
    const auto hann = [] (int k) { return 0.5 + 0.5 * std::cos (pi * k / (nyquistReach + 1)); };
    auto sum = 0.0;

    for (int k = -nyquistReach; k <= nyquistReach; ++k)
        sum += hann (k);

    for (int k = 0; k <= nyquistReach; ++k)
        taps[(size_t) k] = (float) ((k % 2 == 0 ? 1.0 : -1.0) * hann (k) / sum);

    return taps;
}();

/** One point of the doubled stream, `base` (0: the sample x[n], 1: the
    halfway point mid[n]) moved by one of the fractional delays, whose taps
    start `first` places before it. The lanes are eight consecutive positions
    n (V's lanes); xs[k] and mids[k] are x[n + k] and mid[n + k]. */
template <typename V, int base, int first>
PIKORA_INLINE V quarterPoint (const std::array<float, quarterTaps>& taps, const float* xs, const float* mids) noexcept
{
    V sum {};

    for (int k = 0; k < quarterTaps; ++k)
    {
        const auto place = base + first + k;   // in the doubled stream, relative to 2n
        const auto* source = (place & 1) == 0 ? xs + (place >> 1) : mids + ((place - 1) >> 1);
        sum = sum + loadAs<V> (source) * taps[(size_t) k];
    }

    return sum;
}

/** The largest magnitude near the middle of three points 1/8 sample apart:
    the vertex of the parabola through them when the middle one is the largest
    of the three, else the middle one's magnitude. */
template <typename V>
PIKORA_INLINE V refinedPeak (V before, V at, V after) noexcept
{
    const auto a = simd::timesSignOf (before, at);
    const auto b = simd::abs (at);
    const auto c = simd::timesSignOf (after, at);
    const auto isPeak = simd::both (b >= a, b >= c);

    // With b the largest, 2b - a - c >= |a - c|: the vertex lies within half
    // a step and above b by at most |a - c| / 8.
    const auto curvature = (b - a) + (b - c);
    const auto difference = a - c;
    const auto vertex = b + difference * difference / simd::max (8.0f * curvature, simd::splat<V> (1.0e-30f));
    return simd::select (isPeak, vertex, b);
}

/** The crest of the cosine through three equally spaced points when the
    middle one is the largest of the three, else the middle one's magnitude.
    Three samples a, b, c of A cos (wt + phi), one step apart, fix the cosine:
    a + c = 2b cos w, and A^2 = b^2 + b^2 (a - c)^2 / (curvature (4b - curvature))
    with curvature = 2b - a - c. A steady tone reads its amplitude wherever its
    peaks fall. Points a quarter of a sample apart sample any tone below fs/2
    within pi/8 of its crest, so the crest stands at most 1/cos (pi/8) over
    the middle point (8.2 %); it is held there where three points fit no such
    cosine, or none at all (4b as large as the curvature). */
constexpr float largestCrestRatio = 0.1716f;   // 1 / cos^2 (pi/8) - 1, rounded up

/** The most a crest of the meter's phases can stand over the loudest point
    they read: the largest sum of a phase's tap magnitudes (2.02), times
    1/cos (pi/8), rounded up. */
constexpr float largestMeterGain = []
{
    auto largest = 0.0f;

    for (const auto& taps : meterPhases)
    {
        auto sum = 0.0f;

        for (const auto tap : taps)
            sum += tap < 0.0f ? -tap : tap;

        largest = sum > largest ? sum : largest;
    }

    return largest * 1.0824f * 1.0001f;
}();

/** The most a crest can stand over the loudest of the readings it is found
    between: 1/cos (pi/8), rounded up. */
constexpr float largestCrestGain = 1.0824f * 1.0001f;

template <typename V>
PIKORA_INLINE V cosineCrest (V before, V at, V after) noexcept
{
    const auto a = simd::timesSignOf (before, at);
    const auto b = simd::abs (at);
    const auto c = simd::timesSignOf (after, at);
    const auto isPeak = simd::both (b >= a, b >= c);

    const auto curvature = (b - a) + (b - c);   // 2b (1 - cos w)
    const auto opening = (b + a) + (b + c);     // 2b (1 + cos w)
    const auto difference = a - c;
    const auto ratio = difference * difference / simd::max (curvature * opening, simd::splat<V> (1.0e-30f));
    const auto crest = b * simd::sqrt (simd::min (ratio, simd::splat<V> (largestCrestRatio)) + 1.0f);
    return simd::select (isPeak, crest, b);
}

/** The peak of points along a stretch, refined around the largest of them
    but the first and the last (which only lend their neighbours a side):
    `refine` (before, at, after) finds the peak near `at`. Refining around the
    largest alone does the work of the others too, save where two peaks share
    one stretch and the lower point has the higher peak, by a hair. */
template <size_t numPoints, typename V, typename Refine>
PIKORA_INLINE V largestRefined (const std::array<V, numPoints>& points, Refine&& refine) noexcept
{
    auto before = points[0], largest = points[1], after = points[2];

    for (size_t k = 2; k + 1 < numPoints; ++k)
    {
        const auto larger = simd::abs (points[k]) > simd::abs (largest);
        before = simd::select (larger, points[k - 1], before);
        largest = simd::select (larger, points[k], largest);
        after = simd::select (larger, points[k + 1], after);
    }

    return refine (before, largest, after);
}

/* The passes work on groups of eight consecutive positions (of the stream,
   or of one of the stores), each group starting at a multiple of eight from
   where its loop starts. A copy whose vectors V hold sixteen lanes takes two
   groups that follow one another as one vector, and a group left over as
   eight lanes: every position's lane is worked out alike either way, so the
   copies for either width give the same bits, and read and write the same
   places. */
template <typename V>
constexpr bool pairsGroups = simd::lanesOf<V> == 2 * simd::width;

static_assert (simd::lanesOf<Floats> == simd::width);

/** Calls body (lanes, group) for the groups of eight from `begin` on that
    start before `end`: with V's lanes for each two of them, while two are
    left, then with a Floats. */
template <typename V, typename Body>
PIKORA_INLINE void forEachGroup (int begin, int end, Body&& body) noexcept
{
    auto group = begin;

    if constexpr (pairsGroups<V>)
        for (; group + simd::width < end; group += 2 * simd::width)
            body (V {}, group);

    for (; group < end; group += simd::width)
        body (Floats {}, group);
}

/** The most groups of eight a pass lists. */
constexpr int maxGroups = (maxCount + 2 * midMargin + simd::width - 1) / simd::width;

/** A list of groups of eight, as V's vectors take them: those that start
    eight after the one before, two at a time, when V pairs groups. */
template <typename V>
struct GroupsOfWidth final
{
    std::array<int, maxGroups> wide {}, narrow {};   // the first places of the vectors of V, and of Floats
    int numWide = 0, numNarrow = 0;

    GroupsOfWidth (const int* groups, int numGroups) noexcept
    {
        for (int g = 0; g < numGroups; ++g)
        {
            if (pairsGroups<V> && g + 1 < numGroups && groups[g + 1] == groups[g] + simd::width)
                wide[(size_t) numWide++] = groups[g++];
            else
                narrow[(size_t) numNarrow++] = groups[g];
        }
    }

    /** Calls body (lanes, group) for each vector. */
    template <typename Body>
    PIKORA_INLINE void forEach (Body&& body) const noexcept
    {
        for (int g = 0; g < numWide; ++g)
            body (V {}, wide[(size_t) g]);

        for (int g = 0; g < numNarrow; ++g)
            body (Floats {}, narrow[(size_t) g]);
    }

    /** Calls body (firsts, n, lanes) for the vectors, n of them at a time
        (four, then two, then one), so that the body can run n independent
        sums side by side: a lone sum waits for each of its additions in turn,
        while several fill those waits. Each sum's arithmetic is its own, so
        the results do not depend on n. */
    template <typename Body>
    PIKORA_INLINE void sideBySide (Body&& body) const noexcept
    {
        runSideBySide (wide.data(), numWide, V {}, body);
        runSideBySide (narrow.data(), numNarrow, Floats {}, body);
    }

private:
    template <typename Lanes, typename Body>
    PIKORA_INLINE static void runSideBySide (const int* firsts, int numFirsts, Lanes lanes, Body& body) noexcept
    {
        auto g = 0;

        for (; g + 4 <= numFirsts; g += 4)
            body (firsts + g, std::integral_constant<size_t, 4> {}, lanes);

        for (; g + 2 <= numFirsts; g += 2)
            body (firsts + g, std::integral_constant<size_t, 2> {}, lanes);

        for (; g < numFirsts; ++g)
            body (firsts + g, std::integral_constant<size_t, 1> {}, lanes);
    }
};

template <typename V>
PIKORA_INLINE void peakPass (const float* window, int count, float threshold, PeakRun& run, Estimates& raised) noexcept
{
    const auto* x = window + reach;   // x[k]: the sample at position k, the first position being 0
    const auto kept = run.keptCount;  // the last call's count, whose window was this one less `kept`

    // Halfway points mid[m] for m = -midMargin .. count - 1 + midMargin, at
    // run.mids[m + midMargin]; the last call worked out the first 2 midMargin.
    if (kept > 0)
        moveDown<2 * midMargin> (run.mids, kept);

    std::array<int, maxGroups> midGroups {};
    auto numMidGroups = 0;

    for (int group = kept > 0 ? 2 * midMargin : 0; group < count + 2 * midMargin; group += simd::width)
        midGroups[(size_t) numMidGroups++] = group;

    GroupsOfWidth<V> (midGroups.data(), numMidGroups).sideBySide ([&] (const int* groups, auto sideBySide, auto lanes) PIKORA_INLINE_LAMBDA
    {
        using L = decltype (lanes);
        constexpr size_t n = decltype (sideBySide)::value;
        L sums[n] {};

        for (int i = 1; i <= halfBandTaps; ++i)
        {
            const auto tap = halfBand[(size_t) (i - 1)];

            for (size_t j = 0; j < n; ++j)
            {
                const auto* at = x + groups[j] - midMargin;
                sums[j] = sums[j] + (loadAs<L> (at + 1 - i) + loadAs<L> (at + i)) * tap;
            }
        }

        for (size_t j = 0; j < n; ++j)
            storeTo (run.mids.data() + groups[j], sums[j]);
    });

    const auto* mid = run.mids.data() + midMargin;   // mid[k]: the halfway point after position k

    // The stream moved on by a quarter and by three quarters of a sample, at
    // m + streamMargin.
    if (kept > 0)
    {
        moveDown<2 * streamMargin> (run.quarterOn, kept);
        moveDown<2 * streamMargin> (run.threeQuartersOn, kept);
    }

    forEachGroup<V> (kept > 0 ? 2 * streamMargin : 0, count + 2 * streamMargin, [&] (auto lanes, int group) PIKORA_INLINE_LAMBDA
    {
        using L = decltype (lanes);
        const auto m = group - streamMargin;
        constexpr int centred = 1 - quarterTaps / 2;
        storeTo (run.quarterOn.data() + group, quarterPoint<L, 0, centred> (quarters[2], x + m, mid + m));
        storeTo (run.threeQuartersOn.data() + group, quarterPoint<L, 1, centred> (quarters[2], x + m, mid + m));
    });

    // The standard meter's interpolator, each phase p, applied to the stream
    // at quarter-sample steps: f_p(t) = sum over k of h_p[k] x(t + 6 - k), for
    // t = n, n + 1/4, n + 1/2, n + 3/4 and n from one before the first stretch
    // to one after the last. The meter reads f_p(n) at n + (2p + 1)/8; a
    // steady tone's peaks drift across that grid, so a stretch answers for
    // the largest f_p near it wherever they fall (found between the quarter
    // steps as the crest of a cosine), and the gain has no reason to move
    // with them.
    auto& metered = run.metered;   // [phase][quarter][n - firstMetered]
    const float* quarterStreams[4] { x, run.quarterOn.data() + streamMargin, mid, run.threeQuartersOn.data() + streamMargin };
    const auto numMetered = count + meteredAfterCount;

    // Where no reading (nor crest) of the meter could exceed `threshold`, they
    // are left out: a reading is at most the loudest point it reads times the
    // sum of its taps' magnitudes, a crest 1/cos (pi/8) of a reading. The
    // phases read from 5 before the first n to 6 after the last.
    auto loudest = Floats {};
    const auto firstRead = firstMetered + meterReach - (meterPhaseTaps - 1);
    const auto endOfReads = firstMetered + numMetered + meterReach;

    for (const auto* stream : quarterStreams)
    {
        for (int i = firstRead; i + simd::width <= endOfReads; i += simd::width)
            loudest = simd::max (loudest, simd::abs (simd::load (stream + i)));

        loudest = simd::max (loudest, simd::abs (simd::load (stream + endOfReads - simd::width)));
    }

    const auto meterCounts = simd::anyOf (loudest * largestMeterGain > simd::splat<Floats> (threshold));
    const auto meterKept = kept > 0 && run.meterWasCounted;

    if (meterCounts && meterKept)
        for (auto& phase : metered)
            for (auto& steps : phase)
                moveDown<meteredAfterCount> (steps, kept);

    if (meterCounts)
    {
        forEachGroup<V> (meterKept ? meteredAfterCount : 0, numMetered, [&] (auto lanes, int group) PIKORA_INLINE_LAMBDA
        {
            using L = decltype (lanes);
            const auto n = group + firstMetered;

            for (size_t q = 0; q < 4; ++q)
            {
                L sums[4] {};

                for (int k = 0; k < meterPhaseTaps; ++k)
                {
                    const auto sample = loadAs<L> (quarterStreams[q] + n + meterReach - k);

                    for (size_t p = 0; p < 4; ++p)
                        sums[p] = sums[p] + sample * meterPhases[p][(size_t) k];
                }

                for (size_t p = 0; p < 4; ++p)
                    storeTo (metered[p][q].data() + group, sums[p]);
            }
        });
    }

    // The crests between the readings stand at most 1/cos (pi/8) over the
    // loudest reading, so where none of them could exceed `threshold` they are
    // left out too (a reading at most that loud leaves the gain alone). Every
    // reading of the call counts, kept or new, so a kept run decides as a
    // fresh one does; the phases are looked at one stream at a time, and loud
    // material stops at the first.
    auto crestsCount = false;

    for (size_t k = 0; k < 16 && meterCounts && ! crestsCount; ++k)
    {
        const auto* steps = metered[k / 4][k % 4].data();
        auto loudestReading = simd::abs (simd::load (steps + numMetered - simd::width));

        for (int i = 0; i + simd::width <= numMetered; i += simd::width)
            loudestReading = simd::max (loudestReading, simd::abs (simd::load (steps + i)));

        crestsCount = simd::anyOf (loudestReading * largestCrestGain > simd::splat<Floats> (threshold));
    }

    // Peaks of the stretches from n to n + 1, for n = -spread .. count + spread - 2,
    // at n + spread; the last call's hold unless the meter's crests counted
    // there and not here, or here and not there.
    const auto stretchesKept = kept > 0 && run.crestsWereCounted == crestsCount;

    if (stretchesKept)
        moveDown<stretchesPerEstimate - 1> (run.stretches, kept);

    forEachGroup<V> (stretchesKept ? stretchesPerEstimate - 1 : 0, count + stretchesPerEstimate - 1, [&] (auto lanes, int group) PIKORA_INLINE_LAMBDA
    {
        using L = decltype (lanes);
        const auto n = group - spread;
        const auto* xs = x + n;
        const auto* ms = mid + n;
        constexpr int early = -quarterTaps / 2, centred = 1 - quarterTaps / 2;

        // The points at n - 1/8, n, n + 1/8, ..., n + 7/8, n + 1 (those a
        // quarter and three quarters on are the streams above).
        const std::array<L, 10> points {
            quarterPoint<L, 0, early> (quarters[0], xs, ms),
            loadAs<L> (xs),
            quarterPoint<L, 0, centred> (quarters[1], xs, ms),
            loadAs<L> (quarterStreams[1] + n),
            quarterPoint<L, 0, centred> (quarters[3], xs, ms),
            loadAs<L> (ms),
            quarterPoint<L, 1, centred> (quarters[1], xs, ms),
            loadAs<L> (quarterStreams[3] + n),
            quarterPoint<L, 1, centred> (quarters[3], xs, ms),
            loadAs<L> (xs + 1)
        };

        auto peak = largestRefined (points, refinedPeak<L>);

        // f_p at n - 1/4, n, n + 1/4, n + 1/2, n + 3/4 and n + 1.
        const auto at = (size_t) (n - firstMetered);

        // The four phases' crests, then their largest as a tree: the crests
        // do not wait on one another.
        if (crestsCount)
        {
            std::array<L, 4> crests;

            for (size_t p = 0; p < 4; ++p)
            {
                const auto& f = metered[p];
                const std::array<L, 6> steps { loadAs<L> (f[3].data() + at - 1), loadAs<L> (f[0].data() + at),
                                               loadAs<L> (f[1].data() + at), loadAs<L> (f[2].data() + at),
                                               loadAs<L> (f[3].data() + at), loadAs<L> (f[0].data() + at + 1) };
                crests[p] = largestRefined (steps, cosineCrest<L>);
            }

            peak = simd::max (peak, simd::max (simd::max (crests[0], crests[1]), simd::max (crests[2], crests[3])));
        }

        storeTo (run.stretches.data() + group, peak);
    });

    run.keptCount = count;
    run.meterWasCounted = meterCounts;
    run.crestsWereCounted = crestsCount;

    // Each sample answers for the stretches within `spread` of it.
    for (int group = 0; group < count; group += simd::width)
    {
        auto peak = simd::load (run.stretches.data() + group);

        for (int k = 1; k < stretchesPerEstimate; ++k)
            peak = simd::max (peak, simd::load (run.stretches.data() + group + k));

        std::array<float, simd::width> peakLanes;
        simd::store (peakLanes.data(), peak);

        for (int lane = 0; lane < std::min (simd::width, count - group); ++lane)
            raised.peaks[(size_t) (group + lane)] = std::max (raised.peaks[(size_t) (group + lane)], peakLanes[(size_t) lane]);
    }
}

/** The amplitude of the content near fs/2 around each position, in the runs of
    eight positions where some peak already raised exceeds `threshold`. */
template <typename V>
PIKORA_INLINE void nearNyquistPass (const float* window, int count, float threshold, Estimates& raised) noexcept
{
    const auto* x = window + reach;

    std::array<int, maxCount / simd::width> loudGroups {};
    auto numLoudGroups = 0;

    for (int group = 0; group < count; group += simd::width)
        if (simd::anyOf (simd::load (raised.peaks.data() + group) > simd::splat<Floats> (threshold)))
            loudGroups[(size_t) numLoudGroups++] = group;

    alignas (32) std::array<float, maxCount> demodulated {};

    const GroupsOfWidth<V> groups (loudGroups.data(), numLoudGroups);

    groups.sideBySide ([&] (const int* firsts, auto sideBySide, auto lanes) PIKORA_INLINE_LAMBDA
    {
        using L = decltype (lanes);
        constexpr size_t n = decltype (sideBySide)::value;
        L sums[n];

        for (size_t j = 0; j < n; ++j)
            sums[j] = loadAs<L> (x + firsts[j]) * nyquistTaps[0];

        for (int k = 1; k <= nyquistReach; ++k)
        {
            const auto tap = nyquistTaps[(size_t) k];

            for (size_t j = 0; j < n; ++j)
            {
                const auto* at = x + firsts[j];
                sums[j] = sums[j] + (loadAs<L> (at - k) + loadAs<L> (at + k)) * tap;
            }
        }

        for (size_t j = 0; j < n; ++j)
            storeTo (demodulated.data() + firsts[j], sums[j]);
    });

    groups.forEach ([&] (auto lanes, int group) PIKORA_INLINE_LAMBDA
    {
        using L = decltype (lanes);
        const auto* at = x + group;
        auto nearNyquist = loadAs<L> (demodulated.data() + group);

        // Less the share of the loudest sample within `spread`, when that
        // leaves less: a lone click is all there is of itself, and its peak is
        // already exact.
        auto loudest = simd::abs (loadAs<L> (at));
        auto share = loadAs<L> (at) * nyquistTaps[0];

        for (int k = 1; k <= spread; ++k)
        {
            for (const auto offset : { -k, k })
            {
                const auto sample = loadAs<L> (at + offset);
                const auto louder = simd::abs (sample) > loudest;
                loudest = simd::select (louder, simd::abs (sample), loudest);
                share = simd::select (louder, sample * nyquistTaps[(size_t) k], share);
            }
        }

        nearNyquist = simd::min (simd::abs (nearNyquist), simd::abs (nearNyquist - share));

        std::array<float, (size_t) simd::lanesOf<L>> nyquistLanes;
        storeTo (nyquistLanes.data(), nearNyquist);

        for (int lane = 0; lane < std::min (simd::lanesOf<L>, count - group); ++lane)
        {
            const auto i = (size_t) (group + lane);
            raised.nearNyquist[i] = std::max (raised.nearNyquist[i], nyquistLanes[(size_t) lane]);
        }
    });
}

void peaksBaseline (const float* window, int count, float threshold, PeakRun& run, Estimates& raised) noexcept
{
    peakPass<Floats> (window, count, threshold, run, raised);
}

PIKORA_AVX2_FUSED void peaksAvx2 (const float* window, int count, float threshold, PeakRun& run, Estimates& raised) noexcept
{
    peakPass<Floats> (window, count, threshold, run, raised);
}

void nearNyquistBaseline (const float* window, int count, float threshold, Estimates& raised) noexcept
{
    nearNyquistPass<Floats> (window, count, threshold, raised);
}

PIKORA_AVX2_FUSED void nearNyquistAvx2 (const float* window, int count, float threshold, Estimates& raised) noexcept
{
    nearNyquistPass<Floats> (window, count, threshold, raised);
}

#if PIKORA_HAS_AVX512_COPY
PIKORA_AVX512_FUSED void peaksAvx512 (const float* window, int count, float threshold, PeakRun& run, Estimates& raised) noexcept
{
    peakPass<simd::WideFloats> (window, count, threshold, run, raised);
}

PIKORA_AVX512_FUSED void nearNyquistAvx512 (const float* window, int count, float threshold, Estimates& raised) noexcept
{
    nearNyquistPass<simd::WideFloats> (window, count, threshold, raised);
}

const simd::Copies<PassSet> passCopies { { peaksBaseline, nearNyquistBaseline }, { peaksAvx2, nearNyquistAvx2 },
                                         PassSet { peaksAvx512, nearNyquistAvx512 } };
#else
const simd::Copies<PassSet> passCopies { { peaksBaseline, nearNyquistBaseline }, { peaksAvx2, nearNyquistAvx2 } };
#endif

// Chosen when the library loads.
const auto passesForThisCpu = passCopies.chooseFusedForThisCpu();
} // namespace

const simd::Copies<PassSet>& passCopiesForTesting() noexcept   { return passCopies; }

void raiseToPeaks (const float* window, int count, float threshold, PeakRun& run, Estimates& raised) noexcept
{
    if (window != nullptr && count > 0 && count <= maxCount)
        passesForThisCpu.peaks (window, count, threshold, run, raised);
}

void raiseToPeaks (const float* window, int count, float threshold, Estimates& raised) noexcept
{
    PeakRun fresh;
    raiseToPeaks (window, count, threshold, fresh, raised);
}

void raiseToNearNyquistWhereLoud (const float* window, int count, float threshold, Estimates& raised) noexcept
{
    if (window != nullptr && count > 0 && count <= maxCount)
        passesForThisCpu.nearNyquist (window, count, threshold, raised);
}

void raiseToEstimates (const float* window, int count, Estimates& raised) noexcept
{
    raiseToPeaks (window, count, -std::numeric_limits<float>::infinity(), raised);
    raiseToNearNyquistWhereLoud (window, count, -std::numeric_limits<float>::infinity(), raised);
}

Estimate estimate (const float* window) noexcept
{
    Estimates one;
    raiseToEstimates (window, 1, one);
    return { one.peaks[0], one.nearNyquist[0] };
}

} // namespace pikora::dsp::truepeak
