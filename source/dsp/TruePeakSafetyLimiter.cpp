// The true-peak safety limiter: preparation, the ring the detector reads, and
// the gain computer.

#include "TruePeakSafetyLimiter.h"
#include "SimdFloats.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pikora::dsp
{

namespace
{
constexpr double defaultSampleRate = 48000.0;
constexpr double minimumSampleRate = 1000.0;   // rates at or below this are treated as invalid
constexpr double maximumSampleRate = 768000.0;

// The gain has 1.5 ms less 31 frames to reach the level a peak needs (36
// frames at 44.1 kHz). Below 44.1 kHz every time constant keeps its length in
// frames at 44.1 kHz: a release of 35 ms is 280 frames at 8 kHz, and the gain
// moving that fast under full-band noise pushed peaks 0.05 dB over the
// ceiling (on 60 noise runs at +24 dB: -0.35 dBTP at 8 and 16 kHz, -0.41 with
// 44.1 kHz timing).
constexpr double holdSeconds = 0.0015;
constexpr double slowestTimingRate = 44100.0;
constexpr int holdShortfall = 31;
constexpr int maxBatch = truepeak::maxCount;   // frames written ahead of their estimates and gains

// The estimate around a position needs the samples up to `reach` after it, so
// detection runs that many frames behind the write position; the hold window
// follows, and the lookahead is the two together.
constexpr int detectionDelay = truepeak::reach;

constexpr float ceilingGain = 0.9549926f;            // -0.4 dBFS
constexpr float silenceLevel = 1.0e-9f;
constexpr float smallestGain = 1.0e-6f;              // keeps dB conversions finite
constexpr float clampReportThreshold = 1.0e-6f;
constexpr float unityThreshold = 0.999999f;

// Program-dependent release: the recent reduction (smoothed over 200 ms,
// capped at 6 dB) stretches the release from 35 ms to 179 ms.
constexpr double reductionSmoothingSeconds = 0.2;
constexpr float maxTrackedReductionDb = 6.0f;
constexpr float releaseMsPerDb = 24.0f;
constexpr float shortestReleaseMs = 35.0f;
constexpr float longestReleaseMs = 180.0f;
constexpr float releaseStepsPerMs = 2.0f;           // table resolution: 0.5 ms
constexpr double shortestTimeConstantSeconds = 1.0e-5;

// Near fs/2 the detector reads what a long reconstruction reads only to within
// a few per cent, and a gain that falls by d while content there of amplitude A
// plays makes new peaks between the samples of up to about A d / pi (the
// samples around a peak no longer cancel). So while the limiter acts, the level
// it meets is raised by (0.12 + 1.5 d) A. Both factors are measured against the
// tests' long meter: without the 0.12, full-band noise 24 dB over the ceiling
// left at up to -0.35 dBTP (now -0.45); with 1.0 instead of 1.5, full-scale
// content at fs/2 stopped abruptly left at -0.26 dBTP. Material under the
// ceiling is never raised, so it passes untouched; a full-scale tone at
// 21.5 kHz (44.1 kHz) leaves at -0.98 dBTP.
constexpr float nyquistMargin = 0.12f;
constexpr float fallAllowance = 1.5f;

// Running sums drift by rounding; recomputing them now and then bounds that.
constexpr std::int64_t resumInterval = 262144;

inline float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

inline int wrapIndex (int index, int length) noexcept
{
    index %= length;
    return index < 0 ? index + length : index;
}

// The same for an index less than one length outside the ring, without a division.
inline int wrapOnce (int index, int length) noexcept
{
    index = index < 0 ? index + length : index;
    return index >= length ? index - length : index;
}

/** std::round for a non-negative float below 2^23, without the library call. */
inline int roundNonNegative (float x) noexcept
{
    const auto whole = (int) x;
    return x - (float) whole >= 0.5f ? whole + 1 : whole;
}

//==============================================================================
// What a batch of frames asks of the gain path, worked out eight frames at a
// time before the frame-by-frame recursion runs.
using simd::Floats;
using simd::Mask;

/** The level the gain brings down to the ceiling, from a position's true peak
    and near-fs/2 amplitude (TruePeakSafetyLimiter::levelToMeet). */
template <typename T>
PIKORA_INLINE T levelToMeetAt (T peak, T nearNyquist, float ceiling) noexcept
{
    const auto fall = 1.0f - ceiling / peak;
    return simd::select (peak > ceiling, peak + (nyquistMargin + fallAllowance * fall) * nearNyquist, peak);
}

/** 20 log10 (1 / gain) for gains from smallestGain to 1, eight at a time, in
    plain float arithmetic so that every CPU gives the same bits (the
    library picks another copy of its logarithm on CPUs with fused
    multiply-adds, and takes one value at a time). gain = m 2^e with m within [sqrt 1/2, sqrt 2),
    and ln m = 2 atanh s with s = (m - 1) / (m + 1), |s| <= 0.172, from its
    series up to s^9: what is left out is below 7e-10. Within 2e-5 dB of the
    exact value. */
PIKORA_INLINE Floats reductionDecibels (Floats gain) noexcept
{
    constexpr float naturalLogOf2 = 0.6931472f;
    constexpr float decibelsPerNeper = 8.685889638f;   // 20 / ln 10

    const auto bits = (Mask) gain;
    const auto aboveRoot2 = ((bits & 0x007fffff) | 0x3f800000) > 0x3fb504f3;   // m > sqrt 2
    const auto mantissa = (Floats) (((bits & 0x007fffff) | 0x3f800000) - (aboveRoot2 & 0x00800000));   // halved above sqrt 2
    const auto exponent = (bits >> 23) - 127 - aboveRoot2;   // the mask is -1 where it holds

    const auto s = (mantissa - 1.0f) / (mantissa + 1.0f);
    const auto s2 = s * s;
    const auto naturalLogOfMantissa = s * (2.0f + s2 * (0.6666667f + s2 * (0.4f + s2 * (0.2857143f + s2 * 0.2222222f))));
    return -decibelsPerNeper * (__builtin_convertvector (exponent, Floats) * naturalLogOf2 + naturalLogOfMantissa);
}

static_assert (maxBatch == (int) LimiterFrameTargets{}.levels.size());

PIKORA_INLINE void findTargetsPass (const truepeak::Estimates& estimates, int count, float ceiling, LimiterFrameTargets& targets) noexcept
{
    const auto one = simd::splat<Floats> (1.0f);
    const auto zero = simd::splat<Floats> (0.0f);

    // Whole vectors: the lanes past count read the estimates' zeros and are not used.
    for (int m = 0; m < count; m += simd::width)
    {
        const auto peak = simd::load (estimates.peaks.data() + m);

        // Under the ceiling a level is its peak and asks for nothing.
        if (! simd::anyOf (peak > ceiling))
        {
            simd::store (targets.levels.data() + m, peak);
            simd::store (targets.required.data() + m, one);
            simd::store (targets.reductionDb.data() + m, zero);
            simd::store (targets.limits.data() + m, one);
            continue;
        }

        const auto level = levelToMeetAt (peak, simd::load (estimates.nearNyquist.data() + m), ceiling);
        const auto ratio = ceiling / level;
        const auto audible = level > silenceLevel;
        const auto reducing = audible & (ratio < 1.0f);
        const auto reductionDb = reductionDecibels (simd::max (ratio, simd::splat<Floats> (smallestGain)));

        // One step below the ratio; a ratio of 0 (an infinite level) gives no
        // finite limit, and such a level is treated as silence by the check.
        const auto stepBelow = (Floats) ((Mask) ratio - 1);
        const auto limit = simd::select (ratio < 1.0f, stepBelow, one);
        const auto checked = audible & simd::isFinite (level) & simd::isFinite (limit);

        simd::store (targets.levels.data() + m, level);
        simd::store (targets.required.data() + m, simd::select (reducing, ratio, one));
        simd::store (targets.reductionDb.data() + m, simd::select (reducing, reductionDb, zero));
        simd::store (targets.limits.data() + m, simd::select (checked, simd::max (limit, zero), one));
    }
}

void findTargetsBaseline (const truepeak::Estimates& estimates, int count, float ceiling, LimiterFrameTargets& targets) noexcept
{
    findTargetsPass (estimates, count, ceiling, targets);
}

PIKORA_AVX2 void findTargetsAvx2 (const truepeak::Estimates& estimates, int count, float ceiling, LimiterFrameTargets& targets) noexcept
{
    findTargetsPass (estimates, count, ceiling, targets);
}

const simd::Copies<FindLimiterTargets> findTargetsCopies { findTargetsBaseline, findTargetsAvx2 };

// Chosen when the library loads.
const auto findTargets = findTargetsCopies.chooseForThisCpu();

} // namespace

const simd::Copies<FindLimiterTargets>& limiterTargetCopiesForTesting() noexcept   { return findTargetsCopies; }

//==============================================================================
void TruePeakSafetyLimiter::prepare (double newSampleRate, int newNumChannels)
{
    sampleRate = std::isfinite (newSampleRate) && newSampleRate > minimumSampleRate
                     ? std::min (newSampleRate, maximumSampleRate)
                     : defaultSampleRate;
    numChannels = std::clamp (newNumChannels, 1, maxChannels);

    const auto timingRate = std::max (sampleRate, slowestTimingRate);
    holdWindow = (int) std::ceil (holdSeconds * timingRate) - holdShortfall;
    lookaheadSamples = detectionDelay + holdWindow - 1;

    // Room for the lookahead and a batch written ahead of it, and for the
    // detector's window over a whole batch (which also keeps every write of a
    // batch clear of the samples its estimates read).
    ringLength = std::max (lookaheadSamples + maxBatch + 1, truepeak::windowLength (maxBatch));

    // Split W into two averages with L1 + L2 - 1 = W, so their cascade spans W frames.
    const auto half = (holdWindow - 1) / 2;
    smoothLengthA = half + 1;
    smoothLengthB = holdWindow - half;
    inverseSmoothLengthA = 1.0 / smoothLengthA;   // the averages multiply: a division per frame would wait twice as long
    inverseSmoothLengthB = 1.0 / smoothLengthB;
    idleAfterFrames = std::max (smoothLengthA, smoothLengthB);

    ring.assign ((size_t) (numChannels * 2 * ringLength), 0.0f);
    limitHistory.assign ((size_t) ringLength, 1.0f);
    heldMinimum.prepare (holdWindow);
    smoothBufferA.assign ((size_t) smoothLengthA, 1.0f);
    smoothBufferB.assign ((size_t) smoothLengthB, 1.0f);

    ceiling = ceilingGain;
    reductionDbCoefficient = (float) std::exp (-1.0 / (reductionSmoothingSeconds * timingRate));

    for (size_t k = 0; k < releaseCoefficients.size(); ++k)
    {
        const auto releaseMs = (double) shortestReleaseMs + (double) k / (double) releaseStepsPerMs;
        const auto tau = std::max (releaseMs / 1000.0, shortestTimeConstantSeconds);
        releaseCoefficients[k] = (float) std::exp (-1.0 / (tau * timingRate));
    }

    reset();
}

void TruePeakSafetyLimiter::forgetPeakRuns() noexcept
{
    for (auto& run : peakRuns)
        run.forget();

    peakRunNextWindow.fill (-1);
}

void TruePeakSafetyLimiter::reset()
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    std::fill (limitHistory.begin(), limitHistory.end(), 1.0f);
    restartGainSmoother();

    writePosition = 0;
    forgetPeakRuns();
    reductionDbSmoothed = 0.0f;
    smallestGainApplied = 1.0f;
    safetyClampCount = 0;
    releaseIndex = -1;
    lastGain = 1.0f;
}

