// The DC servo that keeps the even-harmonic term free of DC: its pole, its step
// response, non-finite input and the flushing of tiny states.

#include "PluginProcessor.h"
#include "dsp/DcServoRun.h"
#include "dsp/ServoPairFollower.h"
#include "CompiledCopies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <limits>
#include <vector>

namespace
{
    using DcServo = PikoraSaturationAudioProcessor::DcServo;

    using pikora::test::copiesThisCpuRuns;

    double poleFor (double rate, double cutoff)
    {
        return std::exp (-juce::MathConstants<double>::twoPi * cutoff / rate);
    }
}

TEST (DcServo, PoleFollowsTheSanitisedRateAndCutoff)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    const struct { double rate, cutoff, usedRate, usedCutoff; } cases[] {
        { 705600.0, 5.0,   705600.0, 5.0 },    // the processor's own use: 44.1 kHz at 16x
        { 48000.0,  0.01,  48000.0,  0.1 },    // cutoffs below 0.1 Hz are raised to it
        { 48000.0,  nan,   48000.0,  0.1 },
        { 2000.0,   50.0,  2000.0,   20.0 },   // and held at 1 % of the rate
        { 500.0,    5.0,   44100.0,  5.0 },    // unusable rates become 44.1 kHz
        { nan,      5.0,   44100.0,  5.0 },
    };

    for (const auto& c : cases)
    {
        DcServo servo;
        servo.prepare (c.rate, c.cutoff);
        EXPECT_DOUBLE_EQ (servo.coefficient, poleFor (c.usedRate, c.usedCutoff)) << c.rate << " Hz, " << c.cutoff << " Hz";
    }
}

TEST (DcServo, StepResponseDecaysByThePoleEverySample)
{
    DcServo servo;
    servo.prepare (48000.0, 5.0);
    const auto pole = servo.coefficient;

    auto expected = 1.0;
    for (int n = 0; n < 5000; ++n)
    {
        ASSERT_NEAR (servo.process (0.5f), 0.5 * expected, 1.0e-7 * expected) << "sample " << n;
        expected *= pole;
    }

    // After a reset the step starts again from the full height; the pole stays.
    servo.reset();
    EXPECT_EQ (servo.process (0.5f), 0.5f);
    EXPECT_EQ (servo.coefficient, pole);
}

TEST (DcServo, NonFiniteInputActsAsZero)
{
    DcServo poisoned, clean;

    for (auto* servo : { &poisoned, &clean })
        servo->prepare (96000.0, 5.0);

    const float poison[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity() };

    for (int n = 0; n < 300; ++n)
    {
        const auto x = 0.3f * std::sin ((float) n * 0.1f);
        const auto hit = n % 17 == 5;
        const auto y = poisoned.process (hit ? poison[n % 3] : x);
        ASSERT_EQ (y, clean.process (hit ? 0.0f : x)) << "sample " << n;
        ASSERT_TRUE (std::isfinite (y));
    }
}

TEST (DcServo, TinyStatesAreFlushedToExactZero)
{
    DcServo servo;
    servo.prepare (2000.0, 20.0);   // a fast pole, so the decay reaches the flush level quickly

    EXPECT_EQ (servo.process (1.0e-30f), 0.0f);
    EXPECT_EQ (servo.previousOutput, 0.0);

    servo.reset();
    servo.process (1.0f);
    int samples = 0;
    while (servo.previousOutput != 0.0 && samples < 100000)
    {
        servo.process (1.0f);
        ++samples;
        ASSERT_TRUE (servo.previousOutput == 0.0 || std::abs (servo.previousOutput) >= 1.0e-24);
    }

    EXPECT_LT (samples, 100000) << "the decay never reached exact zero";
    EXPECT_EQ (servo.process (1.0f), 0.0f);   // and stays there under the same DC
}

// processRun() works four samples per step; each compiled copy must follow
// process() sample by sample to float rounding, treat non-finite input as
// silence, end in the same state, and still settle to exact zero.
TEST (DcServo, RunFollowsSampleBySampleProcessing)
{
    const struct { double rate; int length; } cases[] { { 705600.0, 4099 }, { 2000.0, 3 }, { 2000.0, 20001 } };

    const auto& copies = pikora::dsp::dcServoRunCopiesForTesting();
    const auto runs = copiesThisCpuRuns (copies);

    for (const auto& [copyName, runCopy] : runs)
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (copyName) + " at " + std::to_string (c.rate));
        DcServo single, run;
        single.prepare (c.rate, 5.0);
        run.prepare (c.rate, 5.0);

        juce::Random random (17);
        std::vector<float> input ((size_t) c.length);

        for (size_t i = 0; i < input.size(); ++i)
            input[i] = i < input.size() / 2 ? 1.5f + random.nextFloat() : 0.0f;   // DC with noise, then silence

        input[1] = std::numeric_limits<float>::quiet_NaN();
        std::vector<float> expected (input.size()), actual (input.size());

        for (size_t i = 0; i < input.size(); ++i)
            expected[i] = single.process (input[i]);

        // In uneven pieces, the first one in place.
        actual = input;
        const auto process = [&, runCopy = runCopy] (const float* from, float* to, int count)
        {
            runCopy (run.previousInput, run.previousOutput, run.coefficient, from, to, count);
        };

        process (actual.data(), actual.data(), juce::jmin (7, c.length));

        for (int start = 7; start < c.length; start += 100)
            process (input.data() + start, actual.data() + start, juce::jmin (100, c.length - start));

        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_NEAR (actual[i], expected[i], 1.0e-6f * std::abs (expected[i])) << "sample " << i;

        EXPECT_EQ (run.previousInput, single.previousInput);
        EXPECT_NEAR (run.previousOutput, single.previousOutput, 1.0e-12 * std::abs (single.previousOutput));

        if (c.rate < 10000.0 && c.length > 10000)
            EXPECT_EQ (run.previousOutput, 0.0) << "the long silence should have settled to exact zero";
    }
}

