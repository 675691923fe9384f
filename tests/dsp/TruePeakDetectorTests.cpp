// The true-peak detector on its own, held against the tests' long meter, the
// standard's meter, and what a pure tone reads by definition: its amplitude,
// times the most any of the standard meter's phases scales it by where that is
// more than 1. Each compiled copy of its passes (SSE2, AVX2 with fused
// multiply-adds, and AVX-512 where the CPU has it) is called directly and held
// to the same bounds.

#include "dsp/TruePeakDetector.h"
#include "ReferenceTruePeakMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace truepeak = pikora::dsp::truepeak;

namespace
{
constexpr double pi = 3.14159265358979323846;

double toDb (double linear)   { return ReferenceTruePeakMeter::toDb (linear); }

/** What one copy of the detector's passes finds around every sample of a
    stream (silence outside it), estimated maxCount positions at a time as the
    limiter does. */
std::vector<truepeak::Estimate> estimatesOf (const std::vector<float>& stream, const truepeak::PassSet& passes)
{
    const auto frames = (int) stream.size();
    std::vector<float> padded ((size_t) (frames + truepeak::windowLength (truepeak::maxCount)), 0.0f);
    for (int i = 0; i < frames; ++i)
        padded[(size_t) (i + truepeak::reach)] = stream[(size_t) i];

    std::vector<truepeak::Estimate> found ((size_t) frames);

    for (int first = 0; first < frames; first += truepeak::maxCount)
    {
        const auto count = std::min (truepeak::maxCount, frames - first);
        truepeak::Estimates batch;
        truepeak::PeakRun fresh;
        passes.peaks (padded.data() + first, count, -std::numeric_limits<float>::infinity(), fresh, batch);
        passes.nearNyquist (padded.data() + first, count, -std::numeric_limits<float>::infinity(), batch);

        for (int i = 0; i < count; ++i)
            found[(size_t) (first + i)] = { batch.peaks[(size_t) i], batch.nearNyquist[(size_t) i] };
    }

    return found;
}

/** Uniform noise whose loudness swells from 0.05 to 1.05 of full scale and
    falls again every `period` frames, laid out for batches of maxCount
    positions: `reach` samples of silence before the first frame and room
    after the last. */
std::vector<float> paddedSwellingNoise (std::mt19937& random, int frames, double period)
{
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> padded ((size_t) (frames + truepeak::windowLength (truepeak::maxCount)), 0.0f);

    for (int i = 0; i < frames; ++i)
        padded[(size_t) (i + truepeak::reach)] = uniform (random) * (float) (0.55 + 0.5 * std::sin (2.0 * pi * i / period));

    return padded;
}

/** The largest estimated peak from frame `begin` up to `end`. */
float largestPeak (const std::vector<truepeak::Estimate>& found, int begin, int end)
{
    auto largest = 0.0f;

    for (int i = begin; i < end; ++i)
        largest = std::max (largest, found[(size_t) i].peak);

    return largest;
}

/** A sine with a 500-sample raised-cosine fade at either end. */
std::vector<float> fadedTone (int frames, double cyclesPerSample, double phase, double amplitude)
{
    std::vector<float> tone ((size_t) frames);
    constexpr int fade = 500;

    for (int i = 0; i < frames; ++i)
    {
        const auto edge = std::min (i, frames - 1 - i);
        const auto gain = edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos (pi * edge / fade);
        tone[(size_t) i] = (float) (amplitude * gain * std::sin (2.0 * pi * cyclesPerSample * i + phase));
    }

    return tone;
}

double meterReading (const std::vector<float>& stream)
{
    static const ReferenceTruePeakMeter meter;
    return meter.measure (stream.data(), (int) stream.size());
}

/** What the detector should read of a steady tone of this amplitude: its true
    peak, or what the standard meter's phases can read of it where that is
    more. */
double toneReading (double cyclesPerSample, double amplitude)
{
    return amplitude * std::max (1.0, StandardTruePeakMeter::largestGainAt (cyclesPerSample));
}

/** The largest true peak, on the long meter, of the stream and of each of the
    standard meter's phases run over it: what its readings come to wherever
    the stream falls on the meter's grid. */
double streamAndPhasesReading (const std::vector<float>& stream)
{
    return std::max (meterReading (stream), StandardTruePeakMeter::readingAnywhere (stream.data(), (int) stream.size()));
}

enum class DetectorCopy { sse2, avx2Fma, avx512 };

/** The tests below run once for each compiled copy of the passes. */
class EachDetectorCopy : public ::testing::TestWithParam<DetectorCopy>
{
protected:
    void SetUp() override
    {
        namespace simd = pikora::dsp::simd;

        if (GetParam() == DetectorCopy::avx2Fma && ! simd::cpuHasAvx2AndFma())
            GTEST_SKIP() << "this CPU has no AVX2 with fused multiply-adds: only the SSE2 copy runs";

        if (GetParam() == DetectorCopy::avx512 && ! (truepeak::passCopiesForTesting().avx512.has_value() && simd::cpuHasAvx512()))
            GTEST_SKIP() << "no AVX-512 copy runs here (this CPU has no AVX-512, or this build has no such copy)";
    }