void TruePeakSafetyLimiter::resetStatistics() noexcept
{
    smallestGainApplied = 1.0f;
    safetyClampCount = 0;
}

// The reduction in dB falls as the gain rises, so the largest reduction is the
// reduction of the smallest gain; the logarithm is taken once, when asked.
float TruePeakSafetyLimiter::getMaxGainReductionDb() const noexcept
{
    return smallestGainApplied < unityThreshold ? reductionDbOf (smallestGainApplied) : 0.0f;
}

float TruePeakSafetyLimiter::reductionDbOf (float gain) noexcept
{
    const auto clamped = gain > smallestGain ? std::min (gain, 1.0f) : smallestGain;   // NaN too
    std::array<float, simd::width> lanes;
    simd::store (lanes.data(), reductionDecibels (simd::splat<Floats> (clamped)));
    return lanes[0];
}

//==============================================================================
float TruePeakSafetyLimiter::estimateChannelTruePeakAt (const float* ringChannel, int position) const noexcept
{
    return estimateChannelAt (ringChannel, position).peak;
}

truepeak::Estimate TruePeakSafetyLimiter::estimateChannelAt (const float* ringChannel, int position) const noexcept
{
    if (ringChannel == nullptr || ringLength <= 2 * detectionDelay)
        return {};

    // The samples around the position, the ring read as a loop.
    std::array<float, (size_t) truepeak::windowLength (1)> window {};
    const auto start = wrapIndex (position - detectionDelay, ringLength);

    for (int j = 0; j <= 2 * detectionDelay; ++j)
        window[(size_t) j] = finiteOrZero (ringChannel[wrapOnce (start + j, ringLength)]);

    return truepeak::estimate (window.data());
}

