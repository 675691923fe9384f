// The shaping stage against its formulas, evaluated here in double precision
// and sharing no code with the plug-in: the clip and fold, their antiderivatives
// and anti-aliased means (from 72 % drive up, the mean of the whole curve, taken
// by quadrature rather than from an antiderivative), the drive mapping and the
// makeup measurement. Also: the copies of the vector passes agree (the blend
// and the mid signal's square to the bit, the fused clip and fold to float
// rounding and its AVX-512 copy to the AVX2 one's bits), crossing
// 72 % drive makes no click, and a sustained tone at full drive comes out as its
// harmonics and nothing else.

#include "PluginProcessor.h"
#include "dsp/OversampledShaping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using Processor = PikoraSaturationAudioProcessor;
using pikora::dsp::ShapingRun;

constexpr double pi = 3.14159265358979323846;

//==============================================================================
namespace exact
{
    /** m - m^3/4 + m^4/16 below 2, then 1; odd. */
    double clip (double x)
    {
        const auto m = std::abs (x);
        return std::copysign (m >= 2.0 ? 1.0 : m - m * m * m / 4.0 + m * m * m * m / 16.0, x);
    }

    double fold (double x)   { return 2.8 * std::pow (x, 5.0) - 2.8 * std::pow (x, 3.0); }

    double smoothStep (double t)
    {
        t = std::clamp (t, 0.0, 1.0);
        return t * t * (3.0 - 2.0 * t);
    }

    struct Drive
    {
        double preGain, foldAmount, wetMix, evenAmount;
    };

    /** +20 d^1.6 dB into the clipper, the fold from 72 %, the shaped signal over the first fifth. */
    Drive driveMapping (double d)
    {
        return { std::pow (10.0, std::pow (d, 1.6)), smoothStep ((d - 0.72) / 0.28), smoothStep (d / 0.2),
                 0.8 * d * d * (1.0 - d) * (1.0 - d) };
    }

    double shape (double x, const Drive& drive)
    {
        const auto c = clip (x * drive.preGain);
        return (fold (c) * drive.foldAmount + c) / drive.preGain;
    }

    /** The gain that brings one period of a -18 dBFS sine, shaped at this drive
        (the even term's DC taken out by the period's own mean), to the dry
        sine's level raised by 8 d^1.5 dB; held within 0.1 .. 16. */
    double makeupGain (double d)
    {
        constexpr int length = 2048;
        const auto amplitude = std::pow (10.0, -18.0 / 20.0);
        const auto drive = driveMapping (d);

        std::vector<double> dry (length), shaped (length);
        double meanSquare = 0.0;

        for (int j = 0; j < length; ++j)
        {
            dry[(size_t) j] = amplitude * std::sin (2.0 * pi * j / length);
            shaped[(size_t) j] = shape (dry[(size_t) j], drive);
            meanSquare += shaped[(size_t) j] * shaped[(size_t) j] / length;
        }

        double wetMeanSquare = 0.0;

        for (int j = 0; j < length; ++j)
        {
            const auto y = shaped[(size_t) j], h = dry[(size_t) j];
            const auto out = ((y * y - meanSquare) * drive.evenAmount + y - h) * drive.wetMix + h;
            wetMeanSquare += out * out / length;
        }

        const auto target = std::pow (10.0, 8.0 * std::pow (d, 1.5) / 20.0);
        return std::clamp (target * amplitude / std::sqrt (2.0) / std::sqrt (wetMeanSquare), 0.1, 16.0);
    }

    /** The whole curve from 72 % drive up: the clipper's output folded. */
    double clipThenFold (double u, double foldAmount)
    {
        const auto c = clip (u);
        return c + foldAmount * fold (c);
    }

    /** The nodes and weights of n-point Gauss-Legendre quadrature on -1 .. 1,
        by Newton's method on the Legendre polynomial P_n. */
    struct Quadrature
    {
        std::vector<double> nodes, weights;

        explicit Quadrature (int n)
        {
            for (int i = 1; i <= n; ++i)
            {
                auto x = std::cos (pi * (i - 0.25) / (n + 0.5));
                double derivative = 1.0;

                for (int iteration = 0; iteration < 100; ++iteration)
                {
                    double previous = 1.0, current = x;

                    for (int k = 2; k <= n; ++k)
                    {
                        const auto next = ((2.0 * k - 1.0) * x * current - (k - 1.0) * previous) / k;
                        previous = current;
                        current = next;
                    }

                    derivative = n * (x * current - previous) / (x * x - 1.0);
                    const auto step = current / derivative;
                    x -= step;

                    if (std::abs (step) < 1.0e-16)
                        break;
                }

                nodes.push_back (x);
                weights.push_back (2.0 / ((1.0 - x * x) * derivative * derivative));
            }
        }
    };

