// Eight floats side by side, written with the compiler's vector extensions so
// that the same source serves the SSE2 baseline (as two halves) and, inside the
// copies compiled for AVX2, one AVX register. Every helper also exists for a
// plain float, so the shaping curves can be written once for both; lane by lane
// the arithmetic is the same IEEE single precision.

#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

// The vectors never cross a call boundary (every helper is inlined), so the
// note about their calling convention without AVX does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace pikora::dsp::simd
{

using Floats = float __attribute__ ((vector_size (32)));
using Mask = std::int32_t __attribute__ ((vector_size (32)));

/** Four doubles side by side, and the four floats they convert from and to. */
using Doubles = double __attribute__ ((vector_size (32)));
using FourFloats = float __attribute__ ((vector_size (16)));

constexpr int width = 8;

/** Sixteen floats side by side: one register in the copies compiled for
    AVX-512, and used only inside them, for the passes that run long chains of
    multiply-adds over packed lanes. */
using WideFloats = float __attribute__ ((vector_size (64)));
using WideMask = std::int32_t __attribute__ ((vector_size (64)));

/** The floats side by side in a vector of either size. */
template <typename V>
constexpr int lanesOf = (int) (sizeof (V) / sizeof (float));

/** Marks the copy of a vector pass compiled for AVX2 machines. Every pass also
    has a copy for the SSE2 baseline; Copies picks one when the library loads.

    Most AVX2 copies are not allowed fused multiply-adds, so the two copies
    round alike and give the same bits. The passes whose time goes into long
    chains of multiplies and adds (the clip and fold's polynomial, the true-peak
    detector's filters) have a fused copy instead, PIKORA_AVX2_FUSED, for CPUs
    with AVX2 and fused multiply-adds: there every multiply whose product is
    added becomes one fused multiply-add, with one rounding instead of two, so
    its results differ from the baseline copy's by float rounding. (The
    oversampler has a fused copy of its own, which names its fused
    multiply-adds.) Compilers other than GCC build the fused copies without
    fusing; they then give the baseline's bits. */
#if defined (__x86_64__) || defined (__i386__)
 #define PIKORA_AVX2 [[gnu::target ("avx2")]]
 #if defined (__clang__)
  #define PIKORA_AVX2_FUSED [[gnu::target ("avx2,fma")]]
 #else
  #define PIKORA_AVX2_FUSED [[gnu::target ("avx2,fma"), gnu::optimize ("fp-contract=fast")]]
 #endif
 #define PIKORA_HAS_AVX2_COPY 1
#else
 #define PIKORA_AVX2
 #define PIKORA_AVX2_FUSED
 #define PIKORA_HAS_AVX2_COPY 0
#endif

/** Marks a fused copy for CPUs with AVX-512 (its foundation, and the forms for
    256-bit registers, doublewords and bytes that every such CPU has). It fuses
    as PIKORA_AVX2_FUSED does, so it gives the AVX2 fused copy's bits. Built
    with GCC only. */
#if PIKORA_HAS_AVX2_COPY && ! defined (__clang__)
 #define PIKORA_AVX512_FUSED [[gnu::target ("avx2,fma,avx512f,avx512vl,avx512dq,avx512bw"), gnu::optimize ("fp-contract=fast")]]
 #define PIKORA_HAS_AVX512_COPY 1
#else
 #define PIKORA_HAS_AVX512_COPY 0
#endif

/** True when this CPU runs the AVX2 copies. */
inline bool cpuHasAvx2() noexcept
{
   #if PIKORA_HAS_AVX2_COPY
    __builtin_cpu_init();   // may run from a static initialiser, before the runtime's own
    return __builtin_cpu_supports ("avx2");
   #else
    return false;
   #endif
}

/** True when this CPU has both AVX2 and fused multiply-adds. */
inline bool cpuHasAvx2AndFma() noexcept
{
   #if PIKORA_HAS_AVX2_COPY
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
   #else
    return false;
   #endif
}

/** True when this CPU runs the AVX-512 copies. */
inline bool cpuHasAvx512() noexcept
{
   #if PIKORA_HAS_AVX512_COPY
    __builtin_cpu_init();
    return cpuHasAvx2AndFma() && __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl")
        && __builtin_cpu_supports ("avx512dq") && __builtin_cpu_supports ("avx512bw");
   #else
    return false;
   #endif
}

/** The copies of one vector pass, side by side. */
template <typename Function>
struct Copies
{
    Function baseline;
    Function avx2;                       // PIKORA_AVX2 or, for a pass with a fused copy, PIKORA_AVX2_FUSED
    std::optional<Function> avx512 {};   // PIKORA_AVX512_FUSED, for the passes that have one

    /** The copy for this CPU. Called once, from a static initialiser, so the
        choice is made when the library loads and never on the audio thread. */
    Function chooseForThisCpu() const noexcept        { return cpuHasAvx2() ? avx2 : baseline; }

    /** The same for a pass whose AVX2 copy is fused (and that may have an
        AVX-512 copy). */
    Function chooseFusedForThisCpu() const noexcept
    {
        if (avx512.has_value() && cpuHasAvx512())
            return *avx512;

        return cpuHasAvx2AndFma() ? avx2 : baseline;
    }
};

#define PIKORA_INLINE [[gnu::always_inline]] inline

/** The same for a lambda, so that its body is compiled into each copy that calls it. */
#define PIKORA_INLINE_LAMBDA __attribute__ ((always_inline))

//==============================================================================
/** A vector's lanes from memory, and back: a copy of their bytes, which
    compiles to one unaligned load or store. */
template <typename V, typename Element>
PIKORA_INLINE V loadLanes (const Element* source) noexcept
{
    V v;
    std::memcpy (&v, source, sizeof (v));
    return v;
}

template <typename V, typename Element>
PIKORA_INLINE void storeLanes (Element* destination, V v) noexcept
{
    std::memcpy (destination, &v, sizeof (v));
}

PIKORA_INLINE Floats load (const float* source) noexcept          { return loadLanes<Floats> (source); }
PIKORA_INLINE void store (float* destination, Floats v) noexcept  { storeLanes (destination, v); }
PIKORA_INLINE Mask load (const int* source) noexcept              { return loadLanes<Mask> (source); }
PIKORA_INLINE void store (int* destination, Mask v) noexcept      { storeLanes (destination, v); }

/** The same loads and stores for a float and for a vector of either size. */
template <typename T>
PIKORA_INLINE T loadAs (const float* source) noexcept             { return loadLanes<T> (source); }

template <> PIKORA_INLINE float loadAs<float> (const float* source) noexcept   { return *source; }

template <typename T>
PIKORA_INLINE void storeTo (float* destination, T x) noexcept     { storeLanes (destination, x); }

PIKORA_INLINE void storeTo (float* destination, float x) noexcept   { *destination = x; }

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

/** Lane i of the result is lane order[i] of v (order's lanes 0 to 7): one
    permute on AVX2, lane by lane on the baseline. Clang, which has no
    variable shuffle for these vectors, takes the lanes one by one. */
PIKORA_INLINE Floats permute (Floats v, Mask order) noexcept
{
   #if defined (__clang__)
    Floats permuted {};

    for (int lane = 0; lane < width; ++lane)
        permuted[lane] = v[order[lane] & (width - 1)];

    return permuted;
   #else
    return __builtin_shuffle (v, order);
   #endif
}

template <typename T> PIKORA_INLINE T splat (float value) noexcept;
template <> PIKORA_INLINE float splat<float> (float value) noexcept   { return value; }
template <> PIKORA_INLINE Floats splat<Floats> (float value) noexcept
{
    return Floats { value, value, value, value, value, value, value, value };
}

template <> PIKORA_INLINE WideFloats splat<WideFloats> (float value) noexcept   { return WideFloats {} + value; }

//==============================================================================
PIKORA_INLINE float select (bool condition, float whenTrue, float whenFalse) noexcept
{
    return condition ? whenTrue : whenFalse;
}

PIKORA_INLINE Floats select (Mask condition, Floats whenTrue, Floats whenFalse) noexcept
{
    return condition ? whenTrue : whenFalse;
}

/** As bits, one ternary-logic instruction: GCC takes the conditional form of
    sixteen lanes with a vector condition apart lane by lane. */
PIKORA_INLINE WideFloats select (WideMask condition, WideFloats whenTrue, WideFloats whenFalse) noexcept
{
    return (WideFloats) ((condition & (WideMask) whenTrue) | (~condition & (WideMask) whenFalse));
}

/** Whether two conditions agree, or differ, lane by lane: for vectors of
    conditions as bits (GCC would take a comparison of sixteen lanes'
    conditions apart lane by lane too). */
PIKORA_INLINE bool agree (bool a, bool b) noexcept               { return a == b; }
PIKORA_INLINE Mask agree (Mask a, Mask b) noexcept               { return ~(a ^ b); }
PIKORA_INLINE WideMask agree (WideMask a, WideMask b) noexcept   { return ~(a ^ b); }

PIKORA_INLINE bool differ (bool a, bool b) noexcept               { return a != b; }
PIKORA_INLINE Mask differ (Mask a, Mask b) noexcept               { return a ^ b; }
PIKORA_INLINE WideMask differ (WideMask a, WideMask b) noexcept   { return a ^ b; }

/** Both conditions, lane by lane. Written through `agree`: GCC 12 takes the
    plain a & b of two comparisons (of eight lanes or sixteen) apart lane by
    lane when it stands in a helper compiled for the baseline and inlined into
    a copy for AVX-512. */
template <typename Condition>
PIKORA_INLINE Condition both (Condition a, Condition b) noexcept   { return agree (a, b) & a; }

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

PIKORA_INLINE WideFloats abs (WideFloats x) noexcept
{
    return (WideFloats) ((WideMask) x & 0x7fffffff);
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

/** The value with its sign flipped where the other value is negative (its
    sign bit set): value times the sign of the other, without a multiply. */
PIKORA_INLINE float timesSignOf (float value, float sign) noexcept
{
    std::uint32_t v, s;
    std::memcpy (&v, &value, sizeof (v));
    std::memcpy (&s, &sign, sizeof (s));
    v ^= s & 0x80000000u;
    std::memcpy (&value, &v, sizeof (v));
    return value;
}

PIKORA_INLINE Floats timesSignOf (Floats value, Floats sign) noexcept
{
    return (Floats) ((Mask) value ^ ((Mask) sign & std::numeric_limits<std::int32_t>::min()));
}

PIKORA_INLINE WideFloats timesSignOf (WideFloats value, WideFloats sign) noexcept
{
    return (WideFloats) ((WideMask) value ^ ((WideMask) sign & std::numeric_limits<std::int32_t>::min()));
}

/** False for infinities and NaN, like std::isfinite. */
template <typename T>
PIKORA_INLINE auto isFinite (T x) noexcept
{
    return abs (x) <= std::numeric_limits<float>::max();
}

/** True if the condition holds on any lane. */
PIKORA_INLINE bool anyOf (bool condition) noexcept   { return condition; }

PIKORA_INLINE bool anyOf (Mask condition) noexcept
{
    std::uint64_t quarters[4];
    std::memcpy (quarters, &condition, sizeof (quarters));
    return (quarters[0] | quarters[1] | quarters[2] | quarters[3]) != 0;
}

/** Bit i set where lane i of the condition holds, for a condition whose lanes
    are all ones or zero (a comparison's result). On x86 the sign bits of each
    half, as one instruction gathers them (SSE's movmskps, in every copy);
    elsewhere each lane's bit, gathered into lane 0 by three halvings. */
PIKORA_INLINE unsigned laneBits (Mask condition) noexcept
{
   #if defined (__x86_64__) || defined (__i386__)
    const auto low = (FourFloats) __builtin_shufflevector (condition, condition, 0, 1, 2, 3);
    const auto high = (FourFloats) __builtin_shufflevector (condition, condition, 4, 5, 6, 7);
    return (unsigned) __builtin_ia32_movmskps (low) | ((unsigned) __builtin_ia32_movmskps (high) << 4);
   #else
    auto bits = condition & Mask { 1, 2, 4, 8, 16, 32, 64, 128 };
    bits |= __builtin_shufflevector (bits, bits, 4, 5, 6, 7, 0, 1, 2, 3);
    bits |= __builtin_shufflevector (bits, bits, 2, 3, 0, 1, 6, 7, 4, 5);
    bits |= __builtin_shufflevector (bits, bits, 1, 0, 3, 2, 5, 4, 7, 6);
    return (unsigned) bits[0];
   #endif
}

template <typename T>
PIKORA_INLINE T max (T a, T b) noexcept     { return select (a < b, b, a); }

template <typename T>
PIKORA_INLINE T min (T a, T b) noexcept     { return select (b < a, b, a); }

/** The square root of each lane (NaN for a negative one). The audio path's
    files compile without errno for maths functions, so this is one vector
    instruction. */
template <typename V>
PIKORA_INLINE V sqrt (V x) noexcept
{
    V roots {};   // zeroed only to keep Clang from warning: every lane is set below

    for (int lane = 0; lane < lanesOf<V>; ++lane)
        roots[lane] = __builtin_sqrtf (x[lane]);

    return roots;
}

} // namespace pikora::dsp::simd

#pragma GCC diagnostic pop
