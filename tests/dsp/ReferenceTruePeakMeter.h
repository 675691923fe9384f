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
    template <typename Sample>
    double measure (const Sample* samples, int frames, int stride = 1) const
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

/** What the standard's true-peak meter reads (ITU-R BS.1770-4, Annex 2): the
    largest magnitude of the stream interpolated fourfold by the 48-tap filter
    the standard gives, in double precision. The coefficients are the
    standard's table. */
class StandardTruePeakMeter final
{
public:
    static constexpr int phaseTaps = 12;

    /** Phase p reads about (2p + 1)/8 of a sample after x[n]: the sum over k of
        phase (p)[k] x[n + 6 - k]. */
    static std::array<double, phaseTaps> phase (int p)
    {
        constexpr std::array<std::array<double, phaseTaps>, 2> firstTwo {{
            { 0.0017089843750, 0.0109863281250, -0.0196533203125, 0.0332031250000, -0.0594482421875, 0.1373291015625,
              0.9721679687500, -0.1022949218750, 0.0476074218750, -0.0266113281250, 0.0148925781250, -0.0083007812500 },
            { -0.0291748046875, 0.0292968750000, -0.0517578125000, 0.0891113281250, -0.1665039062500, 0.4650878906250,
              0.7797851562500, -0.2003173828125, 0.1015625000000, -0.0582275390625, 0.0330810546875, -0.0189208984375 },
        }};

        auto taps = firstTwo[(size_t) (p < 2 ? p : 3 - p)];

        if (p >= 2)
            std::reverse (taps.begin(), taps.end());

        return taps;
    }

    /** The stream filtered by one phase, silence outside it: out[j] is the
        phase's reading after sample j - 6. */
    template <typename Sample>
    static std::vector<double> filtered (const Sample* samples, int frames, int p, int stride = 1)
    {
        const auto taps = phase (p);
        std::vector<double> out ((size_t) (frames + phaseTaps - 1), 0.0);

        for (int i = 0; i < frames; ++i)
            for (int k = 0; k < phaseTaps; ++k)
                out[(size_t) (i + k)] += taps[(size_t) k] * (double) samples[(size_t) i * (size_t) stride];

        return out;
    }

    /** The meter's reading (linear) of `frames` samples, `stride` floats apart. */
    template <typename Sample>
    static double measure (const Sample* samples, int frames, int stride = 1)
    {
        double peak = 0.0;

        for (int p = 0; p < 4; ++p)
            for (const auto y : filtered (samples, frames, p, stride))
                peak = std::max (peak, std::abs (y));

        return peak;
    }

    /** How much phase p scales a steady tone of the given frequency: the
        magnitude of its response there. */
    static double gainAt (int p, double cyclesPerSample)
    {
        const auto taps = phase (p);
        double re = 0.0, im = 0.0;

        for (int k = 0; k < phaseTaps; ++k)
        {
            re += taps[(size_t) k] * std::cos (2.0 * pi * cyclesPerSample * k);
            im -= taps[(size_t) k] * std::sin (2.0 * pi * cyclesPerSample * k);
        }

        return std::sqrt (re * re + im * im);
    }

    /** The most the meter can read of a stream wherever its samples fall on
        the meter's grid: the largest true peak, on the long meter, of each
        phase run over it. A steady tone that drifts across the grid reaches
        it; one locked to the grid may read up to 0.22 dB less. */
    template <typename Sample>
    static double readingAnywhere (const Sample* samples, int frames, int stride = 1)
    {
        static const ReferenceTruePeakMeter meter;
        double reading = 0.0;

        for (int p = 0; p < 4; ++p)
        {
            const auto phased = filtered (samples, frames, p, stride);
            reading = std::max (reading, meter.measure (phased.data(), (int) phased.size()));
        }

        return reading;
    }

    /** The most any phase scales a steady tone of that frequency. */
    static double largestGainAt (double cyclesPerSample)
    {
        double largest = 0.0;

        for (int p = 0; p < 4; ++p)
            largest = std::max (largest, gainAt (p, cyclesPerSample));

        return largest;
    }

private:
    static constexpr double pi = 3.14159265358979323846;
};
