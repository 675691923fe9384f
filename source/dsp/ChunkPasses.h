// The host-rate passes of one chunk, each over one channel: the input gain,
// the latency-aligning delay lines, the engage crossfade with the clean path and
// the bypass crossfade with the raw input; and, while the shaping rests, the
// square of the clipped mid signal of both channels. Every setting arrives as a
// series of one value per sample, so a gliding setting costs the same as a
// steady one.
// They run on the audio thread, allocate nothing and take no locks.

#pragma once

#include "SimdFloats.h"

namespace pikora::dsp::chunk
{

/** Sanitises every sample, keeps that copy in `sanitised`, then applies the
    input gain and sanitises again, in place and into `gained`. Returns the
    larger of `peak` and the loudest gained sample's magnitude. */
float applyInputGain (float* samples, float* sanitised, float* gained, const float* gains,
                      int numSamples, float peak) noexcept;

/** Delays `samples` in place through a circular line of `lineLength` samples
    whose oldest sample is at `position`; returns the position after the run.
    A run longer than the line works too. */
int delayInPlace (float* line, int lineLength, int position, float* samples, int numSamples) noexcept;

/** The shaped samples times makeup and output gain, crossfaded by `engage`
    with the clean path (the delayed gained input times the output gain). */
void mixWithCleanPath (float* samples, const float* delayedGained, const float* makeupGains,
                       const float* outputGains, const float* engage, int numSamples) noexcept;

/** The processed samples crossfaded by `active` with the delayed raw input,
    weighted on both sides so that a settled fade gives back exactly one of
    them. Returns the larger of `peak` and the loudest result's magnitude. */
float mixWithRawInput (float* samples, const float* delayedRaw, const float* active,
                       int numSamples, float peak) noexcept;

/** The square of the mid signal of the clipper's output at drive 0: (clipSample
    (left) + clipSample (right)) / 2, or clipSample (left) alone where right is
    nullptr. The samples must be finite. */
void squareClippedMid (const float* left, const float* right, float* squares, int numSamples) noexcept;

/** One compiled copy of the four vector passes above. */
struct PassSet
{
    float (*applyInputGain) (float*, float*, float*, const float*, int, float) noexcept;
    void (*mixWithCleanPath) (float*, const float*, const float*, const float*, const float*, int) noexcept;
    float (*mixWithRawInput) (float*, const float*, const float*, int, float) noexcept;
    void (*squareClippedMid) (const float*, const float*, float*, int) noexcept;
};

using Passes = simd::Copies<PassSet>;

/** Both compiled copies (SSE2 and AVX2), so that tests can run each directly. */
const Passes& passesForTesting() noexcept;

} // namespace pikora::dsp::chunk
