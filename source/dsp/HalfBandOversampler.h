// Up- and downsampling by cascaded half-band polyphase IIR stages, with both
// channels and both polyphase branches of a stage in one four-lane register.

#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace pikora::dsp
{

/**
    Oversampling by 2^order (order 0..4) with the filters of
    juce::dsp::Oversampling<float> built with filterHalfBandPolyphaseIIR, maximum
    quality and integer latency: the same coefficients, the same operations in
    the same order and the same fractional-delay compensation, so the results
    are the same to the bit. What differs is the layout: the four recursions of
    a stage (direct and delayed branch of each channel) run side by side in one
    register, and all stages of one input sample run back to back, so the
    processor overlaps their otherwise serial recursions.

    The oversampled signal is interleaved: oversampled frame i holds channel 0
    and, in stereo, channel 1 next to it.

    prepare() allocates and is called off the audio thread. upsample(),
    downsample(), flushTinyStates() and reset() run on the audio thread; they
    never allocate and take no locks.
*/
class HalfBandOversampler final
{
public:
    static constexpr int maxChannels = 2;
    static constexpr int maxOrder = 4;

    HalfBandOversampler() = default;

    /** Designs the stages for 1 or 2 channels and a factor of 2^order, then resets. */
    void prepare (int numChannels, int order);

    /** Clears every filter state; keeps the design. */
    void reset() noexcept;

    bool isPrepared() const noexcept            { return prepared; }
    int getFactor() const noexcept              { return 1 << order; }
    int getNumChannels() const noexcept         { return numChannels; }

    /** The latency in input samples, as juce::dsp::Oversampling reports it with
        integer latency: a whole number up to float rounding. */
    float getLatencyInSamples() const noexcept  { return latency; }

    /** Upsamples numSamples samples of each channel into numSamples * factor
        interleaved frames. */
    void upsample (const float* const* input, float* oversampled, int numSamples) noexcept;

    /** Downsamples numSamples * factor interleaved frames into numSamples
        samples of each channel, including the fractional-delay compensation. */
    void downsample (const float* oversampled, float* const* output, int numSamples) noexcept;

    /** Sets filter states smaller than 1e-8 to zero, as the framework's stages
        do at the end of every block; the owner calls this after each block. */
    void flushTinyStates() noexcept;

    /** On CPUs with AVX2 and fused multiply-adds (the default there) each
        allpass line is one fused multiply-add: faster, and one rounding
        instead of two, so the results differ from the framework's by float
        rounding. Without, or when switched off, they are the framework's to the
        bit. Not while audio runs. */
    void useFusedMultiplyAdds (bool shouldUse) noexcept;
    static bool canUseFusedMultiplyAdds() noexcept;

    // Public so that the file's stage functions can name them; not used outside.
    using Quad = float __attribute__ ((vector_size (16)));
    static constexpr int maxSections = 8;

    /** One 2x stage in one direction: allpass sections run on the lanes
        { channel 0 direct, channel 1 direct, channel 0 delayed, channel 1 delayed }. */
    struct StageFilter
    {
        std::array<Quad, maxSections> coefficients {};
        std::array<Quad, maxSections> states {};
    };

    struct DownStage
    {
        StageFilter filter;
        Quad delayed {};     // lanes 0 and 1: the delayed branch's previous output
    };

    /** The first-order Thiran allpass that tops the latency up to whole samples. */
    struct FractionalDelay
    {
        bool active = false;
        int wholeSamples = 0;
        float fraction = 0.0f;
        float alpha = 0.0f;
        std::array<std::array<float, 3>, maxChannels> history {};   // newest first
        std::array<float, maxChannels> previousOutput {};
    };

private:
    std::array<StageFilter, maxOrder> upStages;
    std::array<DownStage, maxOrder> downStages;
    FractionalDelay fractionalDelay;
    int numChannels = 1;
    int order = 0;
    float latency = 0.0f;
    bool prepared = false;
    bool fused = canUseFusedMultiplyAdds();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalfBandOversampler)
};

} // namespace pikora::dsp
