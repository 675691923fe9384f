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

    /** S1 and S2 over a run: the weights are read from tables that hold them
        for m from maxRun - 1 down to 0, so a run's weights are contiguous. */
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

    using SumsPass = void (*) (const double*, const double*, const float*, int, double&, double&) noexcept;
    const auto sumsForThisCpu = simd::Copies<SumsPass> { sumsBaseline, sumsAvx2 }.chooseForThisCpu();   // chosen at load
}

void ServoPairFollower::prepare (double pole)
{
    r = pole;

    for (size_t m = 0; m <= (size_t) maxRun; ++m)
    {
        powers[m] = std::pow (r, (double) m);
        derivatives[m] = m == 0 ? 0.0 : (double) m * std::pow (r, (double) m - 1.0);
    }

    for (size_t j = 0; j < (size_t) maxRun; ++j)
    {
        powersDescending[j] = powers[(size_t) maxRun - 1 - j];
        derivativesDescending[j] = derivatives[(size_t) maxRun - 1 - j];
    }
}

void ServoPairFollower::follow (double& previousInputA, double& previousOutputA,
                                double& previousInputB, double& previousOutputB,
                                const float* input, int numSamples) const noexcept
{
    if (input == nullptr || numSamples <= 0 || numSamples > maxRun)
        return;

    // The averages the next input would meet.
    const auto averageA = previousInputA - r * previousOutputA;
    const auto averageB = previousInputB - r * previousOutputB;

    double sum1 = 0.0, sum2 = 0.0;
    const auto offset = (size_t) (maxRun - numSamples);
    sumsForThisCpu (powersDescending.data() + offset, derivativesDescending.data() + offset, input, numSamples, sum1, sum2);

    const auto n = (size_t) numSamples;
    const auto nextA = powers[n] * averageA + (1.0 - r) * sum1;
    const auto nextB = powers[n] * averageB
                     + (1.0 - r) * (sum1 - (double) numSamples * powers[n - 1] * averageA - (1.0 - r) * sum2);

    // Back to each servo's last input and output: a servo's last input is
    // the newest x (for B, A's last output as the float it is handed on as),
    // and input - r * output is the average it hands on.
    const auto newest = input[numSamples - 1];
    previousInputA = std::isfinite (newest) ? (double) newest : 0.0;
    previousOutputA = (previousInputA - nextA) / r;
    previousInputB = (double) (float) previousOutputA;
    previousOutputB = (previousInputB - nextB) / r;
}

} // namespace pikora::dsp

#pragma GCC diagnostic pop
