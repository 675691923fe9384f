// The vector passes of the oversampled shaping. Each is written once, as a
// generic lambda that takes eight elements at a time and the odd remainder one
// by one, and compiled for the SSE2 baseline and for AVX2.

#include "OversampledShaping.h"
#include "ShapingCurves.h"

namespace pikora::dsp
{

namespace
{
    using simd::forEachElement;
    using simd::loadAs;
    using simd::storeTo;
}

// Each stage keeps its inputs and their antiderivatives, so the next element
// finds its predecessor's without evaluating the curve twice.
PIKORA_VECTOR_CLONES
void clipAndFold (ShapingRun& run, int begin, int end, int stride, float preGain, float foldAmount) noexcept
{
    auto* clipInput = run.clipInput.data() + ShapingRun::history;
    auto* clipAntiderivative = run.clipAntiderivative.data() + ShapingRun::history;
    auto* foldInput = run.foldInput.data() + ShapingRun::history;
    auto* foldAntiderivative = run.foldAntiderivative.data() + ShapingRun::history;

    forEachElement (begin, end, [&] (auto lanes, int k)
    {
        using T = decltype (lanes);
        const auto u = curves::sanitise (loadAs<T> (run.oversampled.data() + k)) * preGain;
        storeTo (clipInput + k, u);
        storeTo (clipAntiderivative + k, curves::clipSampleAntiderivative (u));
    });

    forEachElement (begin, end, [&] (auto lanes, int k)
    {
        using T = decltype (lanes);
        const auto c = curves::adaaClip (loadAs<T> (clipInput + k), loadAs<T> (clipInput + k - stride),
                                         loadAs<T> (clipAntiderivative + k),
                                         loadAs<T> (clipAntiderivative + k - stride));
        storeTo (foldInput + k, c);
        storeTo (foldAntiderivative + k, curves::foldAntiderivative (c));
    });

    forEachElement (begin, end, [&] (auto lanes, int k)
    {
        using T = decltype (lanes);
        const auto c = loadAs<T> (foldInput + k);
        const auto h = curves::adaaFold (c, loadAs<T> (foldInput + k - stride),
                                         loadAs<T> (foldAntiderivative + k),
                                         loadAs<T> (foldAntiderivative + k - stride));
        storeTo (run.wet.data() + k, curves::sanitise ((h * foldAmount + c) / preGain));
    });
}

PIKORA_VECTOR_CLONES
void blendWithDry (ShapingRun& run, int begin, int end, float wetMix) noexcept
{
    forEachElement (begin, end, [&] (auto lanes, int k)
    {
        using T = decltype (lanes);
        auto* io = run.oversampled.data() + k;
        const auto dry = curves::sanitise (loadAs<T> (io));
        const auto wet = loadAs<T> (run.wet.data() + k) + loadAs<T> (run.evenTerm.data() + k);
        storeTo (io, curves::sanitise ((wet - dry) * wetMix + dry));
    });
}

} // namespace pikora::dsp
