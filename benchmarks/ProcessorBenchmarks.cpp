// Speed of the whole audio path, as multiples of real time on one core, and the
// cost of measuring the makeup table at preparation.

#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
    // Arguments: sample rate in Hz, block size, drive in percent.
    void processBlock (benchmark::State& state)
    {
        const auto rate = (double) state.range (0);
        const auto blockSize = (int) state.range (1);
        const auto drive = (float) state.range (2);

        PikoraSaturationAudioProcessor processor;
        auto* driveParameter = processor.parameterState.getParameter ("drive");
        driveParameter->setValueNotifyingHost (driveParameter->convertTo0to1 (drive));
        processor.prepareToPlay (rate, blockSize);

        juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);
        juce::Random random (1);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                source.setSample (ch, i, 0.5f * (float) std::sin (0.05 * i + ch) + 0.1f * (random.nextFloat() - 0.5f));

        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            buffer.makeCopyOf (source, true);
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        const auto frames = (double) state.iterations() * blockSize;
        state.SetItemsProcessed ((int64_t) frames);
        state.counters["xRealtime"] = benchmark::Counter (frames / rate, benchmark::Counter::kIsRate);
        state.SetLabel ("x" + std::to_string (processor.getOversamplingFactor()) + " oversampling");
    }

    void makeupTablePreparation (benchmark::State& state)
    {
        PikoraSaturationAudioProcessor processor;

        for (auto _ : state)
        {
            processor.prepareMakeupTable();
            benchmark::DoNotOptimize (processor.getMakeupTable().data());
        }
    }
}

BENCHMARK (processBlock)
    ->ArgNames ({ "rate", "block", "drive" })
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512 }, { 0, 25, 100 } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (makeupTablePreparation)->Unit (benchmark::kMillisecond);
