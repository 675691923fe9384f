// The vector passes of the oversampled shaping. Each is written once, as a
// generic lambda that takes eight elements at a time and the odd remainder one
// by one, and compiled twice: for the SSE2 baseline and for AVX2 (the clip and
// fold's AVX2 copy with fused multiply-adds, for CPUs that have them).

#include "OversampledShaping.h"
#include "SecondOrderAntiAliasing.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

namespace pikora::dsp
{

namespace
{
    using simd::forEachElement;
    using simd::loadAs;
    using simd::storeTo;

    /** The sanitised input of elements begin .. end - 1, its pre-gained copy
        and that copy's half value below the knee, kept where later elements
        find their predecessors. */
    PIKORA_INLINE void preGainPass (ShapingRun& run, int begin, int end, float preGain) noexcept
    {
        auto* clipInput = run.clipInput.data() + ShapingRun::history;
        auto* halfValue = run.halfValue.data() + ShapingRun::history;
        auto* dry = run.dry.data() + ShapingRun::history;

        forEachElement (begin, end, [&] (auto lanes, int k) PIKORA_INLINE_LAMBDA
        {
            using T = decltype (lanes);
            const auto x = curves::sanitise (loadAs<T> (run.oversampled.data() + k));
            const auto u = x * preGain;
            storeTo (dry + k, x);
            storeTo (clipInput + k, u);
            storeTo (halfValue + k, curves::secondOrder::halfValueBelowKnee (u));
        });
    }

    /** For each set of lanes (a bit each), those lanes in order, then zeros. */
    struct alignas (32) LaneOrder final
    {
        std::array<int, simd::width> lanes;
    };

    constexpr auto packedLanes = []
    {
        std::array<LaneOrder, 1 << simd::width> table {};

        for (unsigned bits = 0; bits < table.size(); ++bits)
            for (int lane = 0, next = 0; lane < simd::width; ++lane)
                if ((bits >> lane) & 1u)
                    table[bits].lanes[(size_t) next++] = lane;

        return table;
    }();

    template <typename Make, size_t... i>
    PIKORA_INLINE auto arrayOf (Make&& make, std::index_sequence<i...>) noexcept
    {
        return std::array<decltype (make (size_t {})), sizeof... (i)> { make (i)... };
    }

    /** { make (0), make (1), ... make (n - 1) }, for values with no default. */
    template <size_t n, typename Make>
    PIKORA_INLINE auto arrayOf (Make&& make) noexcept
    {
        return arrayOf (make, std::make_index_sequence<n> {});
    }

    /** Elements of one kind gathered from a run, in order, packed side by
        side: their three inputs (whatever the kind needs of them) and where
        each came from. There is room for a whole vector past the last. */
    struct PackedTriples final
    {
        static constexpr size_t room = ShapingRun::maxElements + 2 * (size_t) simd::lanesOf<simd::WideFloats>;

        alignas (32) std::array<float, room> newest, middle, oldest;
        alignas (32) std::array<int, room> element;
        int count = 0;

        /** Appends the lanes `bits` names of three vectors of inputs for the
            elements k .. k + 7. Without a branch: noise makes lanes of each
            kind come and go at random. */
        PIKORA_INLINE void append (unsigned bits, int k, simd::Floats x0, simd::Floats x1, simd::Floats x2) noexcept
        {
            const auto order = simd::load (packedLanes[bits].lanes.data());
            const auto at = (size_t) count;
            simd::store (newest.data() + at, simd::permute (x0, order));
            simd::store (middle.data() + at, simd::permute (x1, order));
            simd::store (oldest.data() + at, simd::permute (x2, order));
            simd::store (element.data() + at, (simd::Mask) order + k);
            count += __builtin_popcount (bits);
        }

