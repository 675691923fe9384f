#include "dsp/TruePeakSafetyLimiter.h"
#include "CompiledCopies.h"
#include "ReferenceTruePeakMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using pikora::dsp::TruePeakSafetyLimiter;
using pikora::dsp::truepeak::reach;   // samples on either side that an estimate reads

namespace
{
constexpr float ceilingGain = 0.9549926f;  // -0.4 dBFS
const double meterTolerance = std::pow (10.0, 0.01 / 20.0);   // the reference meter's own accuracy
constexpr double pi = 3.14159265358979323846;

//==============================================================================
/** Interleaved audio: frames x channels. */
struct Audio
{
    int channels = 1;
    std::vector<float> samples;

    Audio (int numChannels, int numFrames)
        : channels (numChannels), samples ((size_t) (numChannels * numFrames), 0.0f) {}

    int frames() const { return (int) samples.size() / channels; }
    float& at (int frame, int channel) { return samples[(size_t) (frame * channels + channel)]; }
    float at (int frame, int channel) const { return samples[(size_t) (frame * channels + channel)]; }
};

using Generator = std::function<float (int frame, int channel)>;

Audio makeAudio (int channels, int frames, const Generator& generate)
{
    Audio audio (channels, frames);

    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            audio.at (i, c) = generate (i, c);

    return audio;
}

/** Runs every frame through the limiter, returning the processed copy. */
Audio process (TruePeakSafetyLimiter& limiter, Audio audio)
{
    for (int i = 0; i < audio.frames(); ++i)
        limiter.processFrame (&audio.at (i, 0), audio.channels);

    return audio;
}

/** Appends silence so everything still in the limiter's delay comes out. */
Audio withSilenceAfter (Audio audio, int extraFrames)
{
    audio.samples.resize (audio.samples.size() + (size_t) (extraFrames * audio.channels), 0.0f);
    return audio;
}

/** Small deterministic white-noise source, uniform in [-1, 1). */
class Noise
{
public:
    explicit Noise (std::uint32_t seed) : state (seed) {}

    float next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) ((double) state / 2147483648.0 - 1.0);
    }

private:
    std::uint32_t state;
};

float fromDb (float db) { return std::pow (10.0f, db / 20.0f); }

/** The tests' own meter, over one channel of interleaved audio. */
double measureTruePeak (const Audio& audio, int channel)
{
    static const ReferenceTruePeakMeter meter;
    return meter.measure (audio.samples.data() + channel, audio.frames(), audio.channels);
}

/** What the standard's meter reads of one channel. */
double measureStandardTruePeak (const Audio& audio, int channel)
{
    return StandardTruePeakMeter::measure (audio.samples.data() + channel, audio.frames(), audio.channels);
}

/** The larger of the long meter's reading of a steady tone and what the
    standard's can read of it, over both channels. */
double measureToneReading (const Audio& audio)
{
    auto reading = 0.0;

    for (int c = 0; c < audio.channels; ++c)
        reading = std::max ({ reading, measureTruePeak (audio, c),
                              StandardTruePeakMeter::readingAnywhere (audio.samples.data() + c, audio.frames(), audio.channels) });

    return reading;
}

/** The larger of the two meters' readings of the louder channel. */
double measureLargerReading (const Audio& audio)
{
    auto reading = 0.0;

    for (int c = 0; c < audio.channels; ++c)
        reading = std::max ({ reading, measureTruePeak (audio, c), measureStandardTruePeak (audio, c) });

    return reading;
}

/** The limiter's largest true-peak estimate over a ring channel filled with
    sample(i), at every position whose window does not cross the wrap. */
float largestEstimate (const TruePeakSafetyLimiter& limiter, const std::function<float (int)>& sample)
{
    const auto length = limiter.getRingLength();
    std::vector<float> channel ((size_t) length);

    for (int i = 0; i < length; ++i)
        channel[(size_t) i] = sample (i);

    auto largest = 0.0f;

    for (int position = reach; position < length - reach; ++position)
        largest = std::max (largest, limiter.estimateChannelTruePeakAt (channel.data(), position));

    return largest;
}

//==============================================================================
struct RateCase
{
    double rate;
    int lookahead, ring, hold, lengthA, lengthB;
};

// The hold window is 1.5 ms less 31 frames, at least 36; the lookahead adds
// the detector's reach (84) less one.
const RateCase rateCases[] = {
    { 8000.0,   119, 240,  36,  18,  19 },
    { 16000.0,  119, 240,  36,  18,  19 },
    { 22050.0,  119, 240,  36,  18,  19 },
    { 44100.0,  119, 240,  36,  18,  19 },
    { 48000.0,  124, 240,  41,  21,  21 },
    { 96000.0,  196, 261, 113,  57,  57 },
    { 192000.0, 340, 405, 257, 129, 129 },
};

std::string rateName (const testing::TestParamInfo<RateCase>& info)
{
    return std::to_string ((int) info.param.rate) + "Hz";
}

struct NameOfCase
{
    template <typename Case>
    std::string operator() (const testing::TestParamInfo<Case>& info) const { return info.param.name; }
};

constexpr NameOfCase nameOfCase;

class LimiterAtRate : public testing::TestWithParam<RateCase> {};

INSTANTIATE_TEST_SUITE_P (CommonRates, LimiterAtRate, testing::ValuesIn (rateCases), rateName);

TEST_P (LimiterAtRate, SizesFollowTheSampleRate)
{
    const auto& expected = GetParam();

    for (int channels : { 1, 2 })
    {
        TruePeakSafetyLimiter limiter;
        limiter.prepare (expected.rate, channels);

        EXPECT_EQ (limiter.getLookaheadSamples(), expected.lookahead);
        EXPECT_EQ (limiter.getRingLength(), expected.ring);
        EXPECT_EQ (limiter.getHoldWindow(), expected.hold);
        EXPECT_EQ (limiter.getSmoothLengthA(), expected.lengthA);
        EXPECT_EQ (limiter.getSmoothLengthB(), expected.lengthB);
        EXPECT_EQ (limiter.getNumChannels(), channels);
    }
}

TEST_P (LimiterAtRate, SmallImpulseComesOutExactlyOneLookaheadLaterUnchanged)
{
    const auto lookahead = GetParam().lookahead;
    constexpr int impulseFrame = 5;
    const float impulse[] = { 0.5f, -0.25f };

    TruePeakSafetyLimiter limiter;
    limiter.prepare (GetParam().rate, 2);

    const auto input = makeAudio (2, impulseFrame + lookahead + 100,
                                  [&] (int i, int c) { return i == impulseFrame ? impulse[c] : 0.0f; });
    const auto output = process (limiter, input);

    for (int i = 0; i < output.frames(); ++i)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (output.at (i, c), i == impulseFrame + lookahead ? impulse[c] : 0.0f)
                << "frame " << i << " channel " << c;

    EXPECT_EQ (limiter.getMaxGainReductionDb(), 0.0f);
}

