#pragma once

#include "SimdFloats.h"
#include "SlidingMinimum.h"
#include "TruePeakDetector.h"

#include <array>
#include <cstdint>
#include <vector>

namespace pikora::dsp
{

struct LimiterFrameTargets;

/**
    The last gain stage of the effect: a lookahead limiter that keeps the
    inter-sample (true) peak of the output at or below -0.4 dBFS.

    It runs at the host rate on one frame (one sample per channel) at a time,
    delays the audio by getLookaheadSamples() frames, estimates the true peak
    of the incoming audio around every sample (TruePeakDetector.h) and applies
    one smooth gain to all channels, so that the gain times the peak estimate
    around every output sample never exceeds the ceiling.

    The gain path is: instant-attack / program-dependent-release envelope,
    sliding minimum over W frames, then two cascaded moving averages whose
    combined impulse response is also W frames long, so the gain reaches the
    held minimum exactly when the sample that caused it leaves the delay.
    A last per-sample check clamps the gain to what the delayed sample itself
    needs, and counts how often that was necessary.

    prepare() may allocate and runs off the audio thread; reset(),
    processFrame() and processBlock() run on the audio thread, never allocate
    and take no locks.
*/
class TruePeakSafetyLimiter final
{
public:
    static constexpr int maxChannels = 2;
    static constexpr int numReleaseTimes = 291;

    TruePeakSafetyLimiter() = default;

    /** Sizes and initialises everything for the given rate and channel count
        (1 or 2), then resets. Invalid rates fall back to 48 kHz. */
    void prepare (double sampleRate, int numChannels);

    /** Clears the delay line and all gain state; keeps sizes and tables. */
    void reset();

    /** Processes one frame of numFrameChannels consecutive samples in place.
        On return each handled channel holds the limited sample from
        getLookaheadSamples() frames earlier. Channels beyond the prepared
        count are left untouched; missing channels are treated as silence.
        Does nothing before prepare(), for a null frame or for a count <= 0. */
    void processFrame (float* frame, int numFrameChannels) noexcept;

    /** Processes numFrames frames held channel by channel in place, exactly as
        processFrame() on each frame in turn would, but estimates the true peaks
        of many frames side by side. channels holds numBlockChannels pointers. */
    void processBlock (float* const* channels, int numBlockChannels, int numFrames) noexcept;

    /** True-peak estimate of one ring channel (getRingLength() samples)
        around one ring position, the ring read as a loop (TruePeakDetector.h). */
    float estimateChannelTruePeakAt (const float* ringChannel, int position) const noexcept;

    /** Both values the detector finds around one ring position of one channel. */
    truepeak::Estimate estimateChannelAt (const float* ringChannel, int position) const noexcept;

    /** The level the gain brings down to the ceiling around a position, from
        the largest true peak and near-fs/2 amplitude over the channels there:
        the peak itself, raised while the limiter acts by what content near fs/2
        may add between the samples. */
    float levelToMeet (float peak, float nearNyquist) const noexcept;

    int getLookaheadSamples() const noexcept { return lookaheadSamples; }
    int getRingLength() const noexcept       { return ringLength; }
    int getHoldWindow() const noexcept       { return holdWindow; }
    int getSmoothLengthA() const noexcept    { return smoothLengthA; }
    int getSmoothLengthB() const noexcept    { return smoothLengthB; }
    double getSampleRate() const noexcept    { return sampleRate; }
    int getNumChannels() const noexcept      { return numChannels; }

    /** Largest gain reduction in dB (>= 0) since the last resetStatistics(). */
    float getMaxGainReductionDb() const noexcept;

    /** 20 log10 (1 / gain), the reduction in dB that the release hears and the
        meter shows, for gains from 1e-6 (smaller ones, and NaN, count as
        1e-6) to 1. Within 2e-5 dB of the exact value, with the same bits on
        every CPU. */
    static float reductionDbOf (float gain) noexcept;