        /** n vectors of triples of kind Triple from element `first` on. */
        template <typename Triple, size_t n>
        PIKORA_INLINE std::array<Triple, n> triplesFrom (int first) const noexcept
        {
            using V = typename Triple::Vector;

            return arrayOf<n> ([&] (size_t i) PIKORA_INLINE_LAMBDA
            {
                const auto j = (size_t) first + i * (size_t) simd::lanesOf<V>;
                return Triple (loadAs<V> (newest.data() + j), loadAs<V> (middle.data() + j), loadAs<V> (oldest.data() + j));
            });
        }

        /** Fills up the last vector of `lanes` with the last element again (it
            gets the same mean in every lane it takes, and the same place). */
        PIKORA_INLINE void fillLastVector (int lanes) noexcept
        {
            if (count % lanes == 0)
                return;

            const auto last = (size_t) count - 1;

            while (count % lanes != 0)
            {
                const auto at = (size_t) count++;
                newest[at] = newest[last];
                middle[at] = middle[last];
                oldest[at] = oldest[last];
                element[at] = element[last];
            }
        }
    };

    /** The shortest stretch, in elements, whose samples are all packed by
        kind: four host samples' frames at 44.1 kHz, eight at 96 kHz. */
    constexpr int packingFrom = 128;

    /** Runs means (triples, mean, first) over the packed triples of kind
        Triple from packed index `first`, in its vectors (of eight lanes or
        sixteen), two side by side (each group's polynomial steps wait on one
        another, so independent groups fill those waits) and then one, and puts
        each result, times inverseAt (first) (one over the pre-gain, lane by
        lane), in its element's place. */
    template <typename Triple, typename Means, typename InverseAt>
    PIKORA_INLINE void shapePacked (ShapingRun& run, PackedTriples& packed, InverseAt&& inverseAt, Means&& means) noexcept
    {
        using V = typename Triple::Vector;
        constexpr auto lanes = simd::lanesOf<V>;
        packed.fillLastVector (lanes);
        auto done = 0;

        const auto group = [&] (auto count) PIKORA_INLINE_LAMBDA
        {
            constexpr size_t n = decltype (count)::value;
            V mean[n];
            means (packed.triplesFrom<Triple, n> (done), mean, done);

            for (size_t i = 0; i < n; ++i)
            {
                const auto first = done + (int) i * lanes;
                const auto shaped = curves::sanitise (mean[i] * inverseAt (first));
                const auto* element = packed.element.data() + first;

                for (int lane = 0; lane < lanes; ++lane)
                    run.wet[(size_t) element[lane]] = shaped[lane];
            }

            done += (int) n * lanes;
        };

        while (done + 2 * lanes <= packed.count)
            group (std::integral_constant<size_t, 2> {});

        while (done < packed.count)
            group (std::integral_constant<size_t, 1> {});
    }

    /** The pre-gained inputs of elements k .. k + 7, and of the one and two
        frames before. */
    struct InputsAt final
    {
        simd::Floats newest, middle, oldest;

        PIKORA_INLINE InputsAt (const float* values, int k, int stride) noexcept
            : newest (loadAs<simd::Floats> (values + k)),
              middle (loadAs<simd::Floats> (values + k - stride)),
              oldest (loadAs<simd::Floats> (values + k - 2 * stride))
        {
        }
    };