// A lone full-scale sample: the gain must glide down and be at its lowest
// exactly when that sample leaves the delay, having started at least W
// frames before.
TEST_P (LimiterAtRate, LoneLoudSampleIsMetBySmoothlyFallingGain)
{
    const auto lookahead = GetParam().lookahead;
    const auto hold = GetParam().hold;
    constexpr int loudFrame = 300;
    const auto outputFrame = loudFrame + lookahead;

    TruePeakSafetyLimiter limiter;
    limiter.prepare (GetParam().rate, 1);

    std::vector<float> gains, outputs;

    for (int i = 0; i < outputFrame + 4 * hold + 10; ++i)
    {
        float sample = i == loudFrame ? 1.0f : 0.0f;
        limiter.processFrame (&sample, 1);
        gains.push_back (limiter.getLastGain());
        outputs.push_back (sample);
    }

    const auto firstFall = (int) (std::find_if (gains.begin(), gains.end(), [] (float g) { return g < 1.0f; }) - gains.begin());
    EXPECT_LE (firstFall, outputFrame - hold);

    for (int i = 1; i <= outputFrame; ++i)
        EXPECT_LE (gains[(size_t) i], gains[(size_t) i - 1]) << "gain rose at frame " << i;

    // The sample's true peak is the sample itself, and the gain brings it
    // exactly to the ceiling.
    const auto estimate = largestEstimate (limiter, [] (int i) { return i == 100 ? 1.0f : 0.0f; });
    ASSERT_NEAR (estimate, 1.0f, 1.0e-6f);

    const auto lowest = *std::min_element (gains.begin(), gains.end());
    EXPECT_EQ (gains[(size_t) outputFrame], lowest);
    EXPECT_NEAR (lowest, ceilingGain, 1.0e-6f);
    EXPECT_NEAR (outputs[(size_t) outputFrame], ceilingGain, 1.0e-6f);

    // No jumps: a step of (1 - lowest) spread over the two averages moves at
    // most (1 - lowest) / max (L1, L2) per frame.
    const auto longestAverage = std::max (GetParam().lengthA, GetParam().lengthB);
    for (size_t i = 1; i < gains.size(); ++i)
        EXPECT_LE (std::abs (gains[i] - gains[i - 1]), (1.0f - lowest) / (float) longestAverage + 1.0e-6f)
            << "frame " << i;

    EXPECT_GT (gains.back(), lowest);  // and it lets go afterwards
    EXPECT_NEAR (limiter.getMaxGainReductionDb(), 20.0f * std::log10 (estimate / ceilingGain), 1.0e-3f);
    EXPECT_EQ (limiter.getSafetyClampCount(), 0);
}

//==============================================================================
struct BadRateCase
{
    const char* name;
    double requested;
    double used;
    int lookahead, ring;
};

class LimiterWithUnusualRate : public testing::TestWithParam<BadRateCase> {};

INSTANTIATE_TEST_SUITE_P (Rates, LimiterWithUnusualRate,
                          testing::Values (BadRateCase { "Zero", 0.0, 48000.0, 124, 240 },
                                           BadRateCase { "Negative", -44100.0, 48000.0, 124, 240 },
                                           BadRateCase { "NaN", std::numeric_limits<double>::quiet_NaN(), 48000.0, 124, 240 },
                                           BadRateCase { "PlusInfinity", std::numeric_limits<double>::infinity(), 48000.0, 124, 240 },
                                           BadRateCase { "MinusInfinity", -std::numeric_limits<double>::infinity(), 48000.0, 124, 240 },
                                           BadRateCase { "Exactly1000", 1000.0, 48000.0, 124, 240 },
                                           BadRateCase { "JustAbove1000", 1001.0, 1001.0, 119, 240 },
                                           BadRateCase { "Max768k", 768000.0, 768000.0, 1204, 1269 },
                                           BadRateCase { "AboveMaxIsCapped", 1.0e7, 768000.0, 1204, 1269 }),
                          nameOfCase);

TEST_P (LimiterWithUnusualRate, FallsBackOrCaps)
{
    TruePeakSafetyLimiter limiter;
    limiter.prepare (GetParam().requested, 2);

    EXPECT_EQ (limiter.getSampleRate(), GetParam().used);
    EXPECT_EQ (limiter.getLookaheadSamples(), GetParam().lookahead);
    EXPECT_EQ (limiter.getRingLength(), GetParam().ring);
}

TEST (TruePeakSafetyLimiter, ChannelCountIsClampedToOneOrTwo)
{
    const std::pair<int, int> cases[] = { { -3, 1 }, { 0, 1 }, { 1, 1 }, { 2, 2 }, { 8, 2 } };

    for (auto [requested, used] : cases)
    {
        TruePeakSafetyLimiter limiter;
        limiter.prepare (48000.0, requested);
        EXPECT_EQ (limiter.getNumChannels(), used) << "requested " << requested;
    }
}

//==============================================================================
struct HostileCase
{
    const char* name;
    double rate;
    std::function<Audio()> make;  // stereo
    bool comesCloseToTheCeiling = true;   // false: content at fs/2, which the detector holds down harder
};

/** Frames of a stereo signal, one generator for both channels. */
std::function<Audio()> stereo (int frames, Generator generate)
{
    return [=] { return makeAudio (2, frames, generate); };
}

/** Raised-cosine fade in and out, so the signal itself adds no broadband edges. */
float fade (int frame, int frames, int fadeFrames)
{
    const auto distance = std::min (frame, frames - 1 - frame);
    return distance >= fadeFrames ? 1.0f : (float) (0.5 - 0.5 * std::cos (pi * distance / fadeFrames));
}

/** Sum of the square wave's odd harmonics below 0.45 fs: Gibbs overshoot included. */
float bandLimitedSquare (int frame, double cyclesPerSample)
{
    double sum = 0.0;
    for (int k = 1; k * cyclesPerSample < 0.45; k += 2)
        sum += 4.0 / pi * std::sin (2.0 * pi * k * cyclesPerSample * frame) / k;
    return (float) sum;
}

/** White noise low-passed at 0.45 fs (long Blackman-windowed sinc), scaled to the given sample peak. */
Audio bandLimitedNoise (int frames, float samplePeak, std::uint32_t seed)
{
    constexpr int halfTaps = 100;
    constexpr double cutoff = 0.45;
    std::vector<double> taps;

    for (int k = -halfTaps; k <= halfTaps; ++k)
    {
        const auto x = (double) (k + halfTaps) / (2.0 * halfTaps);
        const auto blackman = 0.42 - 0.5 * std::cos (2.0 * pi * x) + 0.08 * std::cos (4.0 * pi * x);
        taps.push_back ((k == 0 ? 2.0 * cutoff : std::sin (2.0 * pi * cutoff * k) / (pi * k)) * blackman);
    }

    Noise noise (seed);
    const auto white = makeAudio (2, frames + 2 * halfTaps, [&] (int, int) { return noise.next(); });
    Audio filtered (2, frames);
    auto peak = 0.0f;

    for (int i = 0; i < frames; ++i)
    {
        for (int c = 0; c < 2; ++c)
        {
            double sum = 0.0;
            for (size_t k = 0; k < taps.size(); ++k)
                sum += taps[k] * white.at (i + (int) k, c);

            filtered.at (i, c) = (float) sum * fade (i, frames, 48);
            peak = std::max (peak, std::abs (filtered.at (i, c)));
        }
    }

    for (auto& s : filtered.samples)
        s *= samplePeak / peak;

    return filtered;
}

const auto sqrt2 = std::sqrt (2.0);

