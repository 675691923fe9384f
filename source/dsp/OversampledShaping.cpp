// The vector passes of the oversampled shaping. Each is written once, as a
// generic lambda that takes eight elements at a time and the odd remainder one
// by one, and compiled twice: for the SSE2 baseline and for AVX2 (the clip and
// fold's AVX2 copy with fused multiply-adds, for CPUs that have them).

#include "OversampledShaping.h"
#include "ShapingCurves.h"

#include <cstring>
#include <type_traits>

namespace pikora::dsp
{

namespace
{
    using simd::forEachElement;
    using simd::loadAs;
    using simd::storeTo;

    /** The pre-gained input of elements begin .. end - 1, kept where the next
        element finds its predecessor's. */
    PIKORA_INLINE void preGainPass (ShapingRun& run, int begin, int end, float preGain) noexcept
    {
        auto* clipInput = run.clipInput.data() + ShapingRun::history;

        forEachElement (begin, end, [&] (auto lanes, int k) PIKORA_INLINE_LAMBDA
        {
            using T = decltype (lanes);
            storeTo (clipInput + k, curves::sanitise (loadAs<T> (run.oversampled.data() + k)) * preGain);
        });
    }

    /** Below 72 % drive, where the fold is out: the anti-aliased clipper alone.
        Each element's antiderivative is kept for its successor; the stretch's
        first elements compute their predecessors' here, since the stretch before
        may have been shaped by the whole curve, which keeps none. */
    PIKORA_INLINE void clipPass (ShapingRun& run, int begin, int end, int stride, float preGain) noexcept
    {
        auto* clipInput = run.clipInput.data() + ShapingRun::history;
        auto* clipAntiderivative = run.clipAntiderivative.data() + ShapingRun::history;

        for (int k = begin - stride; k < begin; ++k)
            clipAntiderivative[k] = curves::clipSampleAntiderivative (clipInput[k]);

        forEachElement (begin, end, [&] (auto lanes, int k) PIKORA_INLINE_LAMBDA
        {
            using T = decltype (lanes);
            storeTo (clipAntiderivative + k, curves::clipSampleAntiderivative (loadAs<T> (clipInput + k)));
        });

        // Dividing by the pre-gain as a multiply: at most one rounding step apart.
        const auto inversePreGain = 1.0f / preGain;

        forEachElement (begin, end, [&] (auto lanes, int k) PIKORA_INLINE_LAMBDA
        {
            using T = decltype (lanes);
            const auto c = curves::adaaClip (loadAs<T> (clipInput + k), loadAs<T> (clipInput + k - stride),
                                             loadAs<T> (clipAntiderivative + k), loadAs<T> (clipAntiderivative + k - stride));
            storeTo (run.wet.data() + k, curves::sanitise (c * inversePreGain));
        });
    }

    /** From 72 % drive up: the clip and the fold anti-aliased as one curve.
        First the half magnitudes, kept for the successor like the clipper's
        antiderivatives; then, several vectors side by side, the means below the
        knee (the long part) and the rest. */
    PIKORA_INLINE void clipThenFoldPass (ShapingRun& run, int begin, int end, int stride, float preGain, float foldAmount) noexcept
    {
        namespace whole = curves::wholeCurve;
        const auto* clipInput = run.clipInput.data() + ShapingRun::history;
        auto* halfMagnitude = run.halfMagnitude.data() + ShapingRun::history;

        for (int k = begin - stride; k < begin; ++k)
            halfMagnitude[k] = whole::halfMagnitudeBelowKnee (clipInput[k]);

        forEachElement (begin, end, [&] (auto lanes, int k) PIKORA_INLINE_LAMBDA
        {
            using T = decltype (lanes);
            storeTo (halfMagnitude + k, whole::halfMagnitudeBelowKnee (loadAs<T> (clipInput + k)));
        });

        const auto antiderivative = whole::forFoldAmount (foldAmount);
        const auto inversePreGain = 1.0f / preGain;

        // The long part, the means below the knee, for n vectors side by side;
        // each group's remaining arithmetic follows at once, so the processor
        // can overlap it with the next group's polynomial.
        const auto shapeGroup = [&] (auto lanes, auto count, int first) PIKORA_INLINE_LAMBDA
        {
            using T = decltype (lanes);
            constexpr size_t n = decltype (count)::value;
            constexpr int step = std::is_same_v<T, float> ? 1 : simd::width;
            T p[n], q[n], mean[n];

            for (size_t i = 0; i < n; ++i)
            {
                p[i] = loadAs<T> (halfMagnitude + first + (int) i * step);
                q[i] = loadAs<T> (halfMagnitude + first + (int) i * step - stride);
            }

            whole::dividedDifferences (antiderivative, p, q, mean);

            for (size_t i = 0; i < n; ++i)
            {
                const auto k = first + (int) i * step;
                const auto shaped = whole::adaaMean (loadAs<T> (clipInput + k), loadAs<T> (clipInput + k - stride), mean[i]);
                storeTo (run.wet.data() + k, curves::sanitise (shaped * inversePreGain));
            }
        };

        constexpr size_t vectorsSideBySide = 3;
        constexpr auto groupWidth = (int) vectorsSideBySide * simd::width;
        auto element = begin;

        for (; element + groupWidth <= end; element += groupWidth)
            shapeGroup (simd::Floats {}, std::integral_constant<size_t, vectorsSideBySide> {}, element);

        // Stretches of two vectors are common: while the drive glides, a stretch
        // is one host sample's frames, two vectors of stereo at 8x oversampling.
        for (; element + 2 * simd::width <= end; element += 2 * simd::width)
            shapeGroup (simd::Floats {}, std::integral_constant<size_t, 2> {}, element);

        for (; element + simd::width <= end; element += simd::width)
            shapeGroup (simd::Floats {}, std::integral_constant<size_t, 1> {}, element);

        for (; element < end; ++element)
            shapeGroup (0.0f, std::integral_constant<size_t, 1> {}, element);
    }

