// Speed of the whole audio path, as multiples of real time on one core, the
// cost of measuring the makeup table at preparation, and a breakdown: the
// up/down sampling, the shaping and the limiter each timed alone on the same
// material as the whole path at full drive, in the same units, so that their
// sum set against the whole shows what the rest of the chunk costs; and what
// a settled drive of 0 costs beside full drive on material of several levels.

#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

namespace
{
    constexpr int breakdownBlock = 64;

    /** The benchmark's material: a loud sine with a little noise, per channel. */
    juce::AudioBuffer<float> makeMaterial (int blockSize)
    {
        juce::AudioBuffer<float> source (2, blockSize);
        juce::Random random (1);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                source.setSample (ch, i, 0.5f * (float) std::sin (0.05 * i + ch) + 0.1f * (random.nextFloat() - 0.5f));

        return source;
    }

    int oversamplingOrderFor (double rate)
    {
        int order = 0;
        while (order < 4 && rate * (double) (1 << order) < 700000.0)
            ++order;
        return order;
    }

    void reportRealtime (benchmark::State& state, double rate, int blockSize, int factor)
    {
        const auto frames = (double) state.iterations() * blockSize;
        state.SetItemsProcessed ((int64_t) frames);
        state.counters["xRealtime"] = benchmark::Counter (frames / rate, benchmark::Counter::kIsRate);
        state.counters["timePerFrame"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.SetLabel ("x" + std::to_string (factor) + " oversampling");
    }

    // Arguments: sample rate in Hz, block size, drive in percent. Half a second
    // of audio runs before the timing, so that what is timed is the settled
    // state: at drive 0, or bypassed, that is the path at rest ("resting" 1).
    void runProcessBlock (benchmark::State& state, bool bypassed)
    {
        const auto rate = (double) state.range (0);
        const auto blockSize = (int) state.range (1);
        const auto drive = (float) state.range (2);

        PikoraSaturationAudioProcessor processor;
        auto* driveParameter = processor.parameterState.getParameter ("drive");
        driveParameter->setValueNotifyingHost (driveParameter->convertTo0to1 (drive));
        processor.prepareToPlay (rate, blockSize);

        const auto source = makeMaterial (blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        const auto process = [&]
        {
            buffer.makeCopyOf (source, true);

            if (bypassed)
                processor.processBlockBypassed (buffer, midi);
            else
                processor.processBlock (buffer, midi);
        };

        for (int done = 0; done < (int) (0.5 * rate); done += blockSize)
            process();

        for (auto _ : state)
        {
            process();
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        reportRealtime (state, rate, blockSize, processor.getOversamplingFactor());
        state.counters["resting"] = processor.isResting() ? 1.0 : 0.0;
    }

    /** The cost of a block at a settled drive of 0 over that of a block at full
        drive, on the same music-like material (three tones and some noise)
        peaking at the given level, in blocks of 64: the two processors take
        turns block by block, and the medians of their blocks' costs are
        compared. Loud material makes the limiter's detector read the standard
        meter (and, louder still, work), which a quiet rest leaves out.
        Arguments: sample rate in Hz, the material's sample peak in dBFS. */
    void restOverFullDrive (benchmark::State& state)
    {
        const auto rate = (double) state.range (0);
        const auto peak = juce::Decibels::decibelsToGain ((float) state.range (1));
        constexpr int blockSize = 64;
        const auto length = (int) rate;

        juce::AudioBuffer<float> material (2, length);
        juce::Random random (5);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
            {
                const auto t = (double) i / rate;
                material.setSample (ch, i, (float) (0.4 * std::sin (juce::MathConstants<double>::twoPi * 110.0 * t + ch)
                                                    + 0.3 * std::sin (juce::MathConstants<double>::twoPi * 277.0 * t)
                                                    + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 1500.0 * t)
                                                    + 0.1 * (random.nextDouble() * 2.0 - 1.0)));
            }

        material.applyGain (peak / material.getMagnitude (0, length));

        std::array<PikoraSaturationAudioProcessor, 2> processors;   // drive 0, drive 100
        const std::array<float, 2> drives { 0.0f, 100.0f };
        std::array<std::vector<double>, 2> costs;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        int position = 0;

        for (size_t k = 0; k < 2; ++k)
        {
            auto* drive = processors[k].parameterState.getParameter ("drive");
            drive->setValueNotifyingHost (drive->convertTo0to1 (drives[k]));
            processors[k].prepareToPlay (rate, blockSize);
        }

        const auto processBlockOf = [&] (size_t k)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, material, ch, position, blockSize);

            const auto start = std::chrono::steady_clock::now();
            processors[k].processBlock (buffer, midi);
            const auto end = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            return std::chrono::duration<double, std::micro> (end - start).count();
        };

        const auto moveOn = [&] { position = position + 2 * blockSize <= length ? position + blockSize : 0; };

        for (int done = 0; done < (int) (0.5 * rate); done += blockSize, moveOn())
            for (size_t k = 0; k < 2; ++k)
                processBlockOf (k);

        for (auto _ : state)
        {
            for (size_t k = 0; k < 2; ++k)
                costs[k].push_back (processBlockOf (k));

            moveOn();
        }

        const auto median = [] (std::vector<double> values)
        {
            std::nth_element (values.begin(), values.begin() + (long) values.size() / 2, values.end());
            return values[values.size() / 2];
        };

        state.counters["restUs"] = median (costs[0]);
        state.counters["fullDriveUs"] = median (costs[1]);
        state.counters["restOverFull"] = median (costs[0]) / median (costs[1]);
        state.counters["resting"] = processors[0].isResting() ? 1.0 : 0.0;
    }

