// The true-peak safety limiter: preparation, the 8x interpolated peak estimate
// (one position at a time, or many side by side) and the gain computer.

#include "TruePeakSafetyLimiter.h"
#include "SimdFloats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace pikora::dsp
{

namespace
{
constexpr double defaultSampleRate = 48000.0;
constexpr double minimumSampleRate = 1000.0;   // rates at or below this are treated as invalid
constexpr double maximumSampleRate = 768000.0;

constexpr double lookaheadSeconds = 0.0015;
constexpr int minimumLookahead = 33;  // leaves a hold window of at least two frames
constexpr int ringMargin = 72;        // spare slots: the detector's 64-sample window always fits
constexpr int maxBatch = 32;          // frames written ahead of their estimates and gains; fewer than
                                      // ringMargin, so no write reaches a slot still to be read

// The estimate around a position needs the 32 samples after it, so detection
// runs 32 frames behind the write position. What is left of the lookahead,
// counting the current frame, is the hold window: W = lookahead - 31.
constexpr int detectionDelay = 32;
constexpr int kernelCentre = 31;      // window slot of the evaluated position
constexpr int holdShortfall = 31;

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

// Running sums drift by rounding; recomputing them now and then bounds that.
constexpr std::int64_t resumInterval = 262144;

constexpr double pi = 3.14159265358979323846;
constexpr double kernelHalfWidth = 32.0;
constexpr double kaiserBeta = 3.0;   // a narrow main lobe keeps the interpolation flat close to fs/2
constexpr double sincZeroThreshold = 1.0e-6;
constexpr float kernelNormaliseThreshold = 1.0e-7f;

// The estimate is raised by 0.15 dB: the limiter's own gain changes make small
// new peaks between samples that no estimate of its input can see, and on
// dense full-band material the allowances below fall short by a few hundredths
// of a dB now and then (both measured against a long 16x meter).
constexpr float detectorMargin = 1.017419f;   // +0.15 dB

// Content close to fs/2 swings between the samples by more than any 64-tap
// interpolator can see (its peaks depend on samples far away). The detector
// measures that content's amplitude with a demodulator (a Hann window over the
// 64 samples, with alternating signs) and allows four times it on top.
constexpr float nyquistAllowance = 4.0f;

// Between two points 1/8 sample apart a band-limited signal can rise above
// both by up to 1/8 of its second difference there (the vertex of the parabola
// through three neighbouring points): 0.17 dB for a tone near fs/2, nothing
// for low frequencies.
constexpr float curvatureAllowance = 0.125f;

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

/** std::nextafter (x, 0.0f) for a positive finite float, without the library call. */
inline float oneStepBelow (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    --bits;
    std::memcpy (&x, &bits, sizeof (bits));
    return x;
}

inline float gainToReductionDb (float gain) noexcept
{
    return 20.0f * std::log10 (1.0f / std::max (gain, smallestGain));
}

/** A sinc through a Kaiser window over +-32 samples, in double precision. */
float windowedSinc (double v) noexcept
{
    const auto distance = std::abs (v);
    const auto sinc = distance < sincZeroThreshold ? 1.0 : std::sin (pi * v) / (pi * v);
    const auto r = distance / kernelHalfWidth;
    const auto kaiser = r < 1.0 ? std::cyl_bessel_i (0.0, kaiserBeta * std::sqrt (1.0 - r * r)) / std::cyl_bessel_i (0.0, kaiserBeta)
                                : 0.0;
    return (float) (sinc * kaiser);
}

/** The true-peak estimate around one position from its neighbouring samples,
    the eight interpolated points (at -1/8 and 1/8 .. 7/8 of a sample) and the
    amplitude of the content near fs/2: the largest of the three samples and,
    at each of the eight points in 0 .. 7/8, its magnitude plus the rise a
    parabola through it and its two neighbours allows; plus the allowance for
    the content near fs/2; raised by the detector's margin. For a float or
    eight positions side by side. */
template <typename T>
PIKORA_INLINE T boundedPeak (T before, T at, T after, const std::array<T, TruePeakSafetyLimiter::kernelPhases>& interpolated,
                             T nearNyquist) noexcept
{
    using simd::abs;
    using simd::max;

    // Points 1/8 of a sample apart: -1/8, 0, 1/8, ..., 7/8, 1.
    const std::array<T, 10> points { interpolated[0], at, interpolated[1], interpolated[2], interpolated[3],
                                     interpolated[4], interpolated[5], interpolated[6], interpolated[7], after };

    auto peak = max (max (abs (before), abs (at)), abs (after));

    for (size_t k = 1; k + 1 < points.size(); ++k)
    {
        const auto curvature = points[k - 1] - 2.0f * points[k] + points[k + 1];
        const auto bound = abs (points[k]) + curvatureAllowance * abs (curvature);
        peak = max (peak, simd::select (simd::isFinite (bound), bound, simd::splat<T> (0.0f)));
    }

    const auto allowance = nyquistAllowance * abs (nearNyquist);
    return (peak + simd::select (simd::isFinite (allowance), allowance, simd::splat<T> (0.0f))) * detectorMargin;
}

/** The eight interpolated points and the fs/2 demodulator's output for one
    window (a float) or eight consecutive windows (simd::Floats), from the
    folded kernel; sample(j) gives the window's sample j. The scalar and the
    vector estimate both run this, so they give the same bits. */
template <typename T, typename Sample>
PIKORA_INLINE void interpolateFolded (const TruePeakSafetyLimiter::FoldedKernel& kernel, Sample&& sample,
                                      std::array<T, TruePeakSafetyLimiter::kernelPhases>& interpolated,
                                      T& nearNyquist) noexcept
{
    using Kernel = TruePeakSafetyLimiter::FoldedKernel;
    std::array<T, Kernel::mirroredPairs> means {}, halfDifferences {};
    T middle {}, demodulated {}, early {};

    for (size_t j = 0; j < (size_t) Kernel::halfTaps; ++j)
    {
        const T near = sample ((int) j), far = sample (TruePeakSafetyLimiter::kernelTaps - 1 - (int) j);
        const T sum = near + far, difference = near - far;

        for (size_t i = 0; i < means.size(); ++i)
        {
            means[i] = means[i] + sum * kernel.pairMean[j][i];
            halfDifferences[i] = halfDifferences[i] + difference * kernel.pairHalfDifference[j][i];
        }

        middle = middle + sum * kernel.middle[j];
        demodulated = demodulated + difference * kernel.nyquist[j];
        early = early + near * kernel.earlyNear[j] + far * kernel.earlyFar[j];
    }

    interpolated = { early,
                     means[0] + halfDifferences[0], means[1] + halfDifferences[1], means[2] + halfDifferences[2],
                     middle,
                     means[2] - halfDifferences[2], means[1] - halfDifferences[1], means[0] - halfDifferences[0] };
    nearNyquist = demodulated;
}
} // namespace

//==============================================================================
void TruePeakSafetyLimiter::prepare (double newSampleRate, int newNumChannels)
{
    sampleRate = std::isfinite (newSampleRate) && newSampleRate > minimumSampleRate
                     ? std::min (newSampleRate, maximumSampleRate)
                     : defaultSampleRate;
    numChannels = std::clamp (newNumChannels, 1, maxChannels);

    lookaheadSamples = std::max (minimumLookahead, (int) std::ceil (lookaheadSeconds * sampleRate));
    ringLength = lookaheadSamples + ringMargin;
    holdWindow = lookaheadSamples - holdShortfall;

    // Split W into two averages with L1 + L2 - 1 = W, so their cascade spans W frames.
    const auto half = (lookaheadSamples - detectionDelay) / 2;
    smoothLengthA = half + 1;
    smoothLengthB = lookaheadSamples - holdShortfall - half;
    inverseSmoothLengthA = 1.0 / smoothLengthA;   // the averages multiply: a division per frame would wait twice as long
    inverseSmoothLengthB = 1.0 / smoothLengthB;

    ring.assign ((size_t) (numChannels * 2 * ringLength), 0.0f);
    peakHistory.assign ((size_t) ringLength, 0.0f);
    minQueueValues.assign ((size_t) (holdWindow + 2), 1.0f);
    minQueueIndices.assign ((size_t) (holdWindow + 2), 0);
    smoothBufferA.assign ((size_t) smoothLengthA, 1.0f);
    smoothBufferB.assign ((size_t) smoothLengthB, 1.0f);

    ceiling = ceilingGain;
    reductionDbCoefficient = (float) std::exp (-1.0 / (reductionSmoothingSeconds * sampleRate));

    for (size_t k = 0; k < releaseCoefficients.size(); ++k)
    {
        const auto releaseMs = (double) shortestReleaseMs + (double) k / (double) releaseStepsPerMs;
        const auto tau = std::max (releaseMs / 1000.0, shortestTimeConstantSeconds);
        releaseCoefficients[k] = (float) std::exp (-1.0 / (tau * sampleRate));
    }

    // Eight fractional delays (-1/8 and 1/8 .. 7/8 of a sample) of a
    // Kaiser-windowed sinc, each normalised to unity gain at DC, and the
    // demodulator for the content near fs/2 (a sequence alternating +-A gives
    // A), folded about the middle of the window. Rate independent, so built once.
    if (! kernelReady)
    {
        std::array<std::array<float, kernelTaps>, kernelPhases> phases {};

        for (int p = 0; p < kernelPhases; ++p)
        {
            auto& taps = phases[(size_t) p];
            const auto offset = p == 0 ? -0.125 : 0.125 * p;
            auto sum = 0.0f;

            for (int j = 0; j < kernelTaps; ++j)
            {
                taps[(size_t) j] = windowedSinc (offset - (double) (j - kernelCentre));
                sum += taps[(size_t) j];
            }

            if (std::abs (sum) > kernelNormaliseThreshold)
                for (auto& tap : taps)
                    tap /= sum;
        }

        auto windowSum = 0.0;

        for (int j = 0; j < kernelTaps; ++j)
            windowSum += 0.5 - 0.5 * std::cos (2.0 * pi * (j + 0.5) / kernelTaps);

        auto& folded = foldedKernel;

        for (size_t j = 0; j < (size_t) FoldedKernel::halfTaps; ++j)
        {
            const auto mirror = (size_t) kernelTaps - 1 - j;

            // The phase at f and the one at 1 - f (taken as its exact mirror image).
            for (size_t i = 0; i < (size_t) FoldedKernel::mirroredPairs; ++i)
            {
                const auto near = phases[i + 1][j], far = phases[i + 1][mirror];
                folded.pairMean[j][i] = (near + far) * 0.5f;
                folded.pairHalfDifference[j][i] = (near - far) * 0.5f;
            }

            folded.middle[j] = phases[4][j];
            folded.earlyNear[j] = phases[0][j];
            folded.earlyFar[j] = phases[0][mirror];
            folded.nyquist[j] = (float) ((j % 2 == 0 ? 1.0 : -1.0)
                                         * (0.5 - 0.5 * std::cos (2.0 * pi * ((double) j + 0.5) / kernelTaps)) / windowSum);
        }

        kernelReady = true;
    }

    reset();
}

void TruePeakSafetyLimiter::reset()
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    std::fill (peakHistory.begin(), peakHistory.end(), 0.0f);
    restartGainSmoother();   // the queue's storage may keep stale values: an empty queue never reads them

    writePosition = 0;
    sampleCounter = 0;
    reductionDbSmoothed = 0.0f;
    releaseCoefficient = 0.0f;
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
    return smallestGainApplied < unityThreshold ? gainToReductionDb (smallestGainApplied) : 0.0f;
}

