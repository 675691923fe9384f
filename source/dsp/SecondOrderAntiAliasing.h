// Second-order antiderivative anti-aliasing of the shaping curves: each output
// is the curve's mean over the triangle kernel spanned by this input and the two
// before it, 2 S[x0, x1, x2], the second divided difference of the curve's
// second antiderivative S. It answers one oversampled sample later than its
// newest input. Written once for a plain float and for eight floats side by
// side (simd::Floats), without branches: within each kind of triple every case
// is computed and the right one selected. The plain kind (all three inputs on
// one piece of the curve) has its own short form, plainMeans; the others,
// across zero or the knee, go through acrossMeans.

#pragma once

#include "ShapingCurves.h"

#include <array>
#include <cstddef>
#include <type_traits>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#pragma GCC diagnostic ignored "-Wfloat-equal"   // the exact comparisons are meant

namespace pikora::dsp::curves::secondOrder
{

/** The curves in v = |u| / 2, which runs from 0 to 1 below the knee: the
    clipper c(v) = 2v - 2v^3 + v^4, the fold's share 2.8 c^5 - 2.8 c^3, and the
    second integrals from 0 of both (degree 6 and 22), worked out here in double
    precision and rounded once. Beyond the knee the curve is exactly 1. In v the
    divided differences keep their values: the mean over the kernel is
    2 S[v0, v1, v2] however the inputs are scaled. */
constexpr int clipDegree = 6;
constexpr int wholeCurveDegree = 22;
constexpr float upperCentre = 0.625f;      // v0 + v1 + v2 from upperFromSum on use this centre, the rest 0
constexpr float upperFromSum = 0.75f;
constexpr float kneeFormFrom = 0.5f;       // triples across the knee whose smallest v is at least this

using Exact = std::array<double, wholeCurveDegree + 1>;   // powers of v, from v^0

template <size_t a, size_t b>
constexpr std::array<double, a + b - 1> multiply (const std::array<double, a>& x, const std::array<double, b>& y)
{
    std::array<double, a + b - 1> product {};

    for (size_t i = 0; i < a; ++i)
        for (size_t j = 0; j < b; ++j)
            product[i + j] += x[i] * y[j];

    return product;
}

constexpr Exact integrated (const Exact& p)
{
    Exact integral {};

    for (size_t k = 0; k + 1 < p.size(); ++k)
        integral[k + 1] = p[k] / (double) (k + 1);

    return integral;
}

constexpr std::array<double, 5> clipCurveInV { 0.0, 2.0, 0.0, -2.0, 1.0 };

constexpr Exact clipCurve()
{
    Exact curve {};

    for (size_t k = 0; k < clipCurveInV.size(); ++k)
        curve[k] = clipCurveInV[k];

    return curve;
}

constexpr Exact foldShareCurve()
{
    const auto c2 = multiply (clipCurveInV, clipCurveInV);
    const auto c3 = multiply (c2, clipCurveInV);
    const auto c5 = multiply (c3, c2);

    Exact curve {};

    for (size_t k = 0; k < c5.size(); ++k)
        curve[k] = 2.8 * c5[k] - (k < c3.size() ? 2.8 * c3[k] : 0.0);

    return curve;
}

constexpr double valueAt (const Exact& p, double v)
{
    double sum = 0.0;

    for (size_t k = p.size(); k-- > 0;)
        sum = sum * v + p[k];

    return sum;
}

/** p in powers of t = v - centre (a Taylor shift by repeated synthetic division). */
constexpr Exact shifted (Exact p, double centre)
{
    for (size_t i = 0; i + 1 < p.size(); ++i)
        for (size_t k = p.size() - 1; k-- > i;)
            p[k] += centre * p[k + 1];

    return p;
}

/** What one curve's second integral S needs, for the highest power `degree`.

    Below the knee S is written about centre 0 (relative precision near
    silence) and about upperCentre. About the knee (t = v - 1) the terms up to
    t^2 are left out: they are the quadratic the curve's ceiling of 1 continues
    with, so what remains, W, is S less that quadratic below the knee and 0
    beyond it, and the mean across the knee is 1 + 2 W[v0, v1, v2], small
    numbers where the inputs are close. */
template <int highestPower>
struct Polynomials
{
    static constexpr int degree = highestPower;

