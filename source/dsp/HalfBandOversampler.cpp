// Up- and downsampling by cascaded half-band polyphase IIR stages: the design
// taken from the framework, and the per-sample recursions of every stage.

#include "HalfBandOversampler.h"
#include "SimdFloats.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <tuple>

namespace pikora::dsp
{

namespace
{
using Quad = HalfBandOversampler::Quad;
using StageFilter = HalfBandOversampler::StageFilter;
using DownStage = HalfBandOversampler::DownStage;

// The framework's maximum-quality design: the first stage is twice as steep as
// the others, and every later stage asks for 10 dB more stopband attenuation.
constexpr float transitionWidthUp = 0.10f;
constexpr float transitionWidthDown = 0.12f;
constexpr float firstStageWidthScale = 0.5f;
constexpr float stopbandUpDb = -90.0f;
constexpr float stopbandDownDb = -75.0f;
constexpr float stopbandStepDb = 10.0f;

constexpr float tinyState = 1.0e-8f;           // states this small are flushed to zero
constexpr float thiranMinimumFraction = 0.618f; // the framework keeps the Thiran fraction above this
constexpr float passThroughCoefficient = 1.0f;  // an allpass section with this coefficient and zero state passes samples unchanged

// The number of allpass sections of each stage, fixed when compiling, so that a
// block can keep every state in a local variable: then writing the frames
// cannot change a state, and the compiler holds the states in registers instead
// of storing and reloading them for every sample. They are the framework's
// counts for the design below (the longest branch of each stage); a branch with
// fewer sections is padded with sections that pass samples through.
using SectionCounts = std::array<size_t, HalfBandOversampler::maxOrder>;
constexpr SectionCounts upSectionCounts { 4, 3, 2, 2 };
constexpr SectionCounts downSectionCounts { 3, 2, 2, 2 };

/** The allpass coefficients of one stage, laid out on the four lanes and
    padded to numSections with sections that pass their input through. */
void designStage (StageFilter& stage, size_t numSections, float transitionWidth, float stopbandDb)
{
    auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDb);

    // The framework's order: every direct section, then the delayed ones after the first (a plain delay).
    juce::Array<float> alphas;

    for (auto* section : structure.directPath)
        alphas.add (section->coefficients[0]);