// Content inside the band a reconstruction filter keeps (up to 0.45 fs).
const HostileCase bandLimitedCases[] = {
    { "QuarterRateSineWithSamplesAtFullScale", 48000.0,  // samples +-1, true peak +3 dB
      stereo (4800, [] (int i, int) { return (float) (sqrt2 * std::sin (0.5 * pi * i + 0.25 * pi)); }) },
    { "BandLimitedSquareAtFullScale", 44100.0,
      stereo (4410, [] (int i, int c) { return bandLimitedSquare (i + 3 * c, 1.0 / 37.0) * fade (i, 4410, 441); }) },
    { "BandLimitedWhiteNoiseAtPlus12dB", 48000.0, [] { return bandLimitedNoise (9600, fromDb (12.0f), 12345); } },
    { "IsolatedFullScaleSample", 48000.0,
      stereo (2000, [] (int i, int c) { return i == 1000 && c == 0 ? 1.0f : 0.0f; }) },
    { "NearNyquistSine", 48000.0,
      stereo (4800, [] (int i, int) { return (float) std::sin (2.0 * pi * 0.45 * i + 0.3) * fade (i, 4800, 480); }) },
    { "NearNyquistSineAt96k", 96000.0,
      stereo (9600, [] (int i, int c) { return (float) (1.5 * std::sin (2.0 * pi * 0.44 * i + c)) * fade (i, 9600, 960); }) },
    { "LoudBurstsInOneChannel", 48000.0,
      stereo (9600, [] (int i, int c) { return c == 1 && (i / 1200) % 2 == 0 ? 2.0f * bandLimitedSquare (i, 0.1) * fade (i % 1200, 1200, 24) : 0.1f; }) },
};

// Full-band content, with energy right up to fs/2 and abrupt edges.
const HostileCase fullBandCases[] = {
    { "FullScaleSquare", 48000.0, stereo (4800, [] (int i, int) { return (i / 48) % 2 == 0 ? 1.0f : -1.0f; }) },
    { "FullScaleSquareOddPeriod", 44100.0, stereo (4410, [] (int i, int c) { return ((i + 7 * c) % 37) < 18 ? 1.0f : -1.0f; }) },
    { "WhiteNoiseAtPlus12dB", 48000.0, [] { Noise noise (4711); return makeAudio (2, 9600, [&] (int, int) { return fromDb (12.0f) * noise.next(); }); } },
    { "NearNyquistSineSwitchedOnAndOff", 48000.0, stereo (4800, [] (int i, int) { return (float) std::sin (2.0 * pi * 0.45 * i + 0.3); }) },
    { "AlternatingFullScaleSamples", 48000.0, stereo (4800, [] (int i, int) { return i % 2 == 0 ? 1.0f : -1.0f; }), false },
    { "WhiteNoiseAtPlus24dBAt96k", 96000.0, [] { Noise noise (99); return makeAudio (2, 19200, [&] (int, int) { return fromDb (24.0f) * noise.next(); }); } },
    { "EighthRateSquareOppositePolarity", 44100.0, stereo (4410, [] (int i, int c) { return ((i % 8) < 4) == (c == 0) ? 1.0f : -1.0f; }) },
    { "SilenceThenFullScale", 44100.0, stereo (4410, [] (int i, int c) { return i < 2000 ? 0.0f : (c == 0 ? 1.0f : -1.0f); }) },
};

struct Run
{
    Audio output;
    std::vector<float> gains;  // gain applied to each output frame
};

Run processRecordingGains (TruePeakSafetyLimiter& limiter, Audio audio)
{
    std::vector<float> gains;

    for (int i = 0; i < audio.frames(); ++i)
    {
        limiter.processFrame (&audio.at (i, 0), audio.channels);
        gains.push_back (limiter.getLastGain());
    }

    return { std::move (audio), std::move (gains) };
}

/** The level the limiter meets around one input frame (its true peak, and
    what content near fs/2 adds while the limiter acts), over both channels,
    computed on scratch rings. */
float levelAround (const TruePeakSafetyLimiter& limiter, const Audio& input, int frame)
{
    const auto length = limiter.getRingLength();
    pikora::dsp::truepeak::Estimate largest;

    for (int c = 0; c < input.channels; ++c)
    {
        std::vector<float> scratch ((size_t) length, 0.0f);

        for (int k = -reach; k <= reach; ++k)
            if (frame + k >= 0 && frame + k < input.frames())
                scratch[(size_t) ((k + length) % length)] = input.at (frame + k, c);

        const auto found = limiter.estimateChannelAt (scratch.data(), 0);
        largest.peak = std::max (largest.peak, found.peak);
        largest.nearNyquist = std::max (largest.nearNyquist, found.nearNyquist);
    }

    return limiter.levelToMeet (largest.peak, largest.nearNyquist);
}

class LimiterOnHostileSignal : public testing::TestWithParam<HostileCase> {};

INSTANTIATE_TEST_SUITE_P (BandLimited, LimiterOnHostileSignal, testing::ValuesIn (bandLimitedCases), nameOfCase);
INSTANTIATE_TEST_SUITE_P (FullBand, LimiterOnHostileSignal, testing::ValuesIn (fullBandCases), nameOfCase);

// Whatever comes in: no output sample exceeds the ceiling, and the gain on
// every output frame keeps the level it meets around it at or below the
// ceiling, without help from the final per-sample check. The loudest lands
// right at it (limiting, not muting).
TEST_P (LimiterOnHostileSignal, EveryOutputFrameStaysUnderTheCeiling)
{
    TruePeakSafetyLimiter limiter;
    limiter.prepare (GetParam().rate, 2);
    const auto lookahead = limiter.getLookaheadSamples();

    const auto input = withSilenceAfter (GetParam().make(), lookahead + 200);
    const auto run = processRecordingGains (limiter, input);

    auto loudestEstimate = 0.0f;

    for (int i = 0; i < run.output.frames(); ++i)
    {
        for (int c = 0; c < 2; ++c)
        {
            ASSERT_TRUE (std::isfinite (run.output.at (i, c))) << "frame " << i;
            ASSERT_LE (std::abs (run.output.at (i, c)), ceilingGain) << "frame " << i << " channel " << c;   // not even by rounding
        }

        if (i >= lookahead)
        {
            const auto limitedEstimate = run.gains[(size_t) i] * levelAround (limiter, input, i - lookahead);
            ASSERT_LE (limitedEstimate, ceilingGain * (1.0f + 1.0e-6f)) << "frame " << i;
            loudestEstimate = std::max (loudestEstimate, limitedEstimate);
        }
    }

    EXPECT_GT (loudestEstimate, ceilingGain * 0.999f);   // the estimate itself lands right at the ceiling
    EXPECT_EQ (limiter.getSafetyClampCount(), 0);  // the smoothed gain alone was low enough
}

// Checked with the tests' own meter, far longer and flatter to the band edge
// than the detector, and with the standard's: whatever comes in, the output's
// true peak on each stays at the ceiling (within 0.01 dB for the meters
// themselves), and the loudest case comes close to it.
class LimiterOnHostileSignalMetered : public testing::TestWithParam<HostileCase> {};

INSTANTIATE_TEST_SUITE_P (BandLimited, LimiterOnHostileSignalMetered, testing::ValuesIn (bandLimitedCases), nameOfCase);
INSTANTIATE_TEST_SUITE_P (FullBand, LimiterOnHostileSignalMetered, testing::ValuesIn (fullBandCases), nameOfCase);

TEST_P (LimiterOnHostileSignalMetered, IndependentlyMeasuredTruePeakStaysAtTheCeiling)
{
    TruePeakSafetyLimiter limiter;
    limiter.prepare (GetParam().rate, 2);

    const auto input = withSilenceAfter (GetParam().make(), limiter.getLookaheadSamples() + 200);
    const auto output = process (limiter, input);

    double loudest = 0.0;

    for (int c = 0; c < 2; ++c)
    {
        const auto truePeak = measureTruePeak (output, c);
        const auto standard = measureStandardTruePeak (output, c);
        EXPECT_LE (truePeak, ceilingGain * meterTolerance) << "channel " << c << ": " << ReferenceTruePeakMeter::toDb (truePeak) << " dBTP";
        EXPECT_LE (standard, ceilingGain * meterTolerance) << "channel " << c << ": " << ReferenceTruePeakMeter::toDb (standard) << " dBTP on the standard's meter";
        loudest = std::max (loudest, truePeak);
    }

    if (GetParam().comesCloseToTheCeiling)
        EXPECT_GT (loudest, ceilingGain * 0.85);   // limiting, not muting
}

