#pragma once

// Helpers shared by the host tests: loading the built VST3 bundle through JUCE's
// own VST3 hosting, finding and setting its parameters as a host does, and
// running signals through it in host-sized blocks.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace host_test
{
    /** A new instance from the bundle, set up for stereo and prepared; null if it cannot be loaded. */
    inline std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double rate, int blockSize)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> descriptions;
        format.findAllTypesForFile (descriptions, PIKORA_VST3_BUNDLE);

        if (descriptions.isEmpty())
            return {};

        juce::String error;
        auto instance = format.createInstanceFromDescription (*descriptions[0], rate, blockSize, error);

        if (instance != nullptr)
        {
            instance->setPlayConfigDetails (2, 2, rate, blockSize);
            instance->prepareToPlay (rate, blockSize);
        }

        return instance;
    }

    inline juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& id)
    {
        // The VST3 parameter id that hosts store in their automation.
        const auto vst3Id = juce::String (juce::VST3ClientExtensions::convertJuceParameterId (id, true));

        for (auto* parameter : plugin.getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
                if (hosted->getParameterID() == vst3Id)
                    return parameter;

        return nullptr;
    }

    inline void setPlain (juce::AudioPluginInstance& plugin, const juce::String& id, float value)
    {
        auto* parameter = findParameter (plugin, id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->getValueForText (juce::String (value)));
    }

    /** Runs a two-channel signal through the plug-in in place, in host-sized blocks. */
    inline void run (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& signal, int blockSize)
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (int start = 0; start < signal.getNumSamples(); start += blockSize)
        {
            const auto length = juce::jmin (blockSize, signal.getNumSamples() - start);
            block.setSize (2, length, false, false, true);

            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, signal, ch, start, length);

            plugin.processBlock (block, midi);

            for (int ch = 0; ch < 2; ++ch)
                signal.copyFrom (ch, start, block, ch, 0, length);
        }
    }

    inline juce::AudioBuffer<float> makeSignal (int length, const std::function<float (int, int)>& sampleAt)
    {
        juce::AudioBuffer<float> buffer (2, length);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                buffer.setSample (ch, i, sampleAt (ch, i));
        return buffer;
    }
}
