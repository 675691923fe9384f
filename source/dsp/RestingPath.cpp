// Resting and waking: once the drive has sat at 0 for a while, the output is
// exactly the clean path, and the oversampled shaping, whose result the engage
// crossfade multiplies by zero, stops, and so do the oversampler's filters.
// The slow averages of the even term's DC servos are followed at the host rate
// instead. A drive that leaves 0 waits a short warm-up before it moves, rested
// or not, so the filters, started again from silence, have settled on the input
// by the time the engage crossfade lets them be heard. Waking then only hands
// the servos those averages: nothing is replayed, so no block costs more than
// a block of a drive glide does.

#include "PluginProcessor.h"
#include "dsp/ChunkPasses.h"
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
    restFollower.prepare (std::pow (evenServoA.coefficient, (double) oversamplingFactor));
    servoMemory.squares.assign ((size_t) juce::jmax (1, maxBlockSize), 0.0f);
    forgetRest();
}

void PikoraSaturationAudioProcessor::forgetRest() noexcept
{
    resting = false;
    settledSamples = 0;
    warmUpLeft = 0;
    filtersStopped = false;
}

//==============================================================================
// While the output sits on the clean path alone, a drive the host raises waits
// out the warm-up before the smoother moves toward it; set back to 0 meanwhile,
// it never moves. Anywhere else the smoother takes the drive at once.
void PikoraSaturationAudioProcessor::setDriveTarget (float drive) noexcept
{
    const auto onCleanPath = ! driveSmoother.isSmoothing() && driveSmoother.getCurrentValue() <= 0.0f
                          && ! engageSmoother.isSmoothing() && engageSmoother.getCurrentValue() <= 0.0f;

    if (onCleanPath && drive > 0.0f)
    {
        if (warmUpLeft == 0)
            warmUpLeft = warmUpSamples;

        drivePastWarmUp = drive;
        return;
    }

    warmUpLeft = 0;
    driveSmoother.setTargetValue (drive);
}

// Chunks end where the warm-up does, so the drive starts to move on the very sample.
int PikoraSaturationAudioProcessor::samplesUntilWarm (int numSamples) const noexcept
{
    return warmUpLeft > 0 ? juce::jmin (numSamples, warmUpLeft) : numSamples;
}

void PikoraSaturationAudioProcessor::countWarmUp (int numSamples) noexcept
{
    if (warmUpLeft == 0)
        return;

    warmUpLeft -= numSamples;

    if (warmUpLeft <= 0)
    {
        warmUpLeft = 0;
        driveSmoother.setTargetValue (drivePastWarmUp);
    }
}

// Whether the filters rest through this chunk: they stop while the shaping
// rests with no warm-up under way, and start again from silence when one begins.
bool PikoraSaturationAudioProcessor::updateFilterRest (bool shapingRests) noexcept
{
    if (shapingRests && warmUpLeft == 0)
    {
        filtersStopped = true;
        return true;
    }

    if (filtersStopped)
    {
        oversampler.reset();
        shapingRun.clearHistory();
        filtersStopped = false;
    }

    return false;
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
// fraction of the shaping's cost: one host sample moves them as far as its
// oversampled frames would, so they follow the pole r raised to the factor.
void PikoraSaturationAudioProcessor::startResting() noexcept
{
    resting = true;
    servoMemory.averageA = evenServoA.previousInput - evenServoA.previousOutput;
    servoMemory.averageB = evenServoB.previousInput - evenServoB.previousOutput;
    servoMemory.lastInput = evenServoA.previousInput;
}

// The shaping at drive 0 is the clipper alone (pre-gain 1, no fold), and the
// first servo hears the square of its mid signal. Both averages follow from
// two weighted sums of those squares, with no recursion from sample to sample.
void PikoraSaturationAudioProcessor::followServosWhileResting (const std::array<float*, 2>& samples,
                                                               int numChannels, int numSamples) noexcept
{
    auto* squares = servoMemory.squares.data();
    pikora::dsp::chunk::squareClippedMid (samples[0], numChannels == 2 ? samples[1] : nullptr, squares, numSamples);

    for (int first = 0; first < numSamples; first += pikora::dsp::ServoPairFollower::maxRun)
        restFollower.followAverages (servoMemory.averageA, servoMemory.averageB, squares + first,
                                     juce::jmin (pikora::dsp::ServoPairFollower::maxRun, numSamples - first));

    servoMemory.lastInput = (double) squares[numSamples - 1];
}

//==============================================================================
// Through a warm-up the filters run while the shaping still rests: at drive 0
// the shaping hands its input on unchanged (within the clamp) and one frame
// late, as the anti-aliasing does, so the filters hear exactly what they would
// have heard, and what comes out is multiplied by zero as before. This stands
// in for the shaping of one run of numSamples input samples, and leaves the
// run's history as the shaping would (at drive 0 the pre-gain is 1, so the
// pre-gained input is the dry one). From finite input the filters give finite
// output, so the shaping's sanitising is its clamp alone.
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