    for (int i = 1; i < structure.delayedPath.size(); ++i)
        alphas.add (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

    const auto delayedSections = alphas.size() / 2;
    const auto directSections = alphas.size() - delayedSections;
    jassert ((size_t) directSections <= numSections);

    for (int k = 0; k < (int) numSections; ++k)
    {
        const auto direct = k < directSections ? alphas[k] : passThroughCoefficient;
        const auto delayed = k < delayedSections ? alphas[directSections + k] : passThroughCoefficient;
        stage.coefficients[(size_t) k] = Quad { direct, direct, delayed, delayed };
    }
}

void flushTiny (StageFilter& stage) noexcept
{
    for (auto& state : stage.states)
        for (int lane = 0; lane < 4; ++lane)
            if (! (state[lane] < -tinyState || state[lane] > tinyState))
                state[lane] = 0.0f;
}

/** Every stage's section states, held locally for the length of a block. */
template <const SectionCounts& counts>
using LocalStates = std::tuple<std::array<Quad, counts[0]>, std::array<Quad, counts[1]>,
                               std::array<Quad, counts[2]>, std::array<Quad, counts[3]>>;

/** One sample through every allpass section of a stage, on all four lanes:
    y = a x + s, s = x - a y. The fused form does each line as one fused
    multiply-add (one rounding instead of two); the plain form rounds as the
    framework does. */
template <bool fused, size_t numSections>
[[gnu::always_inline]] inline Quad runSections (const StageFilter& stage, std::array<Quad, numSections>& states, Quad input) noexcept
{
    for (size_t k = 0; k < numSections; ++k)
    {
        const auto alpha = stage.coefficients[k];

        if constexpr (fused)
        {
           #if PIKORA_HAS_AVX2_COPY
            const auto output = __builtin_ia32_vfmaddps (alpha, input, states[k]);
            states[k] = __builtin_ia32_vfmaddps (-alpha, output, input);
            input = output;
           #endif
        }
        else
        {
            const auto output = alpha * input + states[k];
            states[k] = input - alpha * output;
            input = output;
        }
    }

    return input;
}

/** Calls copy (localStates, filter) for each stage's pair. */
template <typename Local, typename Filters, typename Copy>
void forEachStage (Local& local, Filters& filters, Copy&& copy) noexcept
{
    copy (std::get<0> (local), filters[0]);
    copy (std::get<1> (local), filters[1]);
    copy (std::get<2> (local), filters[2]);
    copy (std::get<3> (local), filters[3]);
}

inline StageFilter& filterOf (StageFilter& stage) noexcept   { return stage; }
inline StageFilter& filterOf (DownStage& stage) noexcept     { return stage.filter; }

template <const SectionCounts& counts, typename Stages>
void loadStates (LocalStates<counts>& local, Stages& stages) noexcept
{
    forEachStage (local, stages, [] (auto& states, auto& stage)
    {
        std::copy_n (filterOf (stage).states.begin(), states.size(), states.begin());
    });
}

template <const SectionCounts& counts, typename Stages>
void storeStates (const LocalStates<counts>& local, Stages& stages) noexcept
{
    forEachStage (local, stages, [] (auto& states, auto& stage)
    {
        std::copy (states.begin(), states.end(), filterOf (stage).states.begin());
    });
}

//==============================================================================
// One sample of stage `stage`, given on every lane as { ch0, ch1, ch0, ch1 },
// becomes two samples of the next stage, and so on up to the last stage, which
// writes its frames. Mono uses the channel-0 lanes only.
template <bool fused, int stage, int lastStage, int channels>
[[gnu::always_inline]] inline void upsampleFrom (const std::array<StageFilter, HalfBandOversampler::maxOrder>& stages,
                                                 LocalStates<upSectionCounts>& states,
                                                 Quad input, float*& oversampled) noexcept
{
    const auto pair = runSections<fused> (stages[stage], std::get<stage> (states), input);   // { even ch0, even ch1, odd ch0, odd ch1 }

    if constexpr (stage == lastStage)
    {
        if constexpr (channels == 2)
        {
            std::memcpy (oversampled, &pair, sizeof (pair));
        }
        else
        {
            oversampled[0] = pair[0];
            oversampled[1] = pair[2];
        }

        oversampled += 2 * channels;
    }
    else
    {
        upsampleFrom<fused, stage + 1, lastStage, channels> (stages, states, Quad { pair[0], pair[1], pair[0], pair[1] }, oversampled);
        upsampleFrom<fused, stage + 1, lastStage, channels> (stages, states, Quad { pair[2], pair[3], pair[2], pair[3] }, oversampled);
    }
}

template <bool fused, int lastStage, int channels>
[[gnu::always_inline]] inline void upsampleBlock (std::array<StageFilter, HalfBandOversampler::maxOrder>& stages,
                    const float* const* input, float* oversampled, int numSamples) noexcept
{
    LocalStates<upSectionCounts> states;
    loadStates<upSectionCounts> (states, stages);

    const auto* right = input[channels - 1];

    for (int i = 0; i < numSamples; ++i)
    {
        const auto left = input[0][i];
        upsampleFrom<fused, 0, lastStage, channels> (stages, states, Quad { left, right[i], left, right[i] }, oversampled);
    }

    storeStates<upSectionCounts> (states, stages);
}

// The mirror image: two samples of the next stage (read from the frames at the
// last stage) become one sample of this stage on lanes 0 and 1.
template <bool fused, int stage, int lastStage, int channels>
[[gnu::always_inline]] inline Quad downsampleTo (const std::array<DownStage, HalfBandOversampler::maxOrder>& stages,
                                                 LocalStates<downSectionCounts>& states,
                                                 std::array<Quad, HalfBandOversampler::maxOrder>& delayed,
                                                 const float*& oversampled) noexcept
{
    Quad pair;   // { even ch0, even ch1, odd ch0, odd ch1 }

    if constexpr (stage == lastStage)
    {
        if constexpr (channels == 2)
            std::memcpy (&pair, oversampled, sizeof (pair));
        else
            pair = Quad { oversampled[0], oversampled[0], oversampled[1], oversampled[1] };

        oversampled += 2 * channels;
    }
    else
    {
        const auto even = downsampleTo<fused, stage + 1, lastStage, channels> (stages, states, delayed, oversampled);
        const auto odd = downsampleTo<fused, stage + 1, lastStage, channels> (stages, states, delayed, oversampled);
        pair = Quad { even[0], even[1], odd[0], odd[1] };
    }

    const auto filtered = runSections<fused> (stages[stage].filter, std::get<stage> (states), pair);
    const auto output = (delayed[stage] + filtered) * 0.5f;
    delayed[stage] = Quad { filtered[2], filtered[3], filtered[2], filtered[3] };
    return output;
}

inline float delayByFraction (HalfBandOversampler::FractionalDelay& delay, int channel, float x) noexcept
{
    auto& history = delay.history[(size_t) channel];
    history[2] = history[1];
    history[1] = history[0];
    history[0] = x;

    const auto value1 = history[(size_t) delay.wholeSamples];
    const auto value2 = history[(size_t) delay.wholeSamples + 1];
    auto& previous = delay.previousOutput[(size_t) channel];
    previous = value2 + delay.alpha * (value1 - previous);
    return previous;
}

template <bool fused, int lastStage, int channels>
[[gnu::always_inline]] inline void downsampleBlock (std::array<DownStage, HalfBandOversampler::maxOrder>& stages,
                      HalfBandOversampler::FractionalDelay& delay,
                      const float* oversampled, float* const* output, int numSamples) noexcept
{
    LocalStates<downSectionCounts> states;
    loadStates<downSectionCounts> (states, stages);

    std::array<Quad, HalfBandOversampler::maxOrder> delayed;

    for (size_t n = 0; n < delayed.size(); ++n)
        delayed[n] = stages[n].delayed;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto frame = downsampleTo<fused, 0, lastStage, channels> (stages, states, delayed, oversampled);

        for (int ch = 0; ch < channels; ++ch)
            output[ch][i] = delay.active ? delayByFraction (delay, ch, frame[ch]) : frame[ch];
    }

