// The shaping curves, their anti-aliased forms, the drive mapping and the
// loudness-compensation table.

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    using Processor = PikoraSaturationAudioProcessor;

    constexpr float infinity = std::numeric_limits<float>::infinity();
    // NaN compares unequal even to itself, so it serves only as an input here; a function that let
    // it through would fail the EXPECT_EQ on its result.
    const float notANumber = std::numeric_limits<float>::quiet_NaN();

    // Central difference, in double precision, of a float function.
    template <typename Function>
    double derivative (Function f, float x, float h = 1.0e-3f)
    {
        // Both values are widened before the subtraction, so only the float function's own
        // rounding remains: about 1e-7 over a span of 2e-3, or some 5e-5 in the slope for values
        // near 1. A smaller h would magnify that noise, a larger one the error from curvature.
        return ((double) f (x + h) - (double) f (x - h)) / (2.0 * (double) h);
    }
}

TEST (SanitiseSample, NonFiniteBecomesZeroAndMagnitudesStayWithin1024)
{
    // The limit itself, 1024, and an ordinary negative value must come back unchanged, so the
    // clamp may not touch anything inside the range.
    const struct { float in, out; } cases[] {
        { infinity, 0.0f }, { -infinity, 0.0f }, { notANumber, 0.0f },
        { 5000.0f, 1024.0f }, { -5000.0f, -1024.0f }, { 1024.0f, 1024.0f }, { -0.25f, -0.25f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Processor::sanitiseSample (c.in), c.out) << "input " << c.in;
}

TEST (SmoothStep, RampsWithZeroSlopeAtBothEndsAndStepsWhenEdgesCross)
{
    EXPECT_EQ (Processor::smoothStep (0.0f, 1.0f, -1.0f), 0.0f);
    EXPECT_EQ (Processor::smoothStep (0.0f, 1.0f, 0.5f), 0.5f);
    EXPECT_EQ (Processor::smoothStep (0.0f, 1.0f, 2.0f), 1.0f);
    // The cubic 3t² - 2t³ at t = 0.25 gives 0.1875 - 0.03125 = 0.15625; a straight ramp would give
    // 0.25. The midpoint above cannot tell the two apart.
    EXPECT_FLOAT_EQ (Processor::smoothStep (0.0f, 1.0f, 0.25f), 0.15625f);

    // With equal edges there is no width to divide by, so the result is a hard step that already
    // reads 1 at the edge itself.
    EXPECT_EQ (Processor::smoothStep (1.0f, 1.0f, 0.999f), 0.0f);
    EXPECT_EQ (Processor::smoothStep (1.0f, 1.0f, 1.0f), 1.0f);
    // With crossed edges, 1.5 lies below the first edge and above the second and yields 1, so the
    // step is not placed at the first edge.
    EXPECT_EQ (Processor::smoothStep (2.0f, 1.0f, 1.5f), 1.0f);
}

TEST (SoftClip, ReferencePointsAndOddSymmetry)
{
    // Up to magnitude 2 the values follow m - m³/4 + m⁴/16: at 1.5 that is 1.5 - 0.84375 +
    // 0.31640625 = 0.97265625, and at 2 it is 2 - 2 + 1 = 1, where the flat ceiling takes over.
    const struct { float in, out; } cases[] {
        { 0.0f, 0.0f }, { 0.5f, 0.47265625f }, { 1.0f, 0.8125f }, { 1.5f, 0.97265625f },
        { 2.0f, 1.0f }, { 3.0f, 1.0f }, { 1000.0f, 1.0f }, { infinity, 1.0f },
        { -0.5f, -0.47265625f }, { -2.0f, -1.0f }, { -3.0f, -1.0f }, { -1000.0f, -1.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (Processor::clipSampleC2 (c.in), c.out) << "input " << c.in;

    // Zero and negative zero compare equal, so only the sign bit shows that the sign survives.
    EXPECT_TRUE (std::signbit (Processor::clipSampleC2 (-0.0f)));
    // The magnitude form expects m >= 0; NaN and negative arguments must give 0 rather than run
    // through the polynomial.
    EXPECT_EQ (Processor::clipMagnitudeC2 (notANumber), 0.0f);
    EXPECT_EQ (Processor::clipMagnitudeC2 (-1.0f), 0.0f);
}

TEST (SoftClip, JoinsItsCeilingSmoothly)
{
    // Slope 1 at the origin; slope and curvature vanish as the curve reaches 1 at m = 2.
    EXPECT_NEAR (derivative (Processor::clipMagnitudeC2, 1.0e-3f), 1.0, 1.0e-3);
    // The slope is (m - 2)²(m + 1)/4, about 7.5e-5 at 1.99, which is why the tolerance can be as
    // tight as 1e-4.
    EXPECT_NEAR (derivative (Processor::clipMagnitudeC2, 1.99f, 1.0e-3f), 0.0, 1.0e-4);

    // The true slope at 1.98 is about 3e-4. The second difference is centred on the join and takes
    // one point from each side, so a jump or kink there would show.
    const auto slopeBelow = derivative (Processor::clipMagnitudeC2, 1.98f, 1.0e-3f);
    const auto slopeAbove = derivative (Processor::clipMagnitudeC2, 2.0f, 1.0e-3f);
    EXPECT_NEAR (slopeBelow, slopeAbove, 1.0e-3);
}

TEST (SoftClipAntiderivative, IsTheIntegralOfTheCurve)
{
    EXPECT_FLOAT_EQ (Processor::clipMagnitudeC2Antiderivative (0.0f), 0.0f);
    // At 2 the polynomial m²/2 - m⁴/16 + m⁵/80 gives 2 - 1 + 0.4 = 1.4. Beyond it the curve is 1
    // and the integral grows as m - 0.6, hence 2.4 at 3.
    EXPECT_FLOAT_EQ (Processor::clipMagnitudeC2Antiderivative (2.0f), 1.4f);
    EXPECT_FLOAT_EQ (Processor::clipMagnitudeC2Antiderivative (3.0f), 2.4f);
    // Slope 1 near the join already accounts for a difference of 1e-4, so the tolerance leaves
    // only about 1e-5 for a drop between the two pieces.
    EXPECT_NEAR (Processor::clipMagnitudeC2Antiderivative (1.9999f), 1.4f, 1.1e-4f);   // continuous at 2

    for (auto m : { 0.1f, 0.5f, 1.0f, 1.5f, 1.9f, 2.5f, 4.0f })
        EXPECT_NEAR (derivative (Processor::clipMagnitudeC2Antiderivative, m), Processor::clipMagnitudeC2 (m), 1.0e-3)
            << "m " << m;

    // The integral of an odd curve is even, so the sign of the input must not matter, to the last
    // bit.
    for (auto x : { 0.3f, 1.7f, 5.0f })
        EXPECT_EQ (Processor::clipSampleC2Antiderivative (-x), Processor::clipSampleC2Antiderivative (x));
}

TEST (FoldPolynomial, ReferencePointsAndAntiderivative)
{
    EXPECT_EQ (Processor::foldPolynomial (1.0f), 0.0f);
    EXPECT_EQ (Processor::foldPolynomial (-1.0f), 0.0f);
    // The fold is 2.8x³(x² - 1): at 0.5 that is 2.8 * 0.125 * -0.75 = -0.2625, and it crosses zero
    // at 1 and -1.
    EXPECT_FLOAT_EQ (Processor::foldPolynomial (0.5f), -0.2625f);

    for (auto x : { -0.9f, -0.4f, 0.2f, 0.6f, 1.2f })
        EXPECT_NEAR (derivative (Processor::foldPolynomialAntiderivative, x), Processor::foldPolynomial (x), 1.0e-3)
            << "x " << x;
}

TEST (AntiderivativeAntiAliasing, ClipperCases)
{
    // Equal inputs turn the difference quotient into 0/0, so this case needs a path of its own.
    EXPECT_EQ (Processor::adaaClipSampleC2 (0.0f, 0.0f), 0.0f);

    // Equal or nearly equal inputs evaluate the curve at their midpoint.
    for (auto x : { -3.0f, -0.7f, 0.25f, 1.2f, 2.0f })
        EXPECT_EQ (Processor::adaaClipSampleC2 (x, x), Processor::clipSampleC2 (x)) << "x " << x;

    EXPECT_EQ (Processor::adaaClipSampleC2 (0.5f, 0.500008f), Processor::clipSampleC2 ((0.5f + 0.500008f) * 0.5f));

    // Otherwise the mean of the curve between the two inputs, exact to rounding
    // however close they are (the ceiling's mean is 1; across the knee, the
    // flat part weighs in by its share of the interval).
    const struct { float x, xPrevious; } pairs[] {
        { 1.5f, 0.5f }, { 3.0f, 2.5f }, { 1000.00006f, 1000.0f }, { 2.5f, 1.5f }, { -0.25f, 0.75f }, { 1.90004f, 1.90002f },
    };

    // The pair 2.5 and 1.5 shows the knee: the integral is 1.9 at 2.5 and 0.903515625 at 1.5, so
    // the mean over that interval of width 1 is 0.996484375.
    const auto antiderivative = [] (double x)
    {
        const auto m = std::abs (x);
        return m >= 2.0 ? m - 0.6 : m * m / 2.0 - std::pow (m, 4.0) / 16.0 + std::pow (m, 5.0) / 80.0;
    };

    for (const auto& p : pairs)
    {
        // Double precision is essential for the close pairs: in float, a rounding error near 1e-7
        // divided by the 2e-5 gap of the last pair would spoil the quotient by thousandths.
        const auto exact = (antiderivative (p.x) - antiderivative (p.xPrevious)) / ((double) p.x - (double) p.xPrevious);
        EXPECT_NEAR (Processor::adaaClipSampleC2 (p.x, p.xPrevious), exact, 2.0e-7) << p.x << ", " << p.xPrevious;
        EXPECT_NEAR (Processor::adaaClipSampleC2 (-p.x, -p.xPrevious), -exact, 2.0e-7) << "odd";
    }

    // A quotient that is not finite falls back to the plain curve.
    EXPECT_EQ (Processor::adaaClipSampleC2 (infinity, 0.0f), 1.0f);
}

TEST (AntiderivativeAntiAliasing, FoldCases)
{
    EXPECT_EQ (Processor::adaaFoldPolynomial (0.0f, 0.0f), 0.0f);
    EXPECT_EQ (Processor::adaaFoldPolynomial (0.6f, 0.6f), Processor::foldPolynomial (0.6f));
    EXPECT_EQ (Processor::adaaFoldPolynomial (0.3f, 0.300005f), Processor::foldPolynomial ((0.3f + 0.300005f) * 0.5f));

    // The mean of the fold between two inputs, exact to rounding even where
    // the inputs are close and the antiderivative large; 1e7 is where the
    // antiderivative itself no longer fits a float.
    const auto antiderivative = [] (double x) { return 2.8 / 6.0 * std::pow (x, 6.0) - 0.7 * std::pow (x, 4.0); };
    // From -0.7 to 0.7 the odd fold cancels to a mean of 0. For 1e7 the sixth power is 1e42,
    // beyond float, yet the mean of about 4.7e34 still fits.
    const struct { float x, xPrevious; } pairs[] { { 0.9f, 0.1f }, { 0.99f, 0.98998f }, { -0.7f, 0.7f }, { 1.0e7f, 0.0f } };

    for (const auto& p : pairs)
    {
        const auto exact = (antiderivative (p.x) - antiderivative (p.xPrevious)) / ((double) p.x - (double) p.xPrevious);
        // The tolerance is relative for large means and never drops below 1e-6, since a mean of 0
        // would otherwise allow no rounding at all.
        EXPECT_NEAR (Processor::adaaFoldPolynomial (p.x, p.xPrevious), exact, 1.0e-6 * std::max (1.0, std::abs (exact)))
            << p.x << ", " << p.xPrevious;
    }
}

TEST (DriveMapping, EndsMiddleAndOutOfRange)
{
    const auto off = Processor::makeBaseSaturationParams (0.0f);
    EXPECT_EQ (off.drive, 0.0f);
    EXPECT_EQ (off.preGain, 1.0f);
    EXPECT_EQ (off.wetMix, 0.0f);
    EXPECT_EQ (off.foldAmount, 0.0f);
    EXPECT_EQ (off.evenAmount, 0.0f);
    EXPECT_EQ (off.engage, 0.0f);
    EXPECT_EQ (off.makeupGain, 1.0f);

    const auto full = Processor::makeBaseSaturationParams (1.0f);
    EXPECT_FLOAT_EQ (full.preGain, 10.0f);
    EXPECT_EQ (full.wetMix, 1.0f);
    EXPECT_EQ (full.foldAmount, 1.0f);
    EXPECT_EQ (full.evenAmount, 0.0f);

    const auto half = Processor::makeBaseSaturationParams (0.5f);
    // 6.6 dB is a gain of about 2.14, well below the 10 dB that a mapping linear in decibels would
    // reach halfway to the full 20 dB.
    EXPECT_NEAR (20.0f * std::log10 (half.preGain), 6.6f, 0.05f);
    EXPECT_EQ (half.wetMix, 1.0f);
    EXPECT_EQ (half.foldAmount, 0.0f);
    EXPECT_FLOAT_EQ (half.evenAmount, 0.05f);

    // The fold fades in from 72 % and the shaped signal over the first fifth.
    EXPECT_EQ (Processor::makeBaseSaturationParams (0.72f).foldAmount, 0.0f);
    EXPECT_GT (Processor::makeBaseSaturationParams (0.8f).foldAmount, 0.0f);
    // A drive of 0.1 is the middle of the fade from 0 to 0.2, hence a mix of one half.
    EXPECT_FLOAT_EQ (Processor::makeBaseSaturationParams (0.1f).wetMix, 0.5f);

    const struct { float in, sameAs; } clamped[] { { 1.5f, 1.0f }, { -0.2f, 0.0f }, { notANumber, 0.0f } };

    for (const auto& c : clamped)
    {
        const auto a = Processor::makeBaseSaturationParams (c.in);
        const auto b = Processor::makeBaseSaturationParams (c.sameAs);
        EXPECT_EQ (a.drive, b.drive);
        EXPECT_EQ (a.preGain, b.preGain);
        EXPECT_EQ (a.wetMix, b.wetMix);
        EXPECT_EQ (a.foldAmount, b.foldAmount);
        EXPECT_EQ (a.evenAmount, b.evenAmount);
    }
}

TEST (DriveMapping, SmallSignalsKeepUnityGainAtEveryDrive)
{
    for (int i = 0; i <= 20; ++i)
    {
        const auto params = Processor::makeBaseSaturationParams ((float) i / 20.0f);
        // At 1e-6 the curves are practically linear, so only the gains count. The tolerance is one
        // part in ten thousand: the pre-gain, 10 at full drive, must not show in the output level.
        EXPECT_NEAR (Processor::symmetricShape (1.0e-6f, params), 1.0e-6f, 1.0e-10f) << "drive " << i * 5 << " %";
    }
}

//==============================================================================
class MakeupTable : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, so the tests share one processor and one
    // measured table.
    static void SetUpTestSuite()
    {
        processor = std::make_unique<Processor>();
        processor->prepareMakeupTable();
    }

    static void TearDownTestSuite()   { processor.reset(); }

    // Returns a reference to the processor's own table, so its contents change whenever the table
    // is measured again.
    static const Processor::MakeupTable& table()   { return processor->getMakeupTable(); }

    static inline std::unique_ptr<Processor> processor;
};

TEST_F (MakeupTable, ReferenceEntries)
{
    EXPECT_NEAR (table()[0], 1.0f, 1.0e-6f);
    EXPECT_NEAR (table()[128], 1.40f, 0.02f);
    EXPECT_NEAR (table()[256], 6.35f, 0.05f);

    // The peak sits near entry 250, a drive of about 0.98; the table then falls from about 6.64 to
    // the 6.35 checked at entry 256.
    const auto* largest = std::max_element (table().begin(), table().end());
    const auto largestIndex = largest - table().begin();
    EXPECT_NEAR (*largest, 6.64f, 0.05f);
    EXPECT_NEAR ((double) largestIndex, 250.0, 4.0);

    // Rising up to the maximum, then falling slightly.
    for (auto i = 1; i <= largestIndex; ++i)
        EXPECT_GE (table()[(size_t) i], table()[(size_t) i - 1]) << "entry " << i;

    for (auto gain : table())
    {
        EXPECT_GE (gain, 0.1f);
        EXPECT_LE (gain, 16.0f);
    }
}

TEST_F (MakeupTable, LookupInterpolatesAndClamps)
{
    EXPECT_EQ (processor->lookupMakeupGain (-0.5f), table()[0]);
    EXPECT_EQ (processor->lookupMakeupGain (notANumber), table()[0]);
    EXPECT_EQ (processor->lookupMakeupGain (1.0f), table()[256]);
    EXPECT_EQ (processor->lookupMakeupGain (3.0f), table()[256]);
    EXPECT_EQ (processor->lookupMakeupGain (0.5f), table()[128]);
    // Entry i belongs to drive i/256, so adding 1/512 lands at position 128.5 and the result is
    // the mean of entries 128 and 129.
    EXPECT_FLOAT_EQ (processor->lookupMakeupGain (0.5f + 1.0f / 512.0f), (table()[128] + table()[129]) * 0.5f);

    const auto params = processor->makeSaturationParams (0.5f);
    // A drive of 0.5 falls exactly on entry 128, so no interpolation rounds the value and the
    // comparison can be exact.
    EXPECT_EQ (params.makeupGain, table()[128]);
    EXPECT_EQ (params.engage, 0.0f);
}

TEST_F (MakeupTable, MeasuringAgainGivesTheSameTable)
{
    // Plain auto makes a copy here; a reference would compare the re-measured table with itself
    // and could not fail.
    const auto first = table();
    processor->prepareMakeupTable();
    EXPECT_EQ (first, table());
}