// Clipped noise (Gaussian noise twice full scale, clipped at +-1: flat tops
// and edges with energy up to fs/2) at 0, +12 and +24 dB, 50 draws per rate
// from one generator seeded once: the worst output on either meter stays at
// the ceiling, within 0.02 dB for the meters. A lucky draw cannot pass this.
class LimiterOnClippedNoise : public testing::TestWithParam<double> {};

INSTANTIATE_TEST_SUITE_P (Rates, LimiterOnClippedNoise, testing::Values (8000.0, 16000.0, 22050.0, 24000.0, 44100.0, 48000.0, 96000.0, 192000.0),
                          [] (const auto& info) { return std::to_string ((int) info.param) + "Hz"; });

TEST_P (LimiterOnClippedNoise, WorstOfManyDrawsStaysAtTheCeilingOnBothMeters)
{
    constexpr int draws = 50, frames = 3000;
    std::mt19937 random (1770 + (std::uint32_t) GetParam());
    std::normal_distribution<float> gaussian (0.0f, 2.0f);
    auto worstLong = 0.0, worstStandard = 0.0;

    for (int draw = 0; draw < draws; ++draw)
    {
        const auto gain = fromDb (12.0f * (float) (draw % 3));
        const auto noise = makeAudio (2, frames, [&] (int i, int) { return gain * std::clamp (gaussian (random), -1.0f, 1.0f) * fade (i, frames, 24); });

        TruePeakSafetyLimiter limiter;
        limiter.prepare (GetParam(), 2);
        const auto output = process (limiter, withSilenceAfter (noise, limiter.getLookaheadSamples() + 200));

        for (int c = 0; c < 2; ++c)
        {
            worstLong = std::max (worstLong, measureTruePeak (output, c));
            worstStandard = std::max (worstStandard, measureStandardTruePeak (output, c));
        }
    }

    RecordProperty ("worstLongMeterDbtp", std::to_string (ReferenceTruePeakMeter::toDb (worstLong)));
    RecordProperty ("worstStandardMeterDbtp", std::to_string (ReferenceTruePeakMeter::toDb (worstStandard)));
    EXPECT_LE (ReferenceTruePeakMeter::toDb (worstLong), -0.4 + 0.02);
    EXPECT_LE (ReferenceTruePeakMeter::toDb (worstStandard), -0.4 + 0.02);
    EXPECT_GT (worstLong, ceilingGain * 0.9);   // limiting, not muting
}

//==============================================================================
struct QuietCase
{
    const char* name;
    double rate;
    std::function<Audio()> make;   // stereo, 24000 frames
};

/** The audio scaled so that its louder channel's true peak, as `measure`
    reads it (by default the larger of the two meters' readings), is the given
    level. */
Audio withTruePeakAt (Audio audio, double truePeakDb, double (*measure) (const Audio&) = measureLargerReading)
{
    const auto truePeak = measure (audio);
    const auto gain = std::pow (10.0, truePeakDb / 20.0) / truePeak;

    for (auto& sample : audio.samples)
        sample = (float) (sample * gain);

    return audio;
}

/** A steady tone in both channels (opposite polarity), faded in and out, at a
    level read as the larger of its true peak and what the standard's meter
    can read of it. */
std::function<Audio()> toneAt (double cyclesPerSample, double truePeakDb)
{
    return [=] { return withTruePeakAt (makeAudio (2, 24000, [=] (int i, int c)
                                                   { return (float) ((c == 0 ? 1.0 : -1.0) * std::sin (2.0 * pi * cyclesPerSample * i + 0.3)) * fade (i, 24000, 480); }),
                                        truePeakDb, measureToneReading); };
}

/** Full-band white noise from one generator seeded once, at the given true peak. */
std::function<Audio()> noiseAt (std::uint32_t seed, double truePeakDb)
{
    return [=]
    {
        Noise noise (seed);
        return withTruePeakAt (makeAudio (2, 24000, [&] (int i, int) { return noise.next() * fade (i, 24000, 48); }), truePeakDb);
    };
}

/** Hi-hat-like bursts: white noise differenced three times (most of its
    energy above 8 kHz at 44.1 kHz), decaying over 15 ms, every 100 ms. */
std::function<Audio()> decayingTrebleNoiseAt (double truePeakDb)
{
    return [=]
    {
        Noise noise (31);
        std::array<float, 2> last {}, lastDifference {}, lastSecond {};

        return withTruePeakAt (makeAudio (2, 24000, [&] (int i, int c)
                                          {
                                              const auto x = noise.next();
                                              const auto first = x - last[(size_t) c];
                                              const auto second = first - lastDifference[(size_t) c];
                                              const auto third = second - lastSecond[(size_t) c];
                                              last[(size_t) c] = x;
                                              lastDifference[(size_t) c] = first;
                                              lastSecond[(size_t) c] = second;
                                              return third * std::exp (-(float) (i % 4410) / 660.0f) * fade (i, 24000, 48);
                                          }),
                               truePeakDb);
    };
}

class LimiterOnQuietSignal : public testing::TestWithParam<QuietCase> {};

// Everything whose true peak stays clear of the ceiling, by the margins a
// listener would expect (0.1 dB for tones up to 0.45 fs, 0.2 dB for full-band
// material, 0.6 dB for tones above 0.45 fs), passes bit for bit.
INSTANTIATE_TEST_SUITE_P (Signals, LimiterOnQuietSignal,
                          testing::Values (QuietCase { "Silence", 48000.0, [] { return Audio (2, 24000); } },
                                           QuietCase { "DcAtMinus3dB", 48000.0, [] { return makeAudio (2, 24000, [] (int, int c) { return c == 0 ? 0.7f : -0.7f; }); } },
                                           QuietCase { "NoiseAtMinus20dB", 48000.0, [] { Noise noise (777); return makeAudio (2, 24000, [&] (int, int) { return 0.1f * noise.next(); }); } },
                                           QuietCase { "SineAt997HzAtMinus0p5dBTP", 44100.0, toneAt (997.0 / 44100.0, -0.5) },
                                           QuietCase { "QuarterRateSineAtMinus0p5dBTP", 48000.0, toneAt (0.25, -0.5) },
                                           QuietCase { "SineAt19kHzAtMinus0p5dBTP", 44100.0, toneAt (19000.0 / 44100.0, -0.5) },
                                           QuietCase { "SineAt21kHzAtMinus1dBTP", 44100.0, toneAt (21000.0 / 44100.0, -1.0) },
                                           QuietCase { "SineAt21p9kHzAtMinus1dBTP", 44100.0, toneAt (21900.0 / 44100.0, -1.0) },
                                           QuietCase { "UniformNoiseAtMinus0p6dBTP", 44100.0, noiseAt (4242, -0.6) },
                                           QuietCase { "UniformNoiseAtMinus0p6dBTPAt48k", 48000.0, noiseAt (99, -0.6) },
                                           QuietCase { "DecayingTrebleNoiseAtMinus0p6dBTP", 44100.0, decayingTrebleNoiseAt (-0.6) },
                                           QuietCase { "LoneSampleAtMinus0p6dB", 44100.0, [] { return makeAudio (2, 24000, [] (int i, int c) { return i == 12000 && c == 1 ? -fromDb (-0.6f) : 0.0f; }); } }),
                          nameOfCase);