    storeStates<downSectionCounts> (states, stages);

    for (size_t n = 0; n < delayed.size(); ++n)
        stages[n].delayed = delayed[n];
}

template <bool fused, int channels>
[[gnu::always_inline]] inline void upsampleAnyOrder (int order, std::array<StageFilter, HalfBandOversampler::maxOrder>& stages,
                       const float* const* input, float* oversampled, int numSamples) noexcept
{
    switch (order)
    {
        case 1:  upsampleBlock<fused, 0, channels> (stages, input, oversampled, numSamples); break;
        case 2:  upsampleBlock<fused, 1, channels> (stages, input, oversampled, numSamples); break;
        case 3:  upsampleBlock<fused, 2, channels> (stages, input, oversampled, numSamples); break;
        case 4:  upsampleBlock<fused, 3, channels> (stages, input, oversampled, numSamples); break;
        default:
            for (int i = 0; i < numSamples; ++i)
                for (int ch = 0; ch < channels; ++ch)
                    *oversampled++ = input[ch][i];
            break;
    }
}

template <bool fused, int channels>
[[gnu::always_inline]] inline void downsampleAnyOrder (int order, std::array<DownStage, HalfBandOversampler::maxOrder>& stages,
                         HalfBandOversampler::FractionalDelay& delay,
                         const float* oversampled, float* const* output, int numSamples) noexcept
{
    switch (order)
    {
        case 1:  downsampleBlock<fused, 0, channels> (stages, delay, oversampled, output, numSamples); break;
        case 2:  downsampleBlock<fused, 1, channels> (stages, delay, oversampled, output, numSamples); break;
        case 3:  downsampleBlock<fused, 2, channels> (stages, delay, oversampled, output, numSamples); break;
        case 4:  downsampleBlock<fused, 3, channels> (stages, delay, oversampled, output, numSamples); break;
        default:
            for (int i = 0; i < numSamples; ++i)
                for (int ch = 0; ch < channels; ++ch)
                    output[ch][i] = *oversampled++;
            break;
    }
}

//==============================================================================
// The two compiled copies of each direction: plain (the SSE2 baseline) and,
// for CPUs with them, with AVX2 encodings and fused multiply-adds.
using UpStages = std::array<StageFilter, HalfBandOversampler::maxOrder>;
using DownStages = std::array<DownStage, HalfBandOversampler::maxOrder>;

void upsamplePlain (int order, int channels, UpStages& stages, const float* const* input, float* oversampled, int numSamples) noexcept
{
    if (channels == 2)
        upsampleAnyOrder<false, 2> (order, stages, input, oversampled, numSamples);
    else
        upsampleAnyOrder<false, 1> (order, stages, input, oversampled, numSamples);
}

PIKORA_AVX2_FMA void upsampleFused (int order, int channels, UpStages& stages, const float* const* input, float* oversampled,
                                    int numSamples) noexcept
{
    if (channels == 2)
        upsampleAnyOrder<true, 2> (order, stages, input, oversampled, numSamples);
    else
        upsampleAnyOrder<true, 1> (order, stages, input, oversampled, numSamples);
}

void downsamplePlain (int order, int channels, DownStages& stages, HalfBandOversampler::FractionalDelay& delay,
                      const float* oversampled, float* const* output, int numSamples) noexcept
{
    if (channels == 2)
        downsampleAnyOrder<false, 2> (order, stages, delay, oversampled, output, numSamples);
    else
        downsampleAnyOrder<false, 1> (order, stages, delay, oversampled, output, numSamples);
}

PIKORA_AVX2_FMA void downsampleFused (int order, int channels, DownStages& stages, HalfBandOversampler::FractionalDelay& delay,
                                      const float* oversampled, float* const* output, int numSamples) noexcept
{
    if (channels == 2)
        downsampleAnyOrder<true, 2> (order, stages, delay, oversampled, output, numSamples);
    else
        downsampleAnyOrder<true, 1> (order, stages, delay, oversampled, output, numSamples);
}

struct Directions
{
    decltype (&upsamplePlain) upsample;
    decltype (&downsamplePlain) downsample;
};

constexpr Directions plainCopy { upsamplePlain, downsamplePlain };
constexpr Directions fusedCopy { upsampleFused, downsampleFused };
const auto cpuHasFusedCopy = simd::cpuHasAvx2AndFma();   // found when the library loads
} // namespace