    /** The means over the kernel for one curve's polynomials, of elements
        begin .. end - 1, all but those whose inputs lie across zero or the
        knee: those are packed into `across`, to be worked out in full in whole
        vectors of their own. Of the others, those whose inputs all lie beyond
        the knee on one side (as most do while a loud signal is driven hard)
        get the ceiling, which is what the plain case's short form gives there,
        and the rest that short form:
        - in a stretch of at least packingFrom elements, packed by kind, so
          that each polynomial runs only where it is needed;
        - in a shorter one (in a drive glide, one host sample's frames each),
          group by group as the elements come, two vectors side by side, the
          whole group taking the ceiling where every lane does: there packing
          would cost more than it saves.
        The packed ones run in vectors V, of eight lanes or sixteen. */
    template <typename V, int degree>
    PIKORA_INLINE void shapeAllButAcross (ShapingRun& run, int begin, int end, int stride, float inversePreGain,
                                          const curves::secondOrder::Polynomials<degree>& polynomials, PackedTriples& across) noexcept
    {
        namespace second = curves::secondOrder;
        using simd::Floats;
        const auto* clipInput = run.clipInput.data() + ShapingRun::history;
        const auto* halfValue = run.halfValue.data() + ShapingRun::history;
        auto element = begin;

        const auto packAcross = [&] (const second::PlainTriple<Floats>& triple, int k) PIKORA_INLINE_LAMBDA
        {
            const InputsAt inputs (clipInput, k, stride);
            across.append (simd::laneBits (triple.plain == 0), k, inputs.newest, inputs.middle, inputs.oldest);
        };

        const auto storeShaped = [&] (Floats mean, int k) PIKORA_INLINE_LAMBDA
        {
            storeTo (run.wet.data() + k, curves::sanitise (mean * inversePreGain));
        };

        if (end - begin >= packingFrom)
        {
            PackedTriples plain;

            for (; element + simd::width <= end; element += simd::width)
            {
                const InputsAt halves (halfValue, element, stride);
                const second::PlainTriple<Floats> triple (halves.newest, halves.middle, halves.oldest);

                // The ceiling, as the plain case gives it beyond the knee; the
                // other kinds' lanes are written over later.
                storeShaped (triple.ceiling(), element);
                plain.append (simd::laneBits (triple.plain & ~triple.beyond), element, halves.newest, halves.middle, halves.oldest);
                packAcross (triple, element);
            }

            shapePacked<second::PlainTriple<V>> (run, plain, [&] (int) { return simd::splat<V> (inversePreGain); },
                                                      [&] (const auto& triples, auto& mean, int) PIKORA_INLINE_LAMBDA
            {
                second::plainMeans (polynomials, triples, mean);
            });
        }
        else
        {
            const auto plainGroup = [&] (auto count) PIKORA_INLINE_LAMBDA
            {
                constexpr size_t n = decltype (count)::value;
                const auto triples = arrayOf<n> ([&] (size_t i) PIKORA_INLINE_LAMBDA
                {
                    const InputsAt halves (halfValue, element + (int) i * simd::width, stride);
                    return second::PlainTriple<Floats> (halves.newest, halves.middle, halves.oldest);
                });

                auto clipped = triples[0].plain & triples[0].beyond;

                for (size_t i = 1; i < n; ++i)
                    clipped &= triples[i].plain & triples[i].beyond;

                Floats mean[n];

                if (simd::laneBits (clipped) == (1u << simd::width) - 1u)
                {
                    for (size_t i = 0; i < n; ++i)
                        mean[i] = triples[i].ceiling();
                }
                else
                {
                    second::plainMeans (polynomials, triples, mean);
                }

                for (size_t i = 0; i < n; ++i)
                {
                    const auto k = element + (int) i * simd::width;
                    storeShaped (mean[i], k);
                    packAcross (triples[i], k);
                }

                element += (int) n * simd::width;
            };

            while (element + 2 * simd::width <= end)
                plainGroup (std::integral_constant<size_t, 2> {});

            while (element + simd::width <= end)
                plainGroup (std::integral_constant<size_t, 1> {});
        }

        // The odd remainder, one by one, of whatever kind.
        for (; element < end; ++element)
        {
            const auto mean = second::meanOf (polynomials, clipInput[element], clipInput[element - stride],
                                              clipInput[element - 2 * stride]);
            run.wet[(size_t) element] = curves::sanitise (mean * inversePreGain);
        }
    }

    /** Below 72 % drive, where the fold is out, the clipper's own polynomial
        of degree 6 serves; from there up the whole curve's of degree 22. */
    template <typename Shape>
    PIKORA_INLINE void withPolynomialsFor (float foldAmount, Shape&& shape) noexcept
    {
        if (foldAmount > 0.0f)
            shape (curves::secondOrder::WholeCurve::forFoldAmount (foldAmount));
        else
            shape (curves::secondOrder::clipAlone);
    }

