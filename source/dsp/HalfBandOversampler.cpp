// Up- and downsampling by cascaded half-band polyphase IIR stages and an
// elliptic last decimation stage: the designs, made with the framework's filter
// designer, and the per-sample recursions of every stage.

#include "HalfBandOversampler.h"
#include "SimdFloats.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>
#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

namespace pikora::dsp
{

namespace
{
using Quad = HalfBandOversampler::Quad;
using StageFilter = HalfBandOversampler::StageFilter;
using DownStage = HalfBandOversampler::DownStage;

// Every stage passes up to 0.4535 of the host rate (20 kHz at 44.1 kHz) and
// stops, 120 dB down, wherever an image (upsampling) or a fold (downsampling)
// would land in that band; the higher stages have room for wide transitions.
constexpr double passbandOfHostRate = 0.4535;
constexpr double stopbandDb = -120.0;

// The last decimation stage's elliptic lowpass, in fractions of twice the
// host rate: flat within 0.02 dB to the passband edge, 110 dB down from a
// quarter (half the host rate) on.
constexpr double topBandPassEdge = passbandOfHostRate / 2.0;
constexpr double topBandStopEdge = 0.25;
constexpr double topBandRippleDb = -0.02;
constexpr double topBandStopbandDb = -110.0;

constexpr float tinyState = 1.0e-8f;           // states this small are flushed to zero
constexpr float thiranMinimumFraction = 0.618f; // the framework keeps the Thiran fraction above this
constexpr float passThroughCoefficient = 1.0f;  // an allpass section with this coefficient and zero state passes samples unchanged

// The number of allpass sections of each stage, fixed when compiling, so that a
// block can keep every state in a local variable: then writing the frames
// cannot change a state, and the compiler holds the states in registers instead
// of storing and reloading them for every sample. They are the designer's
// counts for the design below (the longest branch of each stage); a branch with
// fewer sections is padded with sections that pass samples through. The last
// decimation stage (index 0 going down) is the elliptic lowpass instead.
using SectionCounts = std::array<size_t, HalfBandOversampler::maxOrder>;
constexpr SectionCounts upSectionCounts { 5, 2, 2, 1 };
constexpr SectionCounts downSectionCounts { 0, 2, 2, 1 };

/** The normalised transition width of the half-band stage whose faster rate
    is 2^(n+1) times the host rate: from the passband edge to its mirror image. */
constexpr double transitionWidthOfStage (int n)
{
    return 0.5 - 2.0 * passbandOfHostRate / (double) (2 << n);
}

/** The allpass coefficients of one stage, laid out on the four lanes and
    padded to numSections with sections that pass their input through. */
using Design = juce::dsp::FilterDesign<double>;

/** The phase delay, in samples, of a filter at a low frequency (a 10^4th of
    its rate), as the framework measures its stages' latency. */
template <typename Response>
double lowFrequencyDelay (Response&& response)
{
    constexpr double f = 1.0e-4;
    return -std::arg (response (f)) / (juce::MathConstants<double>::twoPi * f);
}

/** One section's response at f (a fraction of its rate), from the framework's
    own magnitude and phase of its coefficients. */
std::complex<double> sectionResponse (const juce::dsp::IIR::Coefficients<double>& section, double f)
{
    return std::polar (section.getMagnitudeForFrequency (f, 1.0), section.getPhaseForFrequency (f, 1.0));
}

/** The half-band structure's response, (A0 (z^2) + z^-1 A1 (z^2)) / 2 (the
    framework builds each path's sections in z^2 already). */
std::complex<double> halfBandResponse (const Design::IIRPolyphaseAllpassStructure& structure, double f)
{
    const auto path = [&] (const auto& sections)
    {
        std::complex<double> h = 1.0;

        for (auto* section : sections)
            h *= sectionResponse (*section, f);

        return h;
    };

    return 0.5 * (path (structure.directPath) + path (structure.delayedPath));
}

/** Designs the half-band stage into `stage`; returns its phase delay at low
    frequencies, in samples of its faster rate. */
double designStage (StageFilter& stage, size_t numSections, double transitionWidth)
{
    const auto structure = Design::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDb);

