// The costliest block, not the median: instances resting (drive 0, or the
// host's bypass) wake in the same block, and every block from then on is timed
// on its own. Reported for the sum over the instances: the costliest block, the
// median block of the same run once settled at full drive, their ratio, and
// the costliest block as a share of the block's duration on one core.

#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace
{
    enum class RestKind { driveZero, bypass };

    // Arguments: instances, sample rate in Hz, block size, rest (0: drive 0, 1: bypass).
    void wakingBlocks (benchmark::State& state)
    {
        const auto instances = (int) state.range (0);
        const auto rate = (double) state.range (1);
        const auto blockSize = (int) state.range (2);
        const auto rest = state.range (3) == 0 ? RestKind::driveZero : RestKind::bypass;
        const auto blocksAfterWaking = std::max (64, (int) (0.3 * rate) / blockSize);

        std::vector<double> worst, median;

        for (auto _ : state)
        {
            state.PauseTiming();

            std::vector<std::unique_ptr<PikoraSaturationAudioProcessor>> processors;
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            juce::Random random (1);

            const auto setDrive = [] (PikoraSaturationAudioProcessor& processor, float percent)
            {
                auto* drive = processor.parameterState.getParameter ("drive");
                drive->setValueNotifyingHost (drive->convertTo0to1 (percent));
            };

            const auto fill = [&]
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (ch, i, 0.5f * (random.nextFloat() - 0.5f));
            };

            for (int n = 0; n < instances; ++n)
            {
                processors.push_back (std::make_unique<PikoraSaturationAudioProcessor>());
                setDrive (*processors.back(), rest == RestKind::driveZero ? 0.0f : 100.0f);
                processors.back()->prepareToPlay (rate, blockSize);
            }

            // Half a second at rest, so that every instance has settled into it.
            for (int done = 0; done < (int) (0.5 * rate); done += blockSize)
                for (auto& processor : processors)
                {
                    fill();
                    if (rest == RestKind::bypass)
                        processor->processBlockBypassed (buffer, midi);
                    else
                        processor->processBlock (buffer, midi);
                }

            for (auto& processor : processors)
                setDrive (*processor, 100.0f);

            state.ResumeTiming();

            // All of them wake in the same block; each block is timed over all instances.
            std::vector<double> blockSeconds;

            for (int block = 0; block < blocksAfterWaking; ++block)
            {
                fill();
                const auto start = std::chrono::steady_clock::now();

                for (auto& processor : processors)
                    processor->processBlock (buffer, midi);

                blockSeconds.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
            }

            worst.push_back (*std::max_element (blockSeconds.begin(), blockSeconds.end()));

            std::vector<double> settled (blockSeconds.begin() + blockSeconds.size() / 2, blockSeconds.end());
            std::nth_element (settled.begin(), settled.begin() + (long) settled.size() / 2, settled.end());
            median.push_back (settled[settled.size() / 2]);
        }

        // The smallest of the repetitions: a block another process interrupted
        // in one repetition does not count.
        const auto costliest = *std::min_element (worst.begin(), worst.end());
        const auto steady = *std::min_element (median.begin(), median.end());
        const auto blockDuration = blockSize / rate;

        state.counters["costliestBlockUs"] = costliest * 1.0e6;
        state.counters["steadyBlockUs"] = steady * 1.0e6;
        state.counters["costliestOverSteady"] = costliest / steady;
        state.counters["costliestShareOfBlock"] = costliest / blockDuration;
    }
}

BENCHMARK (wakingBlocks)
    ->ArgNames ({ "instances", "rate", "block", "bypassRest" })
    ->ArgsProduct ({ { 1 }, { 44100, 96000 }, { 32, 64, 512, 2048 }, { 0, 1 } })
    ->Iterations (5)
    ->Unit (benchmark::kMillisecond);

BENCHMARK (wakingBlocks)
    ->ArgNames ({ "instances", "rate", "block", "bypassRest" })
    ->ArgsProduct ({ { 16 }, { 44100 }, { 64 }, { 0, 1 } })
    ->Iterations (5)
    ->Unit (benchmark::kMillisecond);
