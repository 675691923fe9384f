// The audio path as plain scalar code, for the equivalence tests only: the
// oversampler's plain copy, fed the whole chunk at once, the shaping one sample
// and one channel at a time with branches, and the limiter fed one frame at a
// time. It checks what the vector path adds (its passes, runs and stretches,
// the oversampler's fused copy, the resting), not the arithmetic of the curves
// or the filters: it follows a processor's parameters and calls the
// processor's drive mapping, makeup table and anti-aliased curves, the same
// templates the vector passes instantiate for eight floats, here for one.
// ShapingReferenceTests and HalfBandOversamplerTests hold those against the
// formulas in double precision.

#pragma once

#include "PluginProcessor.h"

#include <cmath>
#include <memory>
#include <vector>

namespace reference
{

using Processor = PikoraSaturationAudioProcessor;

//==============================================================================
// The sanitiser with its original branches.
inline float sanitise (float x)
{
    // The finite test comes first because a NaN fails both comparisons in jlimit and would pass
    // through. An infinity becomes 0, not 1024.
    return std::isfinite (x) ? juce::jlimit (-1024.0f, 1024.0f, x) : 0.0f;
}

//==============================================================================
/** The whole block loop, for a prepared processor's parameters. */
class ScalarReferencePath final
{
public:
    // Keeps a reference, so the processor must outlive this object. Its parameters are read again
    // at each process() call.
    explicit ScalarReferencePath (const Processor& processorToFollow) : processor (processorToFollow) {}

    void prepare (double sampleRate, int samplesPerBlock, int numChannels)
    {
        rate = sampleRate;
        maxBlockSize = samplesPerBlock;
        channels = numChannels;

        int order = 0;
        while (order < 4 && rate * (double) (1 << order) < 700000.0)
            ++order;

        factor = 1 << order;
        oversampler.prepare (channels, order, 1);
        oversampler.useFusedMultiplyAdds (false);
        oversampled.assign ((size_t) (maxBlockSize * factor * channels), 0.0f);
        oversamplerLatency = juce::jmax (0, (int) std::lround (oversampler.getLatencyInSamples()));

        limiter.prepare (rate, channels);
        totalLatency = limiter.getLookaheadSamples() + oversamplerLatency;

        chunkParams.assign ((size_t) maxBlockSize, {});
        bypassDry.setSize (2, maxBlockSize);
        engageDry.setSize (2, maxBlockSize);
        bypassDelay.setSize (2, juce::jmax (1, totalLatency));
        dryDelay.setSize (2, juce::jmax (1, oversamplerLatency));

        for (auto* buffer : { &bypassDry, &engageDry, &bypassDelay, &dryDelay })
            buffer->clear();

        driveSmoother.reset (rate, 0.02);
        inputGainSmoother.reset (rate, 0.02);
        outputGainSmoother.reset (rate, 0.02);
        engageSmoother.reset (rate, 0.01);
        activeSmoother.reset (rate, 0.006);

        servoA.prepare ((double) factor * rate, 5.0);
        servoB.prepare ((double) factor * rate, 5.0);

        const auto drive = readDrive();
        driveSmoother.setCurrentAndTargetValue (drive);
        inputGainSmoother.setCurrentAndTargetValue (readGain ("input"));
        outputGainSmoother.setCurrentAndTargetValue (readGain ("output"));
        engageSmoother.setCurrentAndTargetValue (drive > 0.0f ? 1.0f : 0.0f);
        activeSmoother.setCurrentAndTargetValue (1.0f);
    }

    int getLatencySamples() const   { return totalLatency; }

    void process (juce::AudioBuffer<float>& buffer, bool bypassed)
    {
        juce::ScopedNoDenormals noDenormals;

        // A drive that leaves a settled 0 waits out the warm-up, sample by sample.
        const auto drive = readDrive();
        const auto onCleanPath = ! driveSmoother.isSmoothing() && driveSmoother.getCurrentValue() <= 0.0f
                              && ! engageSmoother.isSmoothing() && engageSmoother.getCurrentValue() <= 0.0f;

        if (onCleanPath && drive > 0.0f)
        {
            warmUpLeft = warmUpLeft > 0 ? warmUpLeft : Processor::warmUpSamples;
            drivePastWarmUp = drive;
        }
        else
        {
            warmUpLeft = 0;
            driveSmoother.setTargetValue (drive);
        }

        inputGainSmoother.setTargetValue (readGain ("input"));
        outputGainSmoother.setTargetValue (readGain ("output"));

        if (! activeInitialised)
            activeSmoother.setCurrentAndTargetValue ((bypassed || lastBlockBypassed) ? 0.0f : 1.0f);

        activeSmoother.setTargetValue (bypassed ? 0.0f : 1.0f);

        for (int position = 0; position < buffer.getNumSamples();)
        {
            const auto length = juce::jmin (buffer.getNumSamples() - position, maxBlockSize);
            processChunk (buffer, position, length);
            position += length;
        }

        lastBlockBypassed = bypassed;
        activeInitialised = true;
    }

private:
    float readDrive() const
    {
        const auto raw = processor.parameterState.getRawParameterValue ("drive")->load();
        // Percent to 0 .. 1. NaN, infinite and negative values count as no drive, and anything
        // above 100 as full drive.
        return (std::isfinite (raw) && raw >= 0.0f) ? juce::jmin (raw, 100.0f) * 0.01f : 0.0f;
    }

    float readGain (const char* id) const
    {
        const auto raw = processor.parameterState.getRawParameterValue (id)->load();
        // A value that is not finite means 0 dB. The clamp also keeps the gain above zero, which
        // the multiplicative smoothers need.
        return juce::Decibels::decibelsToGain (std::isfinite (raw) ? juce::jlimit (-24.0f, 24.0f, raw) : 0.0f);
    }

