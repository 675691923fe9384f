// The saturation chain: the drive mapping, the loudness-compensation table, the
// DC servo and the per-chunk processing that ties them together.

#include "PluginProcessor.h"
#include "dsp/ChunkPasses.h"
#include "dsp/DcServoRun.h"

#include <algorithm>
#include <cmath>

//==============================================================================
PikoraSaturationAudioProcessor::SaturationParams
PikoraSaturationAudioProcessor::makeBaseSaturationParams (float drive) noexcept
{
    const auto d = drive > 0.0f ? juce::jmin (drive, 1.0f) : 0.0f;   // NaN counts as 0

    SaturationParams params;
    params.drive = d;
    params.preGain = juce::Decibels::decibelsToGain (20.0f * std::pow (d, 1.6f));
    params.wetMix = smoothStep (0.0f, 0.2f, d);
    params.foldAmount = smoothStep (0.72f, 1.0f, d);
    params.evenAmount = ((d * 0.8f) * d) * (1.0f - d) * (1.0f - d);
    params.engage = 0.0f;
    params.makeupGain = 1.0f;
    return params;
}

//==============================================================================
// The makeup gain for each of 257 drive values is measured from one period of a
// -18 dBFS sine run through the same curves as the audio path. The target level
// rises with the drive by 8 * drive^1.5 dB, so driving harder still sounds louder.
void PikoraSaturationAudioProcessor::prepareMakeupTable()
{
    constexpr int toneLength = 2048;
    constexpr double inverseToneLength = 0.00048828125;
    constexpr float toneAmplitude = 0.125892535f;
    constexpr double toneRms = 0.089019465094632683;

    std::array<float, toneLength> tone;

    for (int j = 0; j < toneLength; ++j)
        tone[(size_t) j] = std::sin (((float) j * 6.2831855f) * (float) inverseToneLength) * toneAmplitude;

    for (int i = 0; i < makeupTableSize; ++i)
    {
        const auto dRaw = (float) i * 0.00390625f;
        const auto params = makeBaseSaturationParams (juce::jmin (1.0f, dRaw));

        double sumOfSquares = 0.0;

        for (auto h : tone)
        {
            const auto y = symmetricShape (h, params);
            sumOfSquares += (double) y * (double) y;
        }

        const auto meanSquare = sumOfSquares * inverseToneLength;

        // The audio path removes the DC of the squared term with servos; over one
        // whole period the exact mean does the same job.
        double wetSumOfSquares = 0.0;

        for (auto h : tone)
        {
            const auto y = symmetricShape (h, params);
            const auto z = (float) ((double) (y * y) - meanSquare);
            const auto out = ((z * params.evenAmount + y) - h) * params.wetMix + h;
            wetSumOfSquares += (double) out * (double) out;
        }

        const auto wetMeanSquare = wetSumOfSquares * inverseToneLength;
        const auto target = std::pow (10.0, 8.0 * std::pow ((double) dRaw, 1.5) / 20.0);
        const auto gain = target * toneRms / std::sqrt (juce::jmax (wetMeanSquare, 1.0e-18));
        makeupTable[(size_t) i] = (float) juce::jlimit (0.1, 16.0, gain);
    }
}

float PikoraSaturationAudioProcessor::lookupMakeupGain (float drive) const noexcept
{
    const auto position = drive > 0.0f ? juce::jmin (1.0f, drive) * 256.0f : 0.0f;   // NaN counts as 0
    const auto index = (unsigned) position;
    const auto next = juce::jmin (index + 1u, 256u);
    const auto fraction = position - (float) index;
    return makeupTable[index] + (makeupTable[next] - makeupTable[index]) * fraction;
}

PikoraSaturationAudioProcessor::SaturationParams
PikoraSaturationAudioProcessor::makeSaturationParams (float drive) const noexcept
{
    auto params = makeBaseSaturationParams (drive);
    params.makeupGain = lookupMakeupGain (drive);
    return params;
}