    // The framework's order: every direct section, then the delayed ones after the first (a plain delay).
    juce::Array<float> alphas;

    for (auto* section : structure.directPath)
        alphas.add ((float) section->coefficients[0]);

    for (int i = 1; i < structure.delayedPath.size(); ++i)
        alphas.add ((float) structure.delayedPath.getObjectPointer (i)->coefficients[0]);

    const auto delayedSections = alphas.size() / 2;
    const auto directSections = alphas.size() - delayedSections;
    jassert ((size_t) directSections <= numSections);

    for (int k = 0; k < (int) numSections; ++k)
    {
        const auto direct = k < directSections ? alphas[k] : passThroughCoefficient;
        const auto delayed = k < delayedSections ? alphas[directSections + k] : passThroughCoefficient;
        stage.coefficients[(size_t) k] = Quad { direct, direct, delayed, delayed };
    }

    return lowFrequencyDelay ([&] (double f) { return halfBandResponse (structure, f); });
}

/** Designs the elliptic lowpass of the last decimation stage into `filter`,
    in parallel form; returns its phase delay at low frequencies, in samples of
    its rate. The designer gives a cascade of biquads; in z^-1 = w its transfer
    function is N(w) / prod (1 - p_i w) over its poles p_i, which is
    c + sum r_i / (1 - p_i w) with the residues r_i = N(1 / p_i) / prod over
    j != i of (1 - p_j / p_i), and c = N(0) - sum r_i. Each pair of conjugate
    poles makes one real section. All in double precision, as the sections run. */
double designTopBand (HalfBandOversampler::TopBandFilter& filter)
{
    using Complex = std::complex<double>;
    const auto sections = Design::designIIRLowpassHighOrderEllipticMethod ((topBandPassEdge + topBandStopEdge) / 2.0, 1.0,
                                                                           topBandStopEdge - topBandPassEdge,
                                                                           topBandRippleDb, topBandStopbandDb);
    jassert (sections.size() == HalfBandOversampler::topBandSections);

    std::vector<double> numerator { 1.0 };
    std::vector<Complex> poles;

    for (auto* section : sections)
    {
        const auto* c = section->coefficients.begin();
        jassert (section->coefficients.size() == 5);   // the design's order is even: pairs of conjugate poles

        std::vector<double> product (numerator.size() + 2, 0.0);

        for (size_t i = 0; i < numerator.size(); ++i)
            for (size_t j = 0; j < 3; ++j)
                product[i + j] += numerator[i] * c[j];

        numerator = product;

        // The poles are the roots of z^2 + a1 z + a2, one of each conjugate pair.
        poles.push_back ((-c[3] + std::sqrt (Complex (c[3] * c[3] - 4.0 * c[4]))) * 0.5);
    }

    const auto numeratorAt = [&] (Complex w)
    {
        Complex sum = 0.0;

        for (size_t k = numerator.size(); k-- > 0;)
            sum = sum * w + numerator[k];

        return sum;
    };

    // Every pole and its conjugate.
    std::vector<Complex> allPoles;

    for (auto p : poles)
    {
        allPoles.push_back (p);
        allPoles.push_back (std::conj (p));
    }

    auto direct = numerator[0];
    const auto lanes = [] (double first, double second)
    {
        return HalfBandOversampler::Doubles { first, first, second, second };
    };

    std::array<std::array<double, 4>, (size_t) HalfBandOversampler::topBandPairs * 2> real {};   // b0 b1 a1 a2

    for (size_t i = 0; i < poles.size(); ++i)
    {
        const auto p = poles[i];
        auto denominator = Complex (1.0);

        for (auto q : allPoles)
            if (q != p)
                denominator *= 1.0 - q / p;

        const auto residue = numeratorAt (1.0 / p) / denominator;
        direct -= 2.0 * residue.real();
        real[i] = { 2.0 * residue.real(), -2.0 * (residue * std::conj (p)).real(), -2.0 * p.real(), std::norm (p) };
    }

    // The direct gain on lanes 0 and 1 only: the two halves are added at the
    // end. A missing section of the last pair is all zeros: it adds nothing.
    filter.direct = lanes (direct, 0.0);

    for (size_t k = 0; k < (size_t) HalfBandOversampler::topBandPairs; ++k)
    {
        const auto& first = real[2 * k];
        const auto& second = real[2 * k + 1];
        filter.b0[k] = lanes (first[0], second[0]);
        filter.b1[k] = lanes (first[1], second[1]);
        filter.a1[k] = lanes (first[2], second[2]);
        filter.a2[k] = lanes (first[3], second[3]);
    }

    return lowFrequencyDelay ([&] (double f)
    {
        std::complex<double> h = 1.0;

        for (auto* section : sections)
            h *= sectionResponse (*section, f);

        return h;
    });
}

/** Every lane within +-tinyState (and NaN) set to zero, four lanes at a time. */
inline void flushTiny (Quad& state) noexcept
{
    state = ((state < -tinyState) | (state > tinyState)) ? state : Quad {};
}

inline void flushTiny (HalfBandOversampler::Doubles& state) noexcept
{
    const auto tiny = (double) tinyState;
    state = ((state < -tiny) | (state > tiny)) ? state : HalfBandOversampler::Doubles {};
}

/** The first numSections states of a stage flushed. */
void flushTiny (StageFilter& stage, size_t numSections) noexcept
{
    for (size_t k = 0; k < numSections; ++k)
        flushTiny (stage.states[k]);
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

/** The fractional delay's state for the length of a block, both channels side
    by side on lanes 0 and 1 of each register: the last three inputs, newest
    first, and the last output. */
struct FractionState
{
    Quad newest, older, oldest, previous;

    explicit FractionState (const HalfBandOversampler::FractionalDelay& delay) noexcept
    {
        const auto& history = delay.history;
        newest = Quad { history[0][0], history[1][0], history[0][0], history[1][0] };
        older = Quad { history[0][1], history[1][1], history[0][1], history[1][1] };
        oldest = Quad { history[0][2], history[1][2], history[0][2], history[1][2] };
        previous = Quad { delay.previousOutput[0], delay.previousOutput[1], delay.previousOutput[0], delay.previousOutput[1] };
    }

    void storeTo (HalfBandOversampler::FractionalDelay& delay) const noexcept
    {
        for (size_t ch = 0; ch < (size_t) HalfBandOversampler::maxChannels; ++ch)
        {
            delay.history[ch] = { newest[ch], older[ch], oldest[ch] };
            delay.previousOutput[ch] = previous[ch];
        }
    }

    /** The next output of the first-order Thiran allpass, for both channels'
        next inputs: y = x[n - w - 1] + alpha (x[n - w] - y), w (0 or 1)
        whole samples back. */
    [[gnu::always_inline]] Quad delay (const HalfBandOversampler::FractionalDelay& design, Quad x) noexcept
    {
        oldest = older;
        older = newest;
        newest = x;
        const auto value1 = design.wholeSamples == 0 ? newest : older;
        const auto value2 = design.wholeSamples == 0 ? older : oldest;
        previous = value2 + design.alpha * (value1 - previous);
        return previous;
    }
};

//==============================================================================
// The compiled copies of the paths: plain (the SSE2 baseline), for CPUs with
// them with AVX2 encodings and fused multiply-adds, and the same for AVX-512.
namespace plain
{
    constexpr bool fusedMultiplyAdds = false, wideTopBand = false;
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
    constexpr bool fusedMultiplyAdds = true, wideTopBand = false;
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

// The same as the fused copy, with AVX-512's 32 registers and the elliptic
// stage's sections four to a register: the fused copy's bits.
#if PIKORA_HAS_AVX512_COPY
 #pragma GCC push_options
 #pragma GCC target ("avx2,fma,avx512f,avx512vl,avx512dq,avx512bw")

namespace wide
{
    constexpr bool fusedMultiplyAdds = true, wideTopBand = true;
    #include "HalfBandPaths.h"
}

 #pragma GCC pop_options
#else
namespace wide = fused;
#endif

struct Directions
{
    decltype (&plain::upsample) upsample;
    decltype (&plain::downsample) downsample;
};

constexpr Directions plainCopy { plain::upsample, plain::downsample };
constexpr Directions fusedCopy { fused::upsample, fused::downsample };
constexpr Directions wideCopy { wide::upsample, wide::downsample };

// Found when the library loads.
const auto cpuHasFusedCopy = simd::cpuHasAvx2AndFma();
const auto cpuHasWideCopy = PIKORA_HAS_AVX512_COPY && simd::cpuHasAvx512();

const Directions& directionsFor (bool fused, bool wide) noexcept
{
    if (! fused)
        return plainCopy;

    return wide ? wideCopy : fusedCopy;
}
} // namespace

//==============================================================================
void HalfBandOversampler::prepare (int newNumChannels, int newOrder, int framesBetween)
{
    numChannels = juce::jlimit (1, maxChannels, newNumChannels);
    order = juce::jlimit (0, maxOrder, newOrder);

    // Each stage's delay counts in samples of its faster rate, 2^(n+1) host
    // samples' worth per host sample. The last decimation stage keeps the
    // second (newer) of each pair of elliptic outputs, half a sample of that
    // rate sooner than the first.
    double uncompensated = (double) juce::jmax (0, framesBetween) / (double) (1 << order);

    for (int n = 0; n < order; ++n)
    {
        const auto faster = (double) (2 << n);
        uncompensated += designStage (upStages[(size_t) n], upSectionCounts[(size_t) n], transitionWidthOfStage (n)) / faster;

        if (n == 0)
            uncompensated += (designTopBand (topBand) - 1.0) / faster;
        else
            uncompensated += designStage (downStages[(size_t) n].filter, downSectionCounts[(size_t) n], transitionWidthOfStage (n)) / faster;
    }

    // The latency is rounded up to whole samples with a Thiran allpass whose
    // fraction is kept above 0.618.
    auto delaySamples = (float) (1.0 - (uncompensated - std::floor (uncompensated)));

    if (juce::approximatelyEqual (delaySamples, 1.0f))
        delaySamples = 0.0f;
    else if (delaySamples < thiranMinimumFraction)
        delaySamples += 1.0f;

    latency = (float) uncompensated + delaySamples;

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

    topBand.s1 = {};
    topBand.s2 = {};

    fractionalDelay.history = {};
    fractionalDelay.previousOutput = {};
}

void HalfBandOversampler::upsample (const float* const* input, float* oversampled, int numSamples) noexcept
{
    directionsFor (fused, wide).upsample (order, numChannels, upStages, input, oversampled, numSamples);
}

void HalfBandOversampler::downsample (const float* oversampled, float* const* output, int numSamples) noexcept
{
    directionsFor (fused, wide).downsample (order, numChannels, downStages, topBand, fractionalDelay, oversampled, output, numSamples);
}

void HalfBandOversampler::useFusedMultiplyAdds (bool shouldUse) noexcept
{
    fused = shouldUse && cpuHasFusedCopy;
}

void HalfBandOversampler::useAvx512 (bool shouldUse) noexcept
{
    wide = shouldUse && cpuHasWideCopy;
}

bool HalfBandOversampler::canUseAvx512() noexcept
{
    return cpuHasWideCopy;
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

    if (order > 0)
        for (size_t k = 0; k < (size_t) topBandPairs; ++k)
        {
            flushTiny (topBand.s1[k]);
            flushTiny (topBand.s2[k]);
        }
}

} // namespace pikora::dsp
