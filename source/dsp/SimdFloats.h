// Eight floats side by side, written with the compiler's vector extensions so
// that the same source serves the SSE2 baseline (as two halves) and, inside
// functions cloned for wider instruction sets, one AVX register. Every helper
// also exists for a plain float, so the shaping curves can be written once for
// both; lane by lane the arithmetic is the same IEEE single precision.

#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

// The vectors never cross a call boundary (every helper is inlined), so the
// note about their calling convention without AVX does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace pikora::dsp::simd
{

using Floats = float __attribute__ ((vector_size (32)));
using Mask = std::int32_t __attribute__ ((vector_size (32)));

constexpr int width = 8;

/** Marks the functions that run the vector code: one copy for the SSE2 baseline
    and one for AVX2 machines, picked once when the library loads. Defining it
    empty on the command line builds the baseline copy alone. */
#ifndef PIKORA_VECTOR_CLONES
 #if defined (__x86_64__) && defined (__GNUC__) && ! defined (__clang__)
  #define PIKORA_VECTOR_CLONES [[gnu::target_clones ("default", "arch=x86-64-v3")]]
 #else
  #define PIKORA_VECTOR_CLONES
 #endif
#endif

#define PIKORA_INLINE [[gnu::always_inline]] inline

//==============================================================================
PIKORA_INLINE Floats load (const float* source) noexcept
{
    Floats v;
    std::memcpy (&v, source, sizeof (v));
    return v;
}

PIKORA_INLINE void store (float* destination, Floats v) noexcept
{
    std::memcpy (destination, &v, sizeof (v));
}

/** The same loads and stores for a float and for eight of them. */
template <typename T> PIKORA_INLINE T loadAs (const float* source) noexcept;
template <> PIKORA_INLINE float loadAs<float> (const float* source) noexcept     { return *source; }
template <> PIKORA_INLINE Floats loadAs<Floats> (const float* source) noexcept   { return load (source); }

PIKORA_INLINE void storeTo (float* destination, float x) noexcept     { *destination = x; }
PIKORA_INLINE void storeTo (float* destination, Floats x) noexcept    { store (destination, x); }

/** Calls body (lanes, k) for elements begin .. end - 1: eight at a time with a
    Floats as `lanes`, the rest one by one with a float, so that a generic
    lambda serves both. */
template <typename Body>
PIKORA_INLINE void forEachElement (int begin, int end, Body&& body) noexcept
{
    auto k = begin;

    for (; k + width <= end; k += width)
        body (Floats {}, k);

    for (; k < end; ++k)
        body (0.0f, k);
}

template <typename T> PIKORA_INLINE T splat (float value) noexcept;
template <> PIKORA_INLINE float splat<float> (float value) noexcept   { return value; }
template <> PIKORA_INLINE Floats splat<Floats> (float value) noexcept
{
    return Floats { value, value, value, value, value, value, value, value };
}

//==============================================================================
PIKORA_INLINE float select (bool condition, float whenTrue, float whenFalse) noexcept
{
    return condition ? whenTrue : whenFalse;
}

PIKORA_INLINE Floats select (Mask condition, Floats whenTrue, Floats whenFalse) noexcept
{
    return condition ? whenTrue : whenFalse;
}

PIKORA_INLINE float abs (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    bits &= 0x7fffffffu;
    std::memcpy (&x, &bits, sizeof (bits));
    return x;
}

PIKORA_INLINE Floats abs (Floats x) noexcept
{
    return (Floats) ((Mask) x & 0x7fffffff);
}

/** The magnitude with the sign bit of the other value: std::copysign for a
    magnitude that is +0 or positive. */
PIKORA_INLINE float withSignOf (float magnitude, float sign) noexcept
{
    std::uint32_t m, s;
    std::memcpy (&m, &magnitude, sizeof (m));
    std::memcpy (&s, &sign, sizeof (s));
    m |= s & 0x80000000u;
    std::memcpy (&magnitude, &m, sizeof (m));
    return magnitude;
}

PIKORA_INLINE Floats withSignOf (Floats magnitude, Floats sign) noexcept
{
    return (Floats) ((Mask) magnitude | ((Mask) sign & std::numeric_limits<std::int32_t>::min()));
}

/** False for infinities and NaN, like std::isfinite. */
template <typename T>
PIKORA_INLINE auto isFinite (T x) noexcept
{
    return abs (x) <= std::numeric_limits<float>::max();
}

template <typename T>
PIKORA_INLINE T max (T a, T b) noexcept     { return select (a < b, b, a); }

} // namespace pikora::dsp::simd

#pragma GCC diagnostic pop