//==============================================================================
void PikoraSaturationAudioProcessor::DcServo::prepare (double sampleRate, double cutoffHz) noexcept
{
    const auto rate = (std::isfinite (sampleRate) && sampleRate > 1000.0) ? sampleRate : 44100.0;
    const auto cutoff = cutoffHz >= 0.1 ? juce::jmin (cutoffHz, 0.01 * rate) : 0.1;
    coefficient = std::exp (-juce::MathConstants<double>::twoPi * cutoff / rate);
    reset();
}

float PikoraSaturationAudioProcessor::DcServo::process (float x) noexcept
{
    const auto input = std::isfinite (x) ? (double) x : 0.0;
    auto y = (input - previousInput) + coefficient * previousOutput;

    if (! std::isfinite (y) || std::abs (y) < 1.0e-24)
        y = 0.0;

    previousInput = input;
    previousOutput = y;
    return (float) y;
}

// Eight samples per step, in the vector copy chosen for this CPU.
void PikoraSaturationAudioProcessor::DcServo::processRun (const float* input, float* output, int numSamples) noexcept
{
    pikora::dsp::runDcServo (previousInput, previousOutput, coefficient, input, output, numSamples);
}

void PikoraSaturationAudioProcessor::DcServo::reset() noexcept
{
    previousInput = 0.0;
    previousOutput = 0.0;
}

//==============================================================================
// Shapes the oversampled frames of input samples firstSample .. firstSample +
// numSamples - 1 of the chunk, in place in the shaping run. The settings of
// input sample j serve all of its oversampled frames; while the drive holds
// still they are the same for the whole run. Each stage runs over the whole run
// before the next: the shaping, the even term, the blend.
void PikoraSaturationAudioProcessor::shapeOversampledRun (int firstSample, int numSamples, int numChannels,
                                                          const SaturationParams* steadySettings) noexcept
{
    auto& run = shapingRun;
    const auto elementsPerSample = oversamplingFactor * numChannels;

    // One segment while the settings hold still, one per sample while the drive glides.
    const auto samplesPerSegment = steadySettings != nullptr ? numSamples : 1;
    const auto settingsAt = [&] (int j) -> const SaturationParams&
    {
        return steadySettings != nullptr ? *steadySettings : chunkParams[(size_t) (firstSample + j)];
    };

    if (steadySettings != nullptr)
    {
        pikora::dsp::clipAndFold (run, 0, numSamples * elementsPerSample, numChannels, steadySettings->preGain, steadySettings->foldAmount);
    }
    else
    {
        for (int j = 0; j < numSamples; ++j)
            run.segments[(size_t) j] = { settingsAt (j).preGain, settingsAt (j).foldAmount };

        pikora::dsp::clipAndFoldSegments (run, numSamples, elementsPerSample, numChannels);
    }

    // The even term's servos do not depend on the settings, so they run over
    // whole spans of segments at once, which matters while the drive glides.
    // With a weight of exactly 0 (at 0 and 100 % drive) the even term is not
    // made: the servos are only moved on to where it would have left them.
    for (int j = 0; j < numSamples;)
    {
        const auto makesEvenTerm = settingsAt (j).evenAmount > 0.0f;
        auto spanEnd = j + samplesPerSegment;

        while (spanEnd < numSamples && (settingsAt (spanEnd).evenAmount > 0.0f) == makesEvenTerm)
            spanEnd += samplesPerSegment;

        spanEnd = juce::jmin (spanEnd, numSamples);
        const auto beginFrame = j * oversamplingFactor, endFrame = spanEnd * oversamplingFactor;

        if (makesEvenTerm)
        {
            if (numChannels == 2)
                pikora::dsp::makeEvenTerm<2> (run, beginFrame, endFrame, evenServoA, evenServoB);
            else
                pikora::dsp::makeEvenTerm<1> (run, beginFrame, endFrame, evenServoA, evenServoB);
        }
        else
        {
            if (numChannels == 2)
                pikora::dsp::squareMidSignal<2> (run, beginFrame, endFrame);
            else
                pikora::dsp::squareMidSignal<1> (run, beginFrame, endFrame);

            // A run longer than the follower takes would leave the servos where they were.
            static_assert (pikora::dsp::ServoPairFollower::maxRun >= pikora::dsp::ShapingRun::maxFrames,
                           "the servo follower must take a whole shaping run");
            servoFollower.follow (evenServoA.previousInput, evenServoA.previousOutput,
                                  evenServoB.previousInput, evenServoB.previousOutput,
                                  run.squaredMid.data() + beginFrame, endFrame - beginFrame);
        }

        j = spanEnd;
    }

    for (int j = 0; j < numSamples; j += samplesPerSegment)
    {
        const auto& params = settingsAt (j);
        const auto end = juce::jmin (j + samplesPerSegment, numSamples);
        pikora::dsp::blendWithDry (run, j * elementsPerSample, end * elementsPerSample, numChannels, params.evenAmount, params.wetMix);
    }

    run.keepHistory (numSamples * elementsPerSample);
}