float TruePeakSafetyLimiter::levelToMeet (float peak, float nearNyquist) const noexcept
{
    return levelToMeetAt (peak, nearNyquist, ceiling);
}

bool TruePeakSafetyLimiter::isPrepared() const noexcept
{
    return ringLength > 0
        && ring.size() == (size_t) (numChannels * 2 * ringLength)
        && limitHistory.size() == (size_t) ringLength
        && heldMinimum.getLength() == holdWindow
        && smoothBufferA.size() == (size_t) smoothLengthA
        && smoothBufferB.size() == (size_t) smoothLengthB;
}

void TruePeakSafetyLimiter::restartGainSmoother() noexcept
{
    std::fill (smoothBufferA.begin(), smoothBufferA.end(), 1.0f);
    std::fill (smoothBufferB.begin(), smoothBufferB.end(), 1.0f);
    smoothSumA = (double) smoothLengthA;
    smoothSumB = (double) smoothLengthB;
    heldMinimum.clear();
    unityFrames = 0;
    smoothPositionA = 0;
    smoothPositionB = 0;
    envelope = 1.0;
    framesSinceResum = 0;
}

double TruePeakSafetyLimiter::sumOf (const std::vector<float>& values) noexcept
{
    auto sum = 0.0;

    for (auto v : values)
        sum += (double) v;

    return sum;
}