    /** The clip and fold of one stretch of settings, the packed elements in
        vectors V. */
    template <typename V>
    PIKORA_INLINE void clipAndFoldPass (ShapingRun& run, int begin, int end, int stride, float preGain, float foldAmount) noexcept
    {
        namespace second = curves::secondOrder;
        preGainPass (run, begin, end, preGain);

        // Dividing by the pre-gain as a multiply: at most one rounding step apart.
        const auto inversePreGain = 1.0f / preGain;

        withPolynomialsFor (foldAmount, [&] (const auto& polynomials) PIKORA_INLINE_LAMBDA
        {
            PackedTriples across;
            shapeAllButAcross<V> (run, begin, end, stride, inversePreGain, polynomials, across);

            shapePacked<second::Triple<V>> (run, across, [&] (int) { return simd::splat<V> (inversePreGain); },
                                                       [&] (const auto& triples, auto& mean, int) PIKORA_INLINE_LAMBDA
            {
                second::acrossMeans (polynomials, triples, mean);
            });
        });
    }

    /** The clip and fold of segments of settings one after another. Each
        segment goes as clipAndFoldPass takes it, but the elements across zero
        or the knee of all of them are worked out together at the end, their
        lanes each at their own segment's settings: those of the clipper alone
        in vectors of their own, those of the whole curve in others, each lane's
        coefficients at its own fold amount (WholeCurveByLane). A segment
        alone leaves only a few such elements, and their long chains would wait
        on one another.

        Segments that are no whole number of vectors (mono at 4x or less,
        stereo at 2x or less) go one by one through this copy's clipAndFold
        itself: their odd elements take the scalar form, whose rounding in a
        fused copy may depend on what the compiler fuses around it. */
    template <typename V>
    PIKORA_INLINE void clipAndFoldSegmentsPass (ShapingRun& run, int numSegments, int elementsPerSegment, int stride,
                                                ClipAndFoldFunction clipAndFoldThisCopy) noexcept
    {
        namespace second = curves::secondOrder;
        constexpr auto lanes = simd::lanesOf<V>;

        if (elementsPerSegment % simd::width != 0)
        {
            for (int segment = 0; segment < numSegments; ++segment)
                clipAndFoldThisCopy (run, segment * elementsPerSegment, (segment + 1) * elementsPerSegment, stride,
                                     run.segments[(size_t) segment].preGain, run.segments[(size_t) segment].foldAmount);
            return;
        }

        PackedTriples clipAcross, wholeCurveAcross;
        std::array<float, ShapingRun::maxFrames> inversePreGains;   // each segment's, as its own elements take it

        for (int segment = 0; segment < numSegments; ++segment)
        {
            const auto& settings = run.segments[(size_t) segment];
            const auto begin = segment * elementsPerSegment, end = begin + elementsPerSegment;
            preGainPass (run, begin, end, settings.preGain);
            inversePreGains[(size_t) segment] = 1.0f / settings.preGain;

            auto& across = settings.foldAmount > 0.0f ? wholeCurveAcross : clipAcross;   // as withPolynomialsFor chooses

            withPolynomialsFor (settings.foldAmount, [&] (const auto& polynomials) PIKORA_INLINE_LAMBDA
            {
                shapeAllButAcross<V> (run, begin, end, stride, inversePreGains[(size_t) segment], polynomials, across);
            });
        }

        // A value of the segment each packed lane's element belongs to.
        const auto byLane = [&] (const PackedTriples& packed, int first, auto valueOfSegment) PIKORA_INLINE_LAMBDA
        {
            V values {};

            for (int lane = 0; lane < lanes; ++lane)
                values[lane] = valueOfSegment ((size_t) (packed.element[(size_t) (first + lane)] / elementsPerSegment));

            return values;
        };

        const auto inverseFor = [&] (const PackedTriples& packed) PIKORA_INLINE_LAMBDA
        {
            return [&] (int first) PIKORA_INLINE_LAMBDA
            {
                return byLane (packed, first, [&] (size_t segment) { return inversePreGains[segment]; });
            };
        };

        shapePacked<second::Triple<V>> (run, clipAcross, inverseFor (clipAcross),
                                             [&] (const auto& triples, auto& mean, int) PIKORA_INLINE_LAMBDA
        {
            second::acrossMeans (second::clipAlone, triples, mean);
        });

        shapePacked<second::Triple<V>> (run, wholeCurveAcross, inverseFor (wholeCurveAcross),
                                             [&] (const auto& triples, auto& mean, int first) PIKORA_INLINE_LAMBDA
        {
            // Vector by vector: each has the fold amounts of its own lanes' segments.
            for (size_t i = 0; i < triples.size(); ++i)
            {
                const second::WholeCurveByLane<V> curve (byLane (wholeCurveAcross, first + (int) i * lanes,
                                                                 [&] (size_t segment) { return run.segments[segment].foldAmount; }));
                V one[1];
                second::acrossMeans (curve, std::array<second::Triple<V>, 1> { triples[i] }, one);
                mean[i] = one[0];
            }
        });
    }

