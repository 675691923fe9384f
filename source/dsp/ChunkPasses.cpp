// The host-rate passes of one chunk. The vector passes are each written once,
// eight samples at a time and the remainder one by one with the same
// operations, and compiled twice: for the SSE2 baseline and for AVX2.

#include "ChunkPasses.h"
#include "ShapingCurves.h"

#include <algorithm>

namespace pikora::dsp::chunk
{

namespace
{
    using simd::Floats;
    using simd::forEachElement;
    using simd::loadAs;
    using simd::storeTo;
    using curves::sanitise;

    /** The largest magnitude seen, kept lane by lane until it is read. */
    struct PeakTracker
    {
        // Starting at zero is correct because only magnitudes are added. Whole vectors go into
        // lanes and the remainder into single, so both must be read at the end.
        Floats lanes {};
        float single = 0.0f;

        PIKORA_INLINE void add (Floats x) noexcept   { lanes = simd::max (lanes, simd::abs (x)); }
        PIKORA_INLINE void add (float x) noexcept    { single = simd::max (single, simd::abs (x)); }

        // Takes the peak found so far and returns the larger one, so a caller can carry one peak
        // through several chunks.
        PIKORA_INLINE float largerOf (float peak) const noexcept
        {
            peak = simd::max (peak, single);

            for (int lane = 0; lane < simd::width; ++lane)
                peak = simd::max (peak, lanes[lane]);

            return peak;
        }
    };

    // Cleans the samples and applies the gain, leaving three results: the cleaned input in
    // sanitised, and the gained signal both in gained and in place. The returned peak is measured
    // after the gain.
    PIKORA_INLINE float applyInputGainPass (float* samples, float* sanitised, float* gained, const float* gains,
                                            int numSamples, float peak) noexcept
    {
        PeakTracker tracker;

        // The lambda's type decides the step: lanes is a vector for full steps and a plain float
        // for the rest. For 19 samples, k is 0 and 8 as vectors, then 16, 17 and 18 as floats.
        forEachElement (0, numSamples, [&] (auto lanes, int k) PIKORA_INLINE_LAMBDA
        {
            using T = decltype (lanes);
            const auto x = sanitise (loadAs<T> (samples + k));
            // Sanitised a second time because two finite factors can still overflow when
            // multiplied.
            const auto gx = sanitise (loadAs<T> (gains + k) * x);
            storeTo (sanitised + k, x);
            storeTo (gained + k, gx);
            storeTo (samples + k, gx);
            tracker.add (gx);
        });

        return tracker.largerOf (peak);
    }

    // Crossfades from the clean path at engage 0 to the shaped one at 1. Makeup gain touches the
    // shaped side only, while output gain applies to both, so the level setting holds at either
    // end.
    PIKORA_INLINE void mixWithCleanPathPass (float* samples, const float* delayedGained, const float* makeupGains,
                                             const float* outputGains, const float* engage, int numSamples) noexcept
    {
        forEachElement (0, numSamples, [&] (auto lanes, int k) PIKORA_INLINE_LAMBDA
        {
            using T = decltype (lanes);
            const auto outputGain = loadAs<T> (outputGains + k);
            const auto clean = sanitise (loadAs<T> (delayedGained + k) * outputGain);
            // Both sides are sanitised before they meet: NaN times an engage of 0 is still NaN and
            // would spoil the clean sample.
            const auto shaped = sanitise (sanitise (loadAs<T> (samples + k)) * loadAs<T> (makeupGains + k) * outputGain);
            // With clean 0.2, shaped 0.6 and engage 0.25 this gives 0.4 * 0.25 + 0.2 = 0.3.
            storeTo (samples + k, sanitise ((shaped - clean) * loadAs<T> (engage + k) + clean));
        });
    }

    // Crossfades from the delayed raw input at active 0 to the processed signal at 1. The peak is
    // taken after the mix, so it follows what leaves this pass, bypassed or not.
    PIKORA_INLINE float mixWithRawInputPass (float* samples, const float* delayedRaw, const float* active,
                                             int numSamples, float peak) noexcept
    {
        PeakTracker tracker;

        forEachElement (0, numSamples, [&] (auto lanes, int k) PIKORA_INLINE_LAMBDA
        {
            using T = decltype (lanes);
            const auto a = loadAs<T> (active + k);
            // With a processed sample of 0.8, a raw one of 0.4 and active at 0.75 the result is
            // 0.6 + 0.1 = 0.7.
            const auto out = sanitise (sanitise (loadAs<T> (samples + k)) * a + loadAs<T> (delayedRaw + k) * (1.0f - a));
            storeTo (samples + k, out);
            tracker.add (out);
        });

        return tracker.largerOf (peak);
    }

    // Squares the mid signal of the clipped channels. A null right means mono, where the clipped
    // left channel serves as the mid.
    PIKORA_INLINE void squareClippedMidPass (const float* left, const float* right, float* squares, int numSamples) noexcept
    {
        forEachElement (0, numSamples, [&] (auto lanes, int k) PIKORA_INLINE_LAMBDA
        {
            using T = decltype (lanes);
            auto mid = curves::clipSample (loadAs<T> (left + k));

            if (right != nullptr)
                mid = (mid + curves::clipSample (loadAs<T> (right + k))) * 0.5f;

            storeTo (squares + k, mid * mid);
        });
    }

