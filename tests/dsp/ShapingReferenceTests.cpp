// The shaping stage against its formulas, evaluated here in double precision
// and sharing no code with the plug-in: the clip and fold, their antiderivatives
// and anti-aliased means, the drive mapping and the makeup measurement. Also:
// the SSE2 and AVX2 copies of the vector passes give the same bits, and a
// sustained tone at full drive comes out as its harmonics and nothing else.

#include "PluginProcessor.h"
#include "dsp/OversampledShaping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace
{
using Processor = PikoraSaturationAudioProcessor;
using pikora::dsp::ShapingRun;

constexpr double pi = 3.14159265358979323846;

//==============================================================================
namespace exact
{
    /** m - m^3/4 + m^4/16 below 2, then 1; odd. */
    double clip (double x)
    {
        const auto m = std::abs (x);
        return std::copysign (m >= 2.0 ? 1.0 : m - m * m * m / 4.0 + m * m * m * m / 16.0, x);
    }

    /** Its integral from 0: m^2/2 - m^4/16 + m^5/80 below 2 (1.4 at the knee), then m - 0.6. */
    double clipAntiderivative (double x)
    {
        const auto m = std::abs (x);
        return m >= 2.0 ? m - 0.6 : m * m / 2.0 - std::pow (m, 4.0) / 16.0 + std::pow (m, 5.0) / 80.0;
    }

    double fold (double x)                 { return 2.8 * std::pow (x, 5.0) - 2.8 * std::pow (x, 3.0); }
    double foldAntiderivative (double x)   { return 2.8 / 6.0 * std::pow (x, 6.0) - 0.7 * std::pow (x, 4.0); }

    /** The mean of a curve f between x and y, from its antiderivative F. Closer
        than 1e-6, the curve at the midpoint is nearer the mean (by 1e-12 for
        these curves) than the quotient, which loses about 1e-16 / |x - y|. */
    double meanBetween (double (*antiderivative) (double), double (*curve) (double), double x, double y)
    {
        return std::abs (x - y) < 1.0e-6 ? curve (0.5 * (x + y))
                                         : (antiderivative (x) - antiderivative (y)) / (x - y);
    }

    double smoothStep (double t)
    {
        t = std::clamp (t, 0.0, 1.0);
        return t * t * (3.0 - 2.0 * t);
    }

    struct Drive
    {
        double preGain, foldAmount, wetMix, evenAmount;
    };

    /** +20 d^1.6 dB into the clipper, the fold from 72 %, the shaped signal over the first fifth. */
    Drive driveMapping (double d)
    {
        return { std::pow (10.0, std::pow (d, 1.6)), smoothStep ((d - 0.72) / 0.28), smoothStep (d / 0.2),
                 0.8 * d * d * (1.0 - d) * (1.0 - d) };
    }

    double shape (double x, const Drive& drive)
    {
        const auto c = clip (x * drive.preGain);
        return (fold (c) * drive.foldAmount + c) / drive.preGain;
    }

    /** The gain that brings one period of a -18 dBFS sine, shaped at this drive
        (the even term's DC taken out by the period's own mean), to the dry
        sine's level raised by 8 d^1.5 dB; held within 0.1 .. 16. */
    double makeupGain (double d)
    {
        constexpr int length = 2048;
        const auto amplitude = std::pow (10.0, -18.0 / 20.0);
        const auto drive = driveMapping (d);

        std::vector<double> dry (length), shaped (length);
        double meanSquare = 0.0;

        for (int j = 0; j < length; ++j)
        {
            dry[(size_t) j] = amplitude * std::sin (2.0 * pi * j / length);
            shaped[(size_t) j] = shape (dry[(size_t) j], drive);
            meanSquare += shaped[(size_t) j] * shaped[(size_t) j] / length;
        }

        double wetMeanSquare = 0.0;

        for (int j = 0; j < length; ++j)
        {
            const auto y = shaped[(size_t) j], h = dry[(size_t) j];
            const auto out = ((y * y - meanSquare) * drive.evenAmount + y - h) * drive.wetMix + h;
            wetMeanSquare += out * out / length;
        }

        const auto target = std::pow (10.0, 8.0 * std::pow (d, 1.5) / 20.0);
        return std::clamp (target * amplitude / std::sqrt (2.0) / std::sqrt (wetMeanSquare), 0.1, 16.0);
    }

    /** The anti-aliased clip then fold of one channel's oversampled stream. */
    class Shaper
    {
    public:
        double process (double x, const Drive& drive)
        {
            const auto u = std::clamp (x, -1024.0, 1024.0) * drive.preGain;
            const auto c = meanBetween (clipAntiderivative, clip, u, previousClipInput);
            const auto h = meanBetween (foldAntiderivative, fold, c, previousFoldInput);
            previousClipInput = u;
            previousFoldInput = c;
            return (h * drive.foldAmount + c) / drive.preGain;
        }

    private:
        double previousClipInput = 0.0, previousFoldInput = 0.0;
    };
} // namespace exact

//==============================================================================
/** Runs a stereo oversampled stream through one copy of the vector clip and
    fold, a run at a time, carrying each run's last frame into the next as the
    processor does. drive(frame) gives each frame's drive; frames sharing a
    drive go through in one call. */
std::vector<float> shipClipAndFold (pikora::dsp::ClipAndFoldFunction clipAndFold, const std::vector<float>& stream,
                                    const std::function<float (int)>& driveAt, int framesPerDrive)
{
    constexpr int channels = 2;
    ShapingRun run;
    std::vector<float> wet;

    for (size_t start = 0; start < stream.size(); start += ShapingRun::maxElements)
    {
        const auto elements = (int) std::min ((size_t) ShapingRun::maxElements, stream.size() - start);
        std::copy_n (stream.begin() + (long) start, elements, run.oversampled.begin());

        for (int begin = 0; begin < elements; begin += framesPerDrive * channels)
        {
            const auto params = Processor::makeBaseSaturationParams (driveAt ((int) (start / channels) + begin / channels));
            clipAndFold (run, begin, std::min (elements, begin + framesPerDrive * channels), channels,
                         params.preGain, params.foldAmount);
        }

        wet.insert (wet.end(), run.wet.begin(), run.wet.begin() + elements);

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto last = (size_t) (ShapingRun::history + elements - channels + ch);
            const auto slot = (size_t) (ShapingRun::history - channels + ch);
            run.clipInput[slot] = run.clipInput[last];
            run.clipAntiderivative[slot] = run.clipAntiderivative[last];
            run.foldInput[slot] = run.foldInput[last];
        }
    }

    return wet;
}