    /** The mid signal's square (squareMidSignal), eight frames at a time:
        each frame's mid beside the one before it, the last frame's carried
        into the next eight. */
    template <int numChannels>
    PIKORA_INLINE void squareMidPass (ShapingRun& run, int beginFrame, int endFrame) noexcept
    {
        using simd::Floats;
        const auto* wet = run.wet.data();
        auto previous = run.previousMid;
        auto frame = beginFrame;

        const auto squaredMean = [] (auto mid, auto before) PIKORA_INLINE_LAMBDA
        {
            return (mid * mid + mid * before + before * before) * (1.0f / 3.0f);
        };

        for (; frame + simd::width <= endFrame; frame += simd::width)
        {
            Floats mid;

            if constexpr (numChannels == 2)
            {
                const auto first = simd::load (wet + 2 * frame), second = simd::load (wet + 2 * frame + simd::width);
                const auto left = __builtin_shufflevector (first, second, 0, 2, 4, 6, 8, 10, 12, 14);
                const auto right = __builtin_shufflevector (first, second, 1, 3, 5, 7, 9, 11, 13, 15);
                mid = (left + right) * 0.5f;
            }
            else
            {
                mid = simd::load (wet + frame);
            }

            const auto before = __builtin_shufflevector (simd::splat<Floats> (previous), mid, 0, 8, 9, 10, 11, 12, 13, 14);
            simd::store (run.squaredMid.data() + frame, squaredMean (mid, before));
            previous = mid[simd::width - 1];
        }

        for (; frame < endFrame; ++frame)
        {
            const auto* sample = wet + frame * numChannels;
            const auto mid = numChannels == 2 ? (sample[0] + sample[1]) * 0.5f : sample[0];
            run.squaredMid[(size_t) frame] = squaredMean (mid, previous);
            previous = mid;
        }

        run.previousMid = previous;
    }

    PIKORA_INLINE void squareMidAnyChannels (ShapingRun& run, int beginFrame, int endFrame, int numChannels) noexcept
    {
        if (numChannels == 2)
            squareMidPass<2> (run, beginFrame, endFrame);
        else
            squareMidPass<1> (run, beginFrame, endFrame);
    }

    /** evenAmount times the squared mid signal of element k's frame, for one
        element or eight. */
    template <int stride, typename T>
    PIKORA_INLINE T evenTermAt (const ShapingRun& run, int k, float evenAmount) noexcept
    {
        const auto* squared = run.squaredMid.data();

        if constexpr (std::is_same_v<T, float>)
        {
            return evenAmount * squared[k / stride];
        }
        else if constexpr (stride == 2)
        {
            using simd::FourFloats;
            FourFloats frames;
            std::memcpy (&frames, squared + k / 2, sizeof (frames));
            return evenAmount * __builtin_shufflevector (frames, frames, 0, 0, 1, 1, 2, 2, 3, 3);
        }
        else
        {
            return evenAmount * loadAs<T> (squared + k);
        }
    }

