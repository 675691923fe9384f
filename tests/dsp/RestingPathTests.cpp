// Resting: with the drive settled at 0 the processor stops the oversampled
// shaping and its filters, whose result is multiplied by zero. Against the
// scalar path, which never rests: while resting the output is the same bit for
// bit, and when the drive rises again (after the warm-up that a drive leaving 0
// waits, rested or not) the processed signal comes back without a click,
// within -90 dB of what it would have been. The host's bypass does not rest
// the path: waking it would mean rebuilding the limiter's memory in one block.
// And the warm-up itself: how long the clean path lasts after the drive rises.

#include "ScalarReferencePath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace
{
    using Processor = PikoraSaturationAudioProcessor;

    struct Case
    {
        const char* name;
        double rate;
        int channels;
        float drive;             // while playing
        bool restByBypass;       // hold the host's bypass (else a drive of 0)
        bool shouldRest;         // whether the held setting lets the shaping rest
    };

    /** A bass note, a treble note and some noise: music enough for the servos and the limiter. */
    juce::AudioBuffer<float> makeSignal (double rate, int channels, int length)
    {
        juce::AudioBuffer<float> buffer (channels, length);
        juce::Random random (9);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
            {
                const auto t = (double) i / rate;
                const auto x = 0.5 * std::sin (juce::MathConstants<double>::twoPi * 110.0 * t + ch)
                             + 0.25 * std::sin (juce::MathConstants<double>::twoPi * 2500.0 * t)
                             + 0.1 * (random.nextDouble() * 2.0 - 1.0);
                buffer.setSample (ch, i, (float) x);
            }

        return buffer;
    }

    class RestingPath : public testing::TestWithParam<Case> {};

    const Case cases[] {
        { "DriveRestsAtZero44100Stereo",         44100.0, 2, 70.0f,  false, true },
        { "DriveRestsAtZero96000Mono",           96000.0, 1, 40.0f,  false, true },
        { "DriveRestsAtZero192000FullDrive",     192000.0, 2, 100.0f, false, true },
        { "DriveRestsAtZero22050Stereo",         22050.0, 2, 85.0f,  false, true },
        { "BypassKeepsThePathRunning48000Stereo", 48000.0, 2, 60.0f,  true,  false },
        { "BypassKeepsThePathRunningFullDrive",  44100.0, 2, 100.0f, true,  false },
    };
}

INSTANTIATE_TEST_SUITE_P (Settings, RestingPath, testing::ValuesIn (cases),
                          [] (const testing::TestParamInfo<Case>& info) { return std::string (info.param.name); });

TEST_P (RestingPath, RestsExactlyAndWakesWithoutAClick)
{
    const auto& c = GetParam();
    constexpr int blockSize = 256;
    const auto length = (int) (1.5 * c.rate);
    const auto restFrom = (int) (0.1 * c.rate), restUntil = (int) (1.0 * c.rate);

    Processor processor;
    const auto layout = c.channels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
    ASSERT_TRUE (processor.setBusesLayout ({ { layout }, { layout } }));

    auto setDrive = [&processor] (float value)
    {
        auto* parameter = processor.parameterState.getParameter ("drive");
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };

    setDrive (c.drive);
    processor.prepareToPlay (c.rate, blockSize);
    reference::ScalarReferencePath scalarPath (processor);
    scalarPath.prepare (c.rate, blockSize, c.channels);

    auto expected = makeSignal (c.rate, c.channels, length);
    auto actual = expected;
    juce::MidiBuffer midi;
    int restedAt = -1, wokeAt = -1;

    for (int start = 0; start < length; start += blockSize)
    {
        const auto settling = start >= restFrom && start < restUntil;

        if (! c.restByBypass)
            setDrive (settling ? 0.0f : c.drive);

        const auto bypassed = c.restByBypass && settling;
        const auto size = juce::jmin (blockSize, length - start);
        juce::AudioBuffer<float> viewExpected (expected.getArrayOfWritePointers(), c.channels, start, size);
        juce::AudioBuffer<float> viewActual (actual.getArrayOfWritePointers(), c.channels, start, size);

        const auto wasResting = processor.isResting();
        scalarPath.process (viewExpected, bypassed);

        if (bypassed)
            processor.processBlockBypassed (viewActual, midi);
        else
            processor.processBlock (viewActual, midi);

        if (! wasResting && processor.isResting() && restedAt < 0)
            restedAt = start;

        if (wasResting && ! processor.isResting())
            wokeAt = start;
    }

    if (! c.shouldRest)
    {
        // Never resting, it is the scalar path throughout, bypass glides included.
        ASSERT_LT (restedAt, 0) << "the bypassed path rested";
        restedAt = wokeAt = length;
    }
    else
    {
        ASSERT_GT (restedAt, 0) << "the settled stretch never rested";
        ASSERT_GT (wokeAt, restedAt) << "the rest never ended";
    }

    float worstBefore = 0.0f, worstReleasing = 0.0f, worstResting = 0.0f, worstAfter = 0.0f, worstStep = 0.0f;

    for (int ch = 0; ch < c.channels; ++ch)
    {
        const auto* a = actual.getReadPointer (ch);
        const auto* e = expected.getReadPointer (ch);

        for (int i = 0; i < restedAt; ++i)
            worstBefore = juce::jmax (worstBefore, std::abs (a[i] - e[i]));

        // The limiter's release after full drive runs on into the rest for up
        // to about 0.1 s, carrying the rounding by which the two paths differed
        // before it (one step, at four samples of 119040 at 192 kHz); from a
        // quarter of a second into the rest nothing may differ at all.
        const auto settledRest = juce::jmin (wokeAt, restedAt + (int) (0.25 * c.rate));

        for (int i = restedAt; i < settledRest; ++i)
            worstReleasing = juce::jmax (worstReleasing, std::abs (a[i] - e[i]));

        for (int i = settledRest; i < wokeAt; ++i)
            worstResting = juce::jmax (worstResting, std::abs (a[i] - e[i]));

        for (int i = wokeAt; i < length; ++i)
        {
            worstAfter = juce::jmax (worstAfter, std::abs (a[i] - e[i]));

            // A click shows as a jump in the difference from one sample to the next.
            if (i > 0)
                worstStep = juce::jmax (worstStep, std::abs ((a[i] - e[i]) - (a[i - 1] - e[i - 1])));
        }
    }

    // The wake's difference against the signal's RMS, as a path that never
    // rested would have it.
    auto sumOfSquares = 0.0;

    for (int ch = 0; ch < c.channels; ++ch)
        for (int i = 0; i < length; ++i)
            sumOfSquares += juce::square ((double) expected.getSample (ch, i));

    const auto rms = std::sqrt (sumOfSquares / (c.channels * length));
    const auto worstAfterDb = 20.0 * std::log10 (juce::jmax (1.0e-12, (double) worstAfter / rms));

    std::ostringstream figures;

    if (c.shouldRest)
        figures << "after the wake: worst difference " << worstAfter << " (" << worstAfterDb
                << " dB against the RMS), worst sample-to-sample step " << worstStep;
    else
        figures << "never rested: worst difference " << worstBefore;

    RecordProperty ("afterWake", figures.str());
    std::cout << "[ FIGURES  ] " << figures.str() << "\n";

    EXPECT_LE (worstBefore, 1.0e-6f);
    EXPECT_LE (worstReleasing, 6.0e-8f) << "the limiter's release may carry one rounding step into the rest";
    EXPECT_EQ (worstResting, 0.0f) << "while resting the output must not change at all";
    EXPECT_LT (worstAfter, 2.0e-4f);
    EXPECT_LT (worstAfterDb, -90.0) << "the wake must stay within -90 dB of a path that never rested";
    EXPECT_LT (worstStep, 1.0e-5f);
}