    std::array<float, (size_t) degree + 1> aroundZero {}, aroundUpperCentre {}, beyondKneeQuadratic {};
    float firstIntegralAtKnee = 0.0f;   // the integral of the curve from 0 to the knee
};

struct ExactPolynomials
{
    Exact aroundZero, aroundUpperCentre, aroundKnee;
    double firstIntegralAtKnee;
};

constexpr ExactPolynomials exactFor (const Exact& curve)
{
    const auto first = integrated (curve);
    const auto second = integrated (first);
    return { second, shifted (second, (double) upperCentre), shifted (second, 1.0), valueAt (first, 1.0) };
}

inline constexpr auto exactClip = exactFor (clipCurve());
inline constexpr auto exactFoldShare = exactFor (foldShareCurve());

/** The polynomials of clip + foldAmount * fold share, rounded to single precision. */
template <int degree>
constexpr Polynomials<degree> polynomialsFor (double foldAmount)
{
    Polynomials<degree> s;

    for (size_t k = 0; k <= (size_t) degree; ++k)
    {
        s.aroundZero[k] = (float) (exactClip.aroundZero[k] + foldAmount * exactFoldShare.aroundZero[k]);
        s.aroundUpperCentre[k] = (float) (exactClip.aroundUpperCentre[k] + foldAmount * exactFoldShare.aroundUpperCentre[k]);
        s.beyondKneeQuadratic[k] = k < 3 ? 0.0f : (float) (exactClip.aroundKnee[k] + foldAmount * exactFoldShare.aroundKnee[k]);
    }

    s.firstIntegralAtKnee = (float) (exactClip.firstIntegralAtKnee + foldAmount * exactFoldShare.firstIntegralAtKnee);
    return s;
}

inline constexpr auto clipAlone = polynomialsFor<clipDegree> (0.0);

/** A coefficient of the whole curve at a fold amount (a float, or one per
    lane), from the clipper's and the fold share's rounded coefficients. */
template <typename T>
PIKORA_INLINE T folded (float clip, float foldShareAndClip, T foldAmount) noexcept
{
    return clip + foldAmount * (foldShareAndClip - clip);
}

/** The whole curve for one fold amount, as the clipper's and the fold share's
    rounded coefficients combined: cheap enough for every stretch of settings. */
struct WholeCurve
{
    static constexpr auto clip = polynomialsFor<wholeCurveDegree> (0.0);
    static constexpr auto foldShareAndClip = polynomialsFor<wholeCurveDegree> (1.0);

    PIKORA_INLINE static Polynomials<wholeCurveDegree> forFoldAmount (float foldAmount) noexcept
    {
        Polynomials<wholeCurveDegree> s;

        for (size_t k = 0; k <= (size_t) wholeCurveDegree; ++k)
        {
            s.aroundZero[k] = folded (clip.aroundZero[k], foldShareAndClip.aroundZero[k], foldAmount);
            s.aroundUpperCentre[k] = folded (clip.aroundUpperCentre[k], foldShareAndClip.aroundUpperCentre[k], foldAmount);
            s.beyondKneeQuadratic[k] = folded (clip.beyondKneeQuadratic[k], foldShareAndClip.beyondKneeQuadratic[k], foldAmount);
        }

        s.firstIntegralAtKnee = folded (clip.firstIntegralAtKnee, foldShareAndClip.firstIntegralAtKnee, foldAmount);
        return s;
    }
};

/** The whole curve with a fold amount of its own in each lane, for the means
    across zero or the knee of triples from stretches with different settings
    (a drive glide's host samples), read as Polynomials are: each coefficient
    is worked out where it is read, as forFoldAmount gives it for that lane. */
template <typename T>
struct WholeCurveByLane
{
    static constexpr int degree = wholeCurveDegree;
    using Coefficients = std::array<float, (size_t) degree + 1>;