struct Copy
{
    const char* name;
    pikora::dsp::ClipAndFoldFunction clipAndFold;
    pikora::dsp::BlendWithDryFunction blendWithDry;
};

std::vector<Copy> vectorCopies()
{
    const auto& clip = pikora::dsp::clipAndFoldCopiesForTesting();
    const auto& blend = pikora::dsp::blendWithDryCopiesForTesting();
    std::vector<Copy> copies { { "SSE2", clip.baseline, blend.baseline } };

    if (pikora::dsp::simd::cpuHasAvx2())
        copies.push_back ({ "AVX2", clip.avx2, blend.avx2 });

    return copies;
}

//==============================================================================
TEST (ShapingReference, DriveMappingAndMakeupTableFollowTheFormulas)
{
    Processor processor;
    processor.prepareMakeupTable();

    for (int i = 0; i <= Processor::makeupTableSize - 1; i += 4)
    {
        const auto d = (double) i / 256.0;
        const auto shipped = Processor::makeBaseSaturationParams ((float) d);
        const auto formula = exact::driveMapping (d);

        EXPECT_NEAR (shipped.preGain, formula.preGain, 2.0e-6 * formula.preGain) << "drive " << d;
        EXPECT_NEAR (shipped.foldAmount, formula.foldAmount, 2.0e-6) << "drive " << d;
        EXPECT_NEAR (shipped.wetMix, formula.wetMix, 2.0e-6) << "drive " << d;
        EXPECT_NEAR (shipped.evenAmount, formula.evenAmount, 1.0e-8) << "drive " << d;

        const auto makeup = exact::makeupGain (d);
        EXPECT_NEAR (processor.getMakeupTable()[(size_t) i], makeup, 2.0e-5 * makeup) << "drive " << d;
    }
}

//==============================================================================
struct StreamCase
{
    const char* name;
    std::function<float (int frame, int channel)> sample;   // oversampled stream, 16 x 44.1 kHz
    std::function<float (int frame)> drive;
    int framesPerDrive;                                       // one host sample's frames while the drive moves
};

constexpr double oversampledRate = 16.0 * 44100.0;
constexpr int streamFrames = 40000;

float sineAt (int frame, double hz, double amplitude, double phase = 0.0)
{
    return (float) (amplitude * std::sin (2.0 * pi * hz * frame / oversampledRate + phase));
}

float noiseAt (int frame, int channel)
{
    juce::Random random ((juce::int64) frame * 2 + channel + 1);
    return random.nextFloat() * 2.4f - 1.2f;
}

