// The host-rate passes of a chunk, each compiled copy against the same
// arithmetic written plainly one sample at a time, on samples that include
// NaN, infinities, values beyond the +-1024 clamp and denormals, in a length
// that exercises both the eight-wide body and the remainder; and the in-place
// delay against a plain circular buffer, for runs shorter and longer than it.
// The clipped mid signal's square is held against the clipper's formula.

#include "dsp/ChunkPasses.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
    namespace chunk = pikora::dsp::chunk;

    // NaN and both infinities become 0 rather than the nearest limit, while finite values are
    // clamped: infinity gives 0 but 2000 gives 1024. Denormals and -0.0 lie inside the range and
    // pass through.
    float plainSanitise (float x)   { return std::isfinite (x) ? juce::jlimit (-1024.0f, 1024.0f, x) : 0.0f; }

    // The AVX2 copy is listed only where the CPU reports AVX2, since calling it elsewhere would
    // execute instructions the CPU does not have.
    std::vector<std::pair<std::string, chunk::PassSet>> compiledCopies()
    {
        const auto& passes = chunk::passesForTesting();
        std::vector<std::pair<std::string, chunk::PassSet>> copies { { "SSE2", passes.baseline } };

        if (pikora::dsp::simd::cpuHasAvx2())
            copies.push_back ({ "AVX2", passes.avx2 });

        return copies;
    }

    /** 37 samples: hostile values first, then ordinary audio. */
    std::vector<float> hostileSamples (int seed)
    {
        const auto inf = std::numeric_limits<float>::infinity();
        // 1.0e-41 is below the smallest normal float, 1024 sits exactly on the clamp limit, and
        // -0.0 differs from 0.0 only in its sign bit.
        std::vector<float> samples { std::numeric_limits<float>::quiet_NaN(), inf, -inf, 2000.0f, -1500.0f,
                                     1.0e-41f, -0.0f, 1024.0f, 0.5f };
        juce::Random random (seed);

        // With 37 samples, four full vectors of eight cover 32 and the last five fall to the
        // remainder.
        while (samples.size() < 37)
            samples.push_back (random.nextFloat() * 4.0f - 2.0f);

        return samples;
    }

    // Evenly spread per-sample settings between low and high. The length must stay equal to that
    // of hostileSamples and to n in the test, because all are indexed together.
    std::vector<float> settings (int seed, float low, float high)
    {
        juce::Random random (seed);
        std::vector<float> values (37);

        for (auto& v : values)
            v = low + (high - low) * random.nextFloat();

        return values;
    }

    // Comparing bytes tells -0.0 from 0.0, which == would treat as equal. The size check comes
    // first because the loop indexes both vectors by the length of actual.
    void expectSameBits (const std::vector<float>& actual, const std::vector<float>& expected)
    {
        ASSERT_EQ (actual.size(), expected.size());

        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_EQ (std::memcmp (&actual[i], &expected[i], sizeof (float)), 0)
                << "sample " << i << ": " << actual[i] << " instead of " << expected[i];
    }
}

