// Fuzzes restoring a saved state: the bytes reach setStateInformation either as
// they are or, when the first byte is odd, as XML text in the framework's binary
// envelope. Afterwards the state must be either taken, with every parameter in
// its range and the language -1, 0 or 1, or ignored as a whole.

#include "PluginProcessor.h"

#include <cstdint>

namespace pikora::fuzz::state
{
    using Processor = PikoraSaturationAudioProcessor;

    constexpr std::uint32_t envelopeMagic = 0x21324356;
    constexpr std::size_t oracleLimit = 4096;   // small enough to parse here without deep recursion

    struct Range { const char* id; float minimum, maximum; };
    constexpr Range ranges[] { { "drive", 0.0f, 100.0f }, { "input", -24.0f, 24.0f }, { "output", -24.0f, 24.0f } };

    juce::MemoryBlock wrapInEnvelope (const std::uint8_t* text, std::size_t size)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt ((int) envelopeMagic);
        out.writeInt ((int) size + 1);
        out.write (text, size);
        out.writeByte (0);
        out.flush();
        return block;
    }

    juce::MemoryBlock saved (Processor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    /** A processor with settings away from every fallback, saved once to return to. */
    struct Fixture final
    {
        Fixture()
        {
            for (const auto& [id, value] : { std::pair { "drive", 42.0f }, { "input", 5.0f }, { "output", -7.0f } })
            {
                auto* parameter = processor.parameterState.getParameter (id);
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
            }

            processor.setUiLanguageMode (1);
            baseline = saved (processor);
        }

        void restoreBaseline()
        {
            processor.setStateInformation (baseline.getData(), (int) baseline.getSize());
            processor.setUiLanguageMode (1);
        }

        juce::ScopedJuceInitialiser_GUI juce;
        Processor processor;
        juce::MemoryBlock baseline;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Fixture)
    };

    void checkInvariants (Processor& processor)
    {
        for (const auto& range : ranges)
        {
            const auto value = processor.parameterState.getRawParameterValue (range.id)->load();

            if (! std::isfinite (value) || value < range.minimum || value > range.maximum)
                __builtin_trap();
        }

        if (const auto mode = processor.getUiLanguageMode(); mode < -1 || mode > 1)
            __builtin_trap();
    }

    /** For small inputs: whether the framework would even find a "PARAMS" element in them. */
    bool couldBeTaken (const void* data, std::size_t size)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (data, (int) size);
        return xml != nullptr && xml->hasTagName ("PARAMS");
    }

    void fuzzOne (Fixture& fixture, const std::uint8_t* data, std::size_t size)
    {
        if (size == 0)
            return;

        const auto wrapped = (data[0] & 1) != 0;
        const auto block = wrapped ? wrapInEnvelope (data + 1, size - 1) : juce::MemoryBlock (data + 1, size - 1);

        fixture.restoreBaseline();
        fixture.processor.setStateInformation (block.getData(), (int) block.getSize());
        checkInvariants (fixture.processor);

        const auto unchanged = saved (fixture.processor) == fixture.baseline && fixture.processor.getUiLanguageMode() == 1;

        if (! unchanged && block.getSize() <= oracleLimit && ! couldBeTaken (block.getData(), block.getSize()))
            __builtin_trap();   // changed by a state that should have been ignored as a whole
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static pikora::fuzz::state::Fixture fixture;
    pikora::fuzz::state::fuzzOne (fixture, data, size);
    return 0;
}