    /** How often the final per-sample check had to lower the smoothed gain. */
    int getSafetyClampCount() const noexcept { return safetyClampCount; }

    /** Zeroes both meters; the owner calls this before each host block. */
    void resetStatistics() noexcept;

    /** The gain applied to the most recent output frame (1 after a reset). */
    float getLastGain() const noexcept { return lastGain; }

private:
    bool isPrepared() const noexcept;
    void restartGainSmoother() noexcept;
    void forgetPeakRuns() noexcept;
    static double sumOf (const std::vector<float>&) noexcept;
    void writeFrames (const float* const* channels, int handled, int first, int count) noexcept;
    void followReduction (const float* reductionDb, int count, float* releases, bool* settledBefore) noexcept;
    void nextGains (const LimiterFrameTargets&, const float* releases, const bool* releaseSettled, int count, float* gains) noexcept;
    void readFrames (float* const* channels, int handled, int first, int count, int firstRead, const float* gains) noexcept;
    float* ringChannel (int channel) noexcept  { return ring.data() + channel * 2 * ringLength; }

    double sampleRate = 48000.0;
    int numChannels = 0;
    int lookaheadSamples = 0;
    int ringLength = 0;
    int holdWindow = 0;
    int smoothLengthA = 0;
    int smoothLengthB = 0;
    int writePosition = 0;
    std::int64_t framesSinceResum = 0;
    float ceiling = 0.9549926f;
    double envelope = 1.0;
    float reductionDbSmoothed = 0.0f;
    float reductionDbCoefficient = 0.0f;
    int releaseIndex = -1;
    float smallestGainApplied = 1.0f;   // the reduction meter, kept as a gain until read
    int safetyClampCount = 0;
    int unityFrames = 0;        // consecutive frames whose held and first averaged gain were exactly 1
    int idleAfterFrames = 1;    // frames of those after which both averages hold nothing but 1
    int smoothPositionA = 0;
    int smoothPositionB = 0;
    double smoothSumA = 0.0;
    double smoothSumB = 0.0;
    double inverseSmoothLengthA = 1.0;
    double inverseSmoothLengthB = 1.0;

    std::array<truepeak::PeakRun, maxChannels> peakRuns;   // what each channel's last batch of estimates keeps for the next
    std::array<int, maxChannels> peakRunNextWindow { -1, -1 };   // where that next batch's window starts (-1: nowhere)
    std::vector<float> ring;                    // numChannels x ringLength, each channel stored twice in a row
    std::vector<float> limitHistory;            // the final check's gain limit per ring position
    SlidingMinimum heldMinimum;                 // of the envelope, over the hold window W
    std::vector<float> smoothBufferA;           // history of the first moving average (L1)
    std::vector<float> smoothBufferB;           // history of the second moving average (L2)
    std::array<float, numReleaseTimes> releaseCoefficients {};

    float lastGain = 1.0f;
};

/** What a batch of frames asks of the limiter's gain path, worked out eight
    frames at a time before the frame-by-frame recursion runs. For each frame:
    the level it meets (TruePeakSafetyLimiter::levelToMeet), the gain that level
    requires and the reduction in dB that gain means (1 and 0 where it asks for
    none), and the gain limit the final check applies when the frame leaves the
    delay: one float step below the required gain where that is below 1, so
    that no rounding of sample x gain lands above the ceiling. */
struct LimiterFrameTargets
{
    std::array<float, truepeak::maxCount> levels, required, reductionDb, limits;
};

using FindLimiterTargets = void (*) (const truepeak::Estimates&, int count, float ceiling, LimiterFrameTargets&) noexcept;

/** Both compiled copies of that pass (the same bits on every CPU), for the
    tests to call directly. */
const simd::Copies<FindLimiterTargets>& limiterTargetCopiesForTesting() noexcept;

} // namespace pikora::dsp
