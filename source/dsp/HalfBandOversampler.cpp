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

/** The first numSections states of a stage, every lane within +-tinyState
    (and NaN) set to zero, four lanes at a time. */
void flushTiny (StageFilter& stage, size_t numSections) noexcept
{
    for (size_t k = 0; k < numSections; ++k)
    {
        auto& state = stage.states[k];
        state = (state < -tinyState) | (state > tinyState) ? state : Quad {};
    }
}

/** Every stage's section states, held locally for the length of a block. */
template <const SectionCounts& counts>
using LocalStates = std::tuple<std::array<Quad, counts[0]>, std::array<Quad, counts[1]>,
                               std::array<Quad, counts[2]>, std::array<Quad, counts[3]>>;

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

inline float delayByFraction (HalfBandOversampler::FractionalDelay& delay, int channel, float x) noexcept
{
    auto& history = delay.history[(size_t) channel];
    history[2] = history[1];
    history[1] = history[0];
    history[0] = x;

    // wholeSamples is 0 or 1; choosing without indexing lets a local copy of
    // the state live in registers.
    const auto value1 = delay.wholeSamples == 0 ? history[0] : history[1];
    const auto value2 = delay.wholeSamples == 0 ? history[1] : history[2];
    auto& previous = delay.previousOutput[(size_t) channel];
    previous = value2 + delay.alpha * (value1 - previous);
    return previous;
}

//==============================================================================
// The two compiled copies of the paths: plain (the SSE2 baseline, the
// framework's arithmetic to the bit) and, for CPUs with them, with AVX2
// encodings and fused multiply-adds.
namespace plain
{
    constexpr bool fusedMultiplyAdds = false;
    #include "HalfBandPaths.h"
}

#if PIKORA_HAS_AVX2_COPY
 #if defined (__clang__)
  #pragma clang attribute push (__attribute__ ((target ("avx2,fma"))), apply_to = function)
 #else
  #pragma GCC push_options
  #pragma GCC target ("avx2,fma")
 #endif

namespace fused
{
    constexpr bool fusedMultiplyAdds = true;
    #include "HalfBandPaths.h"
}

 #if defined (__clang__)
  #pragma clang attribute pop
 #else
  #pragma GCC pop_options
 #endif
#else
namespace fused = plain;
#endif

struct Directions
{
    decltype (&plain::upsample) upsample;
    decltype (&plain::downsample) downsample;
};

constexpr Directions plainCopy { plain::upsample, plain::downsample };
constexpr Directions fusedCopy { fused::upsample, fused::downsample };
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

// Only the sections the stages in use run: the others never leave zero.
void HalfBandOversampler::flushTinyStates() noexcept
{
    for (size_t n = 0; n < (size_t) order; ++n)
    {
        flushTiny (upStages[n], upSectionCounts[n]);
        flushTiny (downStages[n].filter, downSectionCounts[n]);
    }
}

} // namespace pikora::dsp