//==============================================================================
float TruePeakSafetyLimiter::estimateChannelTruePeakAt (const float* ringChannel, int position) const noexcept
{
    if (ringChannel == nullptr || ringLength < kernelTaps)
        return 0.0f;

    // Gather the 64 samples around the position; the ring wraps at most once.
    std::array<float, kernelTaps> window;
    const auto start = wrapIndex (position - kernelCentre, ringLength);
    const auto beforeWrap = std::min (kernelTaps, ringLength - start);

    for (int j = 0; j < beforeWrap; ++j)
        window[(size_t) j] = finiteOrZero (ringChannel[start + j]);

    for (int j = beforeWrap; j < kernelTaps; ++j)
        window[(size_t) j] = finiteOrZero (ringChannel[j - beforeWrap]);

    std::array<float, kernelPhases> interpolated {};
    auto nearNyquist = 0.0f;
    interpolateFolded (foldedKernel, [&window] (int j) { return window[(size_t) j]; }, interpolated, nearNyquist);

    return boundedPeak (window[kernelCentre - 1], window[kernelCentre], window[kernelCentre + 1], interpolated, nearNyquist);
}

bool TruePeakSafetyLimiter::isPrepared() const noexcept
{
    const auto queueSize = (size_t) (holdWindow + 2);

    return ringLength > 0
        && ring.size() == (size_t) (numChannels * 2 * ringLength)
        && peakHistory.size() == (size_t) ringLength
        && minQueueValues.size() == queueSize
        && minQueueIndices.size() == queueSize
        && smoothBufferA.size() == (size_t) smoothLengthA
        && smoothBufferB.size() == (size_t) smoothLengthB;
}

