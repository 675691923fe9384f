// The oversampler by what it must do, for every factor, mono and stereo, and
// the plain and fused copies: a passband flat to 0.4535 of the host rate
// (20 kHz at 44.1 kHz) with the reported latency a whole number of samples that
// lines the output up with the input; images of the input kept out of the
// oversampled signal, and nothing from above half the host rate folded back on
// the way down; the two copies within float rounding of each other through
// blocks of changing length and quiet passages, and the fused copy for AVX-512
// giving the AVX2 one's bits there; a reset that forgets the past.

#include "dsp/HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    struct Setup
    {
        int channels;
        int order;
        bool fused;
    };

    std::string describe (const Setup& setup)
    {
        return std::string (setup.channels == 2 ? "Stereo" : "Mono") + "Times" + std::to_string (1 << setup.order)
             + (setup.fused ? "Fused" : "");
    }

    std::string nameOf (const testing::TestParamInfo<Setup>& info)   { return describe (info.param); }
    void PrintTo (const Setup& setup, std::ostream* stream)          { *stream << describe (setup); }

    /** The amplitude and phase of the component at `cycles` whole cycles per
        length samples, read over exactly that many samples: nothing leaks. */
    std::complex<double> componentAt (const std::vector<double>& x, size_t first, size_t length, double cycles)
    {
        std::complex<double> sum = 0.0;

        for (size_t i = 0; i < length; ++i)
            sum += x[first + i] * std::polar (1.0, -2.0 * pi * cycles * (double) i / (double) length);

        return sum * 2.0 / (double) length;
    }

    class Oversampler : public testing::TestWithParam<Setup>
    {
    protected:
        void SetUp() override
        {
            const auto [channels, order, fused] = GetParam();

            if (fused && ! pikora::dsp::HalfBandOversampler::canUseFusedMultiplyAdds())
                GTEST_SKIP() << "this CPU has no fused multiply-adds";

            oversampler.prepare (channels, order, 1);
            oversampler.useFusedMultiplyAdds (fused);
        }

        int factor() const      { return oversampler.getFactor(); }
        int channels() const    { return GetParam().channels; }

        static constexpr int maxNoiseBlock = 300;

        /** Block number `block` of noise for two copies to take in turn: up to
            maxNoiseBlock samples long, every fifth quiet enough for the flush. */
        juce::AudioBuffer<float> noiseBlock (juce::Random& random, int block) const
        {
            const auto length = 1 + random.nextInt (maxNoiseBlock);
            const auto amplitude = block % 5 == 4 ? 1.0e-9f : 1.0f;
            juce::AudioBuffer<float> noise (channels(), length);

            for (int ch = 0; ch < channels(); ++ch)
                for (int i = 0; i < length; ++i)
                    noise.setSample (ch, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));

            return noise;
        }

        /** A host-rate tone up and down again (one oversampled frame of delay
            between, as the shaping adds): channel 0's output. */
        std::vector<double> roundTrip (double cyclesPerSample, int length)
        {
            std::vector<float> left ((size_t) length), right ((size_t) length), oversampled ((size_t) (length * factor() * 2));

            for (int i = 0; i < length; ++i)
                left[(size_t) i] = right[(size_t) i] = (float) (0.5 * std::sin (2.0 * pi * cyclesPerSample * i));

            const float* input[] { left.data(), right.data() };
            oversampler.upsample (input, oversampled.data(), length);

            // The one frame between, channels interleaved.
            const auto elements = (size_t) (length * factor() * channels());
            std::rotate (oversampled.begin(), oversampled.begin() + (long) (elements - (size_t) channels()), oversampled.begin() + (long) elements);
            std::fill (oversampled.begin(), oversampled.begin() + channels(), 0.0f);

            float* output[] { left.data(), right.data() };
            oversampler.downsample (oversampled.data(), output, length);
            return { left.begin(), left.end() };
        }

        /** A tone at the oversampled rate, cyclesPerFrame of it, down to the host rate. */
        std::vector<double> downFromOversampled (double cyclesPerFrame, int length)
        {
            std::vector<float> oversampled ((size_t) (length * factor() * channels()));

            for (size_t k = 0; k < oversampled.size(); ++k)
                oversampled[k] = (float) (0.5 * std::sin (2.0 * pi * cyclesPerFrame * (double) (k / (size_t) channels())));

            std::vector<float> left ((size_t) length), right ((size_t) length);
            float* output[] { left.data(), right.data() };
            oversampler.downsample (oversampled.data(), output, length);
            return { left.begin(), left.end() };
        }

        pikora::dsp::HalfBandOversampler oversampler;
    };

    const Setup setups[] { { 1, 0, false }, { 1, 1, false }, { 1, 2, false }, { 1, 3, false }, { 1, 4, false },
                           { 2, 0, false }, { 2, 1, false }, { 2, 2, false }, { 2, 3, false }, { 2, 4, false },
                           { 1, 4, true }, { 2, 1, true }, { 2, 2, true }, { 2, 3, true }, { 2, 4, true } };

    const Setup oversamplingSetups[] { { 1, 1, false }, { 1, 4, false }, { 2, 1, false }, { 2, 2, false }, { 2, 3, false },
                                       { 2, 4, false }, { 2, 1, true }, { 2, 4, true } };

    const Setup fusedSetups[] { { 1, 4, true }, { 2, 1, true }, { 2, 2, true }, { 2, 3, true }, { 2, 4, true } };

    constexpr int settle = 4096, window = 8192;

    class OversamplingFilters : public Oversampler {};
    class FusedCopy : public Oversampler {};
}