    template <int stride>
    PIKORA_INLINE void blendWithDryPass (ShapingRun& run, int begin, int end, float evenAmount, float wetMix) noexcept
    {
        forEachElement (begin, end, [&] (auto lanes, int k) PIKORA_INLINE_LAMBDA
        {
            using T = decltype (lanes);
            const auto dry = loadAs<T> (run.dry.data() + ShapingRun::history + k - stride);
            const auto wet = loadAs<T> (run.wet.data() + k) + evenTermAt<stride, T> (run, k, evenAmount);
            storeTo (run.oversampled.data() + k, curves::sanitise ((wet - dry) * wetMix + dry));
        });
    }

    PIKORA_INLINE void blendWithDryAnyStride (ShapingRun& run, int begin, int end, int stride, float evenAmount, float wetMix) noexcept
    {
        if (stride == 2)
            blendWithDryPass<2> (run, begin, end, evenAmount, wetMix);
        else
            blendWithDryPass<1> (run, begin, end, evenAmount, wetMix);
    }

    void clipAndFoldBaseline (ShapingRun& run, int begin, int end, int stride, float preGain, float foldAmount) noexcept
    {
        clipAndFoldPass<simd::Floats> (run, begin, end, stride, preGain, foldAmount);
    }

    PIKORA_AVX2_FUSED void clipAndFoldAvx2 (ShapingRun& run, int begin, int end, int stride, float preGain, float foldAmount) noexcept
    {
        clipAndFoldPass<simd::Floats> (run, begin, end, stride, preGain, foldAmount);
    }

    void clipAndFoldSegmentsBaseline (ShapingRun& run, int numSegments, int elementsPerSegment, int stride) noexcept
    {
        clipAndFoldSegmentsPass<simd::Floats> (run, numSegments, elementsPerSegment, stride, clipAndFoldBaseline);
    }

    PIKORA_AVX2_FUSED void clipAndFoldSegmentsAvx2 (ShapingRun& run, int numSegments, int elementsPerSegment, int stride) noexcept
    {
        clipAndFoldSegmentsPass<simd::Floats> (run, numSegments, elementsPerSegment, stride, clipAndFoldAvx2);
    }

   #if PIKORA_HAS_AVX512_COPY
    // The AVX-512 copies run the packed elements' polynomials sixteen lanes at
    // a time (the first look at each triple, and the groups of a short
    // stretch, stay eight).
    PIKORA_AVX512_FUSED void clipAndFoldAvx512 (ShapingRun& run, int begin, int end, int stride, float preGain, float foldAmount) noexcept
    {
        clipAndFoldPass<simd::WideFloats> (run, begin, end, stride, preGain, foldAmount);
    }

    PIKORA_AVX512_FUSED void clipAndFoldSegmentsAvx512 (ShapingRun& run, int numSegments, int elementsPerSegment, int stride) noexcept
    {
        clipAndFoldSegmentsPass<simd::WideFloats> (run, numSegments, elementsPerSegment, stride, clipAndFoldAvx512);
    }

    const simd::Copies<ClipAndFoldFunction> clipAndFoldCopies { clipAndFoldBaseline, clipAndFoldAvx2, clipAndFoldAvx512 };
    const simd::Copies<ClipAndFoldSegmentsFunction> clipAndFoldSegmentsCopies { clipAndFoldSegmentsBaseline, clipAndFoldSegmentsAvx2,
                                                                                clipAndFoldSegmentsAvx512 };
   #else
    const simd::Copies<ClipAndFoldFunction> clipAndFoldCopies { clipAndFoldBaseline, clipAndFoldAvx2 };
    const simd::Copies<ClipAndFoldSegmentsFunction> clipAndFoldSegmentsCopies { clipAndFoldSegmentsBaseline, clipAndFoldSegmentsAvx2 };
   #endif

    void blendWithDryBaseline (ShapingRun& run, int begin, int end, int stride, float evenAmount, float wetMix) noexcept
    {
        blendWithDryAnyStride (run, begin, end, stride, evenAmount, wetMix);
    }

