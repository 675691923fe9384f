// The whole engine on hostile material: whatever comes in, at any rate from
// 8 to 192 kHz and any drive, nothing leaves above the -0.4 dBTP ceiling, as the tests' own long
// 16x meter measures it (within 0.01 dB for the meter itself).

#include "PluginProcessor.h"
#include "dsp/ReferenceTruePeakMeter.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>
#include <string>

namespace
{
using Processor = PikoraSaturationAudioProcessor;

constexpr double pi = 3.14159265358979323846;
constexpr double ceilingDb = -0.4;
constexpr double meterToleranceDb = 0.01;

struct Material
{
    const char* name;
    float inputGainDb;
    std::function<void (juce::AudioBuffer<float>& audio, int length, double rate)> fill;   // both channels, `length` frames
};

/** Fills both channels sample by sample. */
template <typename Sample>
std::function<void (juce::AudioBuffer<float>&, int, double)> eachSample (Sample sample)
{
    return [sample] (juce::AudioBuffer<float>& audio, int length, double rate)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                audio.setSample (ch, i, sample (i, ch, rate));
    };
}

float square (double phase)   { return std::fmod (phase, 1.0) < 0.5 ? 1.0f : -1.0f; }

const Material materials[] {
    { "FullBandNoise", 24.0f, [] (juce::AudioBuffer<float>& audio, int length, double)
      {
          juce::Random random (20261217);   // one generator, seeded once

          for (int ch = 0; ch < 2; ++ch)
              for (int i = 0; i < length; ++i)
                  audio.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
      } },
    { "QuarterRateSquareOppositePolarity", 0.0f, eachSample ([] (int i, int c, double) { return (c == 0 ? 1.0f : -1.0f) * square (i * 0.249); }) },
    { "EighthRateSquareOppositePolarity", 12.0f, eachSample ([] (int i, int c, double) { return (c == 0 ? 1.0f : -1.0f) * square (i * 0.1251); }) },
    { "QuarterRatePatternWith3dBBetweenSamples", 0.0f, eachSample ([] (int i, int, double) { return (float) (std::sqrt (2.0) * std::sin (0.5 * pi * i + 0.25 * pi)); }) },
    { "SweepAtPlus12dB", 12.0f, eachSample ([] (int i, int, double rate)
      {
          const auto t = i / rate, duration = 0.25, k = std::log (1000.0) / duration;
          return (float) std::sin (2.0 * pi * 20.0 * (std::exp (k * t) - 1.0) / k);
      }) },
    { "Impulses", 0.0f, eachSample ([] (int i, int c, double) { return (i % 997) == 100 + 7 * c ? 1.0f : 0.0f; }) },
    { "SilenceThenFullScale", 0.0f, eachSample ([] (int i, int c, double rate) { return i < (int) (0.1 * rate) ? 0.0f : (c == 0 ? 1.0f : -1.0f); }) },
};

struct Case
{
    const Material* material;
    double rate;
    float drivePercent;
};

std::vector<Case> allCases()
{
    std::vector<Case> cases;

    for (const auto& material : materials)
        for (auto rate : { 8000.0, 16000.0, 22050.0, 24000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
            for (auto drive : { 0.0f, 100.0f })
                cases.push_back ({ &material, rate, drive });

    return cases;
}

std::string nameOf (const testing::TestParamInfo<Case>& info)
{
    return std::string (info.param.material->name) + "At" + std::to_string ((int) info.param.rate)
         + "Drive" + std::to_string ((int) info.param.drivePercent);
}

void PrintTo (const Case& c, std::ostream* os)   { *os << c.material->name << " " << c.rate << " Hz, drive " << c.drivePercent; }

class EngineOnHostileMaterial : public testing::TestWithParam<Case> {};

INSTANTIATE_TEST_SUITE_P (Materials, EngineOnHostileMaterial, testing::ValuesIn (allCases()), nameOf);

TEST_P (EngineOnHostileMaterial, TruePeakStaysAtOrBelowTheCeiling)
{
    const auto& param = GetParam();
    constexpr int blockSize = 128;

    Processor processor;
    const auto set = [&] (const char* id, float value)
    {
        auto* parameter = processor.parameterState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };

    set ("drive", param.drivePercent);
    set ("input", param.material->inputGainDb);
    processor.prepareToPlay (param.rate, blockSize);

    // A quarter of a second of the material, then silence until everything
    // still in the delays has come out.
    const auto length = (int) (0.25 * param.rate);
    const auto total = length + processor.getLatencySamples() + blockSize;
    juce::AudioBuffer<float> audio (2, total);
    audio.clear();

    param.material->fill (audio, length, param.rate);

    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += blockSize)
    {
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, std::min (blockSize, total - start));
        processor.processBlock (block, midi);
    }

    static const ReferenceTruePeakMeter meter;

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto truePeakDb = ReferenceTruePeakMeter::toDb (meter.measure (audio.getReadPointer (ch), total));
        const auto standardDb = ReferenceTruePeakMeter::toDb (StandardTruePeakMeter::measure (audio.getReadPointer (ch), total));
        RecordProperty ("truePeakDbChannel" + std::to_string (ch), std::to_string (truePeakDb));
        RecordProperty ("standardTruePeakDbChannel" + std::to_string (ch), std::to_string (standardDb));
        EXPECT_LE (truePeakDb, ceilingDb + meterToleranceDb) << "channel " << ch;
        EXPECT_LE (standardDb, ceilingDb + meterToleranceDb) << "channel " << ch << ", on the standard's meter";
    }
}

} // namespace

