// Resting and waking: while the output sits exactly on the clean path (drive
// settled at 0) or on the raw input (host bypass settled), the work whose
// result is multiplied by zero stops; when the setting moves again, that work
// is made ready from the last moments of input before the crossfade starts.

#include "PluginProcessor.h"
#include "dsp/ChunkPasses.h"

namespace
{
    // A setting has to stay put this long before its path rests, so that a
    // passing automation or a short bypass comes back exactly as if nothing
    // had stopped.
    constexpr double restHoldSeconds = 0.25;
}

//==============================================================================
void PikoraSaturationAudioProcessor::prepareRest (double sampleRate)
{
    restHoldSamples = (int) std::ceil (restHoldSeconds * sampleRate);
    wakeHistory.setSize (2, wakeLength + oversamplerLatency);
    wakeWork.setSize (2, wakeLength);
    forgetRest();
}

void PikoraSaturationAudioProcessor::forgetRest() noexcept
{
    resting = Rest::none;
    settledSamples = 0;
    wakeHistory.clear();
    wakeHistoryPosition = 0;
}

// The output is exactly the raw input once the bypass glide has ended, and
// exactly the clean path once the drive and the engage glide sit at 0.
PikoraSaturationAudioProcessor::Rest PikoraSaturationAudioProcessor::restCandidate() const noexcept
{
    if (! activeSmoother.isSmoothing() && activeSmoother.getCurrentValue() <= 0.0f)
        return Rest::bypassSettled;

    if (! driveSmoother.isSmoothing() && driveSmoother.getTargetValue() <= 0.0f
        && ! engageSmoother.isSmoothing() && engageSmoother.getCurrentValue() <= 0.0f)
        return Rest::driveSettledAtZero;

    return Rest::none;
}

PikoraSaturationAudioProcessor::Rest PikoraSaturationAudioProcessor::updateRest (int numChannels) noexcept
{
    const auto candidate = restCandidate();

    if (resting != Rest::none && candidate != resting)
    {
        wake (resting, numChannels);
        resting = Rest::none;
        settledSamples = 0;
    }

    if (candidate == Rest::none)
        settledSamples = 0;
    else if (resting == Rest::none && settledSamples >= restHoldSamples)
        resting = candidate;

    return resting;
}

void PikoraSaturationAudioProcessor::countSettledSamples (int numSamples) noexcept
{
    settledSamples = restCandidate() != Rest::none ? juce::jmin (settledSamples + numSamples, restHoldSamples) : 0;
}

// The gained input of the last wakeLength + oversamplerLatency samples, kept
// whether resting or not, so that a wake always has it.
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
// Restarts what rested and runs it over the remembered input, so that the
// crossfade back begins from filters, servos (and, after a bypass, a limiter)
// that have settled on the music rather than from silence. The servos start
// from the mean of the squared mid signal, measured on the remembered input
// with the same curves, so that they do not begin with a step of that size.
void PikoraSaturationAudioProcessor::wake (Rest rested, int numChannels) noexcept
{
    namespace chunk = pikora::dsp::chunk;

    const auto historyLength = wakeHistory.getNumSamples();
    std::array<float*, 2> history {}, work {};

    // The history in order, oldest first; the last wakeLength samples are replayed.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* line = wakeHistory.getWritePointer (ch);
        std::rotate (line, line + wakeHistoryPosition, line + historyLength);
        history[(size_t) ch] = line;
        work[(size_t) ch] = wakeWork.getWritePointer (ch);
        std::copy (line + oversamplerLatency, line + historyLength, work[(size_t) ch]);
    }

    wakeHistoryPosition = 0;

    const auto params = makeSaturationParams (driveSmoother.getCurrentValue());
    double sumOfSquares = 0.0;

    for (int j = 0; j < wakeLength; ++j)
    {
        auto mid = symmetricShape (work[0][j], params);

        if (numChannels == 2)
            mid = (mid + symmetricShape (work[1][j], params)) * 0.5f;

        sumOfSquares += (double) (mid * mid);
    }

    oversampler.reset();
    adaaClipState = {};
    evenServoA.reset();
    evenServoB.reset();
    evenServoA.previousInput = sumOfSquares / wakeLength;

    for (int first = 0; first < wakeLength; first += maxBlockSize)
    {
        const auto count = juce::jmin (maxBlockSize, wakeLength - first);
        const std::array<float*, 2> piece { work[0] + first, numChannels > 1 ? work[1] + first : nullptr };
        runOversampledPath (piece, count, numChannels, &params);
    }

    if (rested != Rest::bypassSettled)
        return;

    // After a bypass the limiter rested too: it starts again on what it would have
    // heard, the shaped signal crossfaded with the clean path as it is now.
    limiter.reset();
    const auto engage = engageSmoother.getCurrentValue(), outputGain = outputGainSmoother.getCurrentValue();

    for (int first = 0; first < wakeLength; first += maxBlockSize)
    {
        const auto count = juce::jmin (maxBlockSize, wakeLength - first);
        std::fill_n (chunkSeries.makeup.data(), count, params.makeupGain);
        std::fill_n (chunkSeries.outputGain.data(), count, outputGain);
        std::fill_n (chunkSeries.engage.data(), count, engage);

        const std::array<float*, 2> piece { work[0] + first, numChannels > 1 ? work[1] + first : nullptr };

        for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
            chunk::mixWithCleanPath (piece[ch], history[ch] + first, chunkSeries.makeup.data(),
                                     chunkSeries.outputGain.data(), chunkSeries.engage.data(), count);

        limiter.processBlock (piece.data(), numChannels, count);
    }

    // What the limiter met while catching up is not this block's output (this
    // also forgets an earlier chunk of the same block, if the block had one).
    limiter.resetStatistics();
}
