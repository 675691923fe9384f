// The DC servo's recursion over a run of samples, four at a time in double
// precision, compiled for the SSE2 baseline and for AVX2.

#pragma once

#include "SimdFloats.h"

namespace pikora::dsp
{

/** y[n] = (x[n] - x[n-1]) + r y[n-1] over numSamples samples (in place
    allowed), continuing from and updating the previous input and output.
    Non-finite input counts as 0; an output that is not finite or smaller than
    1e-24 becomes exactly 0. Audio thread; never allocates. */
void runDcServo (double& previousInput, double& previousOutput, double r,
                 const float* input, float* output, int numSamples) noexcept;

using DcServoRunFunction = void (*) (double&, double&, double, const float*, float*, int) noexcept;

/** Both compiled copies, so that tests can run each directly. */
const simd::Copies<DcServoRunFunction>& dcServoRunCopiesForTesting() noexcept;

} // namespace pikora::dsp
