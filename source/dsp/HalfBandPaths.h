// The per-sample paths of the half-band oversampler, from the allpass sections
// up to the entry points for one direction. HalfBandOversampler.cpp includes
// this three times, each time inside its own namespace that sets
// `fusedMultiplyAdds` and `wideTopBand`: once for the plain copy, once, under a
// pragma that compiles every function for AVX2 with fused multiply-adds, for
// CPUs that have them, and once more for CPUs with AVX-512, whose elliptic
// stage runs four of its sections to a register. There is no include guard on
// purpose.

/** One sample through every allpass section of a stage, on all four lanes:
    y = a x + s, s = x - a y. The fused form does each line as one fused
    multiply-add (one rounding instead of two); the plain form rounds each
    multiply and add. */
template <size_t numSections>
[[gnu::always_inline]] inline Quad runSections (const StageFilter& stage, std::array<Quad, numSections>& states, Quad input) noexcept
{
    for (size_t k = 0; k < numSections; ++k)
    {
        const auto alpha = stage.coefficients[k];

        if constexpr (fusedMultiplyAdds)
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

/** a * b + c, as one fused multiply-add in the fused copy. */
[[gnu::always_inline]] inline Quad multiplyAdd (Quad a, Quad b, Quad c) noexcept
{
    if constexpr (fusedMultiplyAdds)
    {
       #if PIKORA_HAS_AVX2_COPY
        return __builtin_ia32_vfmaddps (a, b, c);
       #endif
    }

    return a * b + c;
}

/** a * b + c in double precision, fused in the fused copy. */
[[gnu::always_inline]] inline HalfBandOversampler::Doubles multiplyAdd (HalfBandOversampler::Doubles a, HalfBandOversampler::Doubles b,
                                                                       HalfBandOversampler::Doubles c) noexcept
{
    if constexpr (fusedMultiplyAdds)
    {
       #if PIKORA_HAS_AVX2_COPY
        return __builtin_ia32_vfmaddpd256 (a, b, c);
       #endif
    }

    return a * b + c;
}

/** Eight doubles side by side: two pairs of the top band's sections, in the
    copy for AVX-512. */
using EightDoubles = double __attribute__ ((vector_size (64)));

/** a * b + c as one fused multiply-add, for the copy for AVX-512 (a template,
    so that the other copies never compile its instruction). */
template <typename Vector>
[[gnu::always_inline]] inline Vector multiplyAddWide (Vector a, Vector b, Vector c) noexcept
{
    return __builtin_ia32_vfmaddpd512_mask (a, b, c, (unsigned char) 0xff, 4);
}

/** The pairs of the top band's sections in one register of type Vector. */
template <typename Vector>
constexpr size_t pairsPerVector = sizeof (Vector) / sizeof (HalfBandOversampler::Doubles);

template <typename Vector>
constexpr size_t topBandVectors = (size_t) HalfBandOversampler::topBandPairs / pairsPerVector<Vector>;

/** The top band's states in registers of type Vector, held locally for the
    length of a block. */
template <typename Vector>
struct TopBandStatesIn
{
    static_assert (topBandVectors<Vector> * pairsPerVector<Vector> == (size_t) HalfBandOversampler::topBandPairs);

    std::array<Vector, topBandVectors<Vector>> s1, s2;

    [[gnu::always_inline]] explicit TopBandStatesIn (const HalfBandOversampler::TopBandFilter& filter) noexcept
    {
        static_assert (sizeof (s1) == sizeof (filter.s1) && sizeof (s2) == sizeof (filter.s2));
        std::memcpy (s1.data(), filter.s1.data(), sizeof (s1));
        std::memcpy (s2.data(), filter.s2.data(), sizeof (s2));
    }

    [[gnu::always_inline]] void storeTo (HalfBandOversampler::TopBandFilter& filter) const noexcept
    {
        std::memcpy (filter.s1.data(), s1.data(), sizeof (s1));
        std::memcpy (filter.s2.data(), s2.data(), sizeof (s2));
    }
};

/** The pairs of coefficients from pair `first` on, as one register. */
template <typename Vector>
[[gnu::always_inline]] inline Vector topBandCoefficients (const std::array<HalfBandOversampler::Doubles, HalfBandOversampler::topBandPairs>& pairs,
                                                          size_t first) noexcept
{
    Vector v;
    std::memcpy (&v, pairs.data() + first, sizeof (v));
    return v;
}

/** One sample, given as { ch0, ch1, ch0, ch1 }, through the elliptic lowpass's
    sections side by side (each in transposed direct form II), in registers of
    type Vector; the sum comes back on lanes 0 and 1. The sections' outputs
    are added up pair by pair in the same order for either type. */
template <typename Vector>
[[gnu::always_inline]] inline Quad runTopBandIn (const HalfBandOversampler::TopBandFilter& filter, TopBandStatesIn<Vector>& states, Quad input) noexcept
{
    const auto x4 = __builtin_convertvector (input, HalfBandOversampler::Doubles);
    auto sum = filter.direct * x4;

    for (size_t v = 0; v < topBandVectors<Vector>; ++v)
    {
        const auto first = v * pairsPerVector<Vector>;
        const auto b0 = topBandCoefficients<Vector> (filter.b0, first), b1 = topBandCoefficients<Vector> (filter.b1, first);
        const auto a1 = topBandCoefficients<Vector> (filter.a1, first), a2 = topBandCoefficients<Vector> (filter.a2, first);

        if constexpr (std::is_same_v<Vector, EightDoubles>)
        {
            const auto x = __builtin_shufflevector (x4, x4, 0, 1, 2, 3, 0, 1, 2, 3);
            const auto y = multiplyAddWide (b0, x, states.s1[v]);
            states.s1[v] = multiplyAddWide (-a1, y, multiplyAddWide (b1, x, states.s2[v]));
            states.s2[v] = -a2 * y;
            sum += __builtin_shufflevector (y, y, 0, 1, 2, 3);
            sum += __builtin_shufflevector (y, y, 4, 5, 6, 7);
        }
        else
        {
            const auto y = multiplyAdd (b0, x4, states.s1[v]);
            states.s1[v] = multiplyAdd (-a1, y, multiplyAdd (b1, x4, states.s2[v]));
            states.s2[v] = -a2 * y;
            sum += y;
        }
    }

    return __builtin_convertvector (sum + __builtin_shufflevector (sum, sum, 2, 3, 0, 1), Quad);
}

/** The registers this copy's top band runs in: a pair of sections to a
    register, or two pairs in the copy for AVX-512. */
using TopBandVector = std::conditional_t<wideTopBand, EightDoubles, HalfBandOversampler::Doubles>;
using TopBandStates = TopBandStatesIn<TopBandVector>;

[[gnu::always_inline]] inline Quad runTopBand (const HalfBandOversampler::TopBandFilter& filter, TopBandStates& states, Quad input) noexcept
{
    return runTopBandIn<TopBandVector> (filter, states, input);
}

//==============================================================================
// One sample of stage `stage`, given on every lane as { ch0, ch1, ch0, ch1 },
// becomes two samples of the next stage, and so on up to the last stage, which
// writes its frames. Mono uses the channel-0 lanes only.
template <int stage, int lastStage, int channels>
[[gnu::always_inline]] inline void upsampleFrom (const std::array<StageFilter, HalfBandOversampler::maxOrder>& stages,
                                                 LocalStates<upSectionCounts>& states,
                                                 Quad input, float*& oversampled) noexcept
{
    const auto pair = runSections (stages[stage], std::get<stage> (states), input);   // { even ch0, even ch1, odd ch0, odd ch1 }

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
        upsampleFrom<stage + 1, lastStage, channels> (stages, states, Quad { pair[0], pair[1], pair[0], pair[1] }, oversampled);
        upsampleFrom<stage + 1, lastStage, channels> (stages, states, Quad { pair[2], pair[3], pair[2], pair[3] }, oversampled);
    }
}

template <int lastStage, int channels>
[[gnu::always_inline]] inline void upsampleBlock (std::array<StageFilter, HalfBandOversampler::maxOrder>& stages,
                    const float* const* input, float* oversampled, int numSamples) noexcept
{
    LocalStates<upSectionCounts> states;
    loadStates<upSectionCounts> (states, stages);

    const auto* right = input[channels - 1];

    for (int i = 0; i < numSamples; ++i)
    {
        const auto left = input[0][i];
        upsampleFrom<0, lastStage, channels> (stages, states, Quad { left, right[i], left, right[i] }, oversampled);
    }

    storeStates<upSectionCounts> (states, stages);
}

// The mirror image: two samples of the next stage (read from the frames at the
// last stage) become one sample of this stage on lanes 0 and 1. The stage down
// to the host rate runs both through the elliptic lowpass and keeps the second.
template <int stage, int lastStage, int channels>
[[gnu::always_inline]] inline Quad downsampleTo (const std::array<DownStage, HalfBandOversampler::maxOrder>& stages,
                                                 const HalfBandOversampler::TopBandFilter& topBand,
                                                 LocalStates<downSectionCounts>& states, TopBandStates& topBandStates,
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
        const auto even = downsampleTo<stage + 1, lastStage, channels> (stages, topBand, states, topBandStates, delayed, oversampled);
        const auto odd = downsampleTo<stage + 1, lastStage, channels> (stages, topBand, states, topBandStates, delayed, oversampled);
        pair = Quad { even[0], even[1], odd[0], odd[1] };
    }

    if constexpr (stage == 0)
    {
        runTopBand (topBand, topBandStates, Quad { pair[0], pair[1], pair[0], pair[1] });
        return runTopBand (topBand, topBandStates, Quad { pair[2], pair[3], pair[2], pair[3] });
    }
    else
    {
        const auto filtered = runSections (stages[stage].filter, std::get<stage> (states), pair);
        const auto output = (delayed[stage] + filtered) * 0.5f;
        delayed[stage] = Quad { filtered[2], filtered[3], filtered[2], filtered[3] };
        return output;
    }
}