//==============================================================================
void TruePeakSafetyLimiter::processFrame (float* frame, int numFrameChannels) noexcept
{
    if (frame == nullptr || numFrameChannels <= 0 || ! isPrepared())
        return;

    // The frame's samples, seen as channels one frame long.
    const auto handled = std::min (numFrameChannels, numChannels);
    const std::array<float*, maxChannels> channels { frame, frame + (handled - 1) };

    processBlock (channels.data(), handled, 1);
}

void TruePeakSafetyLimiter::processBlock (float* const* channels, int numBlockChannels, int numFrames) noexcept
{
    if (channels == nullptr || numBlockChannels <= 0 || ! isPrepared())
        return;

    const auto handled = std::min (numBlockChannels, numChannels);

    // Batches of frames: write them all, estimate all their peaks, then run the
    // gain frame by frame. A batch is short enough that no write overtakes a
    // window or a read of an earlier frame of the same batch.
    for (int start = 0; start < numFrames; start += maxBatch)
    {
        const auto count = std::min (maxBatch, numFrames - start);

        writeFrames (channels, handled, start, count);

        truepeak::Estimates estimates;
        const auto firstWindow = wrapOnce (writePosition - 2 * detectionDelay, ringLength);

        // Only peaks over the ceiling ask anything of the gain: the standard
        // meter's readings count only where they could be, and the near-fs/2
        // amplitude only where the peak is.
        for (int c = 0; c < maxChannels; ++c)
        {
            if (c >= handled || peakRunNextWindow[(size_t) c] != firstWindow)
                peakRuns[(size_t) c].forget();

            if (c < handled)
                truepeak::raiseToPeaks (ringChannel (c) + firstWindow, count, ceiling, peakRuns[(size_t) c], estimates);

            peakRunNextWindow[(size_t) c] = c < handled ? wrapOnce (firstWindow + count, ringLength) : -1;
        }

        for (int c = 0; c < handled; ++c)
            truepeak::raiseToNearNyquistWhereLoud (ringChannel (c) + firstWindow, count, ceiling, estimates);

        LimiterFrameTargets targets;
        findTargets (estimates, count, ceiling, targets);

        for (int m = 0; m < count; ++m)
            limitHistory[(size_t) wrapOnce (writePosition + m - detectionDelay, ringLength)] = targets.limits[(size_t) m];

        // The release first, for the whole batch: its recursion does not wait
        // for the envelope's, so the two no longer run in one chain.
        std::array<float, maxBatch> releases;
        std::array<bool, maxBatch> settled;
        followReduction (targets.reductionDb.data(), count, releases.data(), settled.data());

        const auto firstRead = wrapOnce (writePosition - lookaheadSamples, ringLength);
        std::array<float, maxBatch> gains;
        nextGains (targets, releases.data(), settled.data(), count, gains.data());

        readFrames (channels, handled, start, count, firstRead, gains.data());
    }
}