    PIKORA_AVX2 void blendWithDryAvx2 (ShapingRun& run, int begin, int end, int stride, float evenAmount, float wetMix) noexcept
    {
        blendWithDryAnyStride (run, begin, end, stride, evenAmount, wetMix);
    }

    const simd::Copies<BlendWithDryFunction> blendWithDryCopies { blendWithDryBaseline, blendWithDryAvx2 };

    void squareMidSignalBaseline (ShapingRun& run, int beginFrame, int endFrame, int numChannels) noexcept
    {
        squareMidAnyChannels (run, beginFrame, endFrame, numChannels);
    }

    PIKORA_AVX2 void squareMidSignalAvx2 (ShapingRun& run, int beginFrame, int endFrame, int numChannels) noexcept
    {
        squareMidAnyChannels (run, beginFrame, endFrame, numChannels);
    }

    const simd::Copies<SquareMidSignalFunction> squareMidSignalCopies { squareMidSignalBaseline, squareMidSignalAvx2 };

    // Chosen when the library loads.
    const auto clipAndFoldForThisCpu = clipAndFoldCopies.chooseFusedForThisCpu();
    const auto clipAndFoldSegmentsForThisCpu = clipAndFoldSegmentsCopies.chooseFusedForThisCpu();
    const auto blendWithDryForThisCpu = blendWithDryCopies.chooseForThisCpu();
    const auto squareMidSignalForThisCpu = squareMidSignalCopies.chooseForThisCpu();
}

void ShapingRun::keepHistory (int endElement) noexcept
{
    // Element k sits at index history + k, so the last `history` elements
    // before endElement start at index endElement. The ranges may overlap
    // when a run is shorter than the history; copying forwards is then right.
    const auto from = (size_t) endElement;
    std::copy (clipInput.begin() + (std::ptrdiff_t) from, clipInput.begin() + (std::ptrdiff_t) (from + history), clipInput.begin());
    std::copy (dry.begin() + (std::ptrdiff_t) from, dry.begin() + (std::ptrdiff_t) (from + history), dry.begin());
    std::copy (halfValue.begin() + (std::ptrdiff_t) from, halfValue.begin() + (std::ptrdiff_t) (from + history), halfValue.begin());
}

void ShapingRun::clearHistory() noexcept
{
    std::fill (clipInput.begin(), clipInput.begin() + history, 0.0f);
    std::fill (dry.begin(), dry.begin() + history, 0.0f);
    std::fill (halfValue.begin(), halfValue.begin() + history, 0.0f);
    previousMid = 0.0f;
}

void clipAndFold (ShapingRun& run, int begin, int end, int stride, float preGain, float foldAmount) noexcept
{
    clipAndFoldForThisCpu (run, begin, end, stride, preGain, foldAmount);
}

void clipAndFoldSegments (ShapingRun& run, int numSegments, int elementsPerSegment, int stride) noexcept
{
    clipAndFoldSegmentsForThisCpu (run, numSegments, elementsPerSegment, stride);
}

void squareMidSignal (ShapingRun& run, int beginFrame, int endFrame, int numChannels) noexcept
{
    squareMidSignalForThisCpu (run, beginFrame, endFrame, numChannels);
}

void blendWithDry (ShapingRun& run, int begin, int end, int stride, float evenAmount, float wetMix) noexcept
{
    blendWithDryForThisCpu (run, begin, end, stride, evenAmount, wetMix);
}

const simd::Copies<ClipAndFoldFunction>& clipAndFoldCopiesForTesting() noexcept     { return clipAndFoldCopies; }
const simd::Copies<ClipAndFoldSegmentsFunction>& clipAndFoldSegmentsCopiesForTesting() noexcept   { return clipAndFoldSegmentsCopies; }
const simd::Copies<SquareMidSignalFunction>& squareMidSignalCopiesForTesting() noexcept   { return squareMidSignalCopies; }
const simd::Copies<BlendWithDryFunction>& blendWithDryCopiesForTesting() noexcept   { return blendWithDryCopies; }

} // namespace pikora::dsp