    void processBlock (benchmark::State& state)           { runProcessBlock (state, false); }
    void processBlockBypassed (benchmark::State& state)   { runProcessBlock (state, true); }

    void makeupTablePreparation (benchmark::State& state)
    {
        PikoraSaturationAudioProcessor processor;

        for (auto _ : state)
        {
            processor.prepareMakeupTable();
            benchmark::DoNotOptimize (processor.getMakeupTable().data());
        }
    }

    //==============================================================================
    // Breakdown, stereo, blocks of 64 at full drive. Argument: sample rate in Hz.

    /** Upsampling and downsampling of the material, nothing in between.
        Arguments: sample rate in Hz, part (0 both, 1 upsampling alone, 2
        downsampling alone, of frames upsampled once before). */
    void breakdownUpAndDownSampling (benchmark::State& state)
    {
        const auto rate = (double) state.range (0);
        pikora::dsp::HalfBandOversampler oversampler;
        oversampler.prepare (2, oversamplingOrderFor (rate));

        const auto source = makeMaterial (breakdownBlock);
        juce::AudioBuffer<float> buffer (2, breakdownBlock);
        std::vector<float> oversampled ((size_t) (breakdownBlock * oversampler.getFactor() * 2));

        const auto part = state.range (1);
        buffer.makeCopyOf (source, true);
        oversampler.upsample (buffer.getArrayOfReadPointers(), oversampled.data(), breakdownBlock);

        for (auto _ : state)
        {
            buffer.makeCopyOf (source, true);

            if (part != 2)
                oversampler.upsample (buffer.getArrayOfReadPointers(), oversampled.data(), breakdownBlock);

            if (part != 1)
                oversampler.downsample (oversampled.data(), buffer.getArrayOfWritePointers(), breakdownBlock);

            oversampler.flushTinyStates();
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::DoNotOptimize (oversampled.data());
        }

        reportRealtime (state, rate, breakdownBlock, oversampler.getFactor());
    }

    /** The clip and fold, the even term and the dry blend on the upsampled material. */
    void breakdownShaping (benchmark::State& state)
    {
        const auto rate = (double) state.range (0);
        const auto order = oversamplingOrderFor (rate);
        const auto factor = 1 << order;
        const auto elements = breakdownBlock * factor * 2;

        pikora::dsp::HalfBandOversampler oversampler;
        oversampler.prepare (2, order);
        auto source = makeMaterial (breakdownBlock);
        std::vector<float> upsampled ((size_t) elements);
        oversampler.upsample (source.getArrayOfReadPointers(), upsampled.data(), breakdownBlock);

        const auto params = PikoraSaturationAudioProcessor::makeBaseSaturationParams (1.0f);
        PikoraSaturationAudioProcessor::DcServo servoA, servoB;
        servoA.prepare (rate * factor, 5.0);
        servoB.prepare (rate * factor, 5.0);

        pikora::dsp::ShapingRun run;
        constexpr auto runElements = pikora::dsp::ShapingRun::maxElements;
        juce::ScopedNoDenormals noDenormals;

        for (auto _ : state)
        {
            for (int first = 0; first < elements; first += runElements)
            {
                const auto count = juce::jmin (runElements, elements - first);
                std::copy_n (upsampled.data() + first, count, run.oversampled.data());
                pikora::dsp::clipAndFold (run, 0, count, 2, params.preGain, params.foldAmount);
                pikora::dsp::makeEvenTerm<2> (run, 0, count / 2, servoA, servoB);
                pikora::dsp::blendWithDry (run, 0, count, 2, params.evenAmount, params.wetMix);
                benchmark::DoNotOptimize (run.oversampled.data());
            }
        }

        reportRealtime (state, rate, breakdownBlock, factor);
    }

