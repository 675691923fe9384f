// Resting and waking: once the drive has sat at 0 for a while, the output is
// exactly the clean path, and the oversampled shaping, whose result the engage
// crossfade multiplies by zero, stops. What the shaping would remember is kept
// cheaply instead: the oversampler's filters keep running, and the slow
// averages of the even term's DC servos are followed at the host rate. Waking
// then only hands the servos those averages: there is nothing to replay, so
// the block in which the drive rises costs what any block of a drive glide does.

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

    // Followed once per host sample, the servos' averages move as far as they
    // would over all of that sample's oversampled frames.
    servoMemory.coefficient = std::pow (evenServoA.coefficient, (double) oversamplingFactor);
    forgetRest();
}

void PikoraSaturationAudioProcessor::forgetRest() noexcept
{
    resting = false;
    settledSamples = 0;
}

// The output is exactly the clean path once the drive and the engage glide sit at 0.
bool PikoraSaturationAudioProcessor::restCandidate() const noexcept
{
    return ! driveSmoother.isSmoothing() && driveSmoother.getTargetValue() <= 0.0f
        && ! engageSmoother.isSmoothing() && engageSmoother.getCurrentValue() <= 0.0f;
}

bool PikoraSaturationAudioProcessor::updateRest() noexcept
{
    const auto candidate = restCandidate();

    if (resting && ! candidate)
    {
        wake();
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

//==============================================================================
// Each servo is y[n] = x[n] - x[n-1] + r y[n-1], which is x less a slow
// average: y[n] = x[n] - a[n], where a[n + 1] = (1 - r) x[n] + r a[n], so the
// average a sample is measured against is made from the samples before it.
// Those averages (of the squared mid signal for the first servo, of the first
// servo's output for the second) are all a servo remembers beyond its last
// input, and they can be followed on the clean input at the host rate for a
// fraction of the shaping's cost. The loop below measures each sample against
// the average as it stands, then moves the average on with that sample.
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
// While the shaping rests, the oversampler's filters still run, so that they
// are ready the moment the drive rises: at drive 0 the shaping hands its input
// on unchanged (within the clamp) and one frame late, as the anti-aliasing
// does, so the filters hear exactly what they would have heard, and what comes
// out is multiplied by zero as before. This stands in for the shaping of one
// run of numSamples input samples, and leaves the run's history as the shaping
// would (at drive 0 the pre-gain is 1, so the pre-gained input is the dry
// one). From finite input the filters give finite output, so the shaping's
// sanitising is its clamp alone.
void PikoraSaturationAudioProcessor::passOnWhileResting (int numSamples, int numChannels) noexcept
{
    namespace curves = pikora::dsp::curves;
    using Run = pikora::dsp::ShapingRun;
    auto& run = shapingRun;
    const auto elements = numSamples * oversamplingFactor * numChannels;
    auto* dry = run.dry.data() + Run::history;

    juce::FloatVectorOperations::clip (dry, run.oversampled.data(), -curves::sampleLimit, curves::sampleLimit, elements);
    std::copy (dry - numChannels, dry + elements - numChannels, run.oversampled.begin());
    std::copy (dry, dry + elements, run.clipInput.begin() + Run::history);

    for (auto k = juce::jmax (0, elements - Run::history); k < elements; ++k)
        run.halfValue[(size_t) (Run::history + k)] = curves::secondOrder::halfValueBelowKnee (dry[k]);

    run.keepHistory (elements);
}

// The servos continue from the averages followed while resting.
void PikoraSaturationAudioProcessor::wake() noexcept
{
    evenServoA.previousInput = servoMemory.lastInput;
    evenServoA.previousOutput = servoMemory.lastInput - servoMemory.averageA;
    evenServoB.previousInput = evenServoA.previousOutput;
    evenServoB.previousOutput = evenServoB.previousInput - servoMemory.averageB;
}
