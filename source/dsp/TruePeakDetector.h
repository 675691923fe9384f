#pragma once

#include "SimdFloats.h"
#include "TruePeakFilters.h"
#include "TruePeakMeterFilter.h"

#include <array>

namespace pikora::dsp::truepeak
{

/*
    Finds the true (inter-sample) peak of a stream around each of its samples.

    The stream is interpolated to eight times its rate in two steps. A long
    filter computes the point halfway between every two samples; it is flat to
    within 5e-4 up to 0.46 of the rate and, nearer fs/2, reads at least what a
    256-tap reconstruction reads (TruePeakFilters.h, and the script that
    designs it, say how). The doubled stream then holds nothing above a
    quarter of its own rate, so short fractional-delay filters interpolate it
    at quarter steps, as exactly.

    Around each point the detector takes the vertex of the parabola through it
    and its two neighbours 1/8 sample away when the point is the largest of the
    three: the peak between points is found, not just bounded, so a steady tone
    reads the same wherever its peaks fall on the grid. The peak between
    samples n and n + 1 counts for every sample from n - spread + 1 to
    n + spread, so the gain a limiter applies to the samples around a peak
    already answers for it, and does not change under it.

    Close to fs/2 the points are not the whole story for whoever changes the
    gain: content there swings between the samples by what lies far on either
    side, so a gain that moves while it plays makes new peaks. The detector
    measures that content's amplitude around each position too, with a
    Hann-windowed demodulator over 97 samples (it hears from about 0.48 fs up),
    less the share of the loudest sample within `spread`: a lone click is
    already read exactly, and its own share is not content near fs/2.

    A DAW's true-peak meter follows the standard's (ITU-R BS.1770-4), whose
    short interpolator reads up to 0.22 dB more than the waveform in parts of
    the band (TruePeakMeterFilter.h). So the peak of a stretch is also at least
    what that meter's four phases read in it, and what they come to between
    its readings: each phase is run over the stream at quarter-sample steps
    and the crest of the cosine through three neighbouring steps is taken
    where the middle one is the largest (exact for a steady tone). A steady
    tone's peaks drift across the meter's grid; the stretch answers for the
    most the meter can read of it wherever they fall, so the gain has no
    reason to move as they drift. A tone locked to the grid may read up to
    0.22 dB less on the meter than that.

    The estimate is a pure function of the samples around a position, the same
    to the bit for one position and for many side by side.
*/

/** The peak between n and n + 1 counts for the samples from spread - 1
    before n to spread after it. */
constexpr int spread = 4;

/** The stream a quarter and three quarters of a sample on is worked out from
    this many positions before the first to this many after the last, for the
    meter's phases to read; the halfway points from three more on either side. */
constexpr int streamMargin = spread + meterReach + 1;
constexpr int midMargin = streamMargin + quarterTaps / 4;

/** Samples on either side of a position that its estimate reads. */
constexpr int reach = halfBandTaps + midMargin;

/** The most positions estimated in one call. */
constexpr int maxCount = 64;

/** Samples a window must hold for `count` positions: the positions, the reach
    on either side, and room for reading one vector past the end. */
constexpr int windowLength (int count) noexcept   { return count + 2 * reach + 8; }

/** What the detector finds around one position. */
struct Estimate
{
    float peak = 0.0f;          // the true peak
    float nearNyquist = 0.0f;   // the amplitude of the content close to fs/2
};

/** The same for up to maxCount consecutive positions. */
struct Estimates
{
    std::array<float, maxCount> peaks {}, nearNyquist {};
};

/** What the peak pass works out around the positions of one call: the
    halfway points, the stream a quarter and three quarters on, the meter's
    phases at quarter steps and the peaks of the stretches between samples.
    A run keeps them from one call to the next, when the next call's window
    is the last one's moved on by its count over the same stream, and works
    out only what is new: the peaks come out the same to the bit as a fresh
    run's. Only the pass reads or writes its stores. */
struct PeakRun final
{
    /** Keeps nothing for the next call (after a reset, or a jump in the stream). */
    void forget() noexcept   { keptCount = 0; }

    static constexpr int meteredPerCall = maxCount + 2 * spread + 1;

    alignas (32) std::array<float, maxCount + 2 * midMargin + 8> mids {};
    alignas (32) std::array<float, maxCount + 2 * streamMargin + 8> quarterOn {}, threeQuartersOn {};
    alignas (32) std::array<std::array<std::array<float, meteredPerCall + 8>, 4>, 4> metered {};   // [phase][quarter]
    alignas (32) std::array<float, maxCount + 2 * spread + 8> stretches {};
    int keptCount = 0;              // the last call's count, 0 when nothing is kept
    bool meterWasCounted = false;   // whether the last call worked out the meter's readings
    bool crestsWereCounted = false; // and the crests between them
};

/** Raises both values of each of count (1 .. maxCount) consecutive positions
    to what the detector finds there (so that several channels can share one
    record). window[0] is the sample `reach` positions before the first one;
    windowLength (count) samples are read and must be finite (the last eight do
    not change the estimates). */
void raiseToEstimates (const float* window, int count, Estimates& raised) noexcept;

/** The two halves of raiseToEstimates, for a limiter that only needs to know
    which peaks exceed its ceiling, and the near-fs/2 amplitude where they do:
    first the peaks (of every channel, into one record), leaving out the
    standard meter's readings, or the crests between them, where nothing in
    the window could make them exceed `threshold` (so only peaks at or below
    it may differ from raiseToEstimates'); then the amplitudes, measured only in the runs of
    eight positions (counted from the first) where some peak in `raised`
    exceeds `threshold`, and left as they are elsewhere. */
void raiseToPeaks (const float* window, int count, float threshold, Estimates& raised) noexcept;

/** The same, keeping what the next call on the stream can use in `run`. */
void raiseToPeaks (const float* window, int count, float threshold, PeakRun& run, Estimates& raised) noexcept;
void raiseToNearNyquistWhereLoud (const float* window, int count, float threshold, Estimates& raised) noexcept;

/** The estimate around one position; window[reach] is the sample there and
    windowLength (1) samples are read. */
Estimate estimate (const float* window) noexcept;

/** The two passes behind raiseToPeaks and raiseToNearNyquistWhereLoud, without
    their checks of the arguments. */
struct PassSet
{
    void (*peaks) (const float* window, int count, float threshold, PeakRun& run, Estimates& raised) noexcept;
    void (*nearNyquist) (const float* window, int count, float threshold, Estimates& raised) noexcept;
};

/** The compiled copies of the passes, for the tests to call directly: plain,
    AVX2 with fused multiply-adds (which rounds differently) and, where the
    library has one, AVX-512, which gives the AVX2 copy's bits sixteen
    positions at a time. */
const simd::Copies<PassSet>& passCopiesForTesting() noexcept;

} // namespace pikora::dsp::truepeak
