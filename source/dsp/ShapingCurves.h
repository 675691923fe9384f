// The shaping curves, written once for a plain float and for eight floats side
// by side (simd::Floats). Every case of the curves is computed and the right one
// selected, so the vector form has no branches; lane by lane it performs the same
// operations in the same order as the scalar form and gives the same bits.

#pragma once

#include "SimdFloats.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#pragma GCC diagnostic ignored "-Wfloat-equal"   // the exact comparisons with zero are meant

namespace pikora::dsp::curves
{

using simd::select;
using simd::splat;

constexpr float sampleLimit = 1024.0f;       // magnitudes held within this
constexpr float clipKnee = 2.0f;             // the clipper reaches its ceiling here
constexpr float clipAntiderivativeAtKnee = 1.4f;
constexpr float adaaMinimumStep = 1.0e-5f;   // closer inputs use the curve at their midpoint

/** Non-finite becomes 0; everything else is held within +-1024. */
template <typename T>
PIKORA_INLINE T sanitise (T x) noexcept
{
    const auto limited = select (x < -sampleLimit, splat<T> (-sampleLimit),
                                 select (sampleLimit < x, splat<T> (sampleLimit), x));
    return select (simd::isFinite (x), limited, splat<T> (0.0f));
}

/** m - m^3/4 + m^4/16 below 2, exactly 1 above: slope 1 at the origin, and a
    ceiling reached with zero first and second derivative. NaN and negative
    magnitudes count as 0. */
template <typename T>
PIKORA_INLINE T clipMagnitude (T m) noexcept
{
    m = select (m > 0.0f, m, splat<T> (0.0f));

    const auto u = m * 0.5f;
    const auto u3 = u * u * u;
    const auto curve = 2.0f * u - 2.0f * u3 + u3 * u;

    return select (m <= 0.0f, splat<T> (0.0f), select (m >= clipKnee, splat<T> (1.0f), curve));
}

template <typename T>
PIKORA_INLINE T clipSample (T x) noexcept
{
    return simd::withSignOf (clipMagnitude (simd::abs (x)), x);
}

/** The integral of clipMagnitude from 0. */
template <typename T>
PIKORA_INLINE T clipMagnitudeAntiderivative (T m) noexcept
{
    m = select (m > 0.0f, m, splat<T> (0.0f));

    const auto u = m * 0.5f;
    const auto u2 = u * u;
    const auto curve = 2.0f * (u2 - 0.5f * u2 * u2 + 0.2f * u2 * u2 * u);

    return select (m <= 0.0f, 0.5f * m * m,
                   select (m >= clipKnee, (m - clipKnee) + clipAntiderivativeAtKnee, curve));
}

template <typename T>
PIKORA_INLINE T clipSampleAntiderivative (T x) noexcept
{
    return clipMagnitudeAntiderivative (simd::abs (x));
}

/** First-order antiderivative anti-aliasing of the clipper, given both inputs
    and their antiderivatives. */
template <typename T>
PIKORA_INLINE T adaaClip (T x, T xPrevious, T antiderivative, T antiderivativePrevious) noexcept
{
    const auto d = x - xPrevious;
    const auto quotient = (antiderivative - antiderivativePrevious) / d;
    const auto differenced = select (simd::isFinite (quotient), quotient, clipSample (x));
    const auto midpoint = clipSample ((x + xPrevious) * 0.5f);
    const auto shaped = select (simd::abs (d) < adaaMinimumStep, midpoint, differenced);
    return select ((x == 0.0f) & (xPrevious == 0.0f), x, shaped);
}

/** 2.8 x^5 - 2.8 x^3: zero at +-1, so it folds the middle of the curve only. */
template <typename T>
PIKORA_INLINE T fold (T x) noexcept
{
    const auto x3 = x * x * x;
    return -2.8f * x3 + 2.8f * x3 * x * x;
}

template <typename T>
PIKORA_INLINE T foldAntiderivative (T x) noexcept
{
    const auto x4 = x * x * x * x;
    return 0.46666667f * x4 * x * x - 0.7f * x4;
}

/** First-order antiderivative anti-aliasing of the fold, given both inputs and
    their antiderivatives. */
template <typename T>
PIKORA_INLINE T adaaFold (T x, T xPrevious, T antiderivative, T antiderivativePrevious) noexcept
{
    const auto d = x - xPrevious;
    const auto quotient = (antiderivative - antiderivativePrevious) / d;
    const auto differenced = select (simd::isFinite (quotient), quotient, fold (x));
    return select (simd::abs (d) < adaaMinimumStep, fold ((x + xPrevious) * 0.5f), differenced);
}

} // namespace pikora::dsp::curves

#pragma GCC diagnostic pop