    /** The mean of the whole curve over the triangle kernel of three inputs:
        the curve applied to the straight lines from one input to the next,
        weighted by the triangle that peaks at the middle one (what
        second-order antiderivative anti-aliasing stands for). Between the
        knots and the curve's breakpoints -2, 0 and 2 the integrand is a
        polynomial of degree 21 at most, which eleven Gauss-Legendre nodes
        integrate exactly: no antiderivative, and nothing nearly equal
        subtracted, however close the inputs are. */
    double meanOverKernel (double u0, double u1, double u2, double foldAmount)
    {
        static const Quadrature quadrature (11);
        std::array<double, 3> knots { u0, u1, u2 };
        std::sort (knots.begin(), knots.end());
        const auto low = knots[0], middle = knots[1], high = knots[2];

        if (high == low)
            return clipThenFold (low, foldAmount);

        // The triangle's density, 2 / (high - low) at its peak.
        const auto density = [&] (double t)
        {
            if (t <= middle)
                return middle > low ? 2.0 * (t - low) / ((high - low) * (middle - low)) : 0.0;

            return 2.0 * (high - t) / ((high - low) * (high - middle));
        };

        std::vector<double> edges { low, middle, high };

        for (auto breakpoint : { -2.0, 0.0, 2.0 })
            if (low < breakpoint && breakpoint < high)
                edges.push_back (breakpoint);

        std::sort (edges.begin(), edges.end());
        double integral = 0.0;

        for (size_t piece = 0; piece + 1 < edges.size(); ++piece)
        {
            const auto centre = 0.5 * (edges[piece] + edges[piece + 1]), halfWidth = 0.5 * (edges[piece + 1] - edges[piece]);

            for (size_t i = 0; i < quadrature.nodes.size(); ++i)
            {
                const auto t = centre + halfWidth * quadrature.nodes[i];
                integral += halfWidth * quadrature.weights[i] * clipThenFold (t, foldAmount) * density (t);
            }
        }

        return integral;
    }

    /** The anti-aliased shaping of one channel's oversampled stream, one
        sample late: the clipper's mean over the kernel while the fold is out,
        the whole curve's from 72 % drive up. */
    class Shaper
    {
    public:
        double process (double x, const Drive& drive)
        {
            const auto u = std::clamp (x, -1024.0, 1024.0) * drive.preGain;
            const auto shaped = meanOverKernel (u, previousInput, inputBefore, drive.foldAmount);
            inputBefore = previousInput;
            previousInput = u;
            return shaped / drive.preGain;
        }

    private:
        double previousInput = 0.0, inputBefore = 0.0;
    };
} // namespace exact

//==============================================================================
/** Runs a stereo oversampled stream through one copy of the vector clip and
    fold, a run at a time, carrying each run's history into the next as the
    processor does. drive(frame) gives each frame's drive; frames sharing a
    drive go through in one call. */
std::vector<float> shipClipAndFold (pikora::dsp::ClipAndFoldFunction clipAndFold, const std::vector<float>& stream,
                                    const std::function<float (int)>& driveAt, int framesPerDrive)
{
    constexpr int channels = 2;
    ShapingRun run;
    std::vector<float> wet;

    for (size_t start = 0; start < stream.size(); start += ShapingRun::maxElements)
    {
        const auto elements = (int) std::min ((size_t) ShapingRun::maxElements, stream.size() - start);
        std::copy_n (stream.begin() + (long) start, elements, run.oversampled.begin());

        for (int begin = 0; begin < elements; begin += framesPerDrive * channels)
        {
            const auto params = Processor::makeBaseSaturationParams (driveAt ((int) (start / channels) + begin / channels));
            clipAndFold (run, begin, std::min (elements, begin + framesPerDrive * channels), channels,
                         params.preGain, params.foldAmount);
        }

        wet.insert (wet.end(), run.wet.begin(), run.wet.begin() + elements);
        run.keepHistory (elements);
    }

    return wet;
}

struct Copy
{
    const char* name;
    pikora::dsp::ClipAndFoldFunction clipAndFold;
    pikora::dsp::BlendWithDryFunction blendWithDry;
    pikora::dsp::ClipAndFoldSegmentsFunction clipAndFoldSegments;
};

std::vector<Copy> vectorCopies()
{
    const auto& clip = pikora::dsp::clipAndFoldCopiesForTesting();
    const auto& blend = pikora::dsp::blendWithDryCopiesForTesting();
    const auto& segments = pikora::dsp::clipAndFoldSegmentsCopiesForTesting();
    std::vector<Copy> copies { { "SSE2", clip.baseline, blend.baseline, segments.baseline } };

    if (pikora::dsp::simd::cpuHasAvx2AndFma())
        copies.push_back ({ "AVX2 with FMA", clip.avx2, blend.avx2, segments.avx2 });

    // The blend has no AVX-512 copy; the clip and fold's run their packed
    // polynomials sixteen lanes at a time.
    if (clip.avx512.has_value() && segments.avx512.has_value() && pikora::dsp::simd::cpuHasAvx512())
        copies.push_back ({ "AVX-512 with FMA", *clip.avx512, blend.avx2, *segments.avx512 });
    else
        std::cout << "[ NOTE     ] this CPU cannot run the clip and fold's AVX-512 copies\n";

    return copies;
}