//==============================================================================
namespace
{
struct SteadyToneCase
{
    double rate;
    double frequency;
    float amplitude;
    float inputGainDb;
    float outputGainDb = 0.0f;   // above 0 the limiter works on every peak
};

std::vector<SteadyToneCase> steadyToneCases()
{
    std::vector<SteadyToneCase> cases;

    for (auto rate : { 44100.0, 48000.0 })
        for (int kHz = 1; kHz <= 16; ++kHz)
        {
            cases.push_back ({ rate, 1000.0 * kHz, 0.891f, 0.0f });    // -1 dBFS
            cases.push_back ({ rate, 1000.0 * kHz, 0.251f, 12.0f });   // -12 dBFS, +12 dB in

            for (auto outputGainDb : { 6.0f, 12.0f })
                cases.push_back ({ rate, 1000.0 * kHz, 0.891f, 0.0f, outputGainDb });
        }

    // A third harmonic at half the rate, where a top band that passed would
    // beat (at 48 kHz it is the 8 kHz tone above).
    for (auto outputGainDb : { 6.0f, 12.0f })
        cases.push_back ({ 44100.0, 7350.0, 0.891f, 0.0f, outputGainDb });

    return cases;
}

std::string nameOfTone (const testing::TestParamInfo<SteadyToneCase>& info)
{
    return std::to_string ((int) info.param.frequency) + "HzAt" + std::to_string ((int) info.param.rate)
         + (info.param.inputGainDb > 0.0f ? "Minus12dBFSPlus12dBIn" : "Minus1dBFS")
         + (info.param.outputGainDb > 0.0f ? "Plus" + std::to_string ((int) info.param.outputGainDb) + "dBOut" : "");
}

class EngineOnSteadyTone : public testing::TestWithParam<SteadyToneCase> {};

INSTANTIATE_TEST_SUITE_P (Tones, EngineOnSteadyTone, testing::ValuesIn (steadyToneCases()), nameOfTone);

// A steady tone at full drive comes out unmodulated: no line within 150 Hz of
// the fundamental is less than 60 dB below it (a wobble of about 0.02 dB at
// most). These tones come close to the ceiling, or with +6 and +12 dB of
// output gain go over it, so that the limiter works on every peak; an
// estimate that swung with the waveform, read them high, or followed content
// left near half the rate would set the limiter pumping. The tone has a whole number of
// cycles in the analysed window, so every line the engine makes from it falls
// on a bin and nothing leaks.
TEST_P (EngineOnSteadyTone, IsNotPumpedByTheLimiter)
{
    const auto& param = GetParam();
    constexpr int fftOrder = 15, windowLength = 1 << fftOrder, blockSize = 256;
    const auto bin = std::round (param.frequency * windowLength / param.rate);
    const auto frequency = bin * param.rate / windowLength;

    Processor processor;
    const auto set = [&] (const char* id, float value)
    {
        auto* parameter = processor.parameterState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };

    set ("drive", 100.0f);
    set ("input", param.inputGainDb);
    set ("output", param.outputGainDb);
    processor.prepareToPlay (param.rate, blockSize);

    // Half a second to settle, then the window.
    const auto settle = (int) (0.5 * param.rate) / blockSize * blockSize;
    const auto total = settle + windowLength;
    juce::AudioBuffer<float> audio (2, total);

    for (int i = 0; i < total; ++i)
        for (int ch = 0; ch < 2; ++ch)
            audio.setSample (ch, i, param.amplitude * (float) std::sin (2.0 * pi * frequency * i / param.rate));

    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += blockSize)
    {
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, std::min (blockSize, total - start));
        processor.processBlock (block, midi);
    }

    std::vector<float> spectrum ((size_t) (2 * windowLength), 0.0f);
    std::copy (audio.getReadPointer (0) + settle, audio.getReadPointer (0) + total, spectrum.begin());
    juce::dsp::FFT (fftOrder).performFrequencyOnlyForwardTransform (spectrum.data());

    const auto fundamental = spectrum[(size_t) bin];
    const auto reach = (int) std::ceil (150.0 * windowLength / param.rate);
    auto loudestNeighbour = 0.0f;

    for (int k = -reach; k <= reach; ++k)
        if (k != 0)
            loudestNeighbour = std::max (loudestNeighbour, spectrum[(size_t) (bin + k)]);

    const auto belowDb = 20.0 * std::log10 (fundamental / std::max (loudestNeighbour, 1.0e-20f));
    RecordProperty ("neighboursBelowFundamentalDb", std::to_string (belowDb));
    EXPECT_GE (belowDb, 60.0);
}
} // namespace
