// An independent true-peak meter for the tests: 16x oversampling with a long
// Blackman-windowed sinc in double precision (flat to about 0.49 fs), refined
// by a parabola through each local maximum. It shares nothing with the
// limiter's own detector, so a peak the detector misses shows here.

#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

class ReferenceTruePeakMeter final
{
public:
    ReferenceTruePeakMeter()
    {
        for (int phase = 1; phase < factor; ++phase)
        {
            auto& taps = kernel[(size_t) phase];
            taps.resize (2 * halfWidth);
            const auto offset = (double) phase / factor;

            for (int k = 0; k < 2 * halfWidth; ++k)
            {
                const auto v = offset - (double) (k - halfWidth + 1);  // distance to sample n + k - halfWidth + 1
                const auto x = (v + halfWidth) / (2.0 * halfWidth);     // 0..1 across the window
                const auto blackman = 0.42 - 0.5 * std::cos (2.0 * pi * x) + 0.08 * std::cos (4.0 * pi * x);
                taps[(size_t) k] = std::sin (pi * v) / (pi * v) * blackman;
            }
        }
    }

    /** The true peak (linear) of `frames` samples, `stride` floats apart;
        samples outside the stream count as silence. */
    double measure (const float* samples, int frames, int stride = 1) const
    {
        // The stream with halfWidth samples of silence on either side.
        std::vector<double> padded ((size_t) (frames + 2 * halfWidth), 0.0);

        for (int i = 0; i < frames; ++i)
            padded[(size_t) (i + halfWidth)] = (double) samples[(size_t) i * (size_t) stride];

        const auto* centre = padded.data() + halfWidth;   // centre[i] is sample i

        double peak = 0.0, older = 0.0, previous = 0.0;
        bool havePrevious = false;

        for (int n = 0; n < frames; ++n)
        {
            for (int phase = 0; phase < factor; ++phase)
            {
                double y = centre[n];

                if (phase > 0)
                {
                    y = 0.0;
                    const auto* taps = kernel[(size_t) phase].data();
                    const auto* window = centre + n - halfWidth + 1;

                    for (int k = 0; k < 2 * halfWidth; ++k)
                        y += taps[k] * window[k];
                }

                peak = std::max (peak, std::abs (y));

                if (havePrevious)
                    peak = std::max (peak, refinedPeak (older, previous, y));

                older = previous;
                previous = y;
                havePrevious = true;
            }
        }

        return peak;
    }

    static double toDb (double linear)   { return 20.0 * std::log10 (std::max (linear, 1.0e-12)); }

private:
    static constexpr int factor = 16;
    static constexpr int halfWidth = 128;
    static constexpr double pi = 3.14159265358979323846;

    /** Vertex of the parabola through three neighbours when the middle one is
        a local maximum of the magnitude, else 0. */
    static double refinedPeak (double a, double b, double c)
    {
        const auto sign = b < 0.0 ? -1.0 : 1.0;
        a *= sign; b *= sign; c *= sign;

        if (b < a || b < c)
            return 0.0;

        const auto curvature = a - 2.0 * b + c;

        if (curvature >= 0.0)
            return 0.0;

        const auto offset = 0.5 * (a - c) / curvature;
        return b - 0.25 * (a - c) * offset;
    }

    std::array<std::vector<double>, factor> kernel;
};
