// Cost of the true-peak limiter per stereo frame at 48 kHz: frame by frame, and
// in blocks as the processor calls it.

#include "dsp/TruePeakSafetyLimiter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr int benchmarkFrames = 4096;

/** Interleaved stereo white noise with the given sample peak (dBFS). */
std::vector<float> makeStereoNoise (float peakDb)
{
    const auto peak = std::pow (10.0f, peakDb / 20.0f);
    std::uint32_t state = 0x1234567u;
    std::vector<float> samples (2 * benchmarkFrames);

    for (auto& s : samples)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        s = peak * (float) ((double) state / 2147483648.0 - 1.0);
    }

    return samples;
}

// Cost of one stereo frame at 48 kHz, frame by frame. Arg: noise peak in dBFS (+6 keeps the
// limiter reducing most of the time, -20 never needs it).
void BM_TruePeakLimiterStereoNoise48k (benchmark::State& state)
{
    pikora::dsp::TruePeakSafetyLimiter limiter;
    limiter.prepare (48000.0, 2);

    const auto source = makeStereoNoise ((float) state.range (0));
    auto buffer = source;

    for (auto _ : state)
    {
        state.PauseTiming();
        buffer = source;
        state.ResumeTiming();

        for (int i = 0; i < benchmarkFrames; ++i)
            limiter.processFrame (buffer.data() + 2 * i, 2);

        benchmark::DoNotOptimize (buffer.data());
        benchmark::ClobberMemory();
    }

    const auto frames = (double) state.iterations() * benchmarkFrames;
    state.SetItemsProcessed ((std::int64_t) frames);
    state.counters["time_per_frame"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same through processBlock(), in blocks of 64 frames, as the processor calls it.
void BM_TruePeakLimiterStereoNoise48kBlocks (benchmark::State& state)
{
    constexpr int blockFrames = 64;
    pikora::dsp::TruePeakSafetyLimiter limiter;
    limiter.prepare (48000.0, 2);

    const auto interleaved = makeStereoNoise ((float) state.range (0));
    std::vector<float> source ((size_t) (2 * benchmarkFrames));

    for (int i = 0; i < benchmarkFrames; ++i)
        for (int c = 0; c < 2; ++c)
            source[(size_t) (c * benchmarkFrames + i)] = interleaved[(size_t) (2 * i + c)];

    auto buffer = source;

    for (auto _ : state)
    {
        state.PauseTiming();
        buffer = source;
        state.ResumeTiming();

        for (int start = 0; start < benchmarkFrames; start += blockFrames)
        {
            float* channels[] { buffer.data() + start, buffer.data() + benchmarkFrames + start };
            limiter.processBlock (channels, 2, blockFrames);
        }

        benchmark::DoNotOptimize (buffer.data());
        benchmark::ClobberMemory();
    }

    const auto frames = (double) state.iterations() * benchmarkFrames;
    state.SetItemsProcessed ((std::int64_t) frames);
    state.counters["time_per_frame"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK (BM_TruePeakLimiterStereoNoise48k)->Arg (6)->Arg (-20);
BENCHMARK (BM_TruePeakLimiterStereoNoise48kBlocks)->Arg (6)->Arg (-20);
} // namespace
