// The vectorised audio path against the scalar path it replaced
// (ScalarReferencePath.h): noise, sines and sweeps at the three oversampling
// rate classes, mono and stereo, with drive ramps, gain changes and the host's
// bypass. Every output sample may differ by at most 1e-6; at drive 0 and in
// bypass nothing may differ at all.

#include "ScalarReferencePath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    using Processor = PikoraSaturationAudioProcessor;

    constexpr float tolerance = 1.0e-6f;
    constexpr int preparedBlockSize = 256;
    // A quarter second is 11025 samples at 44.1 kHz and 48000 at 192 kHz. The bypassed stretch of
    // gainsAndBypass is about 0.3 of that, some 75 ms, so it far outlasts the 6 ms glide that the
    // last check skips.
    constexpr double seconds = 0.25;

    enum class Signal { noise, sine, highSine, sweep };
    // describe() indexes its name tables with these values, as it does with those of Signal, so a
    // new enumerator needs its name at the same place there.
    enum class Script { fullDrive, midDrive, driveRamps, gainsAndBypass, driveZero };

    struct Case
    {
        Signal signal;
        Script script;
        double rate;
        int channels;
    };

    /** A parameter change, or a bypass switch, taking effect from a sample on. */
    struct Event
    {
        // Rounded down to a sample, then held until the first block that starts there or later. At
        // 44.1 kHz, 0.3 gives sample 3307, but blocks start at 2665 and 3365, so the change lands
        // on 3365.
        double at;            // fraction of the signal's length
        const char* id;       // nullptr: switch the bypass
        // In the parameter's own units, not normalised; for the bypass, above 0.5 means on.
        float value;
    };

    // Events must stand in order of time, since the test walks them once with a single index, and
    // the first must set the drive, since its value is also applied before prepareToPlay().
    std::vector<Event> eventsOf (Script script)
    {
        switch (script)
        {
            case Script::fullDrive:       return { { 0.0, "drive", 100.0f } };
            case Script::midDrive:        return { { 0.0, "drive", 50.0f } };
            case Script::driveZero:       return { { 0.0, "drive", 0.0f } };
            case Script::driveRamps:      return { { 0.0, "drive", 0.0f },   { 0.1, "drive", 80.0f }, { 0.3, "drive", 100.0f },
                                                   { 0.5, "drive", 20.0f },  { 0.7, "drive", 0.0f },  { 0.85, "drive", 65.0f } };
            case Script::gainsAndBypass:  return { { 0.0, "drive", 75.0f },  { 0.0, "input", 12.0f }, { 0.2, "input", -6.0f },
                                                   { 0.3, "output", -3.0f }, { 0.4, nullptr, 1.0f },  { 0.7, nullptr, 0.0f } };
        }

        return {};
    }

    // The fixed seed makes the noise repeatable. One generator serves the channels in turn, which
    // gives each its own noise, and the other signals are shifted by 0.3 radians per channel; with
    // identical channels, a swap of left and right would go unnoticed.
    juce::AudioBuffer<float> makeSignal (Signal signal, double rate, int channels, int length)
    {
        juce::AudioBuffer<float> buffer (channels, length);
        juce::Random random (42);

        for (int ch = 0; ch < channels; ++ch)
        {
            for (int i = 0; i < length; ++i)
            {
                const auto t = (double) i / rate;
                const auto phaseOffset = 0.3 * ch;
                float x = 0.0f;

                switch (signal)
                {
                    case Signal::noise:     x = 0.6f * (random.nextFloat() * 2.0f - 1.0f); break;
                    case Signal::sine:      x = 0.8f * (float) std::sin (juce::MathConstants<double>::twoPi * 997.0 * t + phaseOffset); break;
                    case Signal::highSine:  x = 0.7f * (float) std::sin (juce::MathConstants<double>::twoPi * 15001.0 * t + phaseOffset); break;
                    case Signal::sweep:
                    {
                        // Exponential sweep from 20 Hz to 20 kHz over the signal.
                        const auto duration = (double) length / rate;
                        // The phase below is the integral of the frequency 20 exp (k t), hence its
                        // division by k. This k makes exp (k t) reach 1000 at the end, so the
                        // frequency passes 632 Hz halfway and ends at 20 kHz.
                        const auto k = std::log (1000.0) / duration;
                        x = 0.9f * (float) std::sin (juce::MathConstants<double>::twoPi * 20.0 * (std::exp (k * t) - 1.0) / k + phaseOffset);
                        break;
                    }
                }

                buffer.setSample (ch, i, x);
            }
        }

        return buffer;
    }

    // The result also names the test, where GoogleTest wants unique names of letters, digits and
    // underscores: the first case becomes NoiseFullDrive44100Stereo. The rate is cut to whole
    // hertz.
    std::string describe (const Case& c)
    {
        static const char* signals[] { "Noise", "Sine", "HighSine", "Sweep" };
        static const char* scripts[] { "FullDrive", "MidDrive", "DriveRamps", "GainsAndBypass", "DriveZero" };
        return std::string (signals[(int) c.signal]) + scripts[(int) c.script] + std::to_string ((int) c.rate)
             + (c.channels == 2 ? "Stereo" : "Mono");
    }

    std::string nameOf (const testing::TestParamInfo<Case>& info)   { return describe (info.param); }

    // A selection, not every combination, but each script runs at two or more rates and in both
    // mono and stereo.
    const Case cases[] {
        { Signal::noise,    Script::fullDrive,      44100.0, 2 },
        { Signal::sine,     Script::midDrive,       44100.0, 1 },
        { Signal::sweep,    Script::driveRamps,     44100.0, 2 },
        { Signal::noise,    Script::gainsAndBypass, 44100.0, 2 },
        { Signal::highSine, Script::fullDrive,      48000.0, 2 },
        { Signal::sweep,    Script::fullDrive,      48000.0, 1 },
        { Signal::noise,    Script::driveRamps,     48000.0, 1 },
        { Signal::sine,     Script::driveZero,      48000.0, 2 },
        { Signal::noise,    Script::fullDrive,      96000.0, 2 },
        { Signal::sweep,    Script::midDrive,       96000.0, 2 },
        { Signal::highSine, Script::driveRamps,     96000.0, 2 },
        { Signal::sine,     Script::gainsAndBypass, 96000.0, 1 },
        { Signal::noise,    Script::driveZero,      96000.0, 1 },
        { Signal::sweep,    Script::driveRamps,    192000.0, 2 },
    };

    // GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
    // Case; without it a failing case would be printed as raw bytes.
    void PrintTo (const Case& c, std::ostream* stream)   { *stream << describe (c); }

    class AudioPathEquivalence : public testing::TestWithParam<Case> {};
}

