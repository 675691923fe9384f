// The DC servo's recursion, eight samples per step. With d[n] = x[n] - x[n-1]
// and P the output before the group,
//   y[k] = d[k] + r d[k-1] + ... + r^k d[0] + r^(k+1) P     (k = 0 .. 7).
// The sums over the differences are found side by side, four lanes at a time,
// by shift-and-add steps, and do not depend on P; the recursion then waits on
// one multiply and one add per eight samples instead of per sample.

#include "DcServoRun.h"

#include <cmath>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace pikora::dsp
{

namespace
{
    using simd::Doubles;
    using simd::FourFloats;

    constexpr double smallestKept = 1.0e-24;   // smaller outputs are flushed to exact zero

    // From finite float input the recursion cannot overflow a double, so only
    // the input needs the check for infinities and NaN.
    PIKORA_INLINE Doubles finiteOrZero (Doubles x) noexcept    { return (x - x) == 0.0 ? x : Doubles {}; }
    PIKORA_INLINE Doubles settle (Doubles y) noexcept          { return ((y >= smallestKept) | (y <= -smallestKept)) ? y : Doubles {}; }
    PIKORA_INLINE double settle (double y) noexcept            { return std::abs (y) >= smallestKept ? y : 0.0; }

    PIKORA_INLINE Doubles load (const float* input) noexcept
    {
        FourFloats raw;
        std::memcpy (&raw, input, sizeof (raw));
        return finiteOrZero (__builtin_convertvector (raw, Doubles));
    }

    PIKORA_INLINE void store (float* output, Doubles y) noexcept
    {
        const auto narrowed = __builtin_convertvector (y, FourFloats);
        std::memcpy (output, &narrowed, sizeof (narrowed));
    }

    PIKORA_INLINE Doubles lastLaneEverywhere (Doubles v) noexcept    { return __builtin_shufflevector (v, v, 3, 3, 3, 3); }

    PIKORA_INLINE void runPass (double& previousInputRef, double& previousOutputRef, double r,
                                const float* input, float* output, int numSamples) noexcept
    {
        // Kept in registers for the run: the output may share memory with them.
        auto previousInput = previousInputRef, previousOutput = previousOutputRef;

        const auto r2 = r * r, r4 = r2 * r2;
        const Doubles lowPowers { r, r2, r2 * r, r4 };
        const Doubles highPowers = lowPowers * r4;
        const Doubles oneBack { 0.0, r, r, r };
        const Doubles twoBack { 0.0, 0.0, r2, r2 };

        // d[k] + r d[k-1] + ... within four lanes: two shift-and-add steps.
        const auto sumWithinFour = [&] (Doubles d) PIKORA_INLINE_LAMBDA
        {
            const auto t = d + oneBack * __builtin_shufflevector (d, d, 0, 0, 1, 2);
            return t + twoBack * __builtin_shufflevector (t, t, 0, 0, 0, 1);
        };

        int n = 0;

        for (; n + 8 <= numSamples; n += 8)
        {
            const auto xLow = load (input + n), xHigh = load (input + n + 4);
            const auto dLow = xLow - __builtin_shufflevector (xLow, Doubles {} + previousInput, 4, 0, 1, 2);
            const auto dHigh = xHigh - __builtin_shufflevector (xHigh, xLow, 7, 0, 1, 2);

            const auto sLow = sumWithinFour (dLow);
            const auto sHigh = sumWithinFour (dHigh) + lowPowers * lastLaneEverywhere (sLow);

            const auto yLow = sLow + lowPowers * previousOutput;
            const auto yHigh = sHigh + highPowers * previousOutput;
            store (output + n, settle (yLow));
            store (output + n + 4, settle (yHigh));

            previousInput = xHigh[3];
            previousOutput = settle (yHigh[3]);
        }

        for (; n < numSamples; ++n)
        {
            const auto x = std::isfinite (input[n]) ? (double) input[n] : 0.0;
            previousOutput = settle ((x - previousInput) + r * previousOutput);
            previousInput = x;
            output[n] = (float) previousOutput;
        }

        previousInputRef = previousInput;
        previousOutputRef = previousOutput;
    }

    void runBaseline (double& previousInput, double& previousOutput, double r,
                      const float* input, float* output, int numSamples) noexcept
    {
        runPass (previousInput, previousOutput, r, input, output, numSamples);
    }

    PIKORA_AVX2 void runAvx2 (double& previousInput, double& previousOutput, double r,
                              const float* input, float* output, int numSamples) noexcept
    {
        runPass (previousInput, previousOutput, r, input, output, numSamples);
    }

    const simd::Copies<DcServoRunFunction> runCopies { runBaseline, runAvx2 };
    const auto runForThisCpu = runCopies.chooseForThisCpu();   // chosen when the library loads
}

void runDcServo (double& previousInput, double& previousOutput, double r,
                 const float* input, float* output, int numSamples) noexcept
{
    runForThisCpu (previousInput, previousOutput, r, input, output, numSamples);
}

const simd::Copies<DcServoRunFunction>& dcServoRunCopiesForTesting() noexcept   { return runCopies; }

} // namespace pikora::dsp

#pragma GCC diagnostic pop