    const truepeak::PassSet& passes() const
    {
        const auto& copies = truepeak::passCopiesForTesting();

        switch (GetParam())
        {
            case DetectorCopy::avx2Fma: return copies.avx2;
            case DetectorCopy::avx512:  return *copies.avx512;
            case DetectorCopy::sse2:    break;
        }

        return copies.baseline;
    }

    std::vector<truepeak::Estimate> estimatesOf (const std::vector<float>& stream) const
    {
        return ::estimatesOf (stream, passes());
    }
};

INSTANTIATE_TEST_SUITE_P (Copies, EachDetectorCopy, ::testing::Values (DetectorCopy::sse2, DetectorCopy::avx2Fma, DetectorCopy::avx512),
                          [] (const auto& info)
                          {
                              switch (info.param)
                              {
                                  case DetectorCopy::avx2Fma: return std::string ("Avx2Fma");
                                  case DetectorCopy::avx512:  return std::string ("Avx512");
                                  case DetectorCopy::sse2:    break;
                              }

                              return std::string ("Sse2");
                          });

//==============================================================================
// Up to 0.45 of the rate a steady tone's true peak is its amplitude, and the
// standard meter reads up to 0.22 dB more of it in parts of the band: the
// estimate finds the larger, whatever the frequency and wherever the peaks
// fall between the samples (within 0.01 dB, and never more than the filters'
// 5e-4 ripple, 0.005 dB, low).
TEST_P (EachDetectorCopy, SteadyTonesUpTo045fsReadTheirAmplitude)
{
    std::mt19937 random (2024);
    std::uniform_real_distribution<double> anyPhase (0.0, 2.0 * pi);
    auto worst = 0.0;

    for (int k = 0; k <= 90; ++k)
    {
        const auto cyclesPerSample = 0.45 * k / 90.0;

        for (int trial = 0; trial < 3; ++trial)
        {
            const auto phase = k == 0 ? 0.5 * pi : anyPhase (random);   // DC at its full value
            const auto found = estimatesOf (fadedTone (3000, cyclesPerSample, phase, 0.8));
            const auto errorDb = toDb (largestPeak (found, 1000, 2000) / toneReading (cyclesPerSample, 0.8));
            worst = std::max (worst, std::abs (errorDb));
            EXPECT_NEAR (errorDb, 0.0, 0.01) << cyclesPerSample << " cycles per sample, phase " << phase;
            EXPECT_GE (errorDb, -0.005) << cyclesPerSample << " cycles per sample, phase " << phase;   // the filters' own ripple
        }
    }

    RecordProperty ("worstErrorDb", std::to_string (worst));
}

// Closer to fs/2 a finite reconstruction decides what the true peak is: the
// estimate reads no less than the long meter, and at most 0.6 dB more.
TEST_P (EachDetectorCopy, TonesAbove045fsReadNoLessThanALongReconstruction)
{
    for (int k = 0; k <= 40; ++k)
    {
        const auto cyclesPerSample = 0.45 + 0.0495 * k / 40.0;
        const auto tone = fadedTone (6000, cyclesPerSample, 0.7, 0.8);
        const auto metered = meterReading (tone);
        const auto found = estimatesOf (tone);
        const auto overDb = toDb (largestPeak (found, 0, (int) tone.size()) / metered);

        EXPECT_GE (overDb, -0.01) << cyclesPerSample << " cycles per sample";
        EXPECT_LE (overDb, 0.6) << cyclesPerSample << " cycles per sample";
    }
}

// A tone locked to the sample grid (a sixth, a quarter, a third of the rate),
// nudged so that its peaks slide slowly across it: the largest estimate over
// every stretch of 36 samples (the limiter's hold window at 44.1 kHz) stays
// the same to within 0.005 dB, so a limiter holding it does not wobble. A
// quarter of the rate is where the standard meter reads most over the
// amplitude (0.22 dB).
TEST_P (EachDetectorCopy, TonesOnTheGridReadTheSameWhereverTheirPeaksFall)
{
    for (const auto divisor : { 6.0, 4.0, 3.0 })
    {
        const auto tone = fadedTone (12000, 1.0003 / divisor, 0.2, 0.9);
        const auto found = estimatesOf (tone);
        auto lowest = 10.0f, highest = 0.0f;

        for (int start = 1000; start + 36 < 11000; ++start)
        {
            const auto held = largestPeak (found, start, start + 36);
            lowest = std::min (lowest, held);
            highest = std::max (highest, held);
        }

        EXPECT_LT (toDb (highest / lowest), 0.005) << "rate / " << divisor;
        EXPECT_NEAR (toDb (highest / toneReading (1.0003 / divisor, 0.9)), 0.0, 0.01) << "rate / " << divisor;
    }
}

// A lone sample's true peak is the sample: every position that answers for it
// (from spread - 1 before it to spread after it) reads exactly it, and none of
// it counts as content near fs/2.
TEST_P (EachDetectorCopy, ALoneSampleReadsItselfExactly)
{
    std::vector<float> click (400, 0.0f);
    click[200] = -1.0f;
    const auto found = estimatesOf (click);

    for (int i = 0; i < (int) click.size(); ++i)
    {
        const auto after = i - 200;

        if (after >= 1 - truepeak::spread && after <= truepeak::spread)
        {
            EXPECT_NEAR (found[(size_t) i].peak, 1.0f, 1.0e-6f) << "frame " << i;
            EXPECT_EQ (found[(size_t) i].nearNyquist, 0.0f) << "frame " << i;
        }
        else
        {
            EXPECT_LT (found[(size_t) i].peak, 0.99f) << "frame " << i;
        }
    }
}

// The amplitude near fs/2: a sequence alternating +-A reads A, less the share
// of its loudest sample (1/49 of it, which a lone click would be all of); a
// tone at 0.45 of the rate or below reads next to nothing.
TEST_P (EachDetectorCopy, MeasuresTheContentNearHalfTheRate)
{
    std::vector<float> alternating (2000);
    for (size_t i = 0; i < alternating.size(); ++i)
        alternating[i] = i % 2 == 0 ? 0.6f : -0.6f;

    const auto atNyquist = estimatesOf (alternating);
    EXPECT_NEAR (atNyquist[1000].nearNyquist, 0.6f * 48.0f / 49.0f, 1.0e-4f);
    EXPECT_NEAR (atNyquist[1000].peak, 0.6f, 1.0e-4f);

    for (const auto cyclesPerSample : { 0.05, 0.25, 0.4, 0.45 })
    {
        const auto found = estimatesOf (fadedTone (3000, cyclesPerSample, 0.4, 1.0));
        auto loudest = 0.0f;

        for (int i = 1000; i < 2000; ++i)
            loudest = std::max (loudest, found[(size_t) i].nearNyquist);

        EXPECT_LT (loudest, 0.01f) << cyclesPerSample << " cycles per sample";
    }
}

// Full-band noise, where no reconstruction is exact: the largest estimate
// lies within 0.1 dB of the largest true peak of the noise and of the standard
// meter's phases run over it, and never below what the standard meter reads,
// for uniform and Gaussian noise from one generator seeded once.
TEST_P (EachDetectorCopy, FullBandNoiseReadsWithinATenthOfADecibel)
{
    std::mt19937 random (77);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::normal_distribution<float> gaussian (0.0f, 0.3f);

    for (int run = 0; run < 6; ++run)
    {
        std::vector<float> noise (20000);
        for (auto& sample : noise)
            sample = run % 2 == 0 ? uniform (random) : gaussian (random);

        const auto found = estimatesOf (noise);
        const auto largest = largestPeak (found, 0, (int) noise.size());
        EXPECT_NEAR (toDb (largest / streamAndPhasesReading (noise)), 0.0, 0.1) << "run " << run;
        EXPECT_GE (largest, StandardTruePeakMeter::measure (noise.data(), (int) noise.size())) << "run " << run;
    }
}

// A threshold leaves the standard meter's readings, or the crests between
// them, out only where they could not exceed it: every peak over the threshold
// is the same to the bit as without one. On noise whose loudness rises and
// falls across the threshold, and on a tone at fs/4 swelling slowly through
// it: there the meter reads more than the waveform, and the tone's crests fall
// midway between its readings, so in some calls the readings stay under the
// threshold while a crest between them passes it (a bound of 1 instead of
// 1/cos (pi/8) for the crests fails here).
TEST_P (EachDetectorCopy, AThresholdChangesNoPeakAboveIt)
{
    const auto& passes = this->passes();
    std::mt19937 random (36);
    constexpr float threshold = 0.5f;
    constexpr int frames = 6000;

    auto swellingTone = std::vector<float> ((size_t) (frames + truepeak::windowLength (truepeak::maxCount)), 0.0f);

    for (int i = 0; i < frames; ++i)
        swellingTone[(size_t) (i + truepeak::reach)] = (float) ((0.4 + 0.14 * i / frames) * std::cos (2.0 * pi * 0.25 * i));

    for (const auto& padded : { paddedSwellingNoise (random, frames, 1500.0), swellingTone })
    {
        auto skipped = 0, loud = 0;

        for (int first = 0; first < frames; first += truepeak::maxCount)
        {
            truepeak::Estimates full, gated;
            truepeak::PeakRun freshForFull, freshForGated;
            passes.peaks (padded.data() + first, truepeak::maxCount, -std::numeric_limits<float>::infinity(), freshForFull, full);
            passes.peaks (padded.data() + first, truepeak::maxCount, threshold, freshForGated, gated);

            for (size_t i = 0; i < (size_t) truepeak::maxCount; ++i)
            {
                if (full.peaks[i] > threshold || gated.peaks[i] > threshold)
                    ASSERT_EQ (std::memcmp (&full.peaks[i], &gated.peaks[i], sizeof (float)), 0) << "frame " << first + (int) i;

                skipped += full.peaks[i] != gated.peaks[i] ? 1 : 0;
                loud += full.peaks[i] > threshold ? 1 : 0;
            }
        }

        EXPECT_GT (skipped, 0);   // the quiet stretches did leave the meter or its crests out
        EXPECT_GT (loud, 0);      // and the loud ones reached over the threshold
    }
}

// A run that keeps what one call worked out for the next gives the same bits
// as a fresh start on every call: over batches of every size from 1 to 64, on
// noise that swells over the threshold and falls under it (so the meter's
// readings come and go), and after the run is told to forget.
TEST_P (EachDetectorCopy, ARunKeepingWhatItWorkedOutGivesTheSameBits)
{
    const auto& passes = this->passes();
    std::mt19937 random (37);
    std::uniform_int_distribution<int> anyCount (1, truepeak::maxCount);
    constexpr float threshold = 0.5f;
    constexpr int frames = 12000;
    const auto padded = paddedSwellingNoise (random, frames, 1500.0);

    truepeak::PeakRun run;
    auto batches = 0;

    for (int first = 0; first + truepeak::maxCount < frames; ++batches)
    {
        const auto count = anyCount (random);

        if (batches % 50 == 49)
            run.forget();

        truepeak::Estimates kept, fresh;
        truepeak::PeakRun freshRun;
        passes.peaks (padded.data() + first, count, threshold, run, kept);
        passes.peaks (padded.data() + first, count, threshold, freshRun, fresh);

        for (int i = 0; i < count; ++i)
            ASSERT_EQ (std::memcmp (&kept.peaks[(size_t) i], &fresh.peaks[(size_t) i], sizeof (float)), 0)
                << "frame " << first + i << ", batch of " << count;

        first += count;
    }

    EXPECT_GT (batches, 300);
}

// The AVX-512 copy works out sixteen positions at a time, and eight where a
// group is left over, with the AVX2 copy's arithmetic: both give the same bits
// for every peak and near-fs/2 amplitude, over batches of every size, in a
// run that keeps what it worked out, with a threshold that the noise crosses
// (so the meter's readings come and go and the loud groups are not all
// neighbours).
TEST (TruePeakDetector, TheAvx512CopyGivesTheAvx2CopysBits)
{
    const auto& copies = truepeak::passCopiesForTesting();

    if (! (copies.avx512.has_value() && pikora::dsp::simd::cpuHasAvx512()))
        GTEST_SKIP() << "no AVX-512 copy runs here";

    std::mt19937 random (38);
    std::uniform_int_distribution<int> anyCount (1, truepeak::maxCount);
    constexpr float threshold = 0.6f;
    constexpr int frames = 40000;
    const auto padded = paddedSwellingNoise (random, frames, 900.0);

    truepeak::PeakRun wideRun, narrowRun;
    auto loudAndQuiet = 0;

    for (int first = 0; first + truepeak::maxCount < frames;)
    {
        const auto count = anyCount (random);
        const auto* window = padded.data() + first;
        truepeak::Estimates wide, narrow;

        copies.avx512->peaks (window, count, threshold, wideRun, wide);
        copies.avx2.peaks (window, count, threshold, narrowRun, narrow);
        copies.avx512->nearNyquist (window, count, threshold, wide);
        copies.avx2.nearNyquist (window, count, threshold, narrow);

        ASSERT_EQ (std::memcmp (wide.peaks.data(), narrow.peaks.data(), sizeof (float) * (size_t) count), 0) << "batch at " << first;
        ASSERT_EQ (std::memcmp (wide.nearNyquist.data(), narrow.nearNyquist.data(), sizeof (float) * (size_t) count), 0) << "batch at " << first;

        const auto loud = std::count_if (narrow.peaks.begin(), narrow.peaks.begin() + count, [] (float p) { return p > threshold; });
        loudAndQuiet += loud > 0 && loud < count ? 1 : 0;
        first += count;
    }

    EXPECT_GT (loudAndQuiet, 50);
}

// One position at a time or up to 64 side by side: the same bits.
TEST (TruePeakDetector, OnePositionAndManySideBySideAgreeToTheBit)
{
    std::mt19937 random (5);
    std::uniform_real_distribution<float> uniform (-2.0f, 2.0f);
    std::vector<float> stream (3000);

    for (auto& sample : stream)
        sample = uniform (random);

    // The copy the library picked, as truepeak::estimate uses it.
    const auto batched = estimatesOf (stream, truepeak::passCopiesForTesting().chooseFusedForThisCpu());
    std::vector<float> window ((size_t) truepeak::windowLength (1));

    for (int position = 0; position < (int) stream.size(); ++position)
    {
        for (int j = 0; j < (int) window.size(); ++j)
        {
            const auto source = position - truepeak::reach + j;
            window[(size_t) j] = j <= 2 * truepeak::reach && source >= 0 && source < (int) stream.size() ? stream[(size_t) source] : 0.0f;
        }

        const auto single = truepeak::estimate (window.data());
        ASSERT_EQ (std::memcmp (&single.peak, &batched[(size_t) position].peak, sizeof (float)), 0) << "frame " << position;
        ASSERT_EQ (std::memcmp (&single.nearNyquist, &batched[(size_t) position].nearNyquist, sizeof (float)), 0) << "frame " << position;
    }
}

} // namespace