    PIKORA_INLINE void clipAndFoldPass (ShapingRun& run, int begin, int end, int stride, float preGain, float foldAmount) noexcept
    {
        preGainPass (run, begin, end, preGain);

        if (foldAmount > 0.0f)
            clipThenFoldPass (run, begin, end, stride, preGain, foldAmount);
        else
            clipPass (run, begin, end, stride, preGain);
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
            auto* io = run.oversampled.data() + k;
            const auto dry = curves::sanitise (loadAs<T> (io));
            const auto wet = loadAs<T> (run.wet.data() + k) + evenTermAt<stride, T> (run, k, evenAmount);
            storeTo (io, curves::sanitise ((wet - dry) * wetMix + dry));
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
        clipAndFoldPass (run, begin, end, stride, preGain, foldAmount);
    }

    PIKORA_AVX2_FUSED void clipAndFoldAvx2 (ShapingRun& run, int begin, int end, int stride, float preGain, float foldAmount) noexcept
    {
        clipAndFoldPass (run, begin, end, stride, preGain, foldAmount);
    }

    void blendWithDryBaseline (ShapingRun& run, int begin, int end, int stride, float evenAmount, float wetMix) noexcept
    {
        blendWithDryAnyStride (run, begin, end, stride, evenAmount, wetMix);
    }

    PIKORA_AVX2 void blendWithDryAvx2 (ShapingRun& run, int begin, int end, int stride, float evenAmount, float wetMix) noexcept
    {
        blendWithDryAnyStride (run, begin, end, stride, evenAmount, wetMix);
    }

    const simd::Copies<ClipAndFoldFunction> clipAndFoldCopies { clipAndFoldBaseline, clipAndFoldAvx2 };
    const simd::Copies<BlendWithDryFunction> blendWithDryCopies { blendWithDryBaseline, blendWithDryAvx2 };

    // Chosen when the library loads.
    const auto clipAndFoldForThisCpu = clipAndFoldCopies.chooseFusedForThisCpu();
    const auto blendWithDryForThisCpu = blendWithDryCopies.chooseForThisCpu();
}

void clipAndFold (ShapingRun& run, int begin, int end, int stride, float preGain, float foldAmount) noexcept
{
    clipAndFoldForThisCpu (run, begin, end, stride, preGain, foldAmount);
}

void blendWithDry (ShapingRun& run, int begin, int end, int stride, float evenAmount, float wetMix) noexcept
{
    blendWithDryForThisCpu (run, begin, end, stride, evenAmount, wetMix);
}

const simd::Copies<ClipAndFoldFunction>& clipAndFoldCopiesForTesting() noexcept     { return clipAndFoldCopies; }
const simd::Copies<BlendWithDryFunction>& blendWithDryCopiesForTesting() noexcept   { return blendWithDryCopies; }

} // namespace pikora::dsp
