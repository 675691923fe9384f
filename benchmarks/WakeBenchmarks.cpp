// The costliest block, not the median: instances resting (drive 0), or
// bypassed by the host, wake in the same block, and every block from then on
// is timed on its own. Reported for the sum over the instances: the costliest
// block, the median block of the same run once settled at full drive, their
// ratio, and the costliest block as a share of the block's duration on one core.
//
// Each block's cost is the least over the repetitions: a timer interrupt or
// another process lands on some block of almost every repetition of a run of
// hundreds of blocks, but hardly ever on the same block in all of them, while
// the work a wake adds lands on the same blocks every time.
//
// Below them, filtersAfterWarmUp: what the oversampler's filters, stopped
// through a rest and started from silence when the drive leaves 0, leave in
// the output once the warm-up has passed and the engage glide lets them in.

#include "PluginProcessor.h"
#include "dsp/HalfBandOversampler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
    enum class RestKind { driveZero, bypass };

    // Arguments: instances, sample rate in Hz, block size, and before the wake
    // (0: resting at drive 0, 1: bypassed by the host at full drive).
    void wakingBlocks (benchmark::State& state)
    {
        const auto instances = (int) state.range (0);
        const auto rate = (double) state.range (1);
        const auto blockSize = (int) state.range (2);
        const auto rest = state.range (3) == 0 ? RestKind::driveZero : RestKind::bypass;
        const auto blocksAfterWaking = std::max (64, (int) (0.3 * rate) / blockSize);

        std::vector<double> bestPerBlock;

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

            if (bestPerBlock.empty())
                bestPerBlock = blockSeconds;

            for (size_t block = 0; block < blockSeconds.size(); ++block)
                bestPerBlock[block] = std::min (bestPerBlock[block], blockSeconds[block]);
        }

        const auto costliestAt = std::max_element (bestPerBlock.begin(), bestPerBlock.end());
        const auto costliest = *costliestAt;

        std::vector<double> settled (bestPerBlock.begin() + (long) bestPerBlock.size() / 2, bestPerBlock.end());
        std::nth_element (settled.begin(), settled.begin() + (long) settled.size() / 2, settled.end());
        const auto steady = settled[settled.size() / 2];
        const auto blockDuration = blockSize / rate;

        state.counters["costliestBlockUs"] = costliest * 1.0e6;
        state.counters["steadyBlockUs"] = steady * 1.0e6;
        state.counters["costliestOverSteady"] = costliest / steady;
        state.counters["costliestShareOfBlock"] = costliest / blockDuration;
        state.counters["costliestBlockIndex"] = (double) (costliestAt - bestPerBlock.begin());
    }
}

BENCHMARK (wakingBlocks)
    ->ArgNames ({ "instances", "rate", "block", "bypassed" })
    ->ArgsProduct ({ { 1 }, { 44100, 96000 }, { 32, 64, 512, 2048 }, { 0, 1 } })
    ->Iterations (5)
    ->Unit (benchmark::kMillisecond);

BENCHMARK (wakingBlocks)
    ->ArgNames ({ "instances", "rate", "block", "bypassed" })
    ->ArgsProduct ({ { 16 }, { 44100 }, { 64 }, { 0, 1 } })
    ->Iterations (5)
    ->Unit (benchmark::kMillisecond);

//==============================================================================
// The filters stop while the shaping rests and start from silence when a
// warm-up begins; the engage glide lets their output in from the warm-up's end.
// Here an oversampler started from silence `warmUp` samples before that end
// runs beside one that never stopped, on the same noise. Reported: the largest
// difference of their outputs over the 50 ms after the warm-up, weighed by the
// engage glide (0 to 1 over 10 ms) as the wet path's share, in dB relative to
// the input's RMS, the worst of 10 draws. The shaping between the filters is
// left out: at drive 0 it hands its input on.

namespace
{
    void filtersAfterWarmUp (benchmark::State& state)
    {
        const auto rate = (double) state.range (0);
        const auto warmUp = (int) state.range (1);
        constexpr int blockSize = 64;

        auto order = 0;
        while (order < 4 && rate * (double) (1 << order) < 700000.0)
            ++order;

        const auto before = (int) (0.5 * rate), after = (int) (0.05 * rate), glide = (int) (0.01 * rate);
        const auto total = before + after;
        juce::Random random (7);   // one generator for every draw
        auto worst = 0.0;

        for (auto _ : state)
        {
            for (int draw = 0; draw < 10; ++draw)
            {
                juce::AudioBuffer<float> input (2, total), warmOut (2, total), coldOut (2, total);
                auto sumOfSquares = 0.0;

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < total; ++i)
                    {
                        const auto x = 0.5f * (random.nextFloat() - 0.5f);
                        input.setSample (ch, i, x);
                        sumOfSquares += (double) x * x;
                    }

                const auto rms = std::sqrt (sumOfSquares / (2.0 * total));
                pikora::dsp::HalfBandOversampler warm, cold;
                warm.prepare (2, order, 1);
                cold.prepare (2, order, 1);
                std::vector<float> oversampled ((size_t) (2 * (1 << order) * blockSize));

                const auto run = [&] (pikora::dsp::HalfBandOversampler& filters, juce::AudioBuffer<float>& out, int from, int to)
                {
                    for (int start = from; start < to; start += blockSize)
                    {
                        const auto count = std::min (blockSize, to - start);
                        const float* in[2] { input.getReadPointer (0, start), input.getReadPointer (1, start) };
                        float* outs[2] { out.getWritePointer (0, start), out.getWritePointer (1, start) };
                        filters.upsample (in, oversampled.data(), count);
                        filters.downsample (oversampled.data(), outs, count);
                        filters.flushTinyStates();
                    }
                };

                run (warm, warmOut, 0, total);
                run (cold, coldOut, before - warmUp, total);

                auto largest = 0.0;

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = before; i < total; ++i)
                    {
                        const auto share = std::min (1.0, (double) (i - before) / glide);
                        largest = std::max (largest, share * std::abs ((double) warmOut.getSample (ch, i) - coldOut.getSample (ch, i)));
                    }

                worst = std::max (worst, largest / rms);
            }
        }

        state.counters["worstDifferenceDb"] = 20.0 * std::log10 (std::max (worst, 1.0e-12));
        state.counters["warmUpMs"] = 1000.0 * warmUp / rate;
    }
}

BENCHMARK (filtersAfterWarmUp)
    ->ArgNames ({ "rate", "warmUp" })
    ->ArgsProduct ({ { 22050, 44100, 48000, 96000, 192000 }, { 0, 128, 256, PikoraSaturationAudioProcessor::warmUpSamples, 512 } })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