//==============================================================================
// Writes frames first .. first + count - 1 from the write position on, into
// both copies of each channel; missing channels are silence so stale audio
// can't linger. The positions wrap at most once, so they make two runs.
void TruePeakSafetyLimiter::writeFrames (const float* const* channels, int handled, int first, int count) noexcept
{
    const auto beforeWrap = std::min (count, ringLength - writePosition);

    for (int c = 0; c < numChannels; ++c)
    {
        auto* samples = ringChannel (c);

        for (const auto [from, to, position] : { std::array<int, 3> { 0, beforeWrap, writePosition },
                                                 std::array<int, 3> { beforeWrap, count, 0 } })
        {
            for (int m = from; m < to; ++m)
            {
                const auto x = c < handled ? finiteOrZero (channels[c][first + m]) : 0.0f;
                samples[position + m - from] = x;
                samples[position + m - from + ringLength] = x;
            }
        }
    }
}

// The delayed frames from ring position firstRead on, times their gains, into
// frames first .. first + count - 1. The ring holds each channel twice in a
// row, so the positions need no wrapping.
void TruePeakSafetyLimiter::readFrames (float* const* channels, int handled, int first, int count, int firstRead,
                                        const float* gains) noexcept
{
    for (int c = 0; c < handled; ++c)
    {
        const auto* delayed = ringChannel (c) + firstRead;
        auto* output = channels[c] + first;

        for (int m = 0; m < count; ++m)
            output[m] = finiteOrZero (delayed[m] * gains[m]);
    }
}

