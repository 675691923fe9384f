// The whole engine on hostile material: whatever comes in, at any rate and
// drive, nothing leaves above the -0.4 dBTP ceiling, as the tests' own long
// 16x meter measures it (within 0.01 dB for the meter itself).

#include "PluginProcessor.h"
#include "dsp/ReferenceTruePeakMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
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
    std::function<float (int i, int channel, double rate)> sample;
};

float square (double phase)   { return std::fmod (phase, 1.0) < 0.5 ? 1.0f : -1.0f; }

const Material materials[] {
    { "FullBandNoise", 24.0f, [] (int i, int c, double)
      {
          juce::Random random ((juce::int64) i * 2 + c + 1);
          return random.nextFloat() * 2.0f - 1.0f;
      } },
    { "QuarterRateSquareOppositePolarity", 0.0f, [] (int i, int c, double) { return (c == 0 ? 1.0f : -1.0f) * square (i * 0.249); } },
    { "EighthRateSquareOppositePolarity", 12.0f, [] (int i, int c, double) { return (c == 0 ? 1.0f : -1.0f) * square (i * 0.1251); } },
    { "QuarterRatePatternWith3dBBetweenSamples", 0.0f, [] (int i, int, double) { return (float) (std::sqrt (2.0) * std::sin (0.5 * pi * i + 0.25 * pi)); } },
    { "SweepAtPlus12dB", 12.0f, [] (int i, int, double rate)
      {
          const auto t = i / rate, duration = 0.25, k = std::log (1000.0) / duration;
          return (float) std::sin (2.0 * pi * 20.0 * (std::exp (k * t) - 1.0) / k);
      } },
    { "Impulses", 0.0f, [] (int i, int c, double) { return (i % 997) == 100 + 7 * c ? 1.0f : 0.0f; } },
    { "SilenceThenFullScale", 0.0f, [] (int i, int c, double rate) { return i < (int) (0.1 * rate) ? 0.0f : (c == 0 ? 1.0f : -1.0f); } },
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
        for (auto rate : { 44100.0, 48000.0, 96000.0 })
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

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            audio.setSample (ch, i, param.material->sample (i, ch, param.rate));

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
        RecordProperty ("truePeakDbChannel" + std::to_string (ch), std::to_string (truePeakDb));
        EXPECT_LE (truePeakDb, ceilingDb + meterToleranceDb) << "channel " << ch;
    }
}

} // namespace
