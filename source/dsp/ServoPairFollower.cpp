#include "ServoPairFollower.h"

#include <cmath>

namespace pikora::dsp
{

void ServoPairFollower::prepare (double pole)
{
    r = pole;

    for (size_t m = 0; m < powers.size(); ++m)
    {
        powers[m] = std::pow (r, (double) m);
        derivatives[m] = m == 0 ? 0.0 : (double) m * std::pow (r, (double) m - 1.0);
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

    // Four partial sums side by side, so that the additions do not wait on each other.
    std::array<double, 4> s1 {}, s2 {};
    const auto last = numSamples - 1;
    const auto sanitised = [] (float x) { return std::isfinite (x) ? (double) x : 0.0; };
    int i = 0;

    for (; i + 4 <= numSamples; i += 4)
        for (size_t lane = 0; lane < 4; ++lane)
        {
            const auto x = sanitised (input[i + (int) lane]);
            const auto m = (size_t) (last - i - (int) lane);
            s1[lane] += powers[m] * x;
            s2[lane] += derivatives[m] * x;
        }

    for (; i < numSamples; ++i)
    {
        const auto x = sanitised (input[i]);
        s1[0] += powers[(size_t) (last - i)] * x;
        s2[0] += derivatives[(size_t) (last - i)] * x;
    }

    const auto sum1 = (s1[0] + s1[1]) + (s1[2] + s1[3]);
    const auto sum2 = (s2[0] + s2[1]) + (s2[2] + s2[3]);
    const auto n = (size_t) numSamples;
    const auto nextA = powers[n] * averageA + (1.0 - r) * sum1;
    const auto nextB = powers[n] * averageB
                     + (1.0 - r) * (sum1 - (double) numSamples * powers[n - 1] * averageA - (1.0 - r) * sum2);

    // Back to each servo's last input and output: a servo's last input is
    // the newest x (for B, A's last output as the float it is handed on as),
    // and input - r * output is the average it hands on.
    previousInputA = sanitised (input[last]);
    previousOutputA = (previousInputA - nextA) / r;
    previousInputB = (double) (float) previousOutputA;
    previousOutputB = (previousInputB - nextB) / r;
}

} // namespace pikora::dsp