// Program-dependent release: the recent reduction, smoothed, lengthens the
// release while reduction persists. For each of count frames, the release
// coefficient its reduction in dB leads to, and whether the smoothed reduction
// and the release had settled (at 0 and the shortest) before it.
//
// Two passes: the smoothing's recursion alone, in locals, then the release
// each smoothed value leads to, which no later frame waits for.
void TruePeakSafetyLimiter::followReduction (const float* reductionDb, int count, float* releases, bool* settledBefore) noexcept
{
    const auto releaseIndexOf = [] (float smoothedReduction)
    {
        const auto releaseMs = std::min (smoothedReduction * releaseMsPerDb + shortestReleaseMs, longestReleaseMs);
        return releaseMs < shortestReleaseMs
                   ? 0
                   : std::clamp (roundNonNegative ((releaseMs - shortestReleaseMs) * releaseStepsPerMs), 0, numReleaseTimes - 1);
    };

    std::array<float, maxBatch> smoothed;
    auto reduction = reductionDbSmoothed;
    const auto step = 1.0f - reductionDbCoefficient;

    // A release index is 0 wherever the smoothed reduction is 0, once it has
    // been worked out at all (it is -1 after a reset).
    auto indexSet = releaseIndex >= 0;
    auto updated = false;

    // Settled, with no reduction asked anywhere in the batch: every frame
    // would take the shortcut below, and nothing moves.
    if (juce::exactlyEqual (reduction, 0.0f) && indexSet
        && std::all_of (reductionDb, reductionDb + count, [] (float db) { return juce::exactlyEqual (db, 0.0f); }))
    {
        std::fill (settledBefore, settledBefore + count, true);
        std::fill (releases, releases + count, releaseCoefficients[(size_t) releaseIndexOf (0.0f)]);
        return;
    }

    for (int m = 0; m < count; ++m)
    {
        settledBefore[m] = juce::exactlyEqual (reduction, 0.0f) && indexSet;

        // Settled, with no reduction asked: the step below would leave
        // everything as it is.
        if (! (settledBefore[m] && juce::exactlyEqual (reductionDb[m], 0.0f)))
        {
            reduction += step * (std::clamp (reductionDb[m], 0.0f, maxTrackedReductionDb) - reduction);

            if (! std::isfinite (reduction))
                reduction = 0.0f;

            indexSet = updated = true;
        }

        smoothed[(size_t) m] = reduction;
    }

    for (int m = 0; m < count; ++m)
        releases[m] = releaseCoefficients[(size_t) releaseIndexOf (smoothed[(size_t) m])];

    reductionDbSmoothed = reduction;

    if (updated)
        releaseIndex = releaseIndexOf (reduction);
}