void TruePeakSafetyLimiter::restartGainSmoother() noexcept
{
    std::fill (smoothBufferA.begin(), smoothBufferA.end(), 1.0f);
    std::fill (smoothBufferB.begin(), smoothBufferB.end(), 1.0f);
    smoothSumA = (double) smoothLengthA;
    smoothSumB = (double) smoothLengthB;
    minQueueHead = 0;
    minQueueCount = 0;
    smoothPositionA = 0;
    smoothPositionB = 0;
    envelope = 1.0;
    framesSinceResum = 0;
}

void TruePeakSafetyLimiter::resumMovingAverages() noexcept
{
    smoothSumA = 0.0;
    for (auto v : smoothBufferA)
        smoothSumA += (double) v;

    smoothSumB = 0.0;
    for (auto v : smoothBufferB)
        smoothSumB += (double) v;
}

//==============================================================================
void TruePeakSafetyLimiter::processFrame (float* frame, int numFrameChannels) noexcept
{
    if (frame == nullptr || numFrameChannels <= 0 || ! isPrepared())
        return;

    // The frame's samples, seen as channels one frame long.
    const auto handled = std::min (numFrameChannels, numChannels);
    const std::array<float*, maxChannels> channels { frame, frame + (handled - 1) };

    writeFrame (writePosition, channels.data(), handled, 0);

    // Detect: the newest sample is the last slot of the estimate's window.
    const auto evalPos = wrapOnce (writePosition - detectionDelay, ringLength);
    auto peak = 0.0f;

    for (int c = 0; c < handled; ++c)
        peak = std::max (peak, estimateChannelTruePeakAt (ringChannel (c), evalPos));

    peakHistory[(size_t) evalPos] = peak;

    readFrame (channels.data(), handled, 0, nextGain (peak));
    advance();
}