// A drive raised from a settled 0 starts to move warmUpSamples later, whether
// the path had rested or not: until then the output is the clean path, the
// input delayed by the latency, bit for bit, and soon after it is not. Set back
// to 0 within the warm-up, the drive never moves at all.
TEST (RestingPath, ADriveLeavingZeroWaitsOutTheWarmUp)
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 64;

    for (const auto [settledSeconds, raisedBlocks] : { std::pair { 0.1, 40 }, std::pair { 0.5, 40 }, std::pair { 0.5, 3 } })
    {
        SCOPED_TRACE (testing::Message() << "drive at 0 for " << settledSeconds << " s, then at 100 % for "
                                         << raisedBlocks << " blocks");
        Processor processor;
        ASSERT_TRUE (processor.setBusesLayout ({ { juce::AudioChannelSet::stereo() }, { juce::AudioChannelSet::stereo() } }));

        auto* drive = processor.parameterState.getParameter ("drive");
        drive->setValueNotifyingHost (drive->convertTo0to1 (0.0f));
        processor.prepareToPlay (rate, blockSize);
        const auto latency = processor.getLatencySamples();

        const auto raisedAt = (int) (settledSeconds * rate) / blockSize * blockSize;
        const auto length = raisedAt + 80 * blockSize;
        const auto input = makeSignal (rate, 2, length);
        auto output = input;
        juce::MidiBuffer midi;
        auto restedBeforeRaise = false;

        for (int start = 0; start < length; start += blockSize)
        {
            const auto raised = start >= raisedAt && start < raisedAt + raisedBlocks * blockSize;
            drive->setValueNotifyingHost (drive->convertTo0to1 (raised ? 100.0f : 0.0f));
            restedBeforeRaise = start == raisedAt ? processor.isResting() : restedBeforeRaise;

            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, blockSize);
            processor.processBlock (view, midi);
        }

        EXPECT_EQ (restedBeforeRaise, settledSeconds > 0.25);

        auto firstChange = -1;

        for (int i = latency; i < length && firstChange < 0; ++i)
            for (int ch = 0; ch < 2; ++ch)
                if (output.getSample (ch, i) != input.getSample (ch, i - latency))
                    firstChange = i;

        if (raisedBlocks * blockSize <= Processor::warmUpSamples)
        {
            EXPECT_LT (firstChange, 0) << "a drive set back within the warm-up must leave the clean path alone";
        }
        else
        {
            // The engage glide starts with the drive, and reaches the output within the latency.
            EXPECT_GE (firstChange, raisedAt + Processor::warmUpSamples);
            EXPECT_LE (firstChange, raisedAt + Processor::warmUpSamples + latency);
        }
    }
}
