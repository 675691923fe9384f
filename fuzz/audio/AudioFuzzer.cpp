// Fuzzes the audio engine with a script of host actions read from the bytes:
// preparation at odd rates and block sizes, mono or stereo, blocks of any length
// holding NaN, infinities, denormals and huge values, parameter jumps, bypass on
// and off, reset and release. After every block: every sample finite; with the
// host's bypass off and no bypass crossfade running, every sample within the
// limiter's ceiling; and nothing allocated while processing.

#include "PluginProcessor.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/allocator_interface.h>

#include <cstdint>
#include <cstdio>
#include <limits>

namespace pikora::fuzz::audio
{
    using Processor = PikoraSaturationAudioProcessor;

    constexpr float ceiling = 0.9549926f;
    constexpr int longestBlock = 1024;
    constexpr int maxActions = 24;

    struct Setup { double rate; int blockSize; bool mono; };

    // Odd, extreme and unusable rates and block sizes; prepared once each and reused.
    constexpr Setup setups[] {
        { 44100.0, 512, false }, { 48000.0, 1, false }, { 96000.0, 64, true }, { 22050.0, 333, false },
        { 8000.0, 17, true },    { 192000.0, 1000, false }, { 0.0, 0, false }, { 1.0e6, 100000, true },
    };

    //==============================================================================
    thread_local bool countingAllocations = false;
    std::atomic<int> allocations { 0 };

    void noteAllocation (const volatile void*, std::size_t)
    {
        if (countingAllocations)
            allocations.fetch_add (1);
    }

    void noteFree (const volatile void*) {}

    //==============================================================================
    struct Engine final
    {
        explicit Engine (const Setup& s) : setup (s)
        {
            const auto layout = setup.mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            processor.setBusesLayout ({ { layout }, { layout } });
            processor.prepareToPlay (setup.rate, setup.blockSize);
        }