//==============================================================================
namespace
{
    /** The smoother's next numSamples values; a settled smoother gives its target throughout. */
    template <typename Smoother>
    void fillFromSmoother (Smoother& smoother, float* values, int numSamples) noexcept
    {
        if (! smoother.isSmoothing())
        {
            std::fill (values, values + numSamples, smoother.getTargetValue());
            return;
        }

        for (int j = 0; j < numSamples; ++j)
            values[j] = smoother.getNextValue();
    }
}

// The drive's settings for every sample of the chunk: one record while the drive
// holds still (returned), one per sample while it glides (in chunkParams, and
// nullptr returned). Either way the makeup and engage series get one value per sample.
const PikoraSaturationAudioProcessor::SaturationParams*
PikoraSaturationAudioProcessor::prepareDriveSeries (int numSamples) noexcept
{
    auto* makeup = chunkSeries.makeup.data();
    auto* engage = chunkSeries.engage.data();

    if (! driveSmoother.isSmoothing())
    {
        const auto drive = driveSmoother.getTargetValue();

        // The record depends on the drive alone (the makeup table never changes
        // once made), so it is worked out again only when the drive has moved.
        if (! juce::exactlyEqual (drive, steadyDrive))
        {
            steadyParams = makeSaturationParams (drive);
            steadyDrive = drive;
        }

        engageSmoother.setTargetValue (drive > 0.0f ? 1.0f : 0.0f);
        std::fill (makeup, makeup + numSamples, steadyParams.makeupGain);
        fillFromSmoother (engageSmoother, engage, numSamples);
        return &steadyParams;
    }

    for (int j = 0; j < numSamples; ++j)
    {
        const auto drive = driveSmoother.getNextValue();
        engageSmoother.setTargetValue ((drive > 0.0f || driveSmoother.getTargetValue() > 0.0f) ? 1.0f : 0.0f);

        auto params = makeSaturationParams (drive);
        params.engage = engageSmoother.getNextValue();
        chunkParams[(size_t) j] = params;
        makeup[j] = params.makeupGain;
        engage[j] = params.engage;
    }

    return nullptr;
}

//==============================================================================
// Upsampling, shaping and downsampling of numSamples samples per channel, in
// place, in runs short enough for the oversampled frames to stay in the cache.
// While the shaping rests through a warm-up only the filters run.
void PikoraSaturationAudioProcessor::runOversampledPath (const std::array<float*, 2>& samples, int numSamples,
                                                         int numChannels, const SaturationParams* steady,
                                                         bool shapingRests) noexcept
{
    const auto runSamples = juce::jmax (1, pikora::dsp::ShapingRun::maxFrames / juce::jmax (1, oversamplingFactor));

    for (int first = 0; first < numSamples; first += runSamples)
    {
        const auto count = juce::jmin (runSamples, numSamples - first);
        const std::array<float*, 2> run { samples[0] + first, numChannels > 1 ? samples[1] + first : nullptr };

        oversampler.upsample (run.data(), shapingRun.oversampled.data(), count);
        if (shapingRests)
            passOnWhileResting (count, numChannels);
        else
            shapeOversampledRun (first, count, numChannels, steady);

        oversampler.downsample (shapingRun.oversampled.data(), run.data(), count);
    }

    oversampler.flushTinyStates();
}