    struct Set
    {
        const Coefficients& clip;
        const Coefficients& foldShareAndClip;
        T foldAmount;

        PIKORA_INLINE T operator[] (size_t k) const noexcept   { return folded (clip[k], foldShareAndClip[k], foldAmount); }
    };

    Set aroundZero, aroundUpperCentre, beyondKneeQuadratic;
    T firstIntegralAtKnee;

    PIKORA_INLINE explicit WholeCurveByLane (T foldAmount) noexcept
        : aroundZero { WholeCurve::clip.aroundZero, WholeCurve::foldShareAndClip.aroundZero, foldAmount },
          aroundUpperCentre { WholeCurve::clip.aroundUpperCentre, WholeCurve::foldShareAndClip.aroundUpperCentre, foldAmount },
          beyondKneeQuadratic { WholeCurve::clip.beyondKneeQuadratic, WholeCurve::foldShareAndClip.beyondKneeQuadratic, foldAmount },
          firstIntegralAtKnee (folded (WholeCurve::clip.firstIntegralAtKnee, WholeCurve::foldShareAndClip.firstIntegralAtKnee, foldAmount))
    {
    }
};

/** A coefficient as a vector: a float in every lane, or the lanes' own. */
template <typename T, typename Coefficient>
PIKORA_INLINE T asVector (Coefficient c) noexcept
{
    if constexpr (std::is_same_v<Coefficient, T>)
        return c;
    else
        return splat<T> (c);
}

//==============================================================================
template <typename T>
PIKORA_INLINE T max3 (T a, T b, T c) noexcept      { return simd::max (simd::max (a, b), c); }

template <typename T>
PIKORA_INLINE T min3 (T a, T b, T c) noexcept      { return simd::min (simd::min (a, b), c); }

template <typename T>
PIKORA_INLINE T median3 (T a, T b, T c) noexcept   { return simd::max (simd::min (a, b), simd::min (simd::max (a, b), c)); }

/** One triple of inputs, u0 the newest, in the terms the means across zero
    or the knee are built from. */
template <typename T>
struct Triple
{
    using Vector = T;
    using Condition = decltype (T {} < T {});

    Condition kneeForm;      // on one side of zero, across the knee and close to it: 1 + 2 W[...]
    Condition upper;         // S about upperCentre rather than 0
    T middle, largest, smallest;   // the half values, sorted

    PIKORA_INLINE Triple (T u0, T u1, T u2) noexcept
    {
        const auto knee = splat<T> (1.0f);
        const auto h0 = u0 * 0.5f, h1 = u1 * 0.5f, h2 = u2 * 0.5f;
        const auto a0 = simd::abs (h0), a1 = simd::abs (h1), a2 = simd::abs (h2);
        const auto v0 = simd::min (a0, knee), v1 = simd::min (a1, knee), v2 = simd::min (a2, knee);

        const auto newerAgree = simd::agree (u0 < 0.0f, u1 < 0.0f), olderAgree = simd::agree (u1 < 0.0f, u2 < 0.0f);
        const auto oneSide = newerAgree & olderAgree;
        kneeForm = oneSide & (min3 (a0, a1, a2) >= kneeFormFrom);

        // Across zero S is wanted in relative precision at the small
        // magnitudes, which only the centre 0 gives, as long as none is far
        // from it (finishAcross takes care of the rest).
        upper = (oneSide | (max3 (v0, v1, v2) >= kneeFormFrom)) & (v0 + v1 + v2 >= upperFromSum);

        middle = median3 (h0, h1, h2);
        largest = max3 (h0, h1, h2);
        smallest = min3 (h0, h1, h2);
    }