//==============================================================================
TEST (ShapingReference, DriveMappingAndMakeupTableFollowTheFormulas)
{
    Processor processor;
    processor.prepareMakeupTable();

    for (int i = 0; i <= Processor::makeupTableSize - 1; i += 4)
    {
        const auto d = (double) i / 256.0;
        const auto shipped = Processor::makeBaseSaturationParams ((float) d);
        const auto formula = exact::driveMapping (d);

        EXPECT_NEAR (shipped.preGain, formula.preGain, 2.0e-6 * formula.preGain) << "drive " << d;
        EXPECT_NEAR (shipped.foldAmount, formula.foldAmount, 2.0e-6) << "drive " << d;
        EXPECT_NEAR (shipped.wetMix, formula.wetMix, 2.0e-6) << "drive " << d;
        EXPECT_NEAR (shipped.evenAmount, formula.evenAmount, 1.0e-8) << "drive " << d;

        const auto makeup = exact::makeupGain (d);
        EXPECT_NEAR (processor.getMakeupTable()[(size_t) i], makeup, 2.0e-5 * makeup) << "drive " << d;
    }
}

//==============================================================================
struct StreamCase
{
    const char* name;
    std::function<float (int frame, int channel)> sample;   // oversampled stream, 16 x 44.1 kHz
    std::function<float (int frame)> drive;
    int framesPerDrive;                                       // one host sample's frames while the drive moves
    double tolerance;                                         // largest error of any output sample
};

constexpr double oversampledRate = 16.0 * 44100.0;
constexpr int streamFrames = 40000;

float sineAt (int frame, double hz, double amplitude, double phase = 0.0)
{
    return (float) (amplitude * std::sin (2.0 * pi * hz * frame / oversampledRate + phase));
}

/** Uniform noise in -1.2 .. 1.2, the same stereo stream for every case, from one generator. */
float noiseAt (int frame, int channel)
{
    static const auto noise = []
    {
        juce::Random random (20261217);
        std::vector<float> values (2 * streamFrames);

        for (auto& x : values)
            x = random.nextFloat() * 2.4f - 1.2f;

        return values;
    }();

    return noise[(size_t) (2 * frame + channel)];
}

float fullDrive (int)   { return 1.0f; }

// The float path rounds its input times the pre-gain, the curves and the fold
// (whose slope reaches 5.6) at about 6e-8 each, so a few times 1e-7 of the
// output's scale is what rounding explains; a quotient of nearly equal
// antiderivatives would be off by up to 1e-2. The quiet case asks the same of
// an output a thousand times smaller.
const StreamCase streamCases[] {
    { "BassAtFullDrive",       [] (int i, int c) { return sineAt (i, 50.8, 0.2, c); },           fullDrive, streamFrames, 1.0e-6 },
    { "KiloHertzAtFullDrive",  [] (int i, int c) { return sineAt (i, 1001.2, 0.32, c); },        fullDrive, streamFrames, 1.0e-6 },
    { "HotTrebleAtFullDrive",  [] (int i, int c) { return sineAt (i, 15000.0, 16.0, c); },       fullDrive, streamFrames, 1.0e-6 },
    { "QuietTrebleAtFullDrive", [] (int i, int c) { return sineAt (i, 12000.0, 1.0e-3, c); },    fullDrive, streamFrames, 1.0e-9 },
    { "LoudTrebleAt75",        [] (int i, int c) { return sineAt (i, 9000.0, 1.5, 0.5 * c); },   [] (int) { return 0.75f; }, streamFrames, 1.0e-6 },
    { "NoiseAtFullDrive",      noiseAt,                                                           fullDrive, streamFrames, 1.0e-6 },
    { "QuietNoiseAt40",        [] (int i, int c) { return 0.01f * noiseAt (i, c); },              [] (int) { return 0.4f; }, streamFrames, 1.0e-6 },
    { "BassUnderADriveRamp",   [] (int i, int c) { return sineAt (i, 96.4, 0.4, c); },
                               [] (int i) { return (float) std::clamp ((double) i / streamFrames * 1.2, 0.0, 1.0); }, 16, 1.0e-6 },
};

void PrintTo (const StreamCase& c, std::ostream* os)   { *os << c.name; }

/** The exact shaping of a stereo stream, frame by frame, following the drive. */
std::vector<double> shapeExactly (const std::vector<float>& stream, const std::function<float (int)>& driveAt, int framesPerDrive)
{
    std::vector<double> expected;
    std::vector<exact::Shaper> shapers (2);

    for (int i = 0; i < (int) stream.size() / 2; ++i)
    {
        const auto drive = exact::driveMapping ((double) driveAt (i - i % framesPerDrive));

        for (int c = 0; c < 2; ++c)
            expected.push_back (shapers[(size_t) c].process ((double) stream[(size_t) (2 * i + c)], drive));
    }

    return expected;
}

class ShippedShaping : public testing::TestWithParam<StreamCase> {};

