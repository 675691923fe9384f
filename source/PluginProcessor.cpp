/*
 * Connects the host to the saturation engine: it declares the parameters, sizes the buffers, runs
 * the audio and keeps the meters. prepareToPlay must come before playback, since it allocates the
 * chunk buffers and delay lines, settles the latency and ends in reset. Normal and bypassed blocks
 * take one path through processBlockInternal, which reads the parameters into smoothers, cuts the
 * block into chunks for processChunk and then updates meters and overload counts. The host's
 * bypass is therefore a crossfade inside a running engine. Parameters, meter levels and the
 * language mode are atomics, so other threads can use them without a lock.
 */
#include "PluginProcessor.h"
#include "editor/PluginEditor.h"

#include <cmath>

namespace
{
    constexpr int maxHostBlockSize = 32768;
    constexpr double minimumOversampledRate = 700000.0;
    constexpr float overThreshold = 0.999f;

    //==============================================================================
    // Parameters as the audio code reads them: non-finite values become neutral,
    // everything else is clamped to the parameter's range.
    float readDriveFraction (const std::atomic<float>& value) noexcept
    {
        const auto raw = value.load (std::memory_order_relaxed);
        // A stored 25 reads as 0.25 and a stored 150 as 1.0. NaN and negative values read as 0,
        // which switches the processing off through the engage crossfade. Relaxed loads are enough
        // because each value stands alone and announces no other data.
        return (std::isfinite (raw) && raw >= 0.0f) ? juce::jmin (raw, 100.0f) * 0.01f : 0.0f;
    }

    float readGain (const std::atomic<float>& value) noexcept
    {
        const auto raw = value.load (std::memory_order_relaxed);
        return juce::Decibels::decibelsToGain (std::isfinite (raw) ? juce::jlimit (-24.0f, 24.0f, raw) : 0.0f);
    }

    int signOf (int value) noexcept     { return (value > 0) - (value < 0); }
}

//==============================================================================
PikoraSaturationAudioProcessor::PikoraSaturationAudioProcessor()
    : AudioProcessor (BusesProperties().withInput  ("Input",  juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameterState (*this, nullptr, "PARAMS", createParameterLayout()),
      driveValue (*parameterState.getRawParameterValue ("drive")),
      inputGainValue (*parameterState.getRawParameterValue ("input")),
      outputGainValue (*parameterState.getRawParameterValue ("output"))
{
}

PikoraSaturationAudioProcessor::~PikoraSaturationAudioProcessor() = default;

// The constructor dereferences what getRawParameterValue returns for "drive", "input" and
// "output". That is null for an unknown id, so an id changed here must change there too. Saved
// sessions and host automation also depend on the ids.
juce::AudioProcessorValueTreeState::ParameterLayout PikoraSaturationAudioProcessor::createParameterLayout()
{
    auto makeParameter = [] (const char* id, const char* name, float start, float end,
                             float defaultValue, const char* label)
    {
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                            juce::NormalisableRange<float> (start, end, 0.01f),
                                                            defaultValue,
                                                            juce::AudioParameterFloatAttributes().withLabel (label));
    };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (makeParameter ("drive",  "Drive",    0.0f, 100.0f, 25.0f, "%"),
                makeParameter ("input",  "Input",  -24.0f,  24.0f,  0.0f, "dB"),
                makeParameter ("output", "Output", -24.0f,  24.0f,  0.0f, "dB"));
    return layout;
}

//==============================================================================
const juce::String PikoraSaturationAudioProcessor::getName() const
{
    return "Pikora Saturation";
}

// Hosts list the one program by name and some reject an unnamed one.
const juce::String PikoraSaturationAudioProcessor::getProgramName (int)
{
    return "Default";
}

bool PikoraSaturationAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    // Input and output must match, so mono to mono and stereo to stereo pass, while mono to stereo
    // is refused.
    return layouts.getMainInputChannelSet() == output;
}

juce::AudioProcessorEditor* PikoraSaturationAudioProcessor::createEditor()
{
    return new PikoraSaturationAudioProcessorEditor (*this);
}

int PikoraSaturationAudioProcessor::getUiLanguageMode() const noexcept
{
    return signOf (uiLanguageMode.load (std::memory_order_relaxed));
}

void PikoraSaturationAudioProcessor::setUiLanguageMode (int mode) noexcept
{
    // Reduces the mode to its sign, so a stored 5 becomes 1 and -7 becomes -1.
    uiLanguageMode.store (signOf (mode), std::memory_order_relaxed);
}

