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

/** The mean slope of the clipper's antiderivative below the knee between two
    magnitudes p and q (0 <= p, q <= 2): (P(p) - P(q)) / (p - q) for
    P(m) = m^2/2 - m^4/16 + m^5/80, written out as a polynomial in p and q so
    that nothing nearly equal is subtracted. At p == q it is the curve itself. */
template <typename T>
PIKORA_INLINE T clipKneeDividedDifference (T p, T q) noexcept
{
    const auto sum = p + q;
    const auto squares = p * p + q * q;
    const auto product = p * q;

    // p^3 + p^2 q + p q^2 + q^3 = sum * squares
    // p^4 + p^3 q + p^2 q^2 + p q^3 + q^4 = squares^2 - product^2 + product * squares
    return 0.5f * sum - 0.0625f * (sum * squares) + 0.0125f * (squares * squares - product * product + product * squares);
}

/** The mean of clipMagnitude between two magnitudes a and b (both >= 0): the
    part of the interval below the knee weighted by its polynomial mean, the part
    on the ceiling by 1. Equal magnitudes give the curve at that point. Returned
    as a fraction (numerator, denominator), so that the caller can share one
    division with another case; where the interval stays below the knee the
    denominator is exactly 1. */
template <typename T>
struct Fraction
{
    T numerator, denominator;
};

template <typename T>
PIKORA_INLINE Fraction<T> clipMagnitudeDividedDifference (T a, T b) noexcept
{
    const auto knee = splat<T> (clipKnee);
    const auto belowA = simd::min (a, knee);
    const auto belowB = simd::min (b, knee);
    const auto polynomial = clipKneeDividedDifference (belowA, belowB);

    const auto onCeiling = simd::max (a, knee) - simd::max (b, knee);
    const auto belowKnee = belowA - belowB;
    const auto crosses = onCeiling != 0.0f;

    return { select (crosses, onCeiling + belowKnee * polynomial, polynomial),
             select (crosses, onCeiling + belowKnee, splat<T> (1.0f)) };
}

/** The curve at x where the anti-aliased value cannot be used: at the midpoint
    of inputs closer than adaaMinimumStep, otherwise (a value that is not
    finite) at x itself. One evaluation serves both cases. With
    skipWhenUnneeded the curve is not evaluated at all when no lane needs it:
    worth its branch where the fallback is rare. */
template <bool skipWhenUnneeded = false, typename T, typename Curve>
PIKORA_INLINE T fallbackCurve (T x, T xPrevious, T differenced, Curve&& curve) noexcept
{
    const auto tooClose = simd::abs (x - xPrevious) < adaaMinimumStep;

    if constexpr (skipWhenUnneeded)
        if (! simd::anyOf (tooClose | (simd::isFinite (differenced) == 0)))
            return differenced;

    const auto plain = curve (select (tooClose, (x + xPrevious) * 0.5f, x));
    return select (tooClose, plain, select (simd::isFinite (differenced), differenced, plain));
}

/** First-order antiderivative anti-aliasing of the clipper: the mean of the
    curve between the previous input and this one, (F(x) - F(xPrevious)) /
    (x - xPrevious), given both inputs and their antiderivatives F. Inputs
    closer than adaaMinimumStep take the curve at their midpoint, which differs
    from the mean by far less than a rounding step there.

    Inputs on the same side of zero use the closed form above, exact to a few
    rounding steps however close they are (the plain quotient loses about
    1e-7 / |x - xPrevious| to the rounding of F). Inputs of opposite signs are
    at least |x| + |xPrevious| apart, so there the quotient itself is sound.
    Both cases share one division. */
template <typename T>
PIKORA_INLINE T adaaClip (T x, T xPrevious, T antiderivative, T antiderivativePrevious) noexcept
{
    const auto sameSide = clipMagnitudeDividedDifference (simd::abs (x), simd::abs (xPrevious));
    const auto opposite = x * xPrevious < 0.0f;
    const auto quotient = select (opposite, antiderivative - antiderivativePrevious, sameSide.numerator)
                        / select (opposite, x - xPrevious, sameSide.denominator);
    const auto differenced = select (opposite, quotient, simd::withSignOf (quotient, x + xPrevious));
    // The clipper's inputs are the pre-gained signal: closer than the minimum
    // step only in near silence, so the fallback is usually skipped.
    const auto shaped = fallbackCurve<true> (x, xPrevious, differenced, [] (T u) PIKORA_INLINE_LAMBDA { return clipSample (u); });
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

/** First-order antiderivative anti-aliasing of the fold: (G(x) - G(xPrevious))
    / (x - xPrevious) for its antiderivative G, as the polynomial in x and
    xPrevious it equals, so close inputs lose nothing to cancellation. Inputs
    closer than adaaMinimumStep take the fold at their midpoint. */
template <typename T>
PIKORA_INLINE T adaaFold (T x, T xPrevious) noexcept
{
    const auto sum = x + xPrevious;
    const auto squares = x * x + xPrevious * xPrevious;
    const auto product = x * xPrevious;

    // x^5 + x^4 y + ... + y^5 = sum * (squares^2 - product^2); x^3 + x^2 y + x y^2 + y^3 = sum * squares
    const auto differenced = sum * (0.46666667f * (squares * squares - product * product) - 0.7f * squares);
    return fallbackCurve (x, xPrevious, differenced, [] (T u) PIKORA_INLINE_LAMBDA { return fold (u); });
}

} // namespace pikora::dsp::curves

#pragma GCC diagnostic pop