INSTANTIATE_TEST_SUITE_P (Streams, ShippedShaping, testing::ValuesIn (streamCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// Every output sample of each compiled copy against the formulas.
TEST_P (ShippedShaping, FollowsTheFormulasToRoundingInEveryCopy)
{
    const auto& param = GetParam();
    std::vector<float> stream;

    for (int i = 0; i < streamFrames; ++i)
        for (int c = 0; c < 2; ++c)
            stream.push_back (param.sample (i, c));

    const auto expected = shapeExactly (stream, param.drive, param.framesPerDrive);

    for (const auto& copy : vectorCopies())
    {
        const auto shipped = shipClipAndFold (copy.clipAndFold, stream, param.drive, param.framesPerDrive);
        ASSERT_EQ (shipped.size(), expected.size());

        double worst = 0.0;
        size_t worstAt = 0;

        for (size_t k = 0; k < shipped.size(); ++k)
        {
            const auto error = std::abs ((double) shipped[k] - expected[k]);

            if (error > worst)
            {
                worst = error;
                worstAt = k;
            }
        }

        EXPECT_LT (worst, param.tolerance) << copy.name << ": worst error " << worst << " at frame " << worstAt / 2
                                           << " (expected " << expected[worstAt] << ", got " << shipped[worstAt] << ")";
        std::cout << "[          ] " << copy.name << ": worst error " << worst << std::endl;
    }
}

//==============================================================================
// Each compiled copy of the pass, called directly on a mono stream made of
// triples of every kind (equal, close, across zero, across the knee, far
// beyond it, spread out), at several fold amounts and at 0 (the clipper
// alone): every output against the kernel mean by quadrature of the triple it
// stands for. The error is measured against the scale of the curve at the
// three inputs, since a mean near zero between inputs of both signs is a
// difference of that size. And the quadrature itself against the plain curve
// averaged densely under the triangle.
TEST (SecondOrderMean, EachCopyFollowsTheKernelForEveryKindOfTriple)
{
    juce::Random random (424242);
    const auto anyInput = [&random] { return (random.nextFloat() * 2.0f - 1.0f) * 3.0f; };

    std::vector<float> stream { 0.0f, 0.0f, 0.0f, 1.3f, 1.3f, 1.3f, -0.7f, -0.7f, -0.7f, 2.0f, 1.9999999f, 2.0000002f,
                                5.0f, 3.0f, 4.0f, 2.5f, 1.0f, 1.5f, -2.5f, 1.0f, 0.2f, 1.0f, -1.0f, 0.0f, 0.3f, -0.30001f,
                                0.3f, 1.0e-4f, 3.0e-4f, 2.0e-4f, 1000.0f, -1000.0f, 10.0f, 0.25f, 0.2500001f, 0.25f,
                                0.5f, 0.0f, -0.5f, 1.9f, 2.1f, 2.0f, 1.99999f, 2.00001f, 1.99999f, 0.0f, 1.0e-30f, -1.0e-30f };

    for (int i = 0; i < 3000; ++i)
    {
        const auto x = anyInput();
        const auto spacing = std::pow (10.0f, -5.0f + 4.5f * random.nextFloat());

        for (int k = 0; k < 3; ++k)   // close: the usual case, oversampled
            stream.push_back (x + (random.nextFloat() - 0.5f) * spacing);

        const auto nearKnee = std::copysign (2.0f, x) + (random.nextFloat() - 0.5f) * spacing;

        for (int k = 0; k < 3; ++k)
            stream.push_back (nearKnee + (random.nextFloat() - 0.5f) * spacing);

        for (int k = 0; k < 3; ++k)   // around zero
            stream.push_back ((random.nextFloat() - 0.5f) * spacing);

        stream.push_back (anyInput());
    }

    for (const auto& copy : vectorCopies())
    {
        double worst = 0.0;

        for (auto foldAmount : { 0.0f, 1.0f, 0.5f, 1.0e-3f })
        {
            ShapingRun run;

            for (size_t start = 0; start < stream.size(); start += ShapingRun::maxElements)
            {
                const auto elements = (int) std::min ((size_t) ShapingRun::maxElements, stream.size() - start);
                std::copy_n (stream.begin() + (long) start, elements, run.oversampled.begin());
                copy.clipAndFold (run, 0, elements, 1, 1.0f, foldAmount);

                for (int k = 0; k < elements; ++k)
                {
                    const auto index = start + (size_t) k;
                    const auto at = [&] (size_t back) { return index >= back ? (double) stream[index - back] : 0.0; };
                    const auto expected = exact::meanOverKernel (at (0), at (1), at (2), foldAmount);
                    auto scale = std::abs (expected);

                    for (size_t back = 0; back < 3; ++back)
                        scale = std::max (scale, std::abs (exact::clipThenFold (at (back), foldAmount)));

                    const auto error = std::abs ((double) run.wet[(size_t) k] - expected) / std::max (scale, 1.0e-30);
                    worst = std::max (worst, error);
                    ASSERT_LT (error, 1.0e-6) << copy.name << " at fold " << foldAmount << ": " << at (0) << ", " << at (1)
                                              << ", " << at (2) << ": expected " << expected << ", got " << run.wet[(size_t) k];
                }

                run.keepHistory (elements);
            }
        }

        std::cout << "[          ] " << copy.name << ": worst difference from the double-precision mean, "
                  << "relative to the curve's scale: " << worst << std::endl;
    }

    // The processor's one-triple form, which the passes use for odd elements:
    // the same means, silence stays silence and equal inputs give the curve.
    double worstOne = 0.0;

    for (auto foldAmount : { 0.0f, 1.0f })
        for (size_t k = 2; k < 3000; ++k)
        {
            const auto expected = exact::meanOverKernel (stream[k], stream[k - 1], stream[k - 2], foldAmount);
            auto scale = std::abs (expected);

            for (size_t back = 0; back < 3; ++back)
                scale = std::max (scale, std::abs (exact::clipThenFold (stream[k - back], foldAmount)));

            const auto error = std::abs ((double) Processor::adaaSecondOrderShape (stream[k], stream[k - 1], stream[k - 2], foldAmount)
                                         - expected) / std::max (scale, 1.0e-30);
            worstOne = std::max (worstOne, error);
        }

    EXPECT_LT (worstOne, 1.0e-6);
    EXPECT_EQ (Processor::adaaSecondOrderShape (0.0f, 0.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_NEAR (Processor::adaaSecondOrderShape (0.8f, 0.8f, 0.8f, 1.0f), exact::clipThenFold (0.8, 1.0), 2.0e-7);
    EXPECT_NEAR (Processor::adaaSecondOrderShape (0.8f, 0.8f, 0.8f, 0.0f), exact::clipThenFold (0.8, 0.0), 2.0e-7);

    for (const auto& [u0, u1, u2] : { std::tuple { 0.9, 0.1, 0.4 }, std::tuple { -1.7, 0.4, 1.1 }, std::tuple { 2.6, 1.2, 3.0 } })
    {
        std::array<double, 3> knots { u0, u1, u2 };
        std::sort (knots.begin(), knots.end());
        constexpr int points = 1000000;
        double sum = 0.0, weights = 0.0;

        for (int i = 0; i < points; ++i)
        {
            const auto t = knots[0] + (knots[2] - knots[0]) * (i + 0.5) / points;
            const auto weight = t <= knots[1] ? (t - knots[0]) / (knots[1] - knots[0]) : (knots[2] - t) / (knots[2] - knots[1]);
            sum += weight * exact::clipThenFold (t, 1.0);
            weights += weight;
        }

        EXPECT_NEAR (exact::meanOverKernel (u0, u1, u2, 1.0), sum / weights, 1.0e-9) << u0 << ", " << u1 << ", " << u2;
    }
}

//==============================================================================
// Sweeping the drive across 72 %, where the stage changes from the clipper
// alone to the whole curve, under a steady treble tone (the drive moving a
// third as fast as its 20 ms glide can): the difference from the formulas
// moves from sample to sample by no more than the glide itself moves the
// output, so the change of stage cannot be heard as a click.
TEST (ClipThenFold, CrossingTheFoldThresholdMakesNoClick)
{
    constexpr int framesPerDrive = 16;
    const auto driveAt = [] (int frame) { return 0.70f + 0.04f * (float) frame / (float) streamFrames; };
    std::vector<float> stream;

    for (int i = 0; i < streamFrames; ++i)
        for (int c = 0; c < 2; ++c)
            stream.push_back (sineAt (i, 7000.0, 0.8, c));

    const auto expected = shapeExactly (stream, driveAt, framesPerDrive);

    // What the glide itself makes: each frame shaped at its own drive and at
    // the drive one host sample earlier.
    double glideStep = 0.0;

    for (int i = framesPerDrive; i < streamFrames; ++i)
    {
        const auto now = exact::driveMapping ((double) driveAt (i - i % framesPerDrive));
        const auto before = exact::driveMapping ((double) driveAt (i - i % framesPerDrive - framesPerDrive));
        const auto x = (double) stream[(size_t) (2 * i)];
        glideStep = std::max (glideStep, std::abs (exact::shape (x, now) - exact::shape (x, before)));
    }

    for (const auto& copy : vectorCopies())
    {
        const auto shipped = shipClipAndFold (copy.clipAndFold, stream, driveAt, framesPerDrive);
        double worstStep = 0.0;

        for (size_t k = 2; k < shipped.size(); ++k)
            worstStep = std::max (worstStep, std::abs (((double) shipped[k] - expected[k]) - ((double) shipped[k - 2] - expected[k - 2])));

        EXPECT_LT (worstStep, glideStep) << copy.name << ": the glide moves the output by up to " << glideStep;
        std::cout << "[          ] " << copy.name << ": step of the difference " << worstStep << ", of the glide " << glideStep << std::endl;
    }
}

//==============================================================================
// A drive glide's segments (one host sample's frames each, with its own
// settings) shaped together must give, in each copy, the bits of each segment
// shaped on its own in turn: a glide across 72 % drive, where the fold comes
// in, on loud noise that puts triples of every kind in most segments, as 16x
// stereo, 8x stereo and 2x mono segments (the last no whole vector, which go
// one by one).
TEST (VectorCopies, SegmentsShapedTogetherGiveTheBitsOfEachShapedInTurn)
{
    juce::Random random (11);
    ShapingRun input;

    for (auto& x : input.oversampled)
        x = random.nextFloat() * 0.6f - 0.3f;

    struct Layout { int elementsPerSegment, stride; };

    for (const auto& copy : vectorCopies())
    {
        for (const auto layout : { Layout { 32, 2 }, Layout { 16, 2 }, Layout { 2, 1 } })
        {
            const auto numSegments = ShapingRun::maxElements / layout.elementsPerSegment;
            auto inTurn = input, together = input;

            for (int segment = 0; segment < numSegments; ++segment)
            {
                const auto params = Processor::makeBaseSaturationParams (0.6f + 0.4f * (float) segment / (float) numSegments);
                inTurn.segments[(size_t) segment] = together.segments[(size_t) segment] = { params.preGain, params.foldAmount };
                copy.clipAndFold (inTurn, segment * layout.elementsPerSegment, (segment + 1) * layout.elementsPerSegment,
                                  layout.stride, params.preGain, params.foldAmount);
            }

            copy.clipAndFoldSegments (together, numSegments, layout.elementsPerSegment, layout.stride);

            EXPECT_EQ (std::memcmp (inTurn.wet.data(), together.wet.data(), sizeof (inTurn.wet)), 0)
                << copy.name << ", segments of " << layout.elementsPerSegment;
        }
    }
}

//==============================================================================
// Every copy of each pass on the same material, with settings changing from
// stretch to stretch and stretches that end mid-vector, and then whole runs.
// Blending gives the same bits. The clip and fold's AVX2 copy fuses its
// multiplies and adds, so it rounds differently: it stays within a few rounding
// steps of the SSE2 copy (as each stays within the tolerances above of the
// formulas). Its AVX-512 copy fuses alike, so it gives the AVX2 copy's bits.
// The mid signal's square, stretch after stretch of every length (each going
// on from the last frame of the one before): each copy follows the formula
// worked out in double precision from the same wet signal, and both give the
// same bits, in mono and stereo.
TEST (VectorCopies, TheMidSignalSquaredFollowsTheFormulaInEachCopy)
{
    using pikora::dsp::ShapingRun;
    const auto& copies = pikora::dsp::squareMidSignalCopiesForTesting();
    std::vector<pikora::dsp::SquareMidSignalFunction> toRun { copies.baseline };

    if (pikora::dsp::simd::cpuHasAvx2())
        toRun.push_back (copies.avx2);

    std::mt19937 random (41);
    std::uniform_real_distribution<float> uniform (-1.5f, 1.5f);
    ShapingRun input;

    for (auto& x : input.wet)
        x = uniform (random);

    for (const auto numChannels : { 1, 2 })
    {
        std::vector<std::vector<float>> squared;

        for (const auto copy : toRun)
        {
            auto run = input;
            run.previousMid = 0.25f;
            std::vector<float> result;

            for (int pass = 0; pass < 3; ++pass)   // the last frame of each pass leads into the next
            {
                for (int begin = 0, length = 1; begin < ShapingRun::maxFrames; begin += length, length = length % 19 + 3)
                    copy (run, begin, std::min (ShapingRun::maxFrames, begin + length), numChannels);

                result.insert (result.end(), run.squaredMid.begin(), run.squaredMid.end());
            }

            squared.push_back (std::move (result));
        }

        auto before = 0.25;
        auto worst = 0.0;

        for (int pass = 0; pass < 3; ++pass)
        {
            for (int frame = 0; frame < ShapingRun::maxFrames; ++frame)
            {
                const auto* wet = input.wet.data() + frame * numChannels;
                const auto mid = numChannels == 2 ? ((double) wet[0] + (double) wet[1]) / 2.0 : (double) wet[0];
                const auto expected = (mid * mid + mid * before + before * before) / 3.0;
                const auto found = (double) squared[0][(size_t) (pass * ShapingRun::maxFrames + frame)];
                worst = std::max (worst, std::abs (found - expected) / (mid * mid + before * before + 1.0e-30));
                before = mid;
            }
        }

        EXPECT_LT (worst, 1.0e-6) << numChannels << " channel(s)";

        for (size_t copy = 1; copy < squared.size(); ++copy)
            EXPECT_EQ (std::memcmp (squared[copy].data(), squared[0].data(), squared[0].size() * sizeof (float)), 0)
                << numChannels << " channel(s)";
    }
}

TEST (VectorCopies, BlendGivesTheSameBitsAndClipAndFoldRoundsAlike)
{
    const auto copies = vectorCopies();

    if (copies.size() < 2)
        GTEST_SKIP() << "this CPU has no AVX2 with fused multiply-adds: only the SSE2 copy can run";

    // Stretches of 13 frames with their own settings, then four whole runs at
    // 80 and 100 % drive (where the packed path serves).
    const auto stretches = [] (auto&& body)
    {
        for (int begin = 0, stretch = 0; begin < ShapingRun::maxElements; begin += 2 * 13, ++stretch)
            body (begin, std::min (ShapingRun::maxElements, begin + 2 * 13),
                  Processor::makeBaseSaturationParams ((float) (stretch % 11) / 10.0f));

        for (auto drive : { 0.8f, 1.0f, 0.8f, 1.0f })
            body (0, ShapingRun::maxElements, Processor::makeBaseSaturationParams (drive));
    };

    ShapingRun input;
    juce::Random random (7);

    for (auto& x : input.oversampled)
        x = random.nextFloat() * 4.0f - 2.0f;

    for (auto& x : input.squaredMid)
        x = random.nextFloat() * 0.01f;

    // The clip and fold, each copy on the same input, the previous stretch's
    // output feeding the next stretch's history as it does when running.
    std::vector<std::vector<float>> shaped;

    for (const auto& copy : copies)
    {
        auto run = input;
        std::vector<float> result;

        stretches ([&] (int begin, int end, const auto& params)
        {
            copy.clipAndFold (run, begin, end, 2, params.preGain, params.foldAmount);
            result.insert (result.end(), run.wet.begin() + begin, run.wet.begin() + end);
        });

        shaped.push_back (std::move (result));
    }

    double worst = 0.0;

    for (size_t k = 0; k < shaped[0].size(); ++k)
        worst = std::max (worst, std::abs ((double) shaped[1][k] - (double) shaped[0][k]) / std::max (1.0, std::abs ((double) shaped[0][k])));

    EXPECT_LT (worst, 1.0e-6) << "the fused copy strays from the SSE2 copy";
    std::cout << "[          ] largest difference between the clip and fold's copies: " << worst << std::endl;

    for (size_t copy = 2; copy < copies.size(); ++copy)
        EXPECT_EQ (std::memcmp (shaped[copy].data(), shaped[1].data(), shaped[1].size() * sizeof (float)), 0)
            << copies[copy].name << " against " << copies[1].name;

    // Blending, each copy on the same wet signal (the SSE2 copy's).
    std::vector<std::vector<float>> blended;

    for (const auto& copy : copies)
    {
        auto run = input;

        stretches ([&] (int begin, int end, const auto& params)
        {
            std::copy (shaped[0].begin() + begin, shaped[0].begin() + end, run.wet.begin() + begin);
            copy.blendWithDry (run, begin, end, 2, params.evenAmount, params.wetMix);
        });

        // And a mono stretch, whose frames are one element each.
        copy.blendWithDry (run, 3, 3 + 37, 1, 0.03f, 0.7f);
        blended.emplace_back (run.oversampled.begin(), run.oversampled.end());
    }

    EXPECT_EQ (std::memcmp (blended[0].data(), blended[1].data(), blended[0].size() * sizeof (float)), 0);
}

//==============================================================================
/** In-place radix-2 FFT in double precision. */
void fft (std::vector<std::complex<double>>& data)
{
    const auto n = data.size();

    for (size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;

        if (i < j)
            std::swap (data[i], data[j]);
    }

    for (size_t length = 2; length <= n; length <<= 1)
    {
        const auto step = std::polar (1.0, -2.0 * pi / (double) length);

        for (size_t start = 0; start < n; start += length)
        {
            std::complex<double> w (1.0);

            for (size_t k = 0; k < length / 2; ++k, w *= step)
            {
                const auto a = data[start + k], b = data[start + k + length / 2] * w;
                data[start + k] = a + b;
                data[start + k + length / 2] = a - b;
            }
        }
    }
}

/** The spectrum of the engine's output for a steady tone of a whole number
    of cycles in a window of `window` samples at 44.1 kHz, at one drive and
    input gain, in blocks of 100 samples (which share no period with the tone
    or the window), once everything has settled. The output gain is -12 dB,
    which keeps the limiter out of it; amplitudes are scaled back to unity
    output gain (a full-scale sine reads 1). */
std::vector<double> steadyToneAmplitudes (int window, int cycles, float levelDb, float drivePercent, float inputDb)
{
    constexpr double rate = 44100.0;
    constexpr int settle = 44100;
    constexpr int blockSize = 100;
    constexpr float outputDb = -12.0f;

    Processor processor;
    const auto set = [&] (const char* id, float value)
    {
        auto* parameter = processor.parameterState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };

    set ("drive", drivePercent);
    set ("input", inputDb);
    set ("output", outputDb);
    processor.prepareToPlay (rate, blockSize);

    const auto total = settle + window + processor.getLatencySamples();
    const auto amplitude = std::pow (10.0, levelDb / 20.0);
    juce::AudioBuffer<float> signal (2, total);

    for (int i = 0; i < total; ++i)
        for (int ch = 0; ch < 2; ++ch)
            signal.setSample (ch, i, (float) (amplitude * std::sin (2.0 * pi * cycles * (double) (i % window) / window)));

    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += blockSize)
    {
        const auto length = std::min (blockSize, total - start);
        juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, start, length);
        processor.processBlock (block, midi);
    }

    std::vector<std::complex<double>> spectrum ((size_t) window);

    for (int i = 0; i < window; ++i)
        spectrum[(size_t) i] = signal.getSample (0, total - window + i);

    fft (spectrum);

    std::vector<double> amplitudes ((size_t) window / 2);
    const auto scale = 2.0 / window * std::pow (10.0, -outputDb / 20.0);

    for (size_t bin = 0; bin < amplitudes.size(); ++bin)
        amplitudes[bin] = std::abs (spectrum[bin]) * scale;

    return amplitudes;
}

struct ToneCase
{
    const char* name;
    int cycles;       // in the analysed window; a prime, so no harmonic lines up with anything else
    float levelDb;
    float drivePercent;
    double barDb;     // energy between the harmonics, relative to all of it, at most
};

// 2^17 samples at 44.1 kHz: 151 cycles is 50.8 Hz, 283 is 95.2 Hz, 619 is
// 208.3 Hz and 2971 is 999.6 Hz.
const ToneCase toneCases[] {
    { "Bass50HzAtFullDrive",     151, -14.0f, 100.0f, -130.0 },
    { "Bass95HzAtFullDrive",     283, -20.0f, 100.0f, -130.0 },
    { "Low208HzAtFullDrive",     619,  -6.0f, 100.0f, -130.0 },
    { "Bass50HzAt75",            151, -14.0f,  75.0f, -130.0 },
    { "KiloHertzAtFullDrive",   2971, -10.0f, 100.0f, -125.0 },
};

void PrintTo (const ToneCase& c, std::ostream* os)   { *os << c.name; }

class SustainedTone : public testing::TestWithParam<ToneCase> {};

INSTANTIATE_TEST_SUITE_P (Tones, SustainedTone, testing::ValuesIn (toneCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// Whatever lies between the harmonics from 20 Hz to 20 kHz is error:
// rounding, aliasing, or arithmetic gone wrong.
TEST_P (SustainedTone, ComesOutAsItsHarmonicsAlone)
{
    constexpr int window = 1 << 17;
    const auto& param = GetParam();
    const auto amplitudes = steadyToneAmplitudes (window, param.cycles, param.levelDb, param.drivePercent, 0.0f);

    double all = 0.0, between = 0.0;

    for (int bin = 1; bin < window / 2; ++bin)
    {
        const auto energy = amplitudes[(size_t) bin] * amplitudes[(size_t) bin];
        const auto hz = bin * 44100.0 / window;
        all += energy;

        if (bin % param.cycles != 0 && hz >= 20.0 && hz <= 20000.0)
            between += energy;
    }

    const auto relativeDb = 10.0 * std::log10 (between / all);
    EXPECT_LT (relativeDb, param.barDb) << "energy between the harmonics: " << relativeDb << " dB";
    std::cout << "[          ] " << param.name << ": " << relativeDb << " dB between the harmonics" << std::endl;
}

//==============================================================================
struct TrebleCase
{
    const char* name;
    int cycles;       // odd, in a 2^16 window at 44.1 kHz: every harmonic and every alias on a bin of its own
    float levelDb, inputDb, drivePercent;
    double barDbfs;   // the loudest line from 20 Hz to 20 kHz that is no harmonic, at most
};

// The shaped tone's harmonics near the oversampled rate (705.6 kHz) fold back
// into the audible band, and so would the ones each decimation stage lets
// through; the promise is -100 dBFS for moderate levels and -90 dBFS with
// +24 dB of input. These are the worst tones of the aliasing table in
// docs/measurements.md at each kind of drive (the clipper alone, the whole curve, the even term at its
// strongest near 35 %), at the promised bars.
const TrebleCase trebleCases[] {
    { "Treble12kHzAtPlus12", 17833, -12.0f, 12.0f, 100.0f, -100.0 },
    { "Treble14kHzAtPlus12", 20805, -12.0f, 12.0f, 100.0f, -100.0 },
    { "Treble15kHzAtMinus1", 22291,  -1.0f,  0.0f, 100.0f, -100.0 },
    { "Treble5kHzAtMinus1",   7429,  -1.0f,  0.0f, 100.0f, -100.0 },
    { "Treble10kHzAtPlus24", 14861,   0.0f, 24.0f, 100.0f,  -90.0 },
    { "Treble13kHzAt60",     19319,  -1.0f,  0.0f,  60.0f, -100.0 },
    { "Treble15kHzAt35Plus24", 22291, 0.0f, 24.0f,  35.0f,  -90.0 },
    { "Treble15kHzAt60Plus24", 22291, 0.0f, 24.0f,  60.0f,  -90.0 },
};

void PrintTo (const TrebleCase& c, std::ostream* os)   { *os << c.name; }

class TrebleTone : public testing::TestWithParam<TrebleCase> {};

INSTANTIATE_TEST_SUITE_P (Tones, TrebleTone, testing::ValuesIn (trebleCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_P (TrebleTone, FoldsBackLittle)
{
    constexpr int window = 1 << 16;
    const auto& param = GetParam();
    const auto amplitudes = steadyToneAmplitudes (window, param.cycles, param.levelDb, param.drivePercent, param.inputDb);

    double loudest = 0.0;
    int loudestBin = 0;

    for (int bin = 1; bin < window / 2; ++bin)
    {
        const auto hz = bin * 44100.0 / window;

        if (bin % param.cycles != 0 && hz >= 20.0 && hz <= 20000.0 && amplitudes[(size_t) bin] > loudest)
        {
            loudest = amplitudes[(size_t) bin];
            loudestBin = bin;
        }
    }

    const auto loudestDbfs = 20.0 * std::log10 (loudest);
    EXPECT_LT (loudestDbfs, param.barDbfs) << "at " << loudestBin * 44100.0 / window << " Hz";
    std::cout << "[          ] " << param.name << ": loudest line that is no harmonic " << loudestDbfs << " dBFS at "
              << loudestBin * 44100.0 / window << " Hz" << std::endl;
}

} // namespace