// Followed without outputs, the pair must end where running both servos sample
// by sample leaves them, so that the even term picks up seamlessly.
TEST (DcServo, FollowedPairEndsWhereRunningItWould)
{
    const auto rate = 705600.0;
    DcServo runA, runB, followedA, followedB;

    for (auto* servo : { &runA, &runB, &followedA, &followedB })
        servo->prepare (rate, 5.0);

    pikora::dsp::ServoPairFollower follower;
    follower.prepare (runA.coefficient);

    juce::Random random (23);
    const int runLengths[] { 1, 3, 256, 64, 255, 2, 256, 256, 100 };

    for (int step = 0; step < 400; ++step)
    {
        const auto length = runLengths[(size_t) step % std::size (runLengths)];
        std::vector<float> input ((size_t) length);

        // A squared signal: positive, with a level that wanders slowly, and one NaN.
        for (auto& x : input)
            x = (float) (0.3 + 0.2 * std::sin (step * 0.05)) * random.nextFloat();

        if (step == 7)
            input[0] = std::numeric_limits<float>::quiet_NaN();

        for (auto x : input)
            runB.process (runA.process (x));

        follower.follow (followedA.previousInput, followedA.previousOutput,
                         followedB.previousInput, followedB.previousOutput, input.data(), length);

        // A to double rounding; B hears A's outputs rounded to float (inputs here
        // are at most 0.5), which the follower's sums take unrounded.
        ASSERT_EQ (followedA.previousInput, runA.previousInput) << "step " << step;
        ASSERT_NEAR (followedA.previousOutput, runA.previousOutput, 1.0e-12) << "step " << step;
        ASSERT_NEAR (followedB.previousInput, runB.previousInput, 6.0e-8) << "step " << step;
        ASSERT_NEAR (followedB.previousOutput, runB.previousOutput, 6.0e-8) << "step " << step;
    }

    // And from there the outputs agree.
    for (int i = 0; i < 1000; ++i)
    {
        const auto x = random.nextFloat();
        EXPECT_NEAR (followedB.process (followedA.process (x)), runB.process (runA.process (x)), 1.0e-7f);
    }
}

// Both compiled copies of the follower's sums against the sums written out in
// double precision, S1 = sum r^m x[i] and S2 = sum m r^(m-1) x[i], m = N - 1 - i,
// over runs that end mid-vector and with a non-finite input, which counts as 0.
TEST (DcServo, FollowerSumsMatchTheirFormulasInBothCopies)
{
    const auto& copies = pikora::dsp::servoSumsCopiesForTesting();
    const auto runs = copiesThisCpuRuns (copies);

    const auto r = poleFor (705600.0, 5.0);
    juce::Random random (29);

    for (const auto& [copyName, sums] : runs)
    for (const auto length : { 1, 3, 4, 7, 64, 255, 256 })
    {
        SCOPED_TRACE (std::string (copyName) + ", run of " + std::to_string (length));
        std::vector<double> powers ((size_t) length), derivatives ((size_t) length);
        std::vector<float> input ((size_t) length);
        double expected1 = 0.0, expected2 = 0.0;

        for (int i = 0; i < length; ++i)
        {
            const auto m = (double) (length - 1 - i);
            powers[(size_t) i] = std::pow (r, m);
            derivatives[(size_t) i] = m * std::pow (r, m - 1.0);
            input[(size_t) i] = i == length / 2 ? std::numeric_limits<float>::infinity() : random.nextFloat();

            const auto x = std::isfinite (input[(size_t) i]) ? (double) input[(size_t) i] : 0.0;
            expected1 += powers[(size_t) i] * x;
            expected2 += derivatives[(size_t) i] * x;
        }

        double sum1 = -1.0, sum2 = -1.0;
        sums (powers.data(), derivatives.data(), input.data(), length, sum1, sum2);

        EXPECT_NEAR (sum1, expected1, 1.0e-12 * juce::jmax (1.0, std::abs (expected1)));
        EXPECT_NEAR (sum2, expected2, 1.0e-12 * juce::jmax (1.0, std::abs (expected2)));
    }
}