// In the gain and crossfade blocks the expected values are worked out before the pass is called,
// because the pass overwrites samples with its result.
TEST (ChunkPasses, EachCopyDoesThePlainArithmetic)
{
    for (const auto& [name, copy] : compiledCopies())
    {
        SCOPED_TRACE (name);
        const auto n = 37;

        // Input gain
        {
            auto samples = hostileSamples (1);
            const auto gains = settings (2, 0.06f, 16.0f);
            std::vector<float> sanitised (n), gained (n), expectedSanitised (n), expectedGained (n);
            // The peak carries on from a starting value, so this must equal the last argument
            // given to applyInputGain below.
            auto expectedPeak = 0.25f;

            for (size_t i = 0; i < (size_t) n; ++i)
            {
                expectedSanitised[i] = plainSanitise (samples[i]);
                // Clamping happens both before and after the gain, and both matter: 2000 at gain
                // 0.1 gives 102.4 instead of 200, and 1024 at gain 4 is brought back from 4096 to
                // 1024.
                expectedGained[i] = plainSanitise (gains[i] * expectedSanitised[i]);
                expectedPeak = juce::jmax (expectedPeak, std::abs (expectedGained[i]));
            }

            const auto peak = copy.applyInputGain (samples.data(), sanitised.data(), gained.data(), gains.data(), n, 0.25f);
            expectSameBits (sanitised, expectedSanitised);
            expectSameBits (gained, expectedGained);
            // The gained signal is delivered twice, in its own buffer and in place over the input.
            expectSameBits (samples, expectedGained);
            EXPECT_EQ (peak, expectedPeak);
        }

        // Engage crossfade with the clean path
        {
            auto samples = hostileSamples (3);
            const auto clean = hostileSamples (4);
            const auto makeup = settings (5, 0.1f, 16.0f), outputGains = settings (6, 0.06f, 16.0f), engage = settings (7, 0.0f, 1.0f);
            std::vector<float> expected (n);

            for (size_t i = 0; i < (size_t) n; ++i)
            {
                // The clean sample is clamped only after its gain, unlike the shaped one: 2000 at
                // gain 0.1 stays 200 here.
                const auto c = plainSanitise (clean[i] * outputGains[i]);
                const auto shaped = plainSanitise (plainSanitise (samples[i]) * makeup[i] * outputGains[i]);
                // The form of the blend matters because bits are compared. Writing it as shaped *
                // e + c * (1 - e) is equal on paper but can round differently.
                expected[i] = plainSanitise ((shaped - c) * engage[i] + c);
            }

            copy.mixWithCleanPath (samples.data(), clean.data(), makeup.data(), outputGains.data(), engage.data(), n);
            expectSameBits (samples, expected);
        }

        // Bypass crossfade with the raw input
        {
            auto samples = hostileSamples (8);
            const auto raw = settings (9, -1.0f, 1.0f);
            auto active = settings (10, 0.0f, 1.0f);
            // Exact end points, which random settings could not be relied on to hit. At 0 the
            // sanitised sample is finite, so its product vanishes and raw * 1 remains.
            active[20] = 0.0f;
            active[21] = 1.0f;
            std::vector<float> expected (n);
            auto expectedPeak = 0.0f;

            for (size_t i = 0; i < (size_t) n; ++i)
            {
                expected[i] = plainSanitise (plainSanitise (samples[i]) * active[i] + raw[i] * (1.0f - active[i]));
                expectedPeak = juce::jmax (expectedPeak, std::abs (expected[i]));
            }

            const auto peak = copy.mixWithRawInput (samples.data(), raw.data(), active.data(), n, 0.0f);
            expectSameBits (samples, expected);
            EXPECT_EQ (peak, expectedPeak);
            EXPECT_EQ (samples[20], raw[20]) << "a settled bypass gives back the raw input exactly";
        }

        // The clipped mid signal's square, in stereo and in mono, against the
        // clipper's formula in double precision, on the sanitised samples it is given
        {
            auto left = hostileSamples (11), right = hostileSamples (12);

            for (auto* channel : { &left, &right })
                for (auto& x : *channel)
                    x = plainSanitise (x);

            const auto clip = [] (double x)
            {
                const auto m = std::abs (x);
                // The curve meets the constant without a step: at m = 2 it gives 2 - 2 + 1 = 1,
                // and its slope there is 1 - 3 + 2 = 0. At m = 1 it gives 0.8125.
                return std::copysign (m < 2.0 ? m - m * m * m / 4.0 + m * m * m * m / 16.0 : 1.0, x);
            };

            std::vector<float> stereo (n), mono (n);
            copy.squareClippedMid (left.data(), right.data(), stereo.data(), n);
            // A null right channel selects mono, where the left channel alone is the mid signal.
            copy.squareClippedMid (left.data(), nullptr, mono.data(), n);

            for (size_t i = 0; i < (size_t) n; ++i)
            {
                // Each channel is clipped before averaging. With 1024 on the left and 0 on the
                // right, mid is 0.5 and its square 0.25; clipping the average instead would give
                // 1.
                const auto mid = (clip (left[i]) + clip (right[i])) / 2.0;
                EXPECT_NEAR (stereo[i], mid * mid, 2.0e-6) << "stereo sample " << i;
                EXPECT_NEAR (mono[i], clip (left[i]) * clip (left[i]), 2.0e-6) << "mono sample " << i;
            }
        }
    }
}

TEST (ChunkPasses, DelayInPlaceMatchesACircularBuffer)
{
    // The line length is the delay in samples. In the last case, inputs 1 to 7 come out as 0, 0,
    // 0, 1, 2, 3, 4, leaving 5, 6, 7 in the line and the position at 0.
    const struct { int lineLength, start; std::vector<int> runs; } cases[] {
        { 1, 0, { 1, 5, 2 } },
        { 67, 0, { 64, 64, 64 } },
        { 67, 60, { 10, 200, 1, 67 } },     // runs that wrap, and runs longer than the line
        { 3, 2, { 7, 3, 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lineLength);
        std::vector<float> line ((size_t) c.lineLength), plainLine ((size_t) c.lineLength);
        auto position = c.start, plainPosition = c.start;
        // Counting on across runs makes each input distinct, so a sample delayed by the wrong
        // amount cannot match by chance.
        float next = 1.0f;

        for (auto run : c.runs)
        {
            std::vector<float> samples ((size_t) run), expected ((size_t) run);

            for (size_t i = 0; i < samples.size(); ++i)
            {
                samples[i] = next++;
                // Reading before writing is what makes the delay: the slot still holds the sample
                // from lineLength steps earlier, or the initial zero.
                expected[i] = plainLine[(size_t) plainPosition];
                plainLine[(size_t) plainPosition] = samples[i];
                plainPosition = (plainPosition + 1) % c.lineLength;
            }

            // The caller keeps the position between runs, so the returned value has to feed the
            // next call.
            position = chunk::delayInPlace (line.data(), c.lineLength, position, samples.data(), run);
            EXPECT_EQ (samples, expected);
            EXPECT_EQ (position, plainPosition);
        }

        // The stored contents must match slot by slot as well, including samples that no run has
        // read out yet.
        EXPECT_EQ (line, plainLine);
    }
}
