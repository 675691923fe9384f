// The vector passes of the oversampled shaping. Each is written once, as a
// generic lambda that takes eight elements at a time and the odd remainder one
// by one, and compiled twice: for the SSE2 baseline and for AVX2.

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

    // The clip stage keeps its inputs and their antiderivatives, so the next
    // element finds its predecessor's without evaluating the curve twice; the
    // fold's anti-aliasing needs only the inputs.
    PIKORA_INLINE void clipAndFoldPass (ShapingRun& run, int begin, int end, int stride, float preGain, float foldAmount) noexcept
    {
        auto* clipInput = run.clipInput.data() + ShapingRun::history;
        auto* clipAntiderivative = run.clipAntiderivative.data() + ShapingRun::history;
        auto* foldInput = run.foldInput.data() + ShapingRun::history;

        forEachElement (begin, end, [&] (auto lanes, int k) PIKORA_INLINE_LAMBDA
        {
            using T = decltype (lanes);
            const auto u = curves::sanitise (loadAs<T> (run.oversampled.data() + k)) * preGain;
            storeTo (clipInput + k, u);
            storeTo (clipAntiderivative + k, curves::clipSampleAntiderivative (u));
        });

        forEachElement (begin, end, [&] (auto lanes, int k) PIKORA_INLINE_LAMBDA
        {
            using T = decltype (lanes);
            storeTo (foldInput + k, curves::adaaClip (loadAs<T> (clipInput + k), loadAs<T> (clipInput + k - stride),
                                                      loadAs<T> (clipAntiderivative + k),
                                                      loadAs<T> (clipAntiderivative + k - stride)));
        });

        // Dividing by the pre-gain as a multiply: at most one rounding step apart.
        const auto inversePreGain = 1.0f / preGain;

        forEachElement (begin, end, [&] (auto lanes, int k) PIKORA_INLINE_LAMBDA
        {
            using T = decltype (lanes);
            const auto c = loadAs<T> (foldInput + k);
            const auto h = curves::adaaFold (c, loadAs<T> (foldInput + k - stride));
            storeTo (run.wet.data() + k, curves::sanitise ((h * foldAmount + c) * inversePreGain));
        });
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
            using FourFloats = float __attribute__ ((vector_size (16)));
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

    PIKORA_AVX2 void clipAndFoldAvx2 (ShapingRun& run, int begin, int end, int stride, float preGain, float foldAmount) noexcept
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
    const auto clipAndFoldForThisCpu = clipAndFoldCopies.chooseForThisCpu();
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