TEST_P (LimiterOnQuietSignal, PassesBitIdenticalWithoutReduction)
{
    TruePeakSafetyLimiter limiter;
    limiter.prepare (GetParam().rate, 2);
    const auto lookahead = limiter.getLookaheadSamples();

    const auto input = GetParam().make();
    const auto output = process (limiter, input);

    for (int i = lookahead; i < output.frames(); ++i)
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (output.at (i, c), input.at (i - lookahead, c)) << "frame " << i << " channel " << c;

    EXPECT_EQ (limiter.getMaxGainReductionDb(), 0.0f);
    EXPECT_EQ (limiter.getSafetyClampCount(), 0);
}

//==============================================================================
struct LoudToneCase
{
    const char* name;
    double rate;
    double cyclesPerSample;
    double lowestDb;   // the output's true peak may sit this low, and no lower
};

class LimiterOnLoudTone : public testing::TestWithParam<LoudToneCase> {};

// A full-scale tone is brought to the ceiling, not below it: within 0.1 dB up
// to 0.45 fs, and no lower than -1 dBTP above (where a finite reconstruction
// decides what its true peak is). Both meters read it at the ceiling or
// below; the larger of its true peak and what the standard's meter can read
// of it wherever it falls on the grid is no lower than those bounds.
INSTANTIATE_TEST_SUITE_P (Tones, LimiterOnLoudTone,
                          testing::Values (LoudToneCase { "At997Hz", 44100.0, 997.0 / 44100.0, -0.5 },
                                           LoudToneCase { "At7350Hz", 44100.0, 7350.0 / 44100.0, -0.5 },
                                           LoudToneCase { "AtAQuarterOfTheRate", 48000.0, 0.25, -0.5 },
                                           LoudToneCase { "At19kHz", 44100.0, 19000.0 / 44100.0, -0.5 },
                                           LoudToneCase { "At045fs", 48000.0, 0.45, -0.5 },
                                           LoudToneCase { "At21kHz", 44100.0, 21000.0 / 44100.0, -1.0 },
                                           LoudToneCase { "At21p5kHz", 44100.0, 21500.0 / 44100.0, -1.0 },
                                           LoudToneCase { "At21p9kHz", 44100.0, 21900.0 / 44100.0, -1.0 }),
                          nameOfCase);

TEST_P (LimiterOnLoudTone, LeavesAtTheCeiling)
{
    TruePeakSafetyLimiter limiter;
    limiter.prepare (GetParam().rate, 2);

    const auto input = withSilenceAfter (toneAt (GetParam().cyclesPerSample, 0.0)(), limiter.getLookaheadSamples());
    const auto output = process (limiter, input);
    EXPECT_LE (ReferenceTruePeakMeter::toDb (measureLargerReading (output)), -0.4 + 0.01);
    EXPECT_GE (ReferenceTruePeakMeter::toDb (measureToneReading (output)), GetParam().lowestDb);
}

// Steady tones over the ceiling, 1 to 16 kHz at 44.1 and 48 kHz, and tones
// nudged off a sixth, a quarter and a third of the rate (whose peaks slide
// slowly across the sample grid): once settled, the gain holds still to within
// 0.02 dB, so nothing is heard pumping.
TEST (TruePeakSafetyLimiter, SteadyLoudTonesGetASteadyGain)
{
    for (const auto rate : { 44100.0, 48000.0 })
    {
        std::vector<double> frequencies;
        for (double f = 1000.0; f <= 16000.0; f += 500.0)
            frequencies.push_back (f);
        for (const auto divisor : { 6.0, 4.0, 3.0 })
            frequencies.push_back (rate / divisor * 1.0003);

        for (const auto frequency : frequencies)
        {
            TruePeakSafetyLimiter limiter;
            limiter.prepare (rate, 2);

            const auto frames = (int) rate;
            const auto input = makeAudio (2, frames, [&] (int i, int)
                                          { return (float) (1.4 * std::sin (2.0 * pi * frequency / rate * i + 0.2)) * fade (i, frames, 441); });
            const auto run = processRecordingGains (limiter, input);
            const auto settled = std::minmax_element (run.gains.begin() + frames / 4, run.gains.begin() + 3 * frames / 4);

            EXPECT_LT (20.0 * std::log10 (*settled.second / *settled.first), 0.02) << frequency << " Hz at " << rate;
        }
    }
}

//==============================================================================
// One gain for all channels: a peak in one channel turns the other down too.
class LimiterStereoLink : public testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P (LoudChannel, LimiterStereoLink, testing::Values (0, 1));

TEST_P (LimiterStereoLink, BothChannelsGetTheSameGain)
{
    const auto loud = GetParam();
    const auto quiet = 1 - loud;

    TruePeakSafetyLimiter limiter;
    limiter.prepare (48000.0, 2);
    const auto lookahead = limiter.getLookaheadSamples();

    const auto input = makeAudio (2, 9600, [&] (int i, int c) {
        const auto burst = i >= 2000 && i < 5000;
        return c == loud ? (float) ((burst ? 2.0 : 0.3) * std::sin (2.0 * pi * 1000.0 / 48000.0 * i))
                         : (float) (0.2 + 0.05 * std::sin (2.0 * pi * 300.0 / 48000.0 * i));
    });
    const auto output = process (limiter, input);

    auto lowestQuietGain = 1.0f;

    for (int i = lookahead; i < output.frames(); ++i)
    {
        const auto quietGain = output.at (i, quiet) / input.at (i - lookahead, quiet);
        lowestQuietGain = std::min (lowestQuietGain, quietGain);

        const auto loudIn = input.at (i - lookahead, loud);
        if (std::abs (loudIn) > 1.0e-3f)
        {
            ASSERT_NEAR (output.at (i, loud) / loudIn, quietGain, 1.0e-5f) << "frame " << i;
        }
    }

    EXPECT_LT (lowestQuietGain, 0.5f);  // 2.0 peaks need about -6.4 dB
}

//==============================================================================
TEST (TruePeakSafetyLimiter, NonFiniteInputBecomesSilenceAtThatPositionOnly)
{
    TruePeakSafetyLimiter limiter;
    limiter.prepare (48000.0, 2);
    const auto lookahead = limiter.getLookaheadSamples();

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    const std::vector<std::tuple<int, int, float>> bad = { { 100, 0, nan }, { 150, 1, nan }, { 200, 0, inf },
                                                           { 300, 1, -inf }, { 400, 0, nan }, { 400, 1, inf } };

    auto input = makeAudio (2, 2000, [] (int i, int c) { return (float) (0.5 * std::sin (0.01 * i + c)); });
    auto expected = input;

    for (auto [frame, channel, value] : bad)
    {
        input.at (frame, channel) = value;
        expected.at (frame, channel) = 0.0f;
    }

    const auto output = process (limiter, input);

    for (int i = lookahead; i < output.frames(); ++i)
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (output.at (i, c), expected.at (i - lookahead, c)) << "frame " << i << " channel " << c;

    EXPECT_EQ (limiter.getMaxGainReductionDb(), 0.0f);
}