//==============================================================================
void PikoraSaturationAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // NaN, infinity and rates up to 1000 Hz fall back to 44.1 kHz, so the divisions and ramp
    // lengths below get a usable rate.
    currentSampleRate = (std::isfinite (sampleRate) && sampleRate > 1000.0) ? juce::jmin (sampleRate, 768000.0)
                                                                            : 44100.0;
    // This bounds the chunk length, not the host's block: processBlockInternal splits longer
    // blocks. A size of 0 becomes 1, which keeps its loop moving.
    maxBlockSize = juce::jlimit (1, maxHostBlockSize, samplesPerBlock);

    // The smallest power of two, up to 16, that lifts the rate to 700 kHz.
    int order = 0;
    // 48 kHz needs order 4, as 8 times gives only 384 kHz and 16 times gives 768 kHz; 96 kHz stops
    // at order 3. At 22.05 kHz the limit of 4 ends the loop at 352.8 kHz, below the target.
    while (order < 4 && currentSampleRate * (double) (1 << order) < minimumOversampledRate)
        ++order;

    oversamplingFactor = 1 << order;
    processingChannels = getTotalNumOutputChannels() >= 2 ? 2 : 1;

    oversampler.prepare (processingChannels, order, pikora::dsp::ShapingRun::delayInFrames);
    oversamplerLatency = juce::jmax (0, (int) std::lround (oversampler.getLatencyInSamples()));

    limiter.prepare (currentSampleRate, processingChannels);
    // The host is told the sum of both delays. bypassDelay is sized for that sum and dryDelay for
    // the oversampler's share alone, so the latencies must be known before the buffers are sized.
    totalLatency = limiter.getLookaheadSamples() + oversamplerLatency;
    setLatencySamples (totalLatency);

    chunkParams = std::make_unique<SaturationParams[]> ((size_t) maxBlockSize);

    // One value per sample of the longest chunk. Allocating here spares processBlockInternal from
    // doing it on the audio thread.
    for (auto* series : { &chunkSeries.inputGain, &chunkSeries.outputGain, &chunkSeries.makeup,
                          &chunkSeries.engage, &chunkSeries.active })
        series->assign ((size_t) maxBlockSize, 0.0f);

    bypassDry.setSize (2, maxBlockSize);
    engageDry.setSize (2, maxBlockSize);
    bypassDelay.setSize (2, juce::jmax (1, totalLatency));
    dryDelay.setSize (2, juce::jmax (1, oversamplerLatency));

    // The table depends on no setting or rate, so it is worked out once.
    if (! makeupTableReady)
    {
        prepareMakeupTable();
        makeupTableReady = true;
    }

    // The ramps last 20 ms for drive and gains, 10 ms for engage and 6 ms for bypass: 960, 480 and
    // 288 samples at 48 kHz.
    driveSmoother.reset (currentSampleRate, 0.02);
    inputGainSmoother.reset (currentSampleRate, 0.02);
    outputGainSmoother.reset (currentSampleRate, 0.02);
    engageSmoother.reset (currentSampleRate, 0.01);
    activeSmoother.reset (currentSampleRate, 0.006);

    const auto oversampledRate = (double) oversamplingFactor * currentSampleRate;
    // The servos run on the oversampled signal, hence its rate. servoFollower takes evenServoA's
    // coefficient, so the servo has to be prepared first.
    evenServoA.prepare (oversampledRate, 5.0);
    evenServoB.prepare (oversampledRate, 5.0);
    servoFollower.prepare (evenServoA.coefficient);

    prepareRest (currentSampleRate);

    // Must be set before reset, because clearAudioState reads it to choose where the bypass
    // crossfade starts.
    lastBlockBypassed = false;
    activeInitialised = false;

    reset();
}

void PikoraSaturationAudioProcessor::releaseResources()
{
    clearAudioState();
}

void PikoraSaturationAudioProcessor::reset()
{
    // The smoothers jump to the current parameter values, so playback after a reset starts without
    // a glide from old settings.
    syncSmoothersToParameters();
    clearAudioState();
}

void PikoraSaturationAudioProcessor::syncSmoothersToParameters()
{
    const auto drive = readDriveFraction (driveValue);
    driveSmoother.setCurrentAndTargetValue (drive);
    inputGainSmoother.setCurrentAndTargetValue (readGain (inputGainValue));
    outputGainSmoother.setCurrentAndTargetValue (readGain (outputGainValue));
    // Engage is a switch with a ramp: a drive of 0 leads to the clean path, and the smallest drive
    // above it leads fully to the processed one.
    engageSmoother.setCurrentAndTargetValue (drive > 0.0f ? 1.0f : 0.0f);
}

void PikoraSaturationAudioProcessor::clearAudioState()
{
    oversampler.reset();

    for (auto* buffer : { &bypassDelay, &dryDelay, &bypassDry, &engageDry })
        buffer->clear();

    bypassDelayPosition = 0;
    dryDelayPosition = 0;
    shapingRun.clearHistory();
    limiter.reset();
    evenServoA.reset();
    evenServoB.reset();
    forgetRest();
    // A reset during bypass keeps the crossfade at the raw input. Clearing activeInitialised makes
    // the next block place the smoother anew.
    activeSmoother.setCurrentAndTargetValue (lastBlockBypassed ? 0.0f : 1.0f);
    activeInitialised = false;

    heldMeterLevels = {};
    for (auto& level : meterLevels)
        level.store (0.0f, std::memory_order_relaxed);
}