        Setup setup;
        Processor processor;
        // The host's bypass as the last input left it: whether its last block with
        // samples was bypassed, and how many samples of the crossfade may remain.
        bool lastBypassed = false;
        int fadeRemaining = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Engine)
    };

    struct Fixture final
    {
        // Every engine is made here, before the first input: the framework's
        // shared timer thread and its shutdown detector then come into being
        // while this fixture is built, and so outlive it at exit.
        Fixture()
        {
            __sanitizer_install_malloc_and_free_hooks (noteAllocation, noteFree);
            buffer.setSize (2, longestBlock);

            for (std::size_t i = 0; i < engines.size(); ++i)
                engines[i] = std::make_unique<Engine> (setups[i]);
        }

        Engine& engineFor (std::size_t index)   { return *engines[index]; }

        juce::ScopedJuceInitialiser_GUI juce;
        std::array<std::unique_ptr<Engine>, std::size (setups)> engines;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Fixture)
    };

    //==============================================================================
    float nextSample (FuzzedDataProvider& data)
    {
        switch (data.ConsumeIntegralInRange (0, 15))
        {
            case 0:  return std::numeric_limits<float>::quiet_NaN();
            case 1:  return std::numeric_limits<float>::infinity();
            case 2:  return -std::numeric_limits<float>::infinity();
            case 3:  return std::numeric_limits<float>::denorm_min() * (float) data.ConsumeIntegral<std::uint16_t>();
            case 4:  return data.ConsumeFloatingPoint<float>();   // anything, huge values included
            default: return (float) data.ConsumeIntegral<std::int16_t>() / 16384.0f;   // -2 .. 2
        }
    }

    void setParameter (Processor& processor, FuzzedDataProvider& data)
    {
        static const char* const ids[] { "drive", "input", "output" };
        auto* parameter = processor.parameterState.getParameter (ids[data.ConsumeIntegralInRange (0, 2)]);
        parameter->setValueNotifyingHost (data.ConsumeFloatingPointInRange (0.0f, 1.0f));
    }

    /** Runs the script on one engine, tracking when the bypass crossfade may be running. */
    struct Script final
    {
        Script (Fixture& f, Engine& e, FuzzedDataProvider& d) : fixture (f), engine (e), data (d) {}

        void run()
        {
            // Start every input from the same place: parameters at their defaults,
            // one block processed (which ends a bypass the last input left on),
            // then reset, which also ends the fade back in.
            for (auto* parameter : engine.processor.getParameters())
                parameter->setValueNotifyingHost (parameter->getDefaultValue());

            processBlock (1, false);
            engine.processor.reset();
            engine.fadeRemaining = 0;

            for (int action = 0; action < maxActions && data.remaining_bytes() > 0; ++action)
            {
                switch (data.ConsumeIntegralInRange (0, 9))
                {
                    case 0:  setParameter (engine.processor, data); break;
                    case 1:  afterClear(); engine.processor.reset(); break;
                    case 2:  afterClear(); engine.processor.releaseResources(); break;
                    case 3:  prepareAgain(); break;
                    default: processBlock (blockLength(), data.ConsumeBool()); break;
                }
            }
        }

    private:
        // The bypass crossfade lasts 6 ms at the rate the processor really uses.
        int fadeLength() const
        {
            const auto rate = engine.setup.rate;
            return (int) (0.006 * ((std::isfinite (rate) && rate > 1000.0) ? juce::jmin (rate, 768000.0) : 44100.0));
        }

        int blockLength()
        {
            const auto prepared = engine.processor.getMaxBlockSize();
            const int choices[] { 0, 1, prepared, prepared + 1, 2 * prepared + 3 };
            const auto pick = data.ConsumeIntegralInRange<int> (0, 5);
            const auto length = pick < 5 ? choices[pick] : data.ConsumeIntegralInRange (0, longestBlock);
            return juce::jlimit (0, longestBlock, length);
        }

        // After a reset or release the crossfade restarts from dry if the last block was bypassed.
        void afterClear()   { engine.fadeRemaining = engine.lastBypassed ? fadeLength() : 0; }

        void prepareAgain()
        {
            engine.processor.prepareToPlay (engine.setup.rate, engine.setup.blockSize);
            engine.lastBypassed = false;
            engine.fadeRemaining = 0;
        }

        void processBlock (int length, bool bypassed)
        {
            auto& buffer = fixture.buffer;
            const auto channels = engine.setup.mono ? 1 : 2;
            buffer.setSize (channels, length, false, false, true);

            for (int i = 0; i < length; ++i)
                for (int ch = 0; ch < channels; ++ch)
                    buffer.setSample (ch, i, nextSample (data));

            if (bypassed != engine.lastBypassed)
                engine.fadeRemaining = fadeLength();

            allocations = 0;
            countingAllocations = true;

            if (bypassed)
                engine.processor.processBlockBypassed (buffer, fixture.midi);
            else
                engine.processor.processBlock (buffer, fixture.midi);

            countingAllocations = false;

            if (allocations.load() != 0)
                __builtin_trap();

            checkBlock (length, bypassed);

            if (length > 0)
            {
                engine.fadeRemaining = juce::jmax (0, engine.fadeRemaining - length);
                engine.lastBypassed = bypassed;
            }
        }

        [[noreturn]] void fail (const char* what, int channel, int index, float sample) const
        {
            std::fprintf (stderr, "%s: channel %d, sample %d: %.9g (%g Hz, prepared for %d)\n",
                          what, channel, index, (double) sample, engine.setup.rate, engine.setup.blockSize);
            __builtin_trap();
        }

        void checkBlock (int length, bool bypassed) const
        {
            for (int ch = 0; ch < fixture.buffer.getNumChannels(); ++ch)
                for (int i = 0; i < length; ++i)
                {
                    const auto sample = fixture.buffer.getSample (ch, i);

                    if (! std::isfinite (sample))
                        fail ("a sample is not finite", ch, i, sample);

                    const auto settled = ! bypassed && i >= engine.fadeRemaining;

                    if (settled && std::abs (sample) > ceiling)
                        fail ("a sample is above the ceiling", ch, i, sample);
                }
        }

        Fixture& fixture;
        Engine& engine;
        FuzzedDataProvider& data;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Script)
    };
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* bytes, std::size_t size)
{
    using namespace pikora::fuzz::audio;
    static Fixture fixture;

    FuzzedDataProvider data (bytes, size);
    auto& engine = fixture.engineFor (data.ConsumeIntegralInRange<std::size_t> (0, std::size (setups) - 1));
    Script (fixture, engine, data).run();
    return 0;
}
