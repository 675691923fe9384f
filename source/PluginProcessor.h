#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/HalfBandOversampler.h"
#include "dsp/OversampledShaping.h"
#include "dsp/ServoPairFollower.h"
#include "dsp/SecondOrderAntiAliasing.h"
#include "dsp/TruePeakSafetyLimiter.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

//==============================================================================
/** Pikora Saturation's audio engine.

    Each block runs through: input gain, oversampling to at least 700 kHz, an
    anti-aliased soft clipper and wave folder, a DC-free even-harmonic term,
    downsampling, loudness compensation, output gain, a true-peak safety limiter
    and latency-aligned crossfades for a drive of zero and for the host's bypass.
*/
class PikoraSaturationAudioProcessor final : public juce::AudioProcessor
{
public:
    //==============================================================================
    /** The shaper's settings for one input sample. */
    struct SaturationParams
    {
        float drive = 0.0f;       // 0..1
        float preGain = 1.0f;     // applied before the clipper, divided out after the fold
        float foldAmount = 0.0f;  // weight of the fold polynomial
        float evenAmount = 0.0f;  // weight of the squared-mid term
        float wetMix = 0.0f;      // clean input (0) to shaped signal (1)
        float engage = 0.0f;      // clean latency-aligned path (0) to processed path (1)
        float makeupGain = 1.0f;  // loudness compensation after downsampling
    };

    /** One-pole DC blocker, run in double precision. */
    struct DcServo
    {
        double previousInput = 0.0;
        double previousOutput = 0.0;
        double coefficient = 0.0;

        void prepare (double sampleRate, double cutoffHz) noexcept;
        float process (float x) noexcept;
        void reset() noexcept;

        /** process() over a run of samples, in place allowed. Audio thread; never
            allocates. Eight samples per step, so it rounds differently from
            process() sample by sample, by parts in 1e15. */
        void processRun (const float* input, float* output, int numSamples) noexcept;
    };

    static constexpr int makeupTableSize = 257;
    using MakeupTable = std::array<float, makeupTableSize>;

    //==============================================================================
    PikoraSaturationAudioProcessor();
    ~PikoraSaturationAudioProcessor() override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void reset() override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    using AudioProcessor::processBlock;
    using AudioProcessor::processBlockBypassed;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    //==============================================================================
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override                        { return true; }

    const juce::String getName() const override;
    bool acceptsMidi() const override                      { return false; }
    bool producesMidi() const override                     { return false; }
    bool isMidiEffect() const override                     { return false; }
    double getTailLengthSeconds() const override           { return 0.0; }

    int getNumPrograms() override                          { return 1; }
    int getCurrentProgram() override                       { return 0; }
    void setCurrentProgram (int) override                  {}
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** The editor's language: -1 no choice stored, 0 Japanese, 1 English. */
    int getUiLanguageMode() const noexcept;
    void setUiLanguageMode (int mode) noexcept;

    //==============================================================================
    // The shaping curves: pure functions. The audio path shapes with
    // adaaSecondOrderShape's mean over three inputs; the first-order means
    // between two inputs (adaaClipSampleC2, adaaFoldPolynomial) remain for
    // callers that want the curves one step at a time.
    static float sanitiseSample (float x) noexcept;
    static float smoothStep (float edge0, float edge1, float x) noexcept;
    static float clipMagnitudeC2 (float m) noexcept;
    static float clipSampleC2 (float x) noexcept;
    static float clipMagnitudeC2Antiderivative (float m) noexcept;
    static float clipSampleC2Antiderivative (float x) noexcept;
    static float adaaClipSampleC2 (float x, float xPrevious) noexcept;
    static float foldPolynomial (float x) noexcept;
    static float foldPolynomialAntiderivative (float x) noexcept;
    static float adaaFoldPolynomial (float x, float xPrevious) noexcept;
    /** The shaping's anti-aliased curve, clipSampleC2 (u) + foldAmount *
        foldPolynomial (clipSampleC2 (u)) (the clipper alone below 72 % drive):
        its mean over the triangle kernel of the pre-gained input u and the two
        before it, which stands one oversampled sample behind u. The vector
        passes compute the same, many triples at a time. */
    static float adaaSecondOrderShape (float u, float uPrevious, float uBeforeThat, float foldAmount) noexcept;
    static SaturationParams makeBaseSaturationParams (float drive) noexcept;
    static float symmetricShape (float x, const SaturationParams& params) noexcept;