template <int lastStage, int channels>
[[gnu::always_inline]] inline void downsampleBlock (std::array<DownStage, HalfBandOversampler::maxOrder>& stages,
                      HalfBandOversampler::TopBandFilter& topBand, HalfBandOversampler::FractionalDelay& delay,
                      const float* oversampled, float* const* output, int numSamples) noexcept
{
    LocalStates<downSectionCounts> states;
    loadStates<downSectionCounts> (states, stages);
    TopBandStates topBandStates (topBand);

    std::array<Quad, HalfBandOversampler::maxOrder> delayed;

    for (size_t n = 0; n < delayed.size(); ++n)
        delayed[n] = stages[n].delayed;

    FractionState fraction (delay);   // held locally too, out of reach of the output's stores
    const auto delaying = delay.active;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto frame = downsampleTo<0, lastStage, channels> (stages, topBand, states, topBandStates, delayed, oversampled);
        const auto toOutput = delaying ? fraction.delay (delay, frame) : frame;

        for (int ch = 0; ch < channels; ++ch)
            output[ch][i] = toOutput[ch];
    }

    fraction.storeTo (delay);
    storeStates<downSectionCounts> (states, stages);
    topBandStates.storeTo (topBand);

    for (size_t n = 0; n < delayed.size(); ++n)
        stages[n].delayed = delayed[n];
}

