// Two DC servos in series, followed without computing their outputs: while the
// even term they feed has a weight of exactly 0, only where the servos end up
// matters, and that follows from two weighted sums of their input.

#pragma once

#include "SimdFloats.h"

#include <juce_core/juce_core.h>

#include <array>

namespace pikora::dsp
{

/**
    Servo A is y[n] = x[n] - x[n-1] + r y[n-1]; servo B is the same recursion
    fed with A's output. Each is x less a slow average, a[n + 1] = (1 - r) x[n]
    + r a[n], so after N inputs

        aA[N] = r^N aA[0] + (1 - r) S1
        aB[N] = r^N aB[0] + (1 - r) (S1 - N r^(N-1) aA[0] - (1 - r) S2)

    with S1 = sum r^m x[i] and S2 = sum m r^(m-1) x[i], m = N - 1 - i. The two
    sums take no feedback, so a run of inputs costs two multiply-adds each
    instead of two serial recursions. Servo A's state agrees with running it
    sample by sample to double rounding; B hears A's outputs rounded to float,
    which the sums take unrounded, so B's agrees to float rounding.

    prepare() runs off the audio thread; follow() on it, never allocating.
*/
class ServoPairFollower final
{
public:
    static constexpr int maxRun = 256;

    ServoPairFollower() = default;

    /** The weights for the servos' pole r. */
    void prepare (double r);

    /** Moves both servos' (previous input, previous output) on by numSamples
        (at most maxRun) inputs of servo A. Non-finite input counts as 0. */
    void follow (double& previousInputA, double& previousOutputA,
                 double& previousInputB, double& previousOutputB,
                 const float* input, int numSamples) const noexcept;

    /** The same for the two averages alone, aA and aB, as the next input of
        each servo meets them. */
    void followAverages (double& averageA, double& averageB, const float* input, int numSamples) const noexcept;

private:
    // r^m and m r^(m-1) for m from maxRun down to 0, so that a run's weights
    // (m = N - 1 down to 0) are contiguous: m is maxRun - index.
    double r = 0.0;
    std::array<double, maxRun + 1> powers {}, derivatives {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ServoPairFollower)
};

/** The two sums over a run, given its weights in order: both compiled copies,
    so that tests can run each directly. */
using ServoSumsFunction = void (*) (const double* powers, const double* derivatives, const float* input,
                                    int numSamples, double& sum1, double& sum2) noexcept;
const simd::Copies<ServoSumsFunction>& servoSumsCopiesForTesting() noexcept;

} // namespace pikora::dsp
