// The half-band oversampler against the framework's polyphase IIR oversampler it
// stands in for: the same latency and, block after block, the same upsampled and
// downsampled samples (bit for bit in the plain copy, to float rounding in the
// copy with fused multiply-adds), for every factor, mono and stereo, through
// blocks of changing length, quiet passages whose tiny filter states get flushed,
// and a reset.

#include "dsp/HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    using FrameworkOversampling = juce::dsp::Oversampling<float>;

    struct Setup
    {
        int channels;
        int order;
        bool fused;   // the copy with fused multiply-adds: the same to float rounding, not to the bit
    };

    constexpr float fusedTolerance = 2.0e-6f;   // for samples of magnitude up to about 2

    constexpr int maxBlock = 300;

    std::string describe (const Setup& setup)
    {
        return std::string (setup.channels == 2 ? "Stereo" : "Mono") + "Times" + std::to_string (1 << setup.order)
             + (setup.fused ? "Fused" : "");
    }

    std::string nameOf (const testing::TestParamInfo<Setup>& info)   { return describe (info.param); }
    void PrintTo (const Setup& setup, std::ostream* stream)          { *stream << describe (setup); }

    class HalfBandOversamplerMatchesTheFramework : public testing::TestWithParam<Setup>
    {
    protected:
        void SetUp() override
        {
            const auto [channels, order, fused] = GetParam();

            if (fused && ! pikora::dsp::HalfBandOversampler::canUseFusedMultiplyAdds())
                GTEST_SKIP() << "this CPU has no fused multiply-adds";

            framework = std::make_unique<FrameworkOversampling> ((size_t) channels, (size_t) order,
                                                                 FrameworkOversampling::filterHalfBandPolyphaseIIR, true, true);
            framework->initProcessing (maxBlock);
            ours.prepare (channels, order);
            ours.useFusedMultiplyAdds (fused);
            interleaved.resize ((size_t) (maxBlock * 16 * channels));
        }

        /** One block through both: the same input, the same bend applied to both
            oversampled signals, then down again. Returns the mismatching samples. */
        int runBlock (juce::Random& random, int length, float amplitude)
        {
            const auto channels = GetParam().channels;
            const auto factor = ours.getFactor();
            juce::AudioBuffer<float> theirs (channels, length), mine (channels, length);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < length; ++i)
                {
                    const auto x = amplitude * (random.nextFloat() * 2.0f - 1.0f);
                    theirs.setSample (ch, i, x);
                    mine.setSample (ch, i, x);
                }

            juce::dsp::AudioBlock<float> block (theirs);
            auto up = framework->processSamplesUp (block);
            ours.upsample (mine.getArrayOfReadPointers(), interleaved.data(), length);

            int mismatches = 0;

            for (int i = 0; i < length * factor; ++i)
            {
                for (int ch = 0; ch < channels; ++ch)
                {
                    auto& sample = interleaved[(size_t) (i * channels + ch)];
                    mismatches += differs (sample, up.getSample (ch, i));

                    // A nonlinear bend, so that the way down sees new harmonics.
                    const auto bent = std::tanh (2.0f * up.getSample (ch, i));
                    up.setSample (ch, i, bent);
                    sample = bent;
                }
            }

            framework->processSamplesDown (block);
            ours.downsample (interleaved.data(), mine.getArrayOfWritePointers(), length);
            ours.flushTinyStates();

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < length; ++i)
                    mismatches += differs (mine.getSample (ch, i), theirs.getSample (ch, i));

            return mismatches;
        }

        /** Bit for bit for the plain copy, to float rounding for the fused one. */
        bool differs (float mine, float theirs)
        {
            const auto difference = std::abs (mine - theirs);
            worstDifference = std::max (worstDifference, difference);
            return GetParam().fused ? ! (difference <= fusedTolerance) : std::memcmp (&mine, &theirs, sizeof (float)) != 0;
        }

        float worstDifference = 0.0f;
        std::unique_ptr<FrameworkOversampling> framework;
        pikora::dsp::HalfBandOversampler ours;
        std::vector<float> interleaved;
    };

    const Setup setups[] { { 1, 0, false }, { 1, 1, false }, { 1, 2, false }, { 1, 3, false }, { 1, 4, false },
                           { 2, 0, false }, { 2, 1, false }, { 2, 2, false }, { 2, 3, false }, { 2, 4, false },
                           { 1, 4, true }, { 2, 1, true }, { 2, 3, true }, { 2, 4, true } };
}

INSTANTIATE_TEST_SUITE_P (Factors, HalfBandOversamplerMatchesTheFramework, testing::ValuesIn (setups), nameOf);

TEST_P (HalfBandOversamplerMatchesTheFramework, LatencyIsTheSame)
{
    EXPECT_EQ (ours.getLatencyInSamples(), framework->getLatencyInSamples());
    EXPECT_EQ (ours.getFactor(), 1 << GetParam().order);
}

TEST_P (HalfBandOversamplerMatchesTheFramework, EverySampleIsTheSameThroughChangingBlocks)
{
    juce::ScopedNoDenormals noDenormals;   // as on the audio thread
    juce::Random random (11);

    for (int block = 0; block < 60; ++block)
    {
        // Every fifth block is so quiet that the filter states fall below the flush threshold.
        const auto amplitude = block % 5 == 4 ? 1.0e-9f : 1.0f;
        ASSERT_EQ (runBlock (random, 1 + random.nextInt (maxBlock), amplitude), 0)
            << "block " << block << ", worst difference " << worstDifference;
    }

    RecordProperty ("worstDifference", std::to_string (worstDifference));
}

TEST_P (HalfBandOversamplerMatchesTheFramework, ResetForgetsThePastLikeTheFramework)
{
    juce::Random random (5);
    runBlock (random, maxBlock, 1.0f);

    framework->reset();
    ours.reset();

    EXPECT_EQ (runBlock (random, 97, 0.5f), 0);
}