template <int channels>
[[gnu::always_inline]] inline void upsampleAnyOrder (int order, std::array<StageFilter, HalfBandOversampler::maxOrder>& stages,
                       const float* const* input, float* oversampled, int numSamples) noexcept
{
    switch (order)
    {
        case 1:  upsampleBlock<0, channels> (stages, input, oversampled, numSamples); break;
        case 2:  upsampleBlock<1, channels> (stages, input, oversampled, numSamples); break;
        case 3:  upsampleBlock<2, channels> (stages, input, oversampled, numSamples); break;
        case 4:  upsampleBlock<3, channels> (stages, input, oversampled, numSamples); break;
        default:
            for (int i = 0; i < numSamples; ++i)
                for (int ch = 0; ch < channels; ++ch)
                    *oversampled++ = input[ch][i];
            break;
    }
}

template <int channels>
[[gnu::always_inline]] inline void downsampleAnyOrder (int order, std::array<DownStage, HalfBandOversampler::maxOrder>& stages,
                         HalfBandOversampler::TopBandFilter& topBand, HalfBandOversampler::FractionalDelay& delay,
                         const float* oversampled, float* const* output, int numSamples) noexcept
{
    switch (order)
    {
        case 1:  downsampleBlock<0, channels> (stages, topBand, delay, oversampled, output, numSamples); break;
        case 2:  downsampleBlock<1, channels> (stages, topBand, delay, oversampled, output, numSamples); break;
        case 3:  downsampleBlock<2, channels> (stages, topBand, delay, oversampled, output, numSamples); break;
        case 4:  downsampleBlock<3, channels> (stages, topBand, delay, oversampled, output, numSamples); break;
        default:
            for (int i = 0; i < numSamples; ++i)
                for (int ch = 0; ch < channels; ++ch)
                    output[ch][i] = *oversampled++;
            break;
    }
}


void upsample (int order, int channels, std::array<StageFilter, HalfBandOversampler::maxOrder>& stages,
               const float* const* input, float* oversampled, int numSamples) noexcept
{
    if (channels == 2)
        upsampleAnyOrder<2> (order, stages, input, oversampled, numSamples);
    else
        upsampleAnyOrder<1> (order, stages, input, oversampled, numSamples);
}

void downsample (int order, int channels, std::array<DownStage, HalfBandOversampler::maxOrder>& stages,
                 HalfBandOversampler::TopBandFilter& topBand, HalfBandOversampler::FractionalDelay& delay,
                 const float* oversampled, float* const* output, int numSamples) noexcept
{
    if (channels == 2)
        downsampleAnyOrder<2> (order, stages, topBand, delay, oversampled, output, numSamples);
    else
        downsampleAnyOrder<1> (order, stages, topBand, delay, oversampled, output, numSamples);
}