namespace
{
using FoldedKernel = TruePeakSafetyLimiter::FoldedKernel;

// True-peak estimates of `count` consecutive positions of one channel, eight
// side by side, raised into peaks[]. `windows` is the first position's 64-sample
// window; the channel is stored twice in a row, so every window is contiguous
// and reading up to seven positions past the last is harmless. The arithmetic
// is estimateChannelTruePeakAt()'s, lane by lane, so the estimates are the
// same to the bit.
PIKORA_INLINE void raiseToTruePeaksPass (const float* windows, int count, const FoldedKernel& kernel, float* peaks) noexcept
{
    using simd::Floats;

    for (int first = 0; first < count; first += simd::width)
    {
        const auto* window = windows + first;
        std::array<Floats, TruePeakSafetyLimiter::kernelPhases> interpolated {};
        Floats nearNyquist {};
        interpolateFolded (kernel, [window] (int j) PIKORA_INLINE_LAMBDA { return simd::load (window + j); },
                           interpolated, nearNyquist);

        const auto peak = boundedPeak (simd::load (window + kernelCentre - 1), simd::load (window + kernelCentre),
                                       simd::load (window + kernelCentre + 1), interpolated, nearNyquist);

        std::array<float, simd::width> lanes;
        simd::store (lanes.data(), peak);

        for (int lane = 0; lane < std::min (simd::width, count - first); ++lane)
            peaks[first + lane] = std::max (peaks[first + lane], lanes[(size_t) lane]);
    }
}

void raiseToTruePeaksBaseline (const float* windows, int count, const FoldedKernel& kernel, float* peaks) noexcept
{
    raiseToTruePeaksPass (windows, count, kernel, peaks);
}

PIKORA_AVX2 void raiseToTruePeaksAvx2 (const float* windows, int count, const FoldedKernel& kernel, float* peaks) noexcept
{
    raiseToTruePeaksPass (windows, count, kernel, peaks);
}

using RaiseToTruePeaks = void (*) (const float*, int, const FoldedKernel&, float*) noexcept;
const simd::Copies<RaiseToTruePeaks> raiseToTruePeaksCopies { raiseToTruePeaksBaseline, raiseToTruePeaksAvx2 };
const auto raiseToTruePeaks = raiseToTruePeaksCopies.chooseForThisCpu();   // chosen when the library loads
} // namespace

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

        for (int m = 0; m < count; ++m)
            writeFrame (wrapOnce (writePosition + m, ringLength), channels, handled, start + m);

        std::array<float, maxBatch> peaks {};
        const auto firstWindow = wrapOnce (writePosition - detectionDelay - kernelCentre, ringLength);

        for (int c = 0; c < handled; ++c)
            raiseToTruePeaks (ringChannel (c) + firstWindow, count, foldedKernel, peaks.data());

        for (int m = 0; m < count; ++m)
            peakHistory[(size_t) wrapOnce (writePosition + m - detectionDelay, ringLength)] = peaks[(size_t) m];

        for (int m = 0; m < count; ++m)
        {
            readFrame (channels, handled, start + m, nextGain (peaks[(size_t) m]));
            advance();
        }
    }
}