    void processChunk (juce::AudioBuffer<float>& buffer, int start, int numSamples)
    {
        // 1. Input gain, settings, delays
        for (int j = 0; j < numSamples; ++j)
        {
            const auto drive = driveSmoother.getNextValue();
            const auto inputGain = inputGainSmoother.getNextValue();
            engageSmoother.setTargetValue ((drive > 0.0f || driveSmoother.getTargetValue() > 0.0f) ? 1.0f : 0.0f);

            auto params = processor.makeSaturationParams (drive);
            params.engage = engageSmoother.getNextValue();
            chunkParams[(size_t) j] = params;

            for (int ch = 0; ch < channels; ++ch)
            {
                const auto x = sanitise (buffer.getSample (ch, start + j));
                const auto gx = sanitise (inputGain * x);

                auto* rawLine = bypassDelay.getWritePointer (ch);
                bypassDry.setSample (ch, j, rawLine[bypassDelayPosition]);
                rawLine[bypassDelayPosition] = x;

                auto* gainedLine = dryDelay.getWritePointer (ch);
                engageDry.setSample (ch, j, oversamplerLatency > 0 ? gainedLine[dryDelayPosition] : gx);
                gainedLine[dryDelayPosition] = gx;

                buffer.setSample (ch, start + j, gx);
            }

            bypassDelayPosition = (bypassDelayPosition + 1) % bypassDelay.getNumSamples();
            dryDelayPosition = (dryDelayPosition + 1) % dryDelay.getNumSamples();

            if (warmUpLeft > 0 && --warmUpLeft == 0)
                driveSmoother.setTargetValue (drivePastWarmUp);
        }

        // 2. Upsampling and shaping, one oversampled sample and one channel at a
        // time; the shaped sample stands one oversampled sample behind its
        // input, and the dry one it is blended with waits as long.
        const std::array<float*, 2> io { buffer.getWritePointer (0, start), buffer.getWritePointer (channels - 1, start) };
        oversampler.upsample (io.data(), oversampled.data(), numSamples);

        for (int i = 0; i < numSamples * factor; ++i)
        {
            const auto& params = chunkParams[(size_t) juce::jmin (i / factor, numSamples - 1)];
            float wet[2] {}, dry[2] {};

            for (int ch = 0; ch < channels; ++ch)
            {
                auto& sample = oversampled[(size_t) (i * channels + ch)];
                const auto x = sanitise (sample);
                const auto u = x * params.preGain;
                const auto mean = Processor::adaaSecondOrderShape (u, clipState[ch], olderClipState[ch], params.foldAmount);
                wet[ch] = sanitise (mean / params.preGain);
                dry[ch] = dryState[ch];
                olderClipState[ch] = clipState[ch];
                clipState[ch] = u;
                dryState[ch] = x;
            }

            const auto mid = channels == 2 ? (wet[0] + wet[1]) * 0.5f : wet[0];
            const auto squared = (mid * mid + mid * previousMid + previousMid * previousMid) * (1.0f / 3.0f);
            previousMid = mid;
            const auto even = params.evenAmount * servoB.process (servoA.process (squared));

            for (int ch = 0; ch < channels; ++ch)
                oversampled[(size_t) (i * channels + ch)] = sanitise ((wet[ch] + even - dry[ch]) * params.wetMix + dry[ch]);
        }

        // 3. Downsampling
        oversampler.downsample (oversampled.data(), io.data(), numSamples);
        oversampler.flushTinyStates();

        // 4 and 5. Makeup, output gain and engage; the limiter frame by frame; bypass
        for (int j = 0; j < numSamples; ++j)
        {
            const auto outputGain = outputGainSmoother.getNextValue();
            const auto& params = chunkParams[(size_t) j];
            float frame[2] {};

            for (int ch = 0; ch < channels; ++ch)
            {
                const auto s = sanitise (buffer.getSample (ch, start + j));
                const auto clean = sanitise (engageDry.getSample (ch, j) * outputGain);
                const auto shaped = sanitise (s * params.makeupGain * outputGain);
                frame[ch] = sanitise ((shaped - clean) * params.engage + clean);
            }

            limiter.processFrame (frame, channels);
            const auto active = activeSmoother.getNextValue();

            for (int ch = 0; ch < channels; ++ch)
            {
                const auto dryRaw = bypassDry.getSample (ch, j);
                buffer.setSample (ch, start + j, sanitise (sanitise (frame[ch]) * active + dryRaw * (1.0f - active)));
            }
        }
    }

    const Processor& processor;
    double rate = 44100.0;
    int maxBlockSize = 0, channels = 2, factor = 1;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> driveSmoother, engageSmoother, activeSmoother;
    // Multiplicative smoothing moves by ratios and cannot reach zero. Drive, engage and active do
    // reach it, so they are linear.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> inputGainSmoother, outputGainSmoother;

    pikora::dsp::HalfBandOversampler oversampler;
    std::vector<float> oversampled;
    std::vector<Processor::SaturationParams> chunkParams;
    juce::AudioBuffer<float> bypassDelay, dryDelay, bypassDry, engageDry;
    // Carried over between chunks and blocks, so the delays run on without a gap.
    int bypassDelayPosition = 0, dryDelayPosition = 0;
    int oversamplerLatency = 0, totalLatency = 0;

    pikora::dsp::TruePeakSafetyLimiter limiter;
    float clipState[2] {}, olderClipState[2] {}, dryState[2] {}, previousMid = 0.0f;
    Processor::DcServo servoA, servoB;

    float drivePastWarmUp = 0.0f;
    int warmUpLeft = 0;
    bool lastBlockBypassed = false, activeInitialised = false;
};

} // namespace reference