TEST (TruePeakSafetyLimiter, NonFiniteInputAmongLoudAudioKeepsOutputFiniteAndLimited)
{
    TruePeakSafetyLimiter limiter;
    limiter.prepare (44100.0, 2);
    const auto lookahead = limiter.getLookaheadSamples();

    Noise noise (99);
    auto input = makeAudio (2, 8000, [&] (int i, int) {
        if (i % 97 == 13) return std::numeric_limits<float>::quiet_NaN();
        if (i % 89 == 7)  return (i % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity();
        return 4.0f * noise.next();
    });
    const auto output = process (limiter, input);

    for (int i = 0; i < output.frames(); ++i)
    {
        for (int c = 0; c < 2; ++c)
        {
            ASSERT_TRUE (std::isfinite (output.at (i, c))) << "frame " << i;
            EXPECT_LE (std::abs (output.at (i, c)), ceilingGain);

            if (i >= lookahead && ! std::isfinite (input.at (i - lookahead, c)))
            {
                EXPECT_EQ (output.at (i, c), 0.0f) << "frame " << i;
            }
        }
    }

    EXPECT_TRUE (std::isfinite (limiter.getLastGain()));
    EXPECT_TRUE (std::isfinite (limiter.getMaxGainReductionDb()));
}

// Where the gain is ceiling / peak, sample × gain may round to one step above the
// ceiling; the limiter keeps its gain a step lower so that never happens. Sudden
// jumps between silence and very loud noise make it cut hard over and over.
TEST (TruePeakSafetyLimiter, NoRoundingLiftsASampleAboveTheCeiling)
{
    for (const auto rate : { 22050.0, 44100.0, 96000.0 })
    {
        for (const auto channels : { 1, 2 })
        {
            TruePeakSafetyLimiter limiter;
            limiter.prepare (rate, channels);

            Noise noise ((std::uint32_t) rate + (std::uint32_t) channels);
            auto scale = 1.0f;
            const auto input = makeAudio (channels, 100000, [&] (int i, int) {
                if (i % 300 == 0)
                    scale = noise.next() > 0.0f ? 0.0f : std::pow (10.0f, 1.5f + 1.5f * noise.next());   // silence or 1 .. 1000
                return scale * noise.next();
            });

            auto loudest = 0.0f;
            for (const auto sample : process (limiter, withSilenceAfter (input, limiter.getLookaheadSamples())).samples)
                loudest = std::max (loudest, std::abs (sample));

            EXPECT_LE (loudest, ceilingGain) << rate << " Hz, " << channels << " channel(s)";
        }
    }
}

//==============================================================================
TEST (TruePeakSafetyLimiter, UnpreparedLimiterLeavesFramesUntouched)
{
    TruePeakSafetyLimiter limiter;
    EXPECT_EQ (limiter.getLookaheadSamples(), 0);

    const float original[] = { 0.3f, -5.0f, std::numeric_limits<float>::quiet_NaN() };

    for (int n : { 1, 2, 3 })
    {
        float frame[3];
        std::memcpy (frame, original, sizeof (frame));
        limiter.processFrame (frame, n);
        EXPECT_EQ (std::memcmp (frame, original, sizeof (frame)), 0) << "n = " << n;
    }

    EXPECT_EQ (limiter.getMaxGainReductionDb(), 0.0f);
}

// Calls without audio must neither touch memory nor advance the delay line.
TEST (TruePeakSafetyLimiter, EmptyOrNullFramesDoNothing)
{
    TruePeakSafetyLimiter limiter;
    limiter.prepare (48000.0, 2);
    const auto lookahead = limiter.getLookaheadSamples();

    std::vector<float> outputs;

    for (int i = 0; i < lookahead + 20; ++i)
    {
        float untouched[2] = { 7.0f, -7.0f };
        limiter.processFrame (nullptr, 2);
        limiter.processFrame (untouched, 0);
        limiter.processFrame (untouched, -1);
        ASSERT_EQ (untouched[0], 7.0f);
        ASSERT_EQ (untouched[1], -7.0f);

        float frame[2] = { i == 3 ? 0.5f : 0.0f, 0.0f };
        limiter.processFrame (frame, 2);
        outputs.push_back (frame[0]);
    }

    for (int i = 0; i < (int) outputs.size(); ++i)
        EXPECT_EQ (outputs[(size_t) i], i == 3 + lookahead ? 0.5f : 0.0f) << "frame " << i;
}

// Mono frames into a stereo limiter: the second ring channel must be fed
// silence, or stale loud audio would come back when stereo frames resume.
TEST (TruePeakSafetyLimiter, ShortFramesFeedSilenceToTheMissingChannel)
{
    TruePeakSafetyLimiter limiter;
    limiter.prepare (48000.0, 2);

    for (int i = 0; i < 2 * limiter.getRingLength(); ++i)
    {
        float frame[2] = { 0.1f, 1.0f };  // a loud right channel fills the ring
        limiter.processFrame (frame, 2);
    }

    for (int i = 0; i < 48000; ++i)
    {
        float frame[2] = { 0.1f, 123.0f };
        limiter.processFrame (frame, 1);
        ASSERT_EQ (frame[1], 123.0f) << "the unused slot was written at frame " << i;
    }

    const auto settledGain = limiter.getLastGain();
    EXPECT_GT (settledGain, 0.9999f);

    // Stereo again: had the right ring channel kept its loud past, the gain would drop to -0.4 dB.
    const auto input = makeAudio (2, 4800, [] (int i, int c) { return c == 0 ? 0.1f : (float) (0.001 * (i % 7)); });
    const auto run = processRecordingGains (limiter, input);

    EXPECT_GE (*std::min_element (run.gains.begin(), run.gains.end()), settledGain);
}

TEST (TruePeakSafetyLimiter, ChannelsBeyondThePreparedCountAreNotTouched)
{
    TruePeakSafetyLimiter limiter;
    limiter.prepare (48000.0, 1);
    const auto lookahead = limiter.getLookaheadSamples();

    for (int i = 0; i < lookahead + 10; ++i)
    {
        float frame[2] = { i == 0 ? 0.25f : 0.0f, 5.0f };
        limiter.processFrame (frame, 2);

        EXPECT_EQ (frame[0], i == lookahead ? 0.25f : 0.0f) << "frame " << i;
        EXPECT_EQ (frame[1], 5.0f) << "frame " << i;
    }

    EXPECT_EQ (limiter.getMaxGainReductionDb(), 0.0f);  // the loud second slot was never read
}

//==============================================================================
/** Release time constant (ms) measured from the gain on a quiet DC bed
    between 10 ms and 30 ms after a loud burst has fully left the limiter. */
struct ReleaseCase
{
    const char* name;
    int burstMs;
    double shortestMs, longestMs;
};

class LimiterRelease : public testing::TestWithParam<ReleaseCase> {};

INSTANTIATE_TEST_SUITE_P (Bursts, LimiterRelease,
                          testing::Values (ReleaseCase { "ShortBurstReleasesFast", 5, 35.0, 42.0 },
                                           ReleaseCase { "SustainedBurstReleasesSlowly", 2000, 150.0, 180.0 }),
                          nameOfCase);

TEST_P (LimiterRelease, GainRecoversTowardsUnityAtAProgramDependentRate)
{
    constexpr double rate = 48000.0;
    constexpr float bed = 0.25f;
    const auto burstFrames = (int) (GetParam().burstMs * rate / 1000.0);

    TruePeakSafetyLimiter limiter;
    limiter.prepare (rate, 1);
    const auto lookahead = limiter.getLookaheadSamples();

    // Every sample of the burst is 8 dB over the ceiling, so the reduction is steady.
    const auto input = makeAudio (1, burstFrames + 2 * (int) rate, [&] (int i, int) {
        return i < burstFrames ? ((i / 10) % 2 == 0 ? 2.5f : -2.5f) : bed;
    });
    const auto output = process (limiter, input);

    const auto gainAt = [&] (double msAfterBurst) {
        const auto frame = burstFrames + lookahead + 2 * limiter.getHoldWindow() + (int) (msAfterBurst * rate / 1000.0);
        return (double) output.at (frame, 0) / bed;
    };

    const auto early = gainAt (10.0), late = gainAt (30.0);
    ASSERT_LT (early, 0.9);
    ASSERT_GT (late, early);

    const auto timeConstantMs = 20.0 / std::log ((1.0 - early) / (1.0 - late));
    EXPECT_GE (timeConstantMs, GetParam().shortestMs);
    EXPECT_LE (timeConstantMs, GetParam().longestMs);

    // Two seconds later the limiter has let go completely: unity gain, and the
    // bed passes bit for bit.
    EXPECT_GT (gainAt (1900.0), 0.99989);
    EXPECT_EQ (limiter.getLastGain(), 1.0f);
    EXPECT_EQ (output.at (input.frames() - 1, 0), bed);
}

//==============================================================================
// The running sums of the smoothing stage are rebuilt every 262144 frames; a
// loud run across that point must neither break the ceiling nor disturb the
// gain, and must still release afterwards.
TEST (TruePeakSafetyLimiter, LongLoudRunStaysLimitedAndReleases)
{
    TruePeakSafetyLimiter limiter;
    limiter.prepare (48000.0, 1);

    Noise noise (2024);
    auto previousGain = 1.0f;
    auto largestStep = 0.0f;

    for (int i = 0; i < 300000; ++i)
    {
        float sample = 0.5f * (1.0f + (float) ((i / 4000) % 4)) * noise.next();
        limiter.processFrame (&sample, 1);
        ASSERT_LE (std::abs (sample), ceilingGain * (1.0f + 1.0e-6f)) << "frame " << i;

        largestStep = std::max (largestStep, std::abs (limiter.getLastGain() - previousGain));
        previousGain = limiter.getLastGain();
    }

    EXPECT_GT (limiter.getMaxGainReductionDb(), 3.0f);
    EXPECT_LT (largestStep, 0.1f);

    for (int i = 0; i < 96000; ++i)
    {
        float sample = 0.3f * noise.next();
        limiter.processFrame (&sample, 1);
    }

    EXPECT_GT (limiter.getLastGain(), 0.9999f);
    EXPECT_LE (limiter.getLastGain(), 1.0f);
}

TEST (TruePeakSafetyLimiter, ResetBehavesLikeAFreshlyPreparedLimiter)
{
    Noise noise (5);
    const auto loud = makeAudio (2, 6000, [&] (int, int) { return 3.0f * noise.next(); });
    const auto probe = makeAudio (2, 6000, [&] (int i, int c) { return i % 1000 < 400 ? 2.0f * noise.next() : 0.1f * (float) c; });

    TruePeakSafetyLimiter used;
    used.prepare (96000.0, 1);
    process (used, loud);
    used.prepare (48000.0, 2);
    process (used, loud);
    used.reset();

    TruePeakSafetyLimiter fresh;
    fresh.prepare (48000.0, 2);

    EXPECT_EQ (used.getMaxGainReductionDb(), 0.0f);
    EXPECT_EQ (used.getLastGain(), 1.0f);

    const auto fromUsed = process (used, probe);
    const auto fromFresh = process (fresh, probe);

    EXPECT_EQ (fromUsed.samples, fromFresh.samples);
    EXPECT_EQ (used.getMaxGainReductionDb(), fresh.getMaxGainReductionDb());
    EXPECT_EQ (used.getSafetyClampCount(), fresh.getSafetyClampCount());
}

TEST (TruePeakSafetyLimiter, MetersReportTheSteadyReductionAndCanBeZeroed)
{
    TruePeakSafetyLimiter limiter;
    limiter.prepare (48000.0, 1);

    // Samples at +-1 whose true peak is sqrt 2: 3.41 dB above the ceiling.
    const auto input = makeAudio (1, 4800, [] (int i, int) { return (float) (sqrt2 * std::sin (0.5 * pi * i + 0.25 * pi)); });
    process (limiter, input);  // the abrupt start overshoots; measure the steady part only
    limiter.resetStatistics();
    process (limiter, input);

    const auto estimate = largestEstimate (limiter, [] (int i) { return (float) (sqrt2 * std::sin (0.5 * pi * i + 0.25 * pi)); });
    EXPECT_NEAR (estimate, sqrt2, 0.04);
    EXPECT_NEAR (limiter.getMaxGainReductionDb(), 20.0 * std::log10 (estimate / ceilingGain), 0.02);

    limiter.resetStatistics();
    EXPECT_EQ (limiter.getMaxGainReductionDb(), 0.0f);
    EXPECT_EQ (limiter.getSafetyClampCount(), 0);
}

// The release and the meter take the reduction from a logarithm written out in
// float arithmetic: against 20 log10 (1 / gain) in double, over every binade
// from 1e-6 to 1 (every 61st float, and the floats on either side of each
// power of two and of the mantissa's sqrt 2 seam), and for what lies outside.
TEST (TruePeakSafetyLimiter, ReductionInDecibelsFollowsTheFormula)
{
    const auto exact = [] (float gain) { return 20.0 * std::log10 (1.0 / (double) gain); };
    const auto bitsOf = [] (float x) { std::uint32_t b; std::memcpy (&b, &x, sizeof (b)); return b; };
    const auto floatOf = [] (std::uint32_t b) { float x; std::memcpy (&x, &b, sizeof (x)); return x; };

    double worst = 0.0;
    const auto check = [&] (float gain)
    {
        const auto error = std::abs ((double) TruePeakSafetyLimiter::reductionDbOf (gain) - exact (gain));
        worst = std::max (worst, error);
        ASSERT_LT (error, 2.0e-5) << "gain " << gain;
    };

    for (auto bits = bitsOf (1.0e-6f); bits <= bitsOf (1.0f); bits += 61)
        check (floatOf (bits));

    for (auto gain = 1.0f; gain > 1.0e-6f; gain *= 0.5f)
        for (const auto seam : { gain, gain * 1.41421356f })
            for (const auto step : { -2, -1, 0, 1, 2 })
                if (const auto near = floatOf (bitsOf (seam) + (std::uint32_t) step); near >= 1.0e-6f && near <= 1.0f)
                    check (near);

    RecordProperty ("worstErrorDb", std::to_string (worst));
    EXPECT_EQ (TruePeakSafetyLimiter::reductionDbOf (1.0f), 0.0f);
    EXPECT_EQ (TruePeakSafetyLimiter::reductionDbOf (2.0f), 0.0f);
    EXPECT_NEAR (TruePeakSafetyLimiter::reductionDbOf (0.0f), 120.0f, 1.0e-4f);
    EXPECT_NEAR (TruePeakSafetyLimiter::reductionDbOf (std::numeric_limits<float>::quiet_NaN()), 120.0f, 1.0e-4f);
}

// What a batch of frames asks of the gain path, from each compiled copy called
// directly, against the formulas in double precision: the level a frame meets is
// its peak under the ceiling and p + (0.12 + 1.5 (1 - c / p)) n over it (p the
// true peak, n the near-fs/2 amplitude, c the ceiling); the gain it requires is
// c / level where that is below 1, with 20 log10 (level / c) dB of reduction;
// the final check's limit lies just below that gain, so that limit x level never
// exceeds the ceiling, and is 1 where nothing is asked or the level is not
// finite. Both copies round alike: the same bits.
TEST (LimiterTargets, EachCopyMeetsTheFormulas)
{
    namespace truepeak = pikora::dsp::truepeak;
    constexpr double silence = 1.0e-9;
    constexpr double c = ceilingGain;

    // Peaks under, at and over the ceiling, silent ones, huge ones and an infinite one.
    std::mt19937 random (3401);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    std::vector<truepeak::Estimates> batches (40);

    for (auto& batch : batches)
        for (size_t i = 0; i < batch.peaks.size(); ++i)
        {
            const auto kind = random() % 8;
            const auto peak = kind == 0 ? ceilingGain * unit (random)
                            : kind == 1 ? ceilingGain
                            : kind == 2 ? 0.0f
                            : kind == 3 ? 1.0e30f * unit (random)
                            : ceilingGain * std::pow (2.0f, 5.0f * unit (random));
            batch.peaks[i] = peak;
            batch.nearNyquist[i] = peak * unit (random) * unit (random);
        }

    batches.front().peaks[5] = std::numeric_limits<float>::infinity();

    std::vector<pikora::dsp::LimiterFrameTargets> fromEachCopy;
    const auto runs = pikora::test::copiesThisCpuRuns (pikora::dsp::limiterTargetCopiesForTesting());

    for (const auto& [copyName, findTargets] : runs)
    for (const auto count : { truepeak::maxCount, 13 })
    for (size_t b = 0; b < batches.size(); ++b)
    {
        SCOPED_TRACE (std::string (copyName) + ", batch " + std::to_string (b) + " of " + std::to_string (count));
        const auto& batch = batches[b];
        pikora::dsp::LimiterFrameTargets targets;
        findTargets (batch, count, ceilingGain, targets);

        if (count == truepeak::maxCount)
            fromEachCopy.push_back (targets);

        for (int i = 0; i < count; ++i)
        {
            const auto p = (double) batch.peaks[(size_t) i], n = (double) batch.nearNyquist[(size_t) i];
            const auto level = p > c ? p + (0.12 + 1.5 * (1.0 - c / p)) * n : p;
            const auto ratio = c / level;
            const auto reducing = level > silence && ratio < 1.0;
            const auto gotLevel = (double) targets.levels[(size_t) i];

            if (std::isinf (level))
                ASSERT_TRUE (std::isinf (gotLevel)) << "frame " << i;
            else
                ASSERT_NEAR (gotLevel, level, 1.0e-6 * level) << "frame " << i;

            ASSERT_NEAR (targets.required[(size_t) i], reducing ? ratio : 1.0, 1.0e-6 * (reducing ? ratio : 1.0)) << "frame " << i;
            ASSERT_NEAR (targets.reductionDb[(size_t) i], reducing ? 20.0 * std::log10 (1.0 / std::max (ratio, 1.0e-6)) : 0.0, 2.5e-5)
                << "frame " << i;

            const auto limit = (double) targets.limits[(size_t) i];

            if (reducing && std::isfinite (level))
            {
                // Measured from the level as found: the ratio's rounding and one float step.
                ASSERT_LE (limit * gotLevel, c) << "frame " << i;
                ASSERT_GE (limit, c / gotLevel * (1.0 - 2.5e-7)) << "frame " << i;
            }
            else
            {
                ASSERT_EQ (limit, 1.0) << "frame " << i;
            }
        }
    }

    // Both copies: the same bits for every batch.
    if (runs.size() == 2)
        for (size_t b = 0; b < batches.size(); ++b)
        {
            const auto& sse2 = fromEachCopy[b];
            const auto& avx2 = fromEachCopy[b + batches.size()];
            EXPECT_EQ (std::memcmp (&sse2, &avx2, sizeof (sse2)), 0) << "batch " << b;
        }
}

//==============================================================================
TEST (TruePeakEstimateOfRing, NonFiniteSamplesCountAsSilence)
{
    TruePeakSafetyLimiter limiter;
    limiter.prepare (48000.0, 1);
    const auto length = limiter.getRingLength();

    std::vector<float> clean ((size_t) length);
    for (int i = 0; i < length; ++i)
        clean[(size_t) i] = (float) (0.7 * std::sin (0.3 * i));

    for (auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        for (int hole : { 0, 5, length - 1 })  // includes windows that wrap around the ring's end
        {
            auto withHole = clean, withZero = clean;
            withHole[(size_t) hole] = bad;
            withZero[(size_t) hole] = 0.0f;

            for (int position = 0; position < length; ++position)
                ASSERT_EQ (limiter.estimateChannelTruePeakAt (withHole.data(), position),
                           limiter.estimateChannelTruePeakAt (withZero.data(), position))
                    << "hole " << hole << " position " << position;
        }
    }
}

} // namespace