//==============================================================================
// One chunk of at most maxBlockSize samples, processed in place:
//   1. input gain, per-sample shaper settings, and the two latency-aligned dry copies
//   2. upsampling, anti-aliased clip and fold, and the DC-free even-harmonic term
//   3. downsampling
//   4. makeup and output gain, crossfaded with the clean path while the drive is 0
//   5. the true-peak limiter, crossfaded with the raw input for the host's bypass
// Each step runs over the whole chunk before the next. While the output is
// settled on the clean path (drive 0) steps 2 and 3 rest: their result would be
// multiplied by zero.
void PikoraSaturationAudioProcessor::processChunk (juce::AudioBuffer<float>& buffer,
                                                   int startSample, int numSamples, int numChannels,
                                                   float& inputPeakLeft, float& inputPeakRight,
                                                   float& outputPeakLeft, float& outputPeakRight) noexcept
{
    namespace chunk = pikora::dsp::chunk;
    jassert (numSamples <= maxBlockSize && numChannels >= 1 && numChannels <= 2);

    // The raw and the gained input, copied by applyInputGain and then delayed in
    // place by the latency-aligning lines: only after delayInPlace do they hold
    // what their names say.
    std::array<float*, 2> samples {};
    std::array<float*, 2> delayedRaw {};
    std::array<float*, 2> delayedGained {};

    for (int ch = 0; ch < numChannels; ++ch)
    {
        samples[(size_t) ch] = buffer.getWritePointer (ch, startSample);
        delayedRaw[(size_t) ch] = bypassDry.getWritePointer (ch);
        delayedGained[(size_t) ch] = engageDry.getWritePointer (ch);
    }

    std::array<float, 2> inputPeaks { inputPeakLeft, inputPeakRight };
    std::array<float, 2> outputPeaks { outputPeakLeft, outputPeakRight };

    // Decided before the chunk moves any smoother: resting, or waking up from a
    // rest with the shaping made ready again.
    const auto shapingRests = updateRest();

    // 1. Input stage
    const auto* steady = prepareDriveSeries (numSamples);
    fillFromSmoother (inputGainSmoother, chunkSeries.inputGain.data(), numSamples);
    fillFromSmoother (outputGainSmoother, chunkSeries.outputGain.data(), numSamples);
    fillFromSmoother (activeSmoother, chunkSeries.active.data(), numSamples);

    const auto bypassStart = bypassDelayPosition, dryStart = dryDelayPosition;

    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
    {
        inputPeaks[ch] = chunk::applyInputGain (samples[ch], delayedRaw[ch], delayedGained[ch],
                                                chunkSeries.inputGain.data(), numSamples, inputPeaks[ch]);

        if (totalLatency > 0)
            bypassDelayPosition = chunk::delayInPlace (bypassDelay.getWritePointer ((int) ch), bypassDelay.getNumSamples(),
                                                       bypassStart, delayedRaw[ch], numSamples);

        if (oversamplerLatency > 0)
            dryDelayPosition = chunk::delayInPlace (dryDelay.getWritePointer ((int) ch), dryDelay.getNumSamples(),
                                                    dryStart, delayedGained[ch], numSamples);
    }

    // 2 and 3. Upsampling, shaping and downsampling
    if (shapingRests)
        followServosWhileResting (samples, numChannels, numSamples);

    if (! updateFilterRest (shapingRests))
        runOversampledPath (samples, numSamples, numChannels, steady, shapingRests);

    // 4. Makeup and output gain, with the engage crossfade
    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
        chunk::mixWithCleanPath (samples[ch], delayedGained[ch], chunkSeries.makeup.data(),
                                 chunkSeries.outputGain.data(), chunkSeries.engage.data(), numSamples);

    // 5. The limiter
    limiter.processBlock (samples.data(), numChannels, numSamples);

    // The bypass crossfade
    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
        outputPeaks[ch] = chunk::mixWithRawInput (samples[ch], delayedRaw[ch], chunkSeries.active.data(),
                                                  numSamples, outputPeaks[ch]);

    countSettledSamples (numSamples);

    inputPeakLeft = inputPeaks[0];
    inputPeakRight = inputPeaks[1];
    outputPeakLeft = outputPeaks[0];
    outputPeakRight = outputPeaks[1];
}
