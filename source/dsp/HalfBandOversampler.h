// Up- and downsampling by cascaded half-band polyphase IIR stages, with both
// channels and both polyphase branches of a stage in one four-lane register.

#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace pikora::dsp
{

/**
    Oversampling by 2^order (order 0..4) with cascaded half-band polyphase IIR
    stages (the framework's allpass design, FilterDesign::
    designIIRLowpassHalfBandPolyphaseAllpassMethod), each stage's passband
    reaching to 0.4535 of the host rate (20 kHz at 44.1 kHz) and its stopband
    to wherever content could fold into that band, 120 dB down. The last
    decimation stage, down to the host rate, is an elliptic lowpass at twice the
    host rate instead: flat within 0.02 dB to 0.4535 of the host rate and at
    least 110 dB down from half the host rate up, so that nothing between the
    audible band and half the host rate is left to fold or beat there.

    The four recursions of a half-band stage (direct and delayed branch of each
    channel) run side by side in one register, and all stages of one input
    sample run back to back, so the processor overlaps their otherwise serial
    recursions.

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

    /** Designs the stages for 1 or 2 channels and a factor of 2^order, then
        resets. framesBetween is the delay, in oversampled frames, of whatever
        runs between upsampling and downsampling; it is counted into the latency
        and its fraction of a host sample compensated like the filters'. */
    void prepare (int numChannels, int order, int framesBetween = 0);

    /** Clears every filter state; keeps the design. */
    void reset() noexcept;

    bool isPrepared() const noexcept            { return prepared; }
    int getFactor() const noexcept              { return 1 << order; }
    int getNumChannels() const noexcept         { return numChannels; }

    /** The latency in input samples of upsampling, framesBetween and
        downsampling together: the filters' phase delay at low frequencies
        topped up to a whole number of samples (up to float rounding). */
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

    /** On CPUs with AVX2 and fused multiply-adds (the default there) the
        filters' lines are fused multiply-adds: faster, and one rounding instead
        of two, so the results differ from the plain copy's by float rounding.
        Without, or when switched off, the plain copy runs. Not while audio runs. */
    void useFusedMultiplyAdds (bool shouldUse) noexcept;
    static bool canUseFusedMultiplyAdds() noexcept;

    /** On CPUs with AVX-512 (the default there) the fused copy is compiled for
        it: 32 registers, and the elliptic stage's sections four to a register.
        It gives the AVX2 fused copy's bits. Switched off, the AVX2 fused copy
        runs. Not while audio runs. */
    void useAvx512 (bool shouldUse) noexcept;
    static bool canUseAvx512() noexcept;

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

    /** The elliptic lowpass of the last decimation stage in parallel form: a
        direct gain plus second-order sections side by side, (b0 + b1 z^-1) /
        (1 + a1 z^-1 + a2 z^-2), two sections to a register on the lanes
        { section ch0, section ch1, next section ch0, next section ch1 }. Side
        by side, no section waits for another, as a cascade's would. */
    static constexpr int topBandSections = 7;
    static constexpr int topBandPairs = (topBandSections + 1) / 2;

    // In double precision: side by side, the sections' outputs are added up
    // where the stopband has them cancel to -110 dB, which float rounding
    // would leave audible between a tone's harmonics.
    using Doubles = double __attribute__ ((vector_size (32)));

    struct TopBandFilter
    {
        Doubles direct {};
        std::array<Doubles, topBandPairs> b0 {}, b1 {}, a1 {}, a2 {};
        std::array<Doubles, topBandPairs> s1 {}, s2 {};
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
    TopBandFilter topBand;
    FractionalDelay fractionalDelay;
    int numChannels = 1;
    int order = 0;
    float latency = 0.0f;
    bool prepared = false;
    bool fused = canUseFusedMultiplyAdds();
    bool wide = canUseAvx512();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalfBandOversampler)
};

} // namespace pikora::dsp