//==============================================================================
// processBlock() estimates many frames side by side; it must give exactly what
// processFrame() gives frame after frame, whatever the block lengths: loud and
// quiet passages, non-finite samples, fewer or more channels than prepared, the
// shortest lookahead, and a reset halfway.
TEST (TruePeakSafetyLimiter, BlocksMatchFrameByFrameBitForBit)
{
    const struct { const char* name; double rate; int prepared; int given; } cases[] {
        { "stereo at 44.1 kHz", 44100.0, 2, 2 },
        { "mono at 48 kHz", 48000.0, 1, 1 },
        { "one channel into stereo at 96 kHz", 96000.0, 2, 1 },
        { "two channels into mono at 48 kHz", 48000.0, 1, 2 },
        { "stereo at 16 kHz, shortest lookahead", 16000.0, 2, 2 },
    };
    const int blockLengths[] { 1, 7, 32, 33, 100, 257, 64 };
    constexpr int frames = 8000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Noise noise (99);
        auto input = makeAudio (c.given, frames, [&noise] (int i, int)
        {
            const auto loudness = (i / 1000) % 3 == 0 ? fromDb (12.0f) : ((i / 1000) % 3 == 1 ? fromDb (-20.0f) : 1.0f);
            return i == 1234 ? std::numeric_limits<float>::quiet_NaN()
                 : i == 4321 ? std::numeric_limits<float>::infinity()
                             : loudness * noise.next();
        });

        TruePeakSafetyLimiter byFrame, byBlock;
        byFrame.prepare (c.rate, c.prepared);
        byBlock.prepare (c.rate, c.prepared);

        auto expected = input;
        std::vector<std::vector<float>> planar ((size_t) c.given, std::vector<float> ((size_t) frames));

        for (int ch = 0; ch < c.given; ++ch)
            for (int i = 0; i < frames; ++i)
                planar[(size_t) ch][(size_t) i] = input.at (i, ch);

        bool resetDone = false;

        for (int start = 0, block = 0; start < frames; ++block)
        {
            if (! resetDone && start >= frames / 2)
            {
                byFrame.reset();
                byBlock.reset();
                resetDone = true;
            }

            const auto length = std::min (blockLengths[block % 7], frames - start);
            std::array<float*, 2> channels {};

            for (int ch = 0; ch < c.given; ++ch)
                channels[(size_t) ch] = planar[(size_t) ch].data() + start;

            byBlock.processBlock (channels.data(), c.given, length);

            for (int i = start; i < start + length; ++i)
                byFrame.processFrame (&expected.at (i, 0), c.given);

            start += length;
        }

        int mismatches = 0;

        for (int ch = 0; ch < c.given; ++ch)
            for (int i = 0; i < frames; ++i)
                mismatches += std::memcmp (&planar[(size_t) ch][(size_t) i], &expected.at (i, ch), sizeof (float)) != 0;

        EXPECT_EQ (mismatches, 0);
        EXPECT_EQ (byBlock.getMaxGainReductionDb(), byFrame.getMaxGainReductionDb());
        EXPECT_GT (byBlock.getMaxGainReductionDb(), 6.0f);   // the loud passages were limited
        EXPECT_EQ (byBlock.getSafetyClampCount(), byFrame.getSafetyClampCount());
        EXPECT_EQ (byBlock.getLastGain(), byFrame.getLastGain());
    }
}