INSTANTIATE_TEST_SUITE_P (Signals, AudioPathEquivalence, testing::ValuesIn (cases), nameOf);

TEST_P (AudioPathEquivalence, OutputMatchesTheScalarPath)
{
    const auto& c = GetParam();
    const auto length = (int) (seconds * c.rate);
    const auto events = eventsOf (c.script);

    Processor processor;
    const auto layout = c.channels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
    ASSERT_TRUE (processor.setBusesLayout ({ { layout }, { layout } }));
    auto setParameter = [&processor] (const char* id, float value)
    {
        auto* parameter = processor.parameterState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };

    // Both paths are prepared with the opening drive already set. The loop applies the same event
    // once more at sample 0.
    setParameter ("drive", events.front().value);
    processor.prepareToPlay (c.rate, preparedBlockSize);
    ASSERT_EQ (processor.getProcessingChannels(), c.channels);

    reference::ScalarReferencePath scalarPath (processor);
    scalarPath.prepare (c.rate, preparedBlockSize, c.channels);
    // The outputs are compared index by index with no alignment, so unequal latencies would make
    // every later comparison meaningless.
    ASSERT_EQ (processor.getLatencySamples(), scalarPath.getLatencySamples());

    auto expected = makeSignal (c.signal, c.rate, c.channels, length);
    auto actual = expected;

    // Host blocks of changing sizes, some longer than the prepared size.
    const int blockSizes[] { preparedBlockSize, 1, 100, 700, 64, 33 };
    juce::MidiBuffer midi;
    bool bypassed = false;
    int bypassStart = -1, bypassEnd = -1;   // the samples where the host's switch took effect
    size_t nextEvent = 0;

    for (int start = 0, block = 0; start < length; ++block)
    {
        // A loop rather than a single test, because several events can be due at one block:
        // gainsAndBypass sets drive and input gain together at sample 0.
        while (nextEvent < events.size() && (int) (events[nextEvent].at * length) <= start)
        {
            const auto& event = events[nextEvent++];

            if (event.id == nullptr)
            {
                bypassed = event.value > 0.5f;
                (bypassed ? bypassStart : bypassEnd) = start;
            }
            else
                setParameter (event.id, event.value);
        }

        const auto size = juce::jmin (blockSizes[block % 6], length - start);
        // The views refer to the samples of the full buffers without copying, so processing in
        // place turns each buffer from input into output, block by block.
        juce::AudioBuffer<float> viewExpected (expected.getArrayOfWritePointers(), c.channels, start, size);
        juce::AudioBuffer<float> viewActual (actual.getArrayOfWritePointers(), c.channels, start, size);

        // Parameters change only above, before either path runs, so both process this block under
        // the same settings. The bypass is an argument here, while the processor has a separate
        // entry point for it.
        scalarPath.process (viewExpected, bypassed);

        if (bypassed)
            processor.processBlockBypassed (viewActual, midi);
        else
            processor.processBlock (viewActual, midi);

        start += size;
    }

    float worst = 0.0f;
    // The earliest differing sample over all channels, or -1 when there is none. If channel 0
    // first differs at 900 and channel 1 at 300, this ends as 300.
    int firstDifference = -1;

    for (int ch = 0; ch < c.channels; ++ch)
    {
        for (int i = 0; i < length; ++i)
        {
            const auto difference = std::abs (actual.getSample (ch, i) - expected.getSample (ch, i));
            worst = juce::jmax (worst, difference);

            if (difference > 0.0f && (firstDifference < 0 || i < firstDifference))
                firstDifference = i;
        }
    }

    // A stream keeps small values readable, such as 4e-08, where std::to_string would give
    // 0.000000.
    std::ostringstream worstText;
    worstText << worst;
    RecordProperty ("worstDifference", worstText.str());

    if (c.script == Script::driveZero)
        EXPECT_EQ (firstDifference, -1) << "drive 0 must match bit for bit; worst difference " << worst;
    else
        EXPECT_LE (worst, tolerance) << "first difference at sample " << firstDifference;

    if (c.script == Script::gainsAndBypass)
    {
        // Once the bypass glide (6 ms) has settled, the output is the delayed raw input in both.
        ASSERT_GE (bypassStart, 0);
        // At 44.1 kHz the switch takes effect at sample 4519 and is undone at 7981; the glide
        // takes 264.6 samples, rounded up to 265, so samples 4784 to 7980 must be equal.
        const auto settledFrom = bypassStart + (int) std::ceil (0.006 * c.rate), settledTo = bypassEnd;
        // An empty range would let the loop below pass without comparing anything.
        ASSERT_LT (settledFrom, settledTo);

        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = settledFrom; i < settledTo; ++i)
                ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << "bypassed sample " << i;
    }
}