    /** A magnitude with the sign of inputs that lie on one side of zero. */
    PIKORA_INLINE T withSign (T magnitude) const noexcept
    {
        return select (middle < 0.0f, -magnitude, magnitude);
    }
};

/** The signed half value below the knee, copysign (min (|u| / 2, 1), u): what
    the plain case needs of an input, worked out once per input. */
template <typename T>
PIKORA_INLINE T halfValueBelowKnee (T u) noexcept
{
    return simd::withSignOf (simd::min (simd::abs (u * 0.5f), splat<T> (1.0f)), u);
}

/** One triple in the terms of the plain case alone, from the inputs' half
    values below the knee. Lanes that are not plain get a finite mean of no
    meaning from plainMeans and are worked out again in full. */
template <typename T>
struct PlainTriple
{
    using Vector = T;
    using Condition = decltype (T {} < T {});

    T v0, v1, v2;
    Condition plain, beyond, upper, negative;

    PIKORA_INLINE PlainTriple (T h0, T h1, T h2) noexcept
    {
        v0 = simd::abs (h0);
        v1 = simd::abs (h1);
        v2 = simd::abs (h2);
        negative = h1 < 0.0f;
        const auto newerAgree = simd::agree (h0 < 0.0f, negative), olderAgree = simd::agree (h2 < 0.0f, negative);
        const auto oneSide = newerAgree & olderAgree;
        beyond = min3 (v0, v1, v2) >= 1.0f;
        plain = oneSide & (beyond | (max3 (v0, v1, v2) < 1.0f));
        upper = v0 + v1 + v2 >= upperFromSum;
    }