    // The loudness-compensation table, measured once per preparation.
    void prepareMakeupTable();
    float lookupMakeupGain (float drive) const noexcept;
    SaturationParams makeSaturationParams (float drive) const noexcept;
    const MakeupTable& getMakeupTable() const noexcept     { return makeupTable; }

    int getOversamplingFactor() const noexcept             { return oversamplingFactor; }

    /** True while the oversampled shaping rests: the drive has settled at 0,
        where the engage crossfade multiplies its result by zero. */
    bool isResting() const noexcept                        { return resting; }

    /** A drive that leaves a settled 0 (the output on the clean path alone)
        starts to move this many samples later, rested or not: time for the
        oversampler's filters, stopped while the shaping rests, to warm up on
        the input before anything they give is heard. */
    static constexpr int warmUpSamples = 384;

    int getMaxBlockSize() const noexcept                   { return maxBlockSize; }
    int getProcessingChannels() const noexcept             { return processingChannels; }

    //==============================================================================
    juce::AudioProcessorValueTreeState parameterState;

    /** Held peak levels, linear: input left, input right, output left, output right. */
    std::array<std::atomic<float>, 4> meterLevels {};

    /** Blocks whose output, or input after the input gain, overloaded; they only ever grow. */
    std::atomic<std::uint64_t> outputOverCount { 0 }, inputOverCount { 0 };

private:
    // The parameters' values as the audio thread reads them, looked up once.
    const std::atomic<float>& driveValue;
    const std::atomic<float>& inputGainValue;
    const std::atomic<float>& outputGainValue;

    //==============================================================================
    void syncSmoothersToParameters();
    void clearAudioState();
    void processBlockInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed);
    void processChunk (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, int numChannels,
                       float& inputPeakLeft, float& inputPeakRight,
                       float& outputPeakLeft, float& outputPeakRight) noexcept;
    const SaturationParams* prepareDriveSeries (int numSamples) noexcept;
    void shapeOversampledRun (int firstSample, int numSamples, int numChannels,
                              const SaturationParams* steadySettings) noexcept;
    void runOversampledPath (const std::array<float*, 2>& samples, int numSamples, int numChannels,
                             const SaturationParams* steady, bool shapingRests) noexcept;

    //==============================================================================
    // Resting while the output is settled on the clean path (dsp/RestingPath.cpp).
    void prepareRest (double sampleRate);
    void forgetRest() noexcept;
    bool restCandidate() const noexcept;
    bool updateRest() noexcept;
    void startResting() noexcept;
    void countSettledSamples (int numSamples) noexcept;
    void setDriveTarget (float drive) noexcept;
    int samplesUntilWarm (int numSamples) const noexcept;
    void countWarmUp (int numSamples) noexcept;
    bool updateFilterRest (bool shapingRests) noexcept;
    void followServosWhileResting (const std::array<float*, 2>& samples, int numChannels, int numSamples) noexcept;
    void passOnWhileResting (int numSamples, int numChannels) noexcept;
    void wake() noexcept;

    //==============================================================================
    using LinearSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    using GainSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative>;

    LinearSmoother driveSmoother { 0.0f };
    GainSmoother inputGainSmoother { 1.0f };
    GainSmoother outputGainSmoother { 1.0f };
    LinearSmoother engageSmoother { 0.0f };
    LinearSmoother activeSmoother { 0.0f };

    pikora::dsp::HalfBandOversampler oversampler;
    pikora::dsp::ShapingRun shapingRun;
    int oversamplingFactor = 8;
    int processingChannels = 2;

    /** One value per sample of the current chunk for every setting that may glide. */
    struct ChunkSeries
    {
        std::vector<float> inputGain, outputGain, makeup, engage, active;
    };

    std::unique_ptr<SaturationParams[]> chunkParams;   // per sample, while the drive glides
    SaturationParams steadyParams;                     // the whole chunk's, while it holds still
    float steadyDrive = std::numeric_limits<float>::quiet_NaN();   // the drive steadyParams were made for
    ChunkSeries chunkSeries;
    int maxBlockSize = 0;

    MakeupTable makeupTable {};
    bool makeupTableReady = false;

    juce::AudioBuffer<float> bypassDelay, dryDelay, bypassDry, engageDry;
    int bypassDelayPosition = 0, dryDelayPosition = 0;
    int oversamplerLatency = 0, totalLatency = 0;

    pikora::dsp::TruePeakSafetyLimiter limiter;

    DcServo evenServoA, evenServoB;
    pikora::dsp::ServoPairFollower servoFollower;
    pikora::dsp::ServoPairFollower restFollower;   // the same at the host rate, while resting

    /** What the even term's servos remember, followed at the host rate while
        the shaping rests: their slow averages and the first one's last input,
        and room for one chunk of the first one's input. */
    struct ServoMemory
    {
        double averageA = 0.0, averageB = 0.0, lastInput = 0.0;
        std::vector<float> squares;
    };

    bool resting = false;
    ServoMemory servoMemory;
    int settledSamples = 0, restHoldSamples = 0;

    // The drive the host asked for while it waits out the warm-up, and how
    // many samples of the warm-up are left (0: none under way).
    float drivePastWarmUp = 0.0f;
    int warmUpLeft = 0;
    bool filtersStopped = false;

    bool lastBlockBypassed = false;
    bool activeInitialised = false;

    std::atomic<int> uiLanguageMode { -1 };

    double currentSampleRate = 44100.0;
    std::array<float, 4> heldMeterLevels {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PikoraSaturationAudioProcessor)
};

