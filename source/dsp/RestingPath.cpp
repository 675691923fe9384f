// Resting and waking: once the drive has sat at 0 for a while, the output is
// exactly the clean path, and the oversampled shaping, whose result the engage
// crossfade multiplies by zero, stops. What the shaping would remember is kept
// cheaply instead: the last moments of input, and the slow averages of the
// even term's DC servos, followed at the host rate. When the drive rises again
// the oversampler's filters are made ready from those last moments, a short
// replay that costs less than a block of shaping, so no block carries a burst.

#include "PluginProcessor.h"
#include "dsp/ShapingCurves.h"

namespace
{
    // The drive has to stay at 0 this long before the shaping rests, so that
    // passing automation comes back exactly as if nothing had stopped.
    constexpr double restHoldSeconds = 0.25;
}

//==============================================================================
void PikoraSaturationAudioProcessor::prepareRest (double sampleRate)
{
    restHoldSamples = (int) std::ceil (restHoldSeconds * sampleRate);
    wakeHistory.setSize (2, wakeLength);
    wakeWork.setSize (2, wakeLength);

    // Followed once per host sample, the servos' averages move as far as they
    // would over all of that sample's oversampled frames.
    servoMemory.coefficient = std::pow (evenServoA.coefficient, (double) oversamplingFactor);
    forgetRest();
}

void PikoraSaturationAudioProcessor::forgetRest() noexcept
{
    resting = false;
    settledSamples = 0;
    wakeHistory.clear();
    wakeHistoryPosition = 0;
}

// The output is exactly the clean path once the drive and the engage glide sit at 0.
bool PikoraSaturationAudioProcessor::restCandidate() const noexcept
{
    return ! driveSmoother.isSmoothing() && driveSmoother.getTargetValue() <= 0.0f
        && ! engageSmoother.isSmoothing() && engageSmoother.getCurrentValue() <= 0.0f;
}

bool PikoraSaturationAudioProcessor::updateRest (int numChannels) noexcept
{
    const auto candidate = restCandidate();

    if (resting && ! candidate)
    {
        wake (numChannels);
        resting = false;
        settledSamples = 0;
    }

    if (! candidate)
        settledSamples = 0;
    else if (! resting && settledSamples >= restHoldSamples)
        startResting();

    return resting;
}

void PikoraSaturationAudioProcessor::countSettledSamples (int numSamples) noexcept
{
    settledSamples = restCandidate() ? juce::jmin (settledSamples + numSamples, restHoldSamples) : 0;
}

// The gained input of the last wakeLength samples, kept whether resting or
// not, so that a wake always has it.
void PikoraSaturationAudioProcessor::rememberGainedInput (const std::array<float*, 2>& samples, int numChannels,
                                                          int numSamples) noexcept
{
    const auto length = wakeHistory.getNumSamples();
    const auto skipped = juce::jmax (0, numSamples - length);
    auto position = (wakeHistoryPosition + skipped) % length;

    for (int done = skipped; done < numSamples;)
    {
        const auto count = juce::jmin (numSamples - done, length - position);

        for (int ch = 0; ch < numChannels; ++ch)
            std::copy (samples[(size_t) ch] + done, samples[(size_t) ch] + done + count,
                       wakeHistory.getWritePointer (ch, position));

        done += count;
        position = (position + count) % length;
    }

    wakeHistoryPosition = position;
}

//==============================================================================
// Each servo is y[n] = x[n] - x[n-1] + r y[n-1], which is x less a slow average
// a[n] = x[n] - y[n], where a[n] = (1 - r) x[n-1] + r a[n-1]. Those averages
// (of the squared mid signal for the first servo, of the first servo's output
// for the second) are all a servo remembers beyond its last input, and they
// can be followed on the clean input at the host rate for a fraction of the
// shaping's cost.
void PikoraSaturationAudioProcessor::startResting() noexcept
{
    resting = true;
    servoMemory.averageA = evenServoA.previousInput - evenServoA.previousOutput;
    servoMemory.averageB = evenServoB.previousInput - evenServoB.previousOutput;
    servoMemory.lastInput = evenServoA.previousInput;
}

// The shaping at drive 0 is the clipper alone (pre-gain 1, no fold), and the
// first servo hears the square of its mid signal.
void PikoraSaturationAudioProcessor::followServosWhileResting (const std::array<float*, 2>& samples,
                                                               int numChannels, int numSamples) noexcept
{
    namespace curves = pikora::dsp::curves;
    const auto r = servoMemory.coefficient;
    auto averageA = servoMemory.averageA, averageB = servoMemory.averageB, squared = servoMemory.lastInput;

    for (int j = 0; j < numSamples; ++j)
    {
        auto mid = curves::clipSample (samples[0][j]);

        if (numChannels == 2)
            mid = (mid + curves::clipSample (samples[1][j])) * 0.5f;

        squared = (double) (mid * mid);
        const auto firstServoOutput = squared - averageA;
        averageA = r * averageA + (1.0 - r) * squared;
        averageB = r * averageB + (1.0 - r) * firstServoOutput;
    }

    servoMemory.averageA = averageA;
    servoMemory.averageB = averageB;
    servoMemory.lastInput = squared;
}

//==============================================================================
// Makes the shaping ready to run again. The oversampler's filters forget
// everything older than about 128 input samples (to within float rounding),
// so they restart and run over the remembered input; at drive 0 the shaping
// hands its input on unchanged (within the clamp), so the replay skips it. The
// anti-aliasing state is the last oversampled frame, and the servos continue
// from the averages followed while resting.
void PikoraSaturationAudioProcessor::wake (int numChannels) noexcept
{
    namespace curves = pikora::dsp::curves;

    const auto historyLength = wakeHistory.getNumSamples();
    std::array<float*, 2> work {};

    // The history in order, oldest first.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* line = wakeHistory.getReadPointer (ch);
        work[(size_t) ch] = wakeWork.getWritePointer (ch);
        std::copy (line + wakeHistoryPosition, line + historyLength, work[(size_t) ch]);
        std::copy (line, line + wakeHistoryPosition, work[(size_t) ch] + historyLength - wakeHistoryPosition);
    }

    oversampler.reset();
    auto& oversampled = shapingRun.oversampled;
    const auto runSamples = pikora::dsp::ShapingRun::maxFrames / oversamplingFactor;

    for (int first = 0; first < historyLength; first += runSamples)
    {
        const auto count = juce::jmin (runSamples, historyLength - first);
        const auto elements = count * oversamplingFactor * numChannels;
        const std::array<float*, 2> run { work[0] + first, numChannels > 1 ? work[1] + first : nullptr };

        // From finite input the filters give finite output, so the shaping's
        // sanitising is its clamp alone.
        oversampler.upsample (run.data(), oversampled.data(), count);
        juce::FloatVectorOperations::clip (oversampled.data(), oversampled.data(),
                                           -curves::sampleLimit, curves::sampleLimit, elements);

        for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
            adaaClipState[ch] = oversampled[(size_t) elements - (size_t) numChannels + ch];

        oversampler.downsample (oversampled.data(), run.data(), count);
    }

    oversampler.flushTinyStates();

    evenServoA.previousInput = servoMemory.lastInput;
    evenServoA.previousOutput = servoMemory.lastInput - servoMemory.averageA;
    evenServoB.previousInput = evenServoA.previousOutput;
    evenServoB.previousOutput = evenServoB.previousInput - servoMemory.averageB;
}