INSTANTIATE_TEST_SUITE_P (Factors, Oversampler, testing::ValuesIn (setups), nameOf);
INSTANTIATE_TEST_SUITE_P (Factors, OversamplingFilters, testing::ValuesIn (oversamplingSetups), nameOf);
INSTANTIATE_TEST_SUITE_P (Factors, FusedCopy, testing::ValuesIn (fusedSetups), nameOf);

// Tones up to the passband edge come out at their level within 0.05 dB; at
// low frequencies the output is the input delayed by the reported latency,
// which is a whole number of samples.
TEST_P (Oversampler, PassbandIsFlatAndTheLatencyLinesItUp)
{
    EXPECT_EQ (oversampler.getFactor(), 1 << GetParam().order);
    const auto latency = oversampler.getLatencyInSamples();
    EXPECT_NEAR (latency, std::round (latency), 1.0e-3f);
    const auto wholeLatency = (int) std::lround (latency);

    for (const auto cycles : { 41.0, 410.0, 1231.0, 2459.0, 3277.0, 3715.0 })   // per window: up to 0.4535 of the rate
    {
        oversampler.reset();
        const auto y = roundTrip (cycles / window, settle + window);
        const auto level = std::abs (componentAt (y, settle, window, cycles)) / 0.5;
        EXPECT_NEAR (20.0 * std::log10 (level), 0.0, 0.05) << cycles / window << " of the rate";

        if (cycles < 50.0)
        {
            double worst = 0.0;

            for (int i = settle; i < settle + window; ++i)
                worst = std::max (worst, std::abs (y[(size_t) i] - 0.5 * std::sin (2.0 * pi * cycles / window * (i - wholeLatency))));

            EXPECT_LT (20.0 * std::log10 (worst / 0.5), -80.0) << "a low tone, delayed by " << wholeLatency;
        }
    }
}

// Everything above half the host rate fed in at the oversampled rate comes out
// at least 105 dB down, wherever it would fold.
TEST_P (OversamplingFilters, NothingFoldsBackFromAboveHalfTheRate)
{
    const auto frames = window * factor();
    double worst = -400.0;

    for (double hostCycles = 0.5 * window + 3.0; hostCycles < 0.5 * frames; hostCycles += 0.5 * window / 23.0 + 17.0)
    {
        oversampler.reset();
        const auto cycles = std::round (hostCycles);
        const auto y = downFromOversampled (cycles / frames, settle + window);
        double peak = 0.0;

        for (int i = settle; i < settle + window; ++i)
            peak = std::max (peak, std::abs (y[(size_t) i]));

        const auto db = 20.0 * std::log10 (std::max (peak, 1.0e-30) / 0.5);
        worst = std::max (worst, db);
        EXPECT_LT (db, -105.0) << cycles / window << " of the host rate";
    }

    RecordProperty ("worstFoldDb", std::to_string (worst));
}

// A tone upsampled leaves its images (the host rate minus the tone, and so on)
// at least 110 dB below it in the oversampled signal.
TEST_P (OversamplingFilters, ImagesStayOutOfTheOversampledSignal)
{
    for (const auto cycles : { 411.0, 2459.0, 3715.0 })
    {
        oversampler.reset();
        const auto length = settle + window;
        std::vector<float> tone ((size_t) length), oversampled ((size_t) (length * factor() * channels()));

        for (int i = 0; i < length; ++i)
            tone[(size_t) i] = (float) (0.5 * std::sin (2.0 * pi * cycles / window * i));

        const float* input[] { tone.data(), tone.data() };
        oversampler.upsample (input, oversampled.data(), length);

        std::vector<double> channel0;

        for (size_t k = 0; k < oversampled.size(); k += (size_t) channels())
            channel0.push_back (oversampled[k]);

        const auto first = (size_t) (settle * factor()), frames = (size_t) (window * factor());

        for (int image = 1; image < factor(); ++image)
            for (const auto imageCycles : { image * (double) window - cycles, image * (double) window + cycles })
            {
                const auto level = std::abs (componentAt (channel0, first, frames, imageCycles)) / 0.5;
                EXPECT_LT (20.0 * std::log10 (std::max (level, 1.0e-30)), -110.0) << "image of " << cycles / window << " at " << imageCycles / window;
            }
    }
}