//==============================================================================
// The curves themselves live in dsp/ShapingCurves.h, shared with the vector code.
inline float PikoraSaturationAudioProcessor::sanitiseSample (float x) noexcept
{
    return pikora::dsp::curves::sanitise (x);
}

inline float PikoraSaturationAudioProcessor::smoothStep (float edge0, float edge1, float x) noexcept
{
    if (edge0 >= edge1)
        return edge1 <= x ? 1.0f : 0.0f;

    const auto t = juce::jlimit (0.0f, 1.0f, (x - edge0) / (edge1 - edge0));
    return (3.0f - 2.0f * t) * t * t;
}

inline float PikoraSaturationAudioProcessor::clipMagnitudeC2 (float m) noexcept
{
    return pikora::dsp::curves::clipMagnitude (m);
}

inline float PikoraSaturationAudioProcessor::clipSampleC2 (float x) noexcept
{
    return pikora::dsp::curves::clipSample (x);
}

inline float PikoraSaturationAudioProcessor::clipMagnitudeC2Antiderivative (float m) noexcept
{
    return pikora::dsp::curves::clipMagnitudeAntiderivative (m);
}

inline float PikoraSaturationAudioProcessor::clipSampleC2Antiderivative (float x) noexcept
{
    return pikora::dsp::curves::clipSampleAntiderivative (x);
}

inline float PikoraSaturationAudioProcessor::adaaClipSampleC2 (float x, float xPrevious) noexcept
{
    return pikora::dsp::curves::adaaClip (x, xPrevious, clipSampleC2Antiderivative (x),
                                          clipSampleC2Antiderivative (xPrevious));
}

inline float PikoraSaturationAudioProcessor::foldPolynomial (float x) noexcept
{
    return pikora::dsp::curves::fold (x);
}

inline float PikoraSaturationAudioProcessor::foldPolynomialAntiderivative (float x) noexcept
{
    return pikora::dsp::curves::foldAntiderivative (x);
}

inline float PikoraSaturationAudioProcessor::adaaFoldPolynomial (float x, float xPrevious) noexcept
{
    return pikora::dsp::curves::adaaFold (x, xPrevious);
}

inline float PikoraSaturationAudioProcessor::adaaSecondOrderShape (float u, float uPrevious, float uBeforeThat,
                                                                  float foldAmount) noexcept
{
    namespace second = pikora::dsp::curves::secondOrder;

    if (foldAmount > 0.0f)
        return second::meanOf (second::WholeCurve::forFoldAmount (foldAmount), u, uPrevious, uBeforeThat);

    return second::meanOf (second::clipAlone, u, uPrevious, uBeforeThat);
}

inline float PikoraSaturationAudioProcessor::symmetricShape (float x, const SaturationParams& params) noexcept
{
    const auto c = clipSampleC2 (x * params.preGain);
    return (foldPolynomial (c) * params.foldAmount + c) / params.preGain;
}