// The gains for count frames leaving the delay, one per frame, given what the
// frames entering the detector ask for: the level each meets and the gain that
// level requires, with the release its reduction led to. The write position
// moves on by one frame per gain. The state lives in locals while the frames
// run, so no store to the histories makes the compiler read it back.
void TruePeakSafetyLimiter::nextGains (const LimiterFrameTargets& targets, const float* releases,
                                       const bool* releaseSettled, int count, float* gains) noexcept
{
    auto position = writePosition;
    auto positionA = smoothPositionA;
    auto positionB = smoothPositionB;
    auto sumA = smoothSumA;
    auto sumB = smoothSumB;
    auto envelopeNow = envelope;
    auto unity = unityFrames;
    auto sinceResum = framesSinceResum;
    auto smallest = smallestGainApplied;
    auto clamps = safetyClampCount;
    auto gain = lastGain;

    auto* bufferA = smoothBufferA.data();
    auto* bufferB = smoothBufferB.data();
    const auto* limits = limitHistory.data();
    const auto lengthA = smoothLengthA;
    const auto lengthB = smoothLengthB;
    const auto inverseA = inverseSmoothLengthA;
    const auto inverseB = inverseSmoothLengthB;

    // A batch whose every frame takes the idle path below, with no resum of
    // the averages due in it: the gain holds still, save where a frame's own
    // limit is lower.
    auto idleThroughout = unity >= idleAfterFrames && juce::exactlyEqual (envelopeNow, 1.0)
                       && sinceResum + count < resumInterval;

    for (int m = 0; m < count && idleThroughout; ++m)
        idleThroughout = ! (targets.levels[(size_t) m] > ceiling) && releaseSettled[m];

    if (idleThroughout)
    {
        heldMinimum.pushRepeatedly (1.0f, count);
        const auto smoothed = std::clamp ((float) (sumB * inverseB), 0.0f, 1.0f);

        // The delayed frames' limits lie in at most two runs of the history.
        for (int done = 0, first = wrapOnce (position - lookaheadSamples, ringLength); done < count; first = 0)
        {
            const auto run = std::min (count - done, ringLength - first);

            for (int m = 0; m < run; ++m)
            {
                const auto limit = limits[first + m];
                clamps += smoothed - limit > clampReportThreshold ? 1 : 0;
                gains[done + m] = limit < smoothed ? limit : smoothed;
            }

            done += run;
        }

        for (int m = 0; m < count; ++m)
            smallest = std::min (smallest, gains[m]);

        gain = gains[count - 1];
        position = wrapOnce (position + count, ringLength);
        positionA = (positionA + count) % lengthA;
        positionB = (positionB + count) % lengthB;
        sinceResum += count;
    }
    else
    {
        for (int m = 0; m < count; ++m)
        {
            const auto level = targets.levels[(size_t) m];
            float smoothed;

            // Idle: nothing to reduce now, nothing still releasing, and every stage
            // of the gain path full of exactly 1 (the envelope never exceeds 1, so
            // a held value of 1 means a window of 1s), so each would hand on 1
            // again. The sliding minimum takes its 1 and the averages' positions
            // move: the same state and gain, to the bit, as the long way below.
            if (! (level > ceiling) && unity >= idleAfterFrames && juce::exactlyEqual (envelopeNow, 1.0) && releaseSettled[m])
            {
                heldMinimum.push (1.0f);
                smoothed = std::clamp ((float) (sumB * inverseB), 0.0f, 1.0f);
            }
            else
            {
                // Envelope: instant attack, exponential release towards 1. It runs
                // in double precision: in single precision the release stalls a few
                // hundred float steps below 1 and the limiter would never let go
                // completely.
                const auto required = std::clamp (targets.required[(size_t) m], 0.0f, 1.0f);
                envelopeNow = std::min (1.0 + (envelopeNow - 1.0) * (double) releases[m], (double) required);
                envelopeNow = std::isfinite (envelopeNow) ? std::clamp (envelopeNow, 0.0, 1.0) : 1.0;

                // The smallest envelope value over the last W frames.
                const auto held = heldMinimum.push ((float) envelopeNow);

                // Two cascaded moving averages turn the held steps into smooth ramps.
                sumA += (double) held - (double) bufferA[positionA];
                bufferA[positionA] = held;
                const auto averagedA = (float) (sumA * inverseA);

                sumB += (double) averagedA - (double) bufferB[positionB];
                bufferB[positionB] = averagedA;
                smoothed = (float) (sumB * inverseB);
                unity = juce::exactlyEqual (held, 1.0f) && juce::exactlyEqual (averagedA, 1.0f)
                            ? std::min (unity + 1, idleAfterFrames) : 0;

                if (std::isfinite (smoothed))
                {
                    smoothed = std::clamp (smoothed, 0.0f, 1.0f);
                }
                else
                {
                    restartGainSmoother();
                    positionA = positionB = -1;   // the steps below move them to 0
                    sumA = smoothSumA;
                    sumB = smoothSumB;
                    envelopeNow = envelope;
                    unity = unityFrames;
                    sinceResum = framesSinceResum;
                    smoothed = 1.0f;
                }
            }

            if (++positionA == lengthA)
                positionA = 0;

            if (++positionB == lengthB)
                positionB = 0;

            if (sinceResum++ >= resumInterval - 1)
            {
                sumA = sumOf (smoothBufferA);
                sumB = sumOf (smoothBufferB);
                sinceResum = 0;
            }

            // The final check against the limit the delayed frame's own level set.
            const auto limit = limits[wrapOnce (position - lookaheadSamples, ringLength)];
            gain = smoothed;

            if (smoothed > limit)
            {
                if (smoothed - limit > clampReportThreshold)
                    ++clamps;

                gain = limit;
            }

            smallest = std::min (smallest, gain);
            gains[m] = gain;

            if (++position == ringLength)
                position = 0;
        }
    }

    writePosition = position;
    smoothPositionA = positionA;
    smoothPositionB = positionB;
    smoothSumA = sumA;
    smoothSumB = sumB;
    envelope = envelopeNow;
    unityFrames = unity;
    framesSinceResum = sinceResum;
    smallestGainApplied = smallest;
    safetyClampCount = clamps;
    lastGain = gain;
}

} // namespace pikora::dsp