const StreamCase streamCases[] {
    { "BassAtFullDrive",      [] (int i, int c) { return sineAt (i, 50.8, 0.2, c); },          [] (int) { return 1.0f; }, streamFrames },
    { "KiloHertzAtFullDrive", [] (int i, int c) { return sineAt (i, 1001.2, 0.32, c); },       [] (int) { return 1.0f; }, streamFrames },
    { "LoudTrebleAt75",       [] (int i, int c) { return sineAt (i, 9000.0, 1.5, 0.5 * c); },  [] (int) { return 0.75f; }, streamFrames },
    { "NoiseAtFullDrive",     noiseAt,                                                          [] (int) { return 1.0f; }, streamFrames },
    { "QuietNoiseAt40",       [] (int i, int c) { return 0.01f * noiseAt (i, c); },             [] (int) { return 0.4f; }, streamFrames },
    { "BassUnderADriveRamp",  [] (int i, int c) { return sineAt (i, 96.4, 0.4, c); },
                              [] (int i) { return (float) std::clamp ((double) i / streamFrames * 1.2, 0.0, 1.0); }, 16 },
};

void PrintTo (const StreamCase& c, std::ostream* os)   { *os << c.name; }

class ShippedShaping : public testing::TestWithParam<StreamCase> {};

INSTANTIATE_TEST_SUITE_P (Streams, ShippedShaping, testing::ValuesIn (streamCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// Every output sample of each compiled copy against the formulas. The float
// path rounds its input times the pre-gain, the curves and the fold (whose
// slope reaches 5.6) at about 6e-8 each, so a few times 1e-7 of the output's
// scale is what rounding explains; a quotient of nearly equal antiderivatives
// would be off by up to 1e-2.
TEST_P (ShippedShaping, FollowsTheFormulasToRoundingInEveryCopy)
{
    const auto& param = GetParam();
    std::vector<float> stream;

    for (int i = 0; i < streamFrames; ++i)
        for (int c = 0; c < 2; ++c)
            stream.push_back (param.sample (i, c));

    std::vector<double> expected;
    std::vector<exact::Shaper> shapers (2);

    for (int i = 0; i < streamFrames; ++i)
    {
        const auto first = i - i % param.framesPerDrive;
        const auto drive = exact::driveMapping ((double) param.drive (first));

        for (int c = 0; c < 2; ++c)
            expected.push_back (shapers[(size_t) c].process ((double) stream[(size_t) (2 * i + c)], drive));
    }

    for (const auto& copy : vectorCopies())
    {
        const auto shipped = shipClipAndFold (copy.clipAndFold, stream, param.drive, param.framesPerDrive);
        ASSERT_EQ (shipped.size(), expected.size());

        double worst = 0.0;
        size_t worstAt = 0;

        for (size_t k = 0; k < shipped.size(); ++k)
        {
            const auto error = std::abs ((double) shipped[k] - expected[k]);

            if (error > worst)
            {
                worst = error;
                worstAt = k;
            }
        }

        EXPECT_LT (worst, 1.0e-6) << copy.name << ": worst error " << worst << " at frame " << worstAt / 2
                                  << " (expected " << expected[worstAt] << ", got " << shipped[worstAt] << ")";
    }
}

//==============================================================================
// Both copies of each pass on the same material, with settings changing from
// stretch to stretch and stretches that end mid-vector: the same bits.
TEST (VectorCopies, GiveTheSameBits)
{
    const auto copies = vectorCopies();

    if (copies.size() < 2)
        GTEST_SKIP() << "this CPU has no AVX2: only the SSE2 copy can run";

    std::vector<std::vector<float>> outputs;

    for (const auto& copy : copies)
    {
        ShapingRun run;
        juce::Random random (7);

        for (auto& x : run.oversampled)
            x = random.nextFloat() * 4.0f - 2.0f;

        for (auto& x : run.squaredMid)
            x = random.nextFloat() * 0.01f;

        std::vector<float> result;

        for (int begin = 0, stretch = 0; begin < ShapingRun::maxElements; begin += 2 * 13, ++stretch)
        {
            const auto end = std::min (ShapingRun::maxElements, begin + 2 * 13);
            const auto params = Processor::makeBaseSaturationParams ((float) (stretch % 11) / 10.0f);
            copy.clipAndFold (run, begin, end, 2, params.preGain, params.foldAmount);
            result.insert (result.end(), run.wet.begin() + begin, run.wet.begin() + end);
            copy.blendWithDry (run, begin, end, 2, params.evenAmount, params.wetMix);
        }

        // And a mono stretch, whose frames are one element each.
        copy.blendWithDry (run, 3, 3 + 37, 1, 0.03f, 0.7f);

        result.insert (result.end(), run.oversampled.begin(), run.oversampled.end());
        outputs.push_back (result);
    }

    ASSERT_EQ (outputs[0].size(), outputs[1].size());
    EXPECT_EQ (std::memcmp (outputs[0].data(), outputs[1].data(), outputs[0].size() * sizeof (float)), 0);
}

//==============================================================================
/** In-place radix-2 FFT in double precision. */
void fft (std::vector<std::complex<double>>& data)
{
    const auto n = data.size();

    for (size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;

        if (i < j)
            std::swap (data[i], data[j]);
    }

    for (size_t length = 2; length <= n; length <<= 1)
    {
        const auto step = std::polar (1.0, -2.0 * pi / (double) length);

        for (size_t start = 0; start < n; start += length)
        {
            std::complex<double> w (1.0);

            for (size_t k = 0; k < length / 2; ++k, w *= step)
            {
                const auto a = data[start + k], b = data[start + k + length / 2] * w;
                data[start + k] = a + b;
                data[start + k + length / 2] = a - b;
            }
        }
    }
}

struct ToneCase
{
    const char* name;
    int cycles;       // in the analysed window; a prime, so no harmonic lines up with anything else
    float levelDb;
    float drivePercent;
    double barDb;     // energy between the harmonics, relative to all of it, at most
};

// 2^17 samples at 44.1 kHz: 151 cycles is 50.8 Hz, 283 is 95.2 Hz, 619 is
// 208.3 Hz and 2971 is 999.6 Hz.
const ToneCase toneCases[] {
    { "Bass50HzAtFullDrive",     151, -14.0f, 100.0f, -100.0 },
    { "Bass95HzAtFullDrive",     283, -20.0f, 100.0f, -100.0 },
    { "Low208HzAtFullDrive",     619,  -6.0f, 100.0f, -100.0 },
    { "Bass50HzAt75",            151, -14.0f,  75.0f, -100.0 },
    { "KiloHertzAtFullDrive",   2971, -10.0f, 100.0f,  -95.0 },
};

void PrintTo (const ToneCase& c, std::ostream* os)   { *os << c.name; }

class SustainedTone : public testing::TestWithParam<ToneCase> {};

INSTANTIATE_TEST_SUITE_P (Tones, SustainedTone, testing::ValuesIn (toneCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// The whole engine on a steady tone, in blocks of 100 samples (which share no
// period with the tone or the window). Whatever lies between the harmonics
// from 20 Hz to 20 kHz is error: rounding, aliasing, or arithmetic gone wrong.
TEST_P (SustainedTone, ComesOutAsItsHarmonicsAlone)
{
    constexpr double rate = 44100.0;
    constexpr int window = 1 << 17;
    constexpr int settle = 44100;
    constexpr int blockSize = 100;
    const auto& param = GetParam();

    Processor processor;
    const auto set = [&] (const char* id, float value)
    {
        auto* parameter = processor.parameterState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };

    set ("drive", param.drivePercent);
    set ("output", -12.0f);   // keeps the limiter out of it
    processor.prepareToPlay (rate, blockSize);

    const auto total = settle + window + processor.getLatencySamples();
    const auto amplitude = std::pow (10.0, param.levelDb / 20.0);
    const auto frequency = param.cycles * rate / window;
    juce::AudioBuffer<float> signal (2, total);

    for (int i = 0; i < total; ++i)
        for (int ch = 0; ch < 2; ++ch)
            signal.setSample (ch, i, (float) (amplitude * std::sin (2.0 * pi * frequency * i / rate)));

    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += blockSize)
    {
        const auto length = std::min (blockSize, total - start);
        juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, start, length);
        processor.processBlock (block, midi);
    }

    std::vector<std::complex<double>> spectrum ((size_t) window);

    for (int i = 0; i < window; ++i)
        spectrum[(size_t) i] = signal.getSample (0, total - window + i);

    fft (spectrum);

    double all = 0.0, between = 0.0;

    for (int bin = 1; bin < window / 2; ++bin)
    {
        const auto energy = std::norm (spectrum[(size_t) bin]);
        const auto hz = bin * rate / window;
        all += energy;

        if (bin % param.cycles != 0 && hz >= 20.0 && hz <= 20000.0)
            between += energy;
    }

    const auto relativeDb = 10.0 * std::log10 (between / all);
    EXPECT_LT (relativeDb, param.barDb) << "energy between the harmonics: " << relativeDb << " dB";
    std::cout << "[          ] " << param.name << ": " << relativeDb << " dB between the harmonics" << std::endl;
}

} // namespace
