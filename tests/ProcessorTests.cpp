// The processor as a host sees it: identity, parameters, bus layouts and the
// pass-through before preparation.

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    using Processor = PikoraSaturationAudioProcessor;
    using ChannelSet = juce::AudioChannelSet;
}

// The processor is built but never prepared here, so each value checked below is what a host sees
// straight after loading the plug-in, before it has given a sample rate.
TEST (ProcessorIdentity, NameMidiTailProgramsAndEditor)
{
    Processor processor;

    EXPECT_EQ (processor.getName(), "Pikora Saturation");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_FALSE (processor.getProgramName (0).isEmpty());
    EXPECT_TRUE (processor.hasEditor());

    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    // This pins the latency only for the state before prepareToPlay.
    EXPECT_EQ (processor.getLatencySamples(), 0);
}

TEST (ProcessorParameters, IdsRangesDefaultsLabelsAndText)
{
    Processor processor;
    EXPECT_EQ (processor.parameterState.state.getType().toString(), "PARAMS");

    const struct
    {
        const char* id;
        const char* name;
        float start, end, defaultValue;
        const char* label;
        const char* defaultText;
    } expected[] {
        { "drive",  "Drive",    0.0f, 100.0f, 25.0f, "%",  "25.00" },
        { "input",  "Input",  -24.0f,  24.0f,  0.0f, "dB", "0.00" },
        { "output", "Output", -24.0f,  24.0f,  0.0f, "dB", "0.00" },
    };

    const auto& parameters = processor.getParameters();
    // A fatal check, because the loop below indexes parameters[i] up to 2 and would read past the
    // end of a shorter list.
    ASSERT_EQ (parameters.size(), 3);

    for (int i = 0; i < 3; ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.id);

        // The cast is needed to reach range and get(). It yields null for an unknown ID or another
        // parameter type, so the fatal check must come before the first dereference.
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (processor.parameterState.getParameter (e.id));
        ASSERT_NE (parameter, nullptr);
        // Comparing pointers also pins the order: the parameter at host index i has to be the one
        // in row i, so reordering them fails here even when every ID still exists.
        EXPECT_EQ (parameters[i], parameter);
        EXPECT_EQ (parameter->getName (32), e.name);
        EXPECT_EQ (parameter->getLabel(), e.label);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());
        EXPECT_EQ (parameter->range.start, e.start);
        EXPECT_EQ (parameter->range.end, e.end);
        EXPECT_EQ (parameter->range.interval, 0.01f);
        EXPECT_EQ (parameter->range.skew, 1.0f);
        EXPECT_EQ (parameter->get(), e.defaultValue);

        // What a host shows and reads back, through the base class it talks to.
        const juce::AudioProcessorParameter& hostView = *parameter;
        // getText takes the normalised value, not the real one: drive 25 on 0 to 100 is passed as
        // 0.25 and has to read "25.00".
        EXPECT_EQ (hostView.getText (hostView.getValue(), 32), e.defaultText);
        // Text goes the other way, into the 0 to 1 range: "12.5" gives 0.125 for drive, and (12.5
        // + 24) / 48, about 0.76, for the two gains.
        EXPECT_FLOAT_EQ (hostView.getValueForText ("12.5"), parameter->range.convertTo0to1 (12.5f));
    }
}

TEST (ProcessorBuses, OnlyMatchingMonoOrStereoLayoutsAreAccepted)
{
    Processor processor;

    const struct { ChannelSet in, out; bool accepted; } layouts[] {
        { ChannelSet::stereo(),   ChannelSet::stereo(),   true },
        { ChannelSet::mono(),     ChannelSet::mono(),     true },
        { ChannelSet::mono(),     ChannelSet::stereo(),   false },
        { ChannelSet::stereo(),   ChannelSet::mono(),     false },
        { ChannelSet::disabled(), ChannelSet::stereo(),   false },
        { ChannelSet::quadraphonic(), ChannelSet::quadraphonic(), false },
        { ChannelSet::create5point1(), ChannelSet::create5point1(), false },
    };

    for (const auto& l : layouts)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (l.in);
        layout.outputBuses.add (l.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), l.accepted)
            << l.in.getDescription() << " -> " << l.out.getDescription();
    }

    // Unlike the disabled input in the table, this layout has no input entry at all, so the number
    // of buses itself differs from the processor's.
    juce::AudioProcessor::BusesLayout noInputBus;
    noInputBus.outputBuses.add (ChannelSet::stereo());
    EXPECT_FALSE (processor.checkBusesLayoutSupported (noInputBus));
}

TEST (ProcessorUnprepared, PassesAudioThroughMadeSafe)
{
    Processor processor;
    juce::AudioBuffer<float> buffer (2, 4);
    juce::MidiBuffer midi;

    // Each row mixes values that must change with values that must not. NaN and infinity become 0,
    // so infinity is not clamped like a large finite number; 5000 is limited to 1024 with its sign
    // kept; ordinary samples, full scale included, pass through bit for bit.
    const float left[] { std::numeric_limits<float>::quiet_NaN(), 5000.0f, -0.5f, 0.25f };
    const float right[] { -std::numeric_limits<float>::infinity(), -5000.0f, 1.0f, 0.0f };
    buffer.copyFrom (0, 0, left, 4);
    buffer.copyFrom (1, 0, right, 4);

    processor.processBlock (buffer, midi);

    const float expectedLeft[] { 0.0f, 1024.0f, -0.5f, 0.25f };
    const float expectedRight[] { 0.0f, -1024.0f, 1.0f, 0.0f };

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (buffer.getSample (0, i), expectedLeft[i]);
        EXPECT_EQ (buffer.getSample (1, i), expectedRight[i]);
    }

    // The block held samples far above full scale, yet without preparation neither the meters nor
    // the over counters may move.
    for (auto& level : processor.meterLevels)
        EXPECT_EQ (level.load(), 0.0f);

    EXPECT_EQ (processor.inputOverCount.load(), 0u);
    EXPECT_EQ (processor.outputOverCount.load(), 0u);
}