//==============================================================================
void PikoraSaturationAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processBlockInternal (buffer, midi, false);
}

void PikoraSaturationAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processBlockInternal (buffer, midi, true);
}

void PikoraSaturationAudioProcessor::processBlockInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&, bool bypassed)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto bufferChannels = buffer.getNumChannels();
    const auto outputChannels = juce::jmin (bufferChannels, getTotalNumOutputChannels());
    const auto numChannels = juce::jmin (outputChannels, processingChannels);

    // Output channels without an input may hold leftovers from the host, so they are silenced even
    // when the block then returns early.
    for (auto ch = getTotalNumInputChannels(); ch < outputChannels; ++ch)
        buffer.clear (ch, 0, numSamples);

    if (numSamples <= 0 || numChannels <= 0)
        return;

    // Not prepared, or fewer channels than prepared: pass the audio through, made safe.
    if (numChannels < processingChannels || ! oversampler.isPrepared() || maxBlockSize <= 0)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* samples = buffer.getWritePointer (ch);

            for (int i = 0; i < numSamples; ++i)
                samples[i] = sanitiseSample (samples[i]);
        }

        return;
    }

    // The drive goes through setDriveTarget instead of straight to its smoother, because a drive
    // leaving a settled 0 first waits out warmUpSamples.
    setDriveTarget (readDriveFraction (driveValue));
    inputGainSmoother.setTargetValue (readGain (inputGainValue));
    outputGainSmoother.setTargetValue (readGain (outputGainValue));

    // The first block after a reset starts at its own mode without a fade. The exception is a
    // block that follows bypass: it starts at 0 and ramps up to the processed signal.
    if (! activeInitialised)
        activeSmoother.setCurrentAndTargetValue ((bypassed || lastBlockBypassed) ? 0.0f : 1.0f);

    activeSmoother.setTargetValue (bypassed ? 0.0f : 1.0f);

    float inputPeakLeft = 0.0f, inputPeakRight = 0.0f, outputPeakLeft = 0.0f, outputPeakRight = 0.0f;
    limiter.resetStatistics();

    for (int position = 0; position < numSamples;)
    {
        // Offers at most maxBlockSize samples, the length the chunk buffers were given. With 512,
        // a block of 1100 runs as 512, 512 and 76 when samplesUntilWarm returns its argument
        // whole. countWarmUp gets the same length, so the count stays in step with the audio.
        const auto length = samplesUntilWarm (juce::jmin (numSamples - position, maxBlockSize));
        processChunk (buffer, position, length, numChannels,
                      inputPeakLeft, inputPeakRight, outputPeakLeft, outputPeakRight);
        countWarmUp (length);
        position += length;
    }

    // While bypassed the limiter still runs, but only what reaches the output counts.
    const auto gainReductionDb = bypassed ? 0.0f : limiter.getMaxGainReductionDb();
    const auto clamps = bypassed ? 0 : limiter.getSafetyClampCount();

    // Adds at most one per block, however many samples overload. Gain reduction up to 0.05 dB does
    // not count.
    if (gainReductionDb > 0.05f || clamps > 0
        || outputPeakLeft >= overThreshold || outputPeakRight >= overThreshold)
        outputOverCount.fetch_add (1, std::memory_order_relaxed);

    if (inputPeakLeft >= overThreshold || inputPeakRight >= overThreshold)
        inputOverCount.fetch_add (1, std::memory_order_relaxed);

    if (numChannels == 1)
    {
        inputPeakRight = inputPeakLeft;
        outputPeakRight = outputPeakLeft;
    }

    // Instant attack, 0.3 s release, independent of the block size.
    const auto release = std::exp (-(float) numSamples / (float) juce::jmax (currentSampleRate * 0.3, 1.0));
    const std::array<float, 4> peaks { inputPeakLeft, inputPeakRight, outputPeakLeft, outputPeakRight };

    for (size_t i = 0; i < peaks.size(); ++i)
    {
        auto& held = heldMeterLevels[i];
        // At 48 kHz a block of 480 samples gives a release factor of exp(-480 / 14400), about
        // 0.967. A held 1.0 over a new peak of 0.5 then falls to 0.5 + 0.5 * 0.967, about 0.984.
        held = held > peaks[i] ? peaks[i] + (held - peaks[i]) * release : peaks[i];
        meterLevels[i].store (held, std::memory_order_relaxed);
    }

    // Kept for the next reset, which starts the bypass crossfade from the mode last heard.
    lastBlockBypassed = bypassed;
    activeInitialised = true;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PikoraSaturationAudioProcessor();
}