    /** The mean where all three lie beyond the knee (plain and beyond): the
        ceiling, with their sign. */
    PIKORA_INLINE T ceiling() const noexcept
    {
        return select (negative, splat<T> (-1.0f), splat<T> (1.0f));
    }
};

/** The plain case's means for n triples side by side: S divided by (t - t1),
    the quotient by (t - t2), evaluated at t0. */
template <size_t n, int degree, typename T>
PIKORA_INLINE void plainMeans (const Polynomials<degree>& s, const std::array<PlainTriple<T>, n>& triple, T (&mean)[n]) noexcept
{
    T q[n], r[n], e[n], t0[n], t1[n], t2[n];

    for (size_t i = 0; i < n; ++i)
    {
        const auto centre = select (triple[i].upper, splat<T> (upperCentre), splat<T> (0.0f));
        t0[i] = triple[i].v0 - centre;
        t1[i] = triple[i].v1 - centre;
        t2[i] = triple[i].v2 - centre;
        q[i] = r[i] = e[i] = select (triple[i].upper, splat<T> (s.aroundUpperCentre[degree]), splat<T> (s.aroundZero[degree]));
    }

    #pragma GCC unroll 24
    for (size_t k = degree - 1; k >= 2; --k)
    {
        const auto high = splat<T> (s.aroundUpperCentre[k]), low = splat<T> (s.aroundZero[k]);

        for (size_t i = 0; i < n; ++i)
        {
            q[i] = select (triple[i].upper, high, low) + t1[i] * q[i];
            r[i] = q[i] + t2[i] * r[i];
            e[i] = e[i] * t0[i] + r[i];
        }
    }

    for (size_t i = 0; i < n; ++i)
    {
        const auto magnitude = select (triple[i].beyond, splat<T> (1.0f), 2.0f * e[i]);
        mean[i] = select (triple[i].negative, -magnitude, magnitude);
    }
}

/** S below the knee about centre 0, by Horner's scheme. */
template <typename S, typename T>
PIKORA_INLINE T valueNearZero (const S& s, T v) noexcept
{
    constexpr auto degree = (size_t) S::degree;
    auto sum = asVector<T> (s.aroundZero[degree]);

    for (size_t k = degree; k-- > 0;)
        sum = sum * v + s.aroundZero[k];

    return sum;
}

/** The mean for a triple across zero or the knee, given the polynomial's first
    divided differences between the middle input and each outer one (all
    clamped to the knee) and its value at the middle one, about the lane's
    centre.

    Near the knee (kneeForm) the polynomial is W, which is 0 beyond the knee:
    W~[p, m] = W[p', m'] (p' - m') / (p - m) for the clamped p', m', and the
    mean is 1 + 2 (W~[largest, middle] - W~[middle, smallest]) / (spread), with
    the sign of the inputs. Every term is of the order of the distance to the
    knee to the fourth, so nothing that matters cancels.

    Otherwise S is split at the knee, where beyond it S continues as the
    quadratic S(1) + S'(1) (v - 1) + (v - 1)^2 / 2, and the first divided
    difference of the odd function sign(u) S(|u| / 2) for each pair is a sum of
    terms of one sign: the mean slope between magnitudes for a pair on one
    side of zero, (S(|p|) + S(|m|)) / (|p| + |m|) across it. Their difference
    over the spread then loses at most a few rounding steps of the larger pair
    value per unit of spread: the spread here is at least kneeFormFrom, or the
    triple straddles zero, where the values shrink with the spread. */
template <typename S, typename T>
PIKORA_INLINE T finishAcross (const S& s, const Triple<T>& x,
                              T largestPair, T smallestPair, T atMiddle) noexcept
{
    const auto knee = splat<T> (1.0f);
    const auto slopeAtKnee = asVector<T> (s.firstIntegralAtKnee);
    const auto m = simd::abs (x.middle), l = simd::abs (x.largest), sm = simd::abs (x.smallest);
    const auto mc = simd::min (m, knee), lc = simd::min (l, knee), sc = simd::min (sm, knee);
    const auto mb = simd::max (m, knee) - 1.0f;

    // Near the knee. (p' - m') / (p - m) is 1 where p == m.
    const auto clampRatio = [&] (T p, T pc) PIKORA_INLINE_LAMBDA
    {
        const auto same = p == m;
        return select (same, knee, (pc - mc) / select (same, knee, p - m));
    };

    const auto magnitudeSpread = l - sm;   // the outer two differ: one lies beyond the knee, one below
    const auto nearKnee = (largestPair * clampRatio (l, lc) - smallestPair * clampRatio (sm, sc))
                        / select (magnitudeSpread != 0.0f, magnitudeSpread, knee);
    const auto kneeMean = x.withSign (1.0f + 2.0f * nearKnee);

    // A pair on one side of zero: the mean slope of S between the magnitudes.
    const auto oneSide = [&] (T p, T pc, T pair) PIKORA_INLINE_LAMBDA
    {
        const auto pb = simd::max (p, knee) - 1.0f;
        const auto rise = (pc - mc) * pair + (pb - mb) * (slopeAtKnee + (pb + mb) * 0.5f);
        const auto same = p == m;
        return select (same, select (p < 1.0f, pair, slopeAtKnee + pb), rise / select (same, knee, p - m));
    };

    // The pair across zero, if there is one: the outer input on the other side
    // from the middle one. About the upper centre S loses its relative
    // precision at small magnitudes, which such a pair needs when both of its
    // inputs are small; S is then taken about 0 for those lanes (worked out
    // for all: a branch on it would be taken at random in noise).
    const auto largestAcross = simd::differ (x.largest < 0.0f, x.middle < 0.0f);
    const auto smallestAcross = simd::differ (x.smallest < 0.0f, x.middle < 0.0f);
    const auto o = select (largestAcross, l, sm), oc = select (largestAcross, lc, sc);
    const auto nearZero = x.upper & (largestAcross | smallestAcross) & (simd::max (oc, mc) < kneeFormFrom);
    const auto outerValue = select (nearZero, valueNearZero (s, oc),
                                    atMiddle + (oc - mc) * select (largestAcross, largestPair, smallestPair));
    const auto middleValue = select (nearZero, valueNearZero (s, mc), atMiddle);

    const auto ob = simd::max (o, knee) - 1.0f;
    const auto acrossSum = o + m;
    const auto across = (outerValue + ob * (slopeAtKnee + ob * 0.5f) + middleValue + mb * (slopeAtKnee + mb * 0.5f))
                      / select (acrossSum > 0.0f, acrossSum, knee);

    const auto largestMean = select (largestAcross, across, oneSide (l, lc, largestPair));
    const auto smallestMean = select (smallestAcross, across, oneSide (sm, sc, smallestPair));
    const auto spread = x.largest - x.smallest;
    const auto spreadOut = 2.0f * (largestMean - smallestMean) / select (spread > 0.0f, spread, knee);

    return select (x.kneeForm, kneeMean, spreadOut);
}

/** The means over the kernel for n triples side by side that are not plain
    (across zero or the knee): S, or W, divided once at the middle input and
    the quotient evaluated at the two outer ones, which gives the first divided
    differences of both pairs and S at the middle (see finishAcross). */
template <size_t n, typename S, typename T>
PIKORA_INLINE void acrossMeans (const S& s, const std::array<Triple<T>, n>& triple, T (&mean)[n]) noexcept
{
    constexpr auto degree = (size_t) S::degree;

    T q[n], e1[n], e2[n], t0[n], t1[n], t2[n];

    // The coefficient of t^k for each lane's case.
    const auto coefficient = [&] (size_t i, size_t k) PIKORA_INLINE_LAMBDA
    {
        return select (triple[i].kneeForm, asVector<T> (s.beyondKneeQuadratic[k]),
                       select (triple[i].upper, asVector<T> (s.aroundUpperCentre[k]), asVector<T> (s.aroundZero[k])));
    };

    for (size_t i = 0; i < n; ++i)
    {
        const auto& x = triple[i];
        const auto knee = splat<T> (1.0f);
        const auto centre = select (x.kneeForm, knee, select (x.upper, splat<T> (upperCentre), splat<T> (0.0f)));
        t0[i] = simd::min (simd::abs (x.largest), knee) - centre;
        t1[i] = simd::min (simd::abs (x.middle), knee) - centre;
        t2[i] = simd::min (simd::abs (x.smallest), knee) - centre;
        q[i] = e1[i] = e2[i] = coefficient (i, degree);
    }

    #pragma GCC unroll 24
    for (size_t k = degree - 1; k >= 1; --k)
    {
        for (size_t i = 0; i < n; ++i)
        {
            q[i] = coefficient (i, k) + t1[i] * q[i];
            e1[i] = e1[i] * t0[i] + q[i];
            e2[i] = e2[i] * t2[i] + q[i];
        }
    }

    for (size_t i = 0; i < n; ++i)
        mean[i] = finishAcross (s, triple[i], e1[i], e2[i], coefficient (i, 0) + t1[i] * q[i]);
}

/** The mean over the kernel for one triple of pre-gained inputs, u0 the newest,
    of whatever case: what the vector passes compute, one at a time. */
template <int degree>
PIKORA_INLINE float meanOf (const Polynomials<degree>& s, float u0, float u1, float u2) noexcept
{
    float mean[1];
    const std::array<PlainTriple<float>, 1> plain { PlainTriple<float> (halfValueBelowKnee (u0), halfValueBelowKnee (u1),
                                                                        halfValueBelowKnee (u2)) };
    if (plain[0].plain)
        plainMeans (s, plain, mean);
    else
        acrossMeans (s, std::array<Triple<float>, 1> { Triple<float> (u0, u1, u2) }, mean);

    return mean[0];
}

} // namespace pikora::dsp::curves::secondOrder

#pragma GCC diagnostic pop
