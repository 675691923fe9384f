#include "TruePeakSafetyLimiter.h"

#include <algorithm>
#include <cmath>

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

constexpr float pi = 3.14159265358979f;
constexpr float kernelHalfWidth = 32.0f;
constexpr float sincZeroThreshold = 1.0e-6f;
constexpr float kernelNormaliseThreshold = 1.0e-7f;

inline float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

inline int wrapIndex (int index, int length) noexcept
{
    index %= length;
    return index < 0 ? index + length : index;
}

inline float gainToReductionDb (float gain) noexcept
{
    return 20.0f * std::log10 (1.0f / std::max (gain, smallestGain));
}

float windowedSinc (float v) noexcept
{
    const auto distance = std::abs (v);
    const auto sinc = distance < sincZeroThreshold ? 1.0f : std::sin (pi * v) / (pi * v);
    const auto hann = distance / kernelHalfWidth < 1.0f
                          ? 0.5f + 0.5f * std::cos (pi * distance / kernelHalfWidth)
                          : 0.0f;
    return sinc * hann;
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

    ring.assign ((size_t) (numChannels * ringLength), 0.0f);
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

    // Seven fractional delays (1/8 .. 7/8 of a sample) of a Hann-windowed sinc,
    // each normalised to unity gain at DC. Rate independent, so built once.
    if (! kernelReady)
    {
        for (int p = 0; p < kernelPhases; ++p)
        {
            auto& taps = interpolationKernel[(size_t) p];
            const auto offset = (float) (p + 1) * 0.125f;
            auto sum = 0.0f;

            for (int j = 0; j < kernelTaps; ++j)
            {
                taps[(size_t) j] = windowedSinc (offset - (float) (j - kernelCentre));
                sum += taps[(size_t) j];
            }

            if (std::abs (sum) > kernelNormaliseThreshold)
                for (auto& tap : taps)
                    tap /= sum;

            for (int j = 0; j < kernelTaps; ++j)
                tapMajorKernel[(size_t) j][(size_t) p] = taps[(size_t) j];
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
    maxGainReductionDb = 0.0f;
    safetyClampCount = 0;
    releaseIndex = -1;
    lastGain = 1.0f;
}

void TruePeakSafetyLimiter::resetStatistics() noexcept
{
    maxGainReductionDb = 0.0f;
    safetyClampCount = 0;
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

    // Accumulate all phases side by side (the eighth lane is padding): each sum
    // still runs in ascending tap order, but the loop vectorises.
    std::array<float, kernelLanes> interpolated {};

    for (int j = 0; j < kernelTaps; ++j)
        for (int p = 0; p < kernelLanes; ++p)
            interpolated[(size_t) p] += window[(size_t) j] * tapMajorKernel[(size_t) j][(size_t) p];

    auto peak = std::max ({ std::abs (window[kernelCentre - 1]),
                            std::abs (window[kernelCentre]),
                            std::abs (window[kernelCentre + 1]) });

    for (int p = 0; p < kernelPhases; ++p)
        peak = std::max (peak, std::abs (finiteOrZero (interpolated[(size_t) p])));

    return peak;
}

bool TruePeakSafetyLimiter::isPrepared() const noexcept
{
    const auto queueSize = (size_t) (holdWindow + 2);

    return ringLength > 0
        && ring.size() == (size_t) (numChannels * ringLength)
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

void TruePeakSafetyLimiter::processFrame (float* frame, int numFrameChannels) noexcept
{
    if (frame == nullptr || numFrameChannels <= 0 || ! isPrepared())
        return;

    const auto handled = std::min (numFrameChannels, numChannels);

    // Write the new frame; missing channels are silence so stale audio can't linger.
    for (int c = 0; c < numChannels; ++c)
        ring[(size_t) (c * ringLength + writePosition)] = c < handled ? finiteOrZero (frame[c]) : 0.0f;

    // Detect: the newest sample is the last slot of the estimate's window.
    const auto evalPos = wrapIndex (writePosition - detectionDelay, ringLength);
    auto peak = 0.0f;

    for (int c = 0; c < handled; ++c)
        peak = std::max (peak, estimateChannelTruePeakAt (ring.data() + c * ringLength, evalPos));

    peakHistory[(size_t) evalPos] = peak;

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
                           : std::clamp ((int) std::round ((releaseMs - shortestReleaseMs) * releaseStepsPerMs),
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

    while (minQueueCount > 0)
    {
        const auto back = (minQueueHead + minQueueCount - 1) % queueCapacity;

        if (minQueueValues[(size_t) back] < envelopeValue)
            break;

        --minQueueCount;
    }

    const auto tail = (minQueueHead + minQueueCount) % queueCapacity;
    minQueueValues[(size_t) tail] = envelopeValue;
    minQueueIndices[(size_t) tail] = sampleCounter;
    ++minQueueCount;

    while (minQueueCount > 0 && minQueueIndices[(size_t) minQueueHead] <= sampleCounter - holdWindow)
    {
        minQueueHead = (minQueueHead + 1) % queueCapacity;
        --minQueueCount;
    }

    const auto held = minQueueCount > 0 ? minQueueValues[(size_t) minQueueHead] : 1.0f;

    // Two cascaded moving averages turn the held steps into smooth ramps.
    smoothSumA += (double) held - (double) smoothBufferA[(size_t) smoothPositionA];
    smoothBufferA[(size_t) smoothPositionA] = held;
    const auto averagedA = (float) (smoothSumA / smoothLengthA);

    smoothSumB += (double) averagedA - (double) smoothBufferB[(size_t) smoothPositionB];
    smoothBufferB[(size_t) smoothPositionB] = averagedA;
    auto smoothed = (float) (smoothSumB / smoothLengthB);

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
    const auto readPos = wrapIndex (writePosition - lookaheadSamples, ringLength);
    const auto delayedPeak = finiteOrZero (peakHistory[(size_t) readPos]);
    auto gain = smoothed;

    if (delayedPeak > silenceLevel)
    {
        auto limit = std::min (ceiling / delayedPeak, 1.0f);
        limit = std::isfinite (limit) ? std::max (limit, 0.0f) : 1.0f;

        if (smoothed > limit)
        {
            if (smoothed - limit > clampReportThreshold)
                ++safetyClampCount;

            gain = limit;
        }
    }

    if (gain < unityThreshold)
        maxGainReductionDb = std::max (maxGainReductionDb, gainToReductionDb (gain));

    lastGain = gain;

    for (int c = 0; c < handled; ++c)
        frame[c] = finiteOrZero (ring[(size_t) (c * ringLength + readPos)] * gain);

    if (++writePosition == ringLength)
        writePosition = 0;

    ++sampleCounter;
}

} // namespace pikora::dsp
