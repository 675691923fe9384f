#include "ServoPairFollower.h"
#include "SimdFloats.h"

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

    /** S1 and S2 over a run, with the run's weights in order. */
    PIKORA_INLINE void sumsPass (const double* powers, const double* derivatives, const float* input,
                                 int numSamples, double& sum1, double& sum2) noexcept
    {
        Doubles s1 {}, s2 {};
        int i = 0;

        for (; i + 4 <= numSamples; i += 4)
        {
            FourFloats raw;
            std::memcpy (&raw, input + i, sizeof (raw));
            auto x = __builtin_convertvector (raw, Doubles);
            x = (x - x) == 0.0 ? x : Doubles {};   // non-finite counts as 0

            Doubles p, d;
            std::memcpy (&p, powers + i, sizeof (p));
            std::memcpy (&d, derivatives + i, sizeof (d));
            s1 += p * x;
            s2 += d * x;
        }

        sum1 = (s1[0] + s1[1]) + (s1[2] + s1[3]);
        sum2 = (s2[0] + s2[1]) + (s2[2] + s2[3]);

        for (; i < numSamples; ++i)
        {
            const auto x = std::isfinite (input[i]) ? (double) input[i] : 0.0;
            sum1 += powers[i] * x;
            sum2 += derivatives[i] * x;
        }
    }

    void sumsBaseline (const double* p, const double* d, const float* input, int n, double& s1, double& s2) noexcept
    {
        sumsPass (p, d, input, n, s1, s2);
    }

    PIKORA_AVX2 void sumsAvx2 (const double* p, const double* d, const float* input, int n, double& s1, double& s2) noexcept
    {
        sumsPass (p, d, input, n, s1, s2);
    }

    const simd::Copies<ServoSumsFunction> sumsCopies { sumsBaseline, sumsAvx2 };
    const auto sumsForThisCpu = sumsCopies.chooseForThisCpu();   // chosen when the library loads
}

const simd::Copies<ServoSumsFunction>& servoSumsCopiesForTesting() noexcept   { return sumsCopies; }

void ServoPairFollower::prepare (double pole)
{
    r = pole;

    for (size_t index = 0; index <= (size_t) maxRun; ++index)
    {
        const auto m = (double) (maxRun - (int) index);
        powers[index] = std::pow (r, m);
        derivatives[index] = m * std::pow (r, m - 1.0);
    }
}

void ServoPairFollower::followAverages (double& averageA, double& averageB, const float* input, int numSamples) const noexcept
{
    if (input == nullptr || numSamples <= 0 || numSamples > maxRun)
        return;

    // The run's weights start at m = N - 1.
    double sum1 = 0.0, sum2 = 0.0;
    const auto first = (size_t) (maxRun - numSamples + 1);
    sumsForThisCpu (powers.data() + first, derivatives.data() + first, input, numSamples, sum1, sum2);

    const auto rToTheN = powers[first - 1], rToTheNLessOne = powers[first];
    const auto nextA = rToTheN * averageA + (1.0 - r) * sum1;
    const auto nextB = rToTheN * averageB
                     + (1.0 - r) * (sum1 - (double) numSamples * rToTheNLessOne * averageA - (1.0 - r) * sum2);
    averageA = nextA;
    averageB = nextB;
}

void ServoPairFollower::follow (double& previousInputA, double& previousOutputA,
                                double& previousInputB, double& previousOutputB,
                                const float* input, int numSamples) const noexcept
{
    if (input == nullptr || numSamples <= 0 || numSamples > maxRun)
        return;

    // The averages the next input would meet.
    auto averageA = previousInputA - r * previousOutputA;
    auto averageB = previousInputB - r * previousOutputB;
    followAverages (averageA, averageB, input, numSamples);

    // Back to each servo's last input and output: a servo's last input is
    // the newest x (for B, A's last output as the float it is handed on as),
    // and input - r * output is the average it hands on.
    const auto newest = input[numSamples - 1];
    previousInputA = std::isfinite (newest) ? (double) newest : 0.0;
    previousOutputA = (previousInputA - averageA) / r;
    previousInputB = (double) (float) previousOutputA;
    previousOutputB = (previousInputB - averageB) / r;
}

} // namespace pikora::dsp

#pragma GCC diagnostic pop