//==============================================================================
void HalfBandOversampler::prepare (int newNumChannels, int newOrder)
{
    numChannels = juce::jlimit (1, maxChannels, newNumChannels);
    order = juce::jlimit (0, maxOrder, newOrder);

    for (int n = 0; n < order; ++n)
    {
        const auto widthScale = n == 0 ? firstStageWidthScale : 1.0f;
        const auto stopbandOffsetDb = stopbandStepDb * (float) n;
        designStage (upStages[(size_t) n], upSectionCounts[(size_t) n], transitionWidthUp * widthScale, stopbandUpDb + stopbandOffsetDb);
        designStage (downStages[(size_t) n].filter, downSectionCounts[(size_t) n], transitionWidthDown * widthScale,
                     stopbandDownDb + stopbandOffsetDb);
    }

    // The framework rounds its latency up to whole samples with a Thiran allpass;
    // its fraction is found, and kept above 0.618, exactly as the framework does.
    const auto uncompensated = juce::dsp::Oversampling<float> ((size_t) numChannels, (size_t) order,
                                                               juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                               true, false).getLatencyInSamples();
    auto delaySamples = 1.0f - (uncompensated - std::floor (uncompensated));

    if (juce::approximatelyEqual (delaySamples, 1.0f))
        delaySamples = 0.0f;
    else if (delaySamples < thiranMinimumFraction)
        delaySamples += 1.0f;

    latency = uncompensated + delaySamples;

    fractionalDelay.active = delaySamples > 0.0f;
    fractionalDelay.wholeSamples = (int) std::floor (delaySamples);
    fractionalDelay.fraction = delaySamples - (float) fractionalDelay.wholeSamples;

    if (fractionalDelay.fraction < thiranMinimumFraction && fractionalDelay.wholeSamples >= 1)
    {
        fractionalDelay.fraction++;
        fractionalDelay.wholeSamples--;
    }

    jassert (fractionalDelay.wholeSamples <= 1);
    fractionalDelay.alpha = (1.0f - fractionalDelay.fraction) / (1.0f + fractionalDelay.fraction);

    prepared = true;
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : upStages)
        stage.states = {};

    for (auto& stage : downStages)
    {
        stage.filter.states = {};
        stage.delayed = Quad {};
    }

    fractionalDelay.history = {};
    fractionalDelay.previousOutput = {};
}

void HalfBandOversampler::upsample (const float* const* input, float* oversampled, int numSamples) noexcept
{
    (fused ? fusedCopy : plainCopy).upsample (order, numChannels, upStages, input, oversampled, numSamples);
}

void HalfBandOversampler::downsample (const float* oversampled, float* const* output, int numSamples) noexcept
{
    (fused ? fusedCopy : plainCopy).downsample (order, numChannels, downStages, fractionalDelay, oversampled, output, numSamples);
}

void HalfBandOversampler::useFusedMultiplyAdds (bool shouldUse) noexcept
{
    fused = shouldUse && cpuHasFusedCopy;
}

bool HalfBandOversampler::canUseFusedMultiplyAdds() noexcept
{
    return cpuHasFusedCopy;
}

void HalfBandOversampler::flushTinyStates() noexcept
{
    for (auto& stage : upStages)
        flushTiny (stage);

    for (auto& stage : downStages)
        flushTiny (stage.filter);
}

} // namespace pikora::dsp