    /** The clip and fold alone at full drive on the peer comparison's material
        (uniform noise at half of full scale, upsampled), where about a quarter
        of the oversampled samples lie across zero or the knee. Each compiled copy
        is timed directly. Arguments: sample rate in Hz, copy (0 the SSE2
        baseline, 1 the AVX2 one, 2 the AVX-512 one). */
    void clipAndFoldOnNoise (benchmark::State& state)
    {
        const auto rate = (double) state.range (0);
        const auto& copies = pikora::dsp::clipAndFoldCopiesForTesting();
        const auto which = state.range (1);

        if ((which == 1 && ! pikora::dsp::simd::cpuHasAvx2AndFma())
            || (which == 2 && ! (copies.avx512.has_value() && pikora::dsp::simd::cpuHasAvx512())))
        {
            state.SkipWithError ("this CPU cannot run that copy");
            return;
        }

        const auto copy = which == 0 ? copies.baseline : which == 1 ? copies.avx2 : *copies.avx512;

        const auto order = oversamplingOrderFor (rate);
        const auto factor = 1 << order;
        constexpr int frames = 4096;
        juce::AudioBuffer<float> source (2, frames);
        juce::Random random (19);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < frames; ++i)
                source.setSample (ch, i, random.nextFloat() - 0.5f);

        pikora::dsp::HalfBandOversampler oversampler;
        oversampler.prepare (2, order);
        std::vector<float> upsampled ((size_t) (frames * factor * 2));

        for (int first = 0; first < frames; first += breakdownBlock)
        {
            const float* channels[] { source.getReadPointer (0, first), source.getReadPointer (1, first) };
            oversampler.upsample (channels, upsampled.data() + (size_t) (first * factor * 2), breakdownBlock);
        }

        const auto params = PikoraSaturationAudioProcessor::makeBaseSaturationParams (1.0f);
        pikora::dsp::ShapingRun run;
        const auto blockElements = breakdownBlock * factor * 2;
        const auto runElements = std::min (blockElements, pikora::dsp::ShapingRun::maxElements);
        juce::ScopedNoDenormals noDenormals;
        size_t start = 0;

        for (auto _ : state)
        {
            for (int first = 0; first < blockElements; first += runElements)
            {
                std::copy_n (upsampled.data() + start + (size_t) first, runElements, run.oversampled.data());
                copy (run, 0, runElements, 2, params.preGain, params.foldAmount);
                run.keepHistory (runElements);
                benchmark::DoNotOptimize (run.wet.data());
            }

            start = (start + (size_t) blockElements) % upsampled.size();
        }

        reportRealtime (state, rate, breakdownBlock, factor);
    }

    /** The limiter on the material raised by the full-drive makeup gain, which
        keeps it reducing all the time, as it does behind the shaper. */
    void breakdownLimiter (benchmark::State& state)
    {
        const auto rate = (double) state.range (0);
        PikoraSaturationAudioProcessor processor;
        processor.prepareToPlay (rate, breakdownBlock);
        const auto makeup = processor.makeSaturationParams (1.0f).makeupGain;

        pikora::dsp::TruePeakSafetyLimiter limiter;
        limiter.prepare (rate, 2);
        auto source = makeMaterial (breakdownBlock);
        source.applyGain (makeup);
        juce::AudioBuffer<float> buffer (2, breakdownBlock);

        for (auto _ : state)
        {
            buffer.makeCopyOf (source, true);
            limiter.processBlock (buffer.getArrayOfWritePointers(), 2, breakdownBlock);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        reportRealtime (state, rate, breakdownBlock, processor.getOversamplingFactor());
    }
}

BENCHMARK (processBlock)
    ->ArgNames ({ "rate", "block", "drive" })
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512 }, { 0, 25, 100 } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (restOverFullDrive)
    ->ArgNames ({ "rate", "peakDb" })
    ->ArgsProduct ({ { 44100, 96000 }, { -12, -6, -1, 3 } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (processBlockBypassed)
    ->ArgNames ({ "rate", "block", "drive" })
    ->ArgsProduct ({ { 44100, 96000 }, { 64 }, { 0, 100 } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (makeupTablePreparation)->Unit (benchmark::kMillisecond);

BENCHMARK (breakdownUpAndDownSampling)->ArgNames ({ "rate", "part" })->ArgsProduct ({ { 44100, 96000 }, { 0, 1, 2 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (breakdownShaping)->ArgName ("rate")->Arg (44100)->Arg (96000)->Unit (benchmark::kMicrosecond);
BENCHMARK (clipAndFoldOnNoise)->ArgNames ({ "rate", "copy" })->ArgsProduct ({ { 44100, 96000 }, { 0, 1, 2 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (breakdownLimiter)->ArgName ("rate")->Arg (44100)->Arg (96000)->Unit (benchmark::kMicrosecond);