//==============================================================================
// Writes one frame at a ring position, into both copies of each channel;
// missing channels are silence so stale audio can't linger.
void TruePeakSafetyLimiter::writeFrame (int position, const float* const* channels, int handled, int frame) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        const auto x = c < handled ? finiteOrZero (channels[c][frame]) : 0.0f;
        auto* samples = ringChannel (c);
        samples[position] = x;
        samples[position + ringLength] = x;
    }
}

// The delayed frame, times the gain.
void TruePeakSafetyLimiter::readFrame (float* const* channels, int handled, int frame, float gain) noexcept
{
    const auto readPos = wrapOnce (writePosition - lookaheadSamples, ringLength);

    for (int c = 0; c < handled; ++c)
        channels[c][frame] = finiteOrZero (ringChannel (c)[readPos] * gain);
}

void TruePeakSafetyLimiter::advance() noexcept
{
    if (++writePosition == ringLength)
        writePosition = 0;

    ++sampleCounter;
}

// The gain for the frame leaving the delay now, given the true peak just
// estimated for the frame entering the detector.
float TruePeakSafetyLimiter::nextGain (float peak) noexcept
{
    // Gain needed to bring that peak down to the ceiling.
    auto required = 1.0f;
    auto reductionDb = 0.0f;

    if (peak > silenceLevel)
    {
        required = ceiling / peak;

        if (required >= 1.0f)
            required = 1.0f;
        else
            reductionDb = gainToReductionDb (required);
    }

    // Program-dependent release: lengthen it while reduction persists.
    reductionDbSmoothed += (1.0f - reductionDbCoefficient)
                           * (std::clamp (reductionDb, 0.0f, maxTrackedReductionDb) - reductionDbSmoothed);

    if (! std::isfinite (reductionDbSmoothed))
        reductionDbSmoothed = 0.0f;

    const auto releaseMs = std::min (reductionDbSmoothed * releaseMsPerDb + shortestReleaseMs, longestReleaseMs);
    const auto index = releaseMs < shortestReleaseMs
                           ? 0
                           : std::clamp (roundNonNegative ((releaseMs - shortestReleaseMs) * releaseStepsPerMs),
                                         0, numReleaseTimes - 1);

    if (index != releaseIndex)
    {
        releaseIndex = index;
        releaseCoefficient = releaseCoefficients[(size_t) index];
    }

    // Envelope: instant attack, exponential release towards 1. It runs in double
    // precision: in single precision the release stalls a few hundred float steps
    // below 1 and the limiter would never let go completely.
    envelope = std::min (1.0 + (envelope - 1.0) * (double) releaseCoefficient, (double) std::clamp (required, 0.0f, 1.0f));
    envelope = std::isfinite (envelope) ? std::clamp (envelope, 0.0, 1.0) : 1.0;
    const auto envelopeValue = (float) envelope;

    // Sliding minimum over the last W envelope values (monotonic queue).
    const auto queueCapacity = holdWindow + 2;
    const auto wrapQueue = [queueCapacity] (int slot) { return slot >= queueCapacity ? slot - queueCapacity : slot; };

    while (minQueueCount > 0 && ! (minQueueValues[(size_t) wrapQueue (minQueueHead + minQueueCount - 1)] < envelopeValue))
        --minQueueCount;

    const auto tail = wrapQueue (minQueueHead + minQueueCount);
    minQueueValues[(size_t) tail] = envelopeValue;
    minQueueIndices[(size_t) tail] = sampleCounter;
    ++minQueueCount;

    while (minQueueCount > 0 && minQueueIndices[(size_t) minQueueHead] <= sampleCounter - holdWindow)
    {
        minQueueHead = wrapQueue (minQueueHead + 1);
        --minQueueCount;
    }

    const auto held = minQueueCount > 0 ? minQueueValues[(size_t) minQueueHead] : 1.0f;

    // Two cascaded moving averages turn the held steps into smooth ramps.
    smoothSumA += (double) held - (double) smoothBufferA[(size_t) smoothPositionA];
    smoothBufferA[(size_t) smoothPositionA] = held;
    const auto averagedA = (float) (smoothSumA * inverseSmoothLengthA);

    smoothSumB += (double) averagedA - (double) smoothBufferB[(size_t) smoothPositionB];
    smoothBufferB[(size_t) smoothPositionB] = averagedA;
    auto smoothed = (float) (smoothSumB * inverseSmoothLengthB);

    if (++smoothPositionA == smoothLengthA)
        smoothPositionA = 0;

    if (++smoothPositionB == smoothLengthB)
        smoothPositionB = 0;

    if (std::isfinite (smoothed))
    {
        smoothed = std::clamp (smoothed, 0.0f, 1.0f);
    }
    else
    {
        restartGainSmoother();
        smoothed = 1.0f;
    }

    if (framesSinceResum++ >= resumInterval - 1)
    {
        resumMovingAverages();
        framesSinceResum = 0;
    }

    // Final check against the delayed sample's own estimate.
    const auto readPos = wrapOnce (writePosition - lookaheadSamples, ringLength);
    const auto delayedPeak = finiteOrZero (peakHistory[(size_t) readPos]);
    auto gain = smoothed;

    if (delayedPeak > silenceLevel)
    {
        // One step below ceiling / peak when it cuts, so that no rounding of
        // sample × gain lands above the ceiling. The peak is finite and above
        // the silence level, so the ratio is positive and finite.
        const auto ratio = ceiling / delayedPeak;
        auto limit = ratio < 1.0f ? oneStepBelow (ratio) : 1.0f;
        limit = std::isfinite (limit) ? std::max (limit, 0.0f) : 1.0f;

        if (smoothed > limit)
        {
            if (smoothed - limit > clampReportThreshold)
                ++safetyClampCount;

            gain = limit;
        }
    }

    smallestGainApplied = std::min (smallestGainApplied, gain);
    lastGain = gain;
    return gain;
}

} // namespace pikora::dsp
