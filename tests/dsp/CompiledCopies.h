// The compiled copies of a vector pass that this CPU can run, for tests that call
// each copy directly instead of only the one the library picks.
#pragma once

#include "dsp/SimdFloats.h"

#include <iostream>
#include <utility>
#include <vector>

namespace pikora::test
{
/** The copies of a pass this CPU can run, named: the SSE2 baseline always, and
    the AVX2 copy where the CPU has AVX2 (and fused multiply-adds too, for a
    pass whose AVX2 copy is fused). */
template <typename Function>
std::vector<std::pair<const char*, Function>> copiesThisCpuRuns (const dsp::simd::Copies<Function>& copies,
                                                                 bool avx2CopyIsFused = false)
{
    std::vector<std::pair<const char*, Function>> runs { { "SSE2", copies.baseline } };

    if (avx2CopyIsFused ? dsp::simd::cpuHasAvx2AndFma() : dsp::simd::cpuHasAvx2())
        runs.push_back ({ avx2CopyIsFused ? "AVX2 with FMA" : "AVX2", copies.avx2 });
    else
        std::cout << "[ NOTE     ] this CPU cannot run the AVX2 copy; only the SSE2 copy runs\n";

    return runs;
}
} // namespace pikora::test