// The fused copy against the plain one on the same noise, bent between the
// directions so that the way down sees new harmonics, through blocks of
// changing length and passages quiet enough for the flush: float rounding apart.
TEST_P (FusedCopy, BothCopiesAgreeThroughChangingBlocks)
{
    juce::ScopedNoDenormals noDenormals;
    pikora::dsp::HalfBandOversampler plain;
    plain.prepare (channels(), GetParam().order, 1);
    plain.useFusedMultiplyAdds (false);

    juce::Random random (11);
    std::vector<float> a ((size_t) (maxNoiseBlock * 16 * 2)), b (a.size());
    float worst = 0.0f;

    for (int block = 0; block < 60; ++block)
    {
        auto mine = noiseBlock (random, block);
        auto theirs = mine;
        const auto length = mine.getNumSamples();

        oversampler.upsample (mine.getArrayOfReadPointers(), a.data(), length);
        plain.upsample (theirs.getArrayOfReadPointers(), b.data(), length);

        for (int k = 0; k < length * factor() * channels(); ++k)
        {
            worst = std::max (worst, std::abs (a[(size_t) k] - b[(size_t) k]));
            a[(size_t) k] = b[(size_t) k] = std::tanh (2.0f * b[(size_t) k]);
        }

        oversampler.downsample (a.data(), mine.getArrayOfWritePointers(), length);
        plain.downsample (b.data(), theirs.getArrayOfWritePointers(), length);
        oversampler.flushTinyStates();
        plain.flushTinyStates();

        for (int ch = 0; ch < channels(); ++ch)
            for (int i = 0; i < length; ++i)
                worst = std::max (worst, std::abs (mine.getSample (ch, i) - theirs.getSample (ch, i)));
    }

    EXPECT_LT (worst, 1.0e-5f);
    RecordProperty ("worstDifference", std::to_string (worst));
}

// The copy for AVX-512 (its elliptic stage four sections to a register)
// against the AVX2 fused copy, on the same noise bent between the directions,
// through blocks of changing length and passages quiet enough for the flush:
// the same bits, frame by frame and sample by sample.
TEST_P (FusedCopy, TheAvx512CopyGivesTheAvx2CopysBits)
{
    if (! pikora::dsp::HalfBandOversampler::canUseAvx512())
        GTEST_SKIP() << "this CPU (or this build) has no AVX-512 copy";

    juce::ScopedNoDenormals noDenormals;
    pikora::dsp::HalfBandOversampler avx2;
    avx2.prepare (channels(), GetParam().order, 1);
    avx2.useAvx512 (false);
    oversampler.useAvx512 (true);

    juce::Random random (12);
    std::vector<float> a ((size_t) (maxNoiseBlock * 16 * 2)), b (a.size());

    for (int block = 0; block < 60; ++block)
    {
        auto wide = noiseBlock (random, block);
        auto narrow = wide;
        const auto length = wide.getNumSamples();

        oversampler.upsample (wide.getArrayOfReadPointers(), a.data(), length);
        avx2.upsample (narrow.getArrayOfReadPointers(), b.data(), length);
        const auto frames = (size_t) (length * factor() * channels());
        ASSERT_EQ (std::memcmp (a.data(), b.data(), frames * sizeof (float)), 0) << "upsampled, block " << block;

        for (size_t k = 0; k < frames; ++k)
            a[k] = b[k] = std::tanh (2.0f * b[k]);

        oversampler.downsample (a.data(), wide.getArrayOfWritePointers(), length);
        avx2.downsample (b.data(), narrow.getArrayOfWritePointers(), length);
        oversampler.flushTinyStates();
        avx2.flushTinyStates();

        for (int ch = 0; ch < channels(); ++ch)
            ASSERT_EQ (std::memcmp (wide.getReadPointer (ch), narrow.getReadPointer (ch), (size_t) length * sizeof (float)), 0)
                << "downsampled, channel " << ch << ", block " << block;
    }
}

// After a reset the output is what a freshly prepared oversampler gives.
TEST_P (Oversampler, ResetForgetsThePast)
{
    const auto first = roundTrip (0.1, 500);
    oversampler.reset();
    const auto again = roundTrip (0.1, 500);
    EXPECT_EQ (first, again);
}