    //==============================================================================
    float applyInputGainBaseline (float* samples, float* sanitised, float* gained, const float* gains,
                                  int numSamples, float peak) noexcept
    {
        return applyInputGainPass (samples, sanitised, gained, gains, numSamples, peak);
    }

    // The wrappers hold no logic of their own. The shared pass is inlined into each one, so its
    // body is compiled for that wrapper's instruction set; a change to the arithmetic belongs in
    // the pass, where both builds receive it.
    PIKORA_AVX2 float applyInputGainAvx2 (float* samples, float* sanitised, float* gained, const float* gains,
                                          int numSamples, float peak) noexcept
    {
        return applyInputGainPass (samples, sanitised, gained, gains, numSamples, peak);
    }

    void mixWithCleanPathBaseline (float* samples, const float* delayedGained, const float* makeupGains,
                                   const float* outputGains, const float* engage, int numSamples) noexcept
    {
        mixWithCleanPathPass (samples, delayedGained, makeupGains, outputGains, engage, numSamples);
    }

    PIKORA_AVX2 void mixWithCleanPathAvx2 (float* samples, const float* delayedGained, const float* makeupGains,
                                           const float* outputGains, const float* engage, int numSamples) noexcept
    {
        mixWithCleanPathPass (samples, delayedGained, makeupGains, outputGains, engage, numSamples);
    }

    float mixWithRawInputBaseline (float* samples, const float* delayedRaw, const float* active,
                                   int numSamples, float peak) noexcept
    {
        return mixWithRawInputPass (samples, delayedRaw, active, numSamples, peak);
    }

    PIKORA_AVX2 float mixWithRawInputAvx2 (float* samples, const float* delayedRaw, const float* active,
                                           int numSamples, float peak) noexcept
    {
        return mixWithRawInputPass (samples, delayedRaw, active, numSamples, peak);
    }

    void squareClippedMidBaseline (const float* left, const float* right, float* squares, int numSamples) noexcept
    {
        squareClippedMidPass (left, right, squares, numSamples);
    }

    PIKORA_AVX2 void squareClippedMidAvx2 (const float* left, const float* right, float* squares, int numSamples) noexcept
    {
        squareClippedMidPass (left, right, squares, numSamples);
    }

    // The functions are matched by position, baseline set first and AVX2 set second, so the order
    // has to follow the members of the struct. passes must also stay above passesForThisCpu, which
    // is initialised from it.
    const Passes passes { { applyInputGainBaseline, mixWithCleanPathBaseline, mixWithRawInputBaseline, squareClippedMidBaseline },
                          { applyInputGainAvx2, mixWithCleanPathAvx2, mixWithRawInputAvx2, squareClippedMidAvx2 } };
    const auto passesForThisCpu = passes.chooseForThisCpu();   // chosen when the library loads
}

float applyInputGain (float* samples, float* sanitised, float* gained, const float* gains,
                      int numSamples, float peak) noexcept
{
    // The choice of build is already made, so a call costs one indirect jump and no CPU check.
    // Constructors of static objects in other source files must not rely on it, as their order
    // relative to this one is not fixed.
    return passesForThisCpu.applyInputGain (samples, sanitised, gained, gains, numSamples, peak);
}

void mixWithCleanPath (float* samples, const float* delayedGained, const float* makeupGains,
                       const float* outputGains, const float* engage, int numSamples) noexcept
{
    passesForThisCpu.mixWithCleanPath (samples, delayedGained, makeupGains, outputGains, engage, numSamples);
}

float mixWithRawInput (float* samples, const float* delayedRaw, const float* active,
                       int numSamples, float peak) noexcept
{
    return passesForThisCpu.mixWithRawInput (samples, delayedRaw, active, numSamples, peak);
}

void squareClippedMid (const float* left, const float* right, float* squares, int numSamples) noexcept
{
    passesForThisCpu.squareClippedMid (left, right, squares, numSamples);
}

// Hands out both builds, not just the chosen one, so their results can be compared. The AVX2 set
// may only be called on a CPU that has AVX2.
const Passes& passesForTesting() noexcept   { return passes; }

// Swapping each sample with the line's oldest one delays the run and leaves
// the run's samples in the line; a run longer than the line meets its own
// samples again one line length later, which is the delay wanted.
int delayInPlace (float* line, int lineLength, int position, float* samples, int numSamples) noexcept
{
    // lineLength must be at least 1 and position below it: with a length of 0, count stays 0 and
    // the loop does not end.
    for (int done = 0; done < numSamples;)
    {
        // Stops at the end of the line, so one swap does not wrap. With a line of 4, position 3
        // and 6 samples, the swaps cover 1, 4 and 1 samples and the position ends at 1. The last
        // swap gives samples[5] the original samples[1], four samples late.
        const auto count = std::min (numSamples - done, lineLength - position);
        std::swap_ranges (line + position, line + position + count, samples + done);
        done += count;
        position += count;

        if (position == lineLength)
            position = 0;
    }

    // The caller keeps this for the next run. Channels delayed side by side must all start from
    // the same old position, so it is stored only after the last of them.
    return position;
}

} // namespace pikora::dsp::chunk
