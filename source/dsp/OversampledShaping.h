// The vector passes of the oversampled shaping: the anti-aliased clip and
// fold, the even-harmonic term and the blend with the dry signal, each over a
// stretch of one run of interleaved oversampled frames.

#pragma once

#include "SimdFloats.h"

#include <array>
#include <cstddef>

namespace pikora::dsp
{

/** The shaping's settings for one segment of a run (in a drive glide, one
    host sample's frames). */
struct SegmentSettings final
{
    float preGain = 1.0f;
    float foldAmount = 0.0f;
};

/** One run of at most maxFrames oversampled frames, channels interleaved, and
    the working arrays of its shaping. The anti-aliasing reads each element's
    two predecessors in the pre-gained input, and the blend the predecessor in
    the sanitised dry input, so both hold the end of the previous run just
    before index `history`: keepHistory() puts it there after each run. */
struct ShapingRun
{
    static constexpr int maxFrames = 256;
    static constexpr int maxElements = maxFrames * 2;
    static constexpr int history = 8;   // whole vectors, so the runs stay aligned; at least two stereo frames
    static constexpr int delayInFrames = 1;   // the shaped output stands this far behind its input

    using Elements = std::array<float, maxElements>;
    using ElementsWithHistory = std::array<float, history + maxElements>;

    alignas (32) Elements oversampled {};
    alignas (32) ElementsWithHistory clipInput {}, halfValue {}, dry {};
    alignas (32) Elements wet {};
    alignas (32) std::array<float, maxFrames> squaredMid {};   // DC-free, once per frame
    std::array<SegmentSettings, maxFrames> segments {};        // for clipAndFoldSegments
    float previousMid = 0.0f;   // the mid signal of the frame before the last one squared

    /** Moves the last `history` elements before `endElement` of the pre-gained
        input, its half values and the dry input to where the next run reads
        its predecessors. */
    void keepHistory (int endElement) noexcept;

    /** Silence as the past, for a fresh start. */
    void clearHistory() noexcept;
};

// All three run on the audio thread, allocate nothing and take no locks. The
// stretch is elements begin .. end - 1 (frames for makeEvenTerm), with settings
// that hold for the whole stretch.

/** Anti-aliased shaping of the oversampled input, channels `stride` elements
    apart, into `wet`, one oversampled frame late: the clipper alone while
    foldAmount is 0, otherwise the clip then fold as one curve, each by its
    mean over the triangle kernel of the element and its two predecessors
    (curves::secondOrder). Keeps the sanitised input in `dry`. */
void clipAndFold (ShapingRun& run, int begin, int end, int stride, float preGain, float foldAmount) noexcept;

/** The same for numSegments segments of elementsPerSegment elements from
    element 0, each with its settings in run.segments: the bits of clipAndFold
    over each segment in turn, but the elements across zero or the knee of all
    of them are worked out together (a drive glide's host samples each leave
    only a few). */
void clipAndFoldSegments (ShapingRun& run, int numSegments, int elementsPerSegment, int stride) noexcept;

/** The square of the mid signal, once per frame into `squaredMid`, as the
    mean of the square between this frame's mid and the previous one's,
    (m^2 + m p + p^2) / 3: squaring doubles the bandwidth, and the mean keeps
    what that would fold back of the top octave out. Frames are taken in order,
    stretch after stretch and run after run; numChannels is 1 or 2. */
void squareMidSignal (ShapingRun& run, int beginFrame, int endFrame, int numChannels) noexcept;

template <int numChannels>
void squareMidSignal (ShapingRun& run, int beginFrame, int endFrame) noexcept
{
    squareMidSignal (run, beginFrame, endFrame, numChannels);
}

/** The square of the mid signal with its DC and sub-audio part removed by the
    two servos in series, once per frame into `squaredMid`. */
template <int numChannels, typename Servo>
void makeEvenTerm (ShapingRun& run, int beginFrame, int endFrame, Servo& servoA, Servo& servoB) noexcept
{
    squareMidSignal<numChannels> (run, beginFrame, endFrame);
    auto* squared = run.squaredMid.data() + beginFrame;
    servoA.processRun (squared, squared, endFrame - beginFrame);
    servoB.processRun (squared, squared, endFrame - beginFrame);
}

/** The wet signal plus evenAmount times its frame's squared mid signal,
    blended with the dry input one frame back (where the wet signal stands),
    into `oversampled`. Channels are `stride` (1 or 2) elements apart. */
void blendWithDry (ShapingRun& run, int begin, int end, int stride, float evenAmount, float wetMix) noexcept;

/** The compiled copies of the passes above (SSE2 and AVX2; the clip and
    fold's AVX2 copy is fused and needs fused multiply-adds too), so that tests
    can run each directly; the functions above call the copy for this CPU. */
using ClipAndFoldFunction = void (*) (ShapingRun&, int, int, int, float, float) noexcept;
using ClipAndFoldSegmentsFunction = void (*) (ShapingRun&, int, int, int) noexcept;
using SquareMidSignalFunction = void (*) (ShapingRun&, int, int, int) noexcept;
using BlendWithDryFunction = void (*) (ShapingRun&, int, int, int, float, float) noexcept;

const simd::Copies<ClipAndFoldFunction>& clipAndFoldCopiesForTesting() noexcept;
const simd::Copies<ClipAndFoldSegmentsFunction>& clipAndFoldSegmentsCopiesForTesting() noexcept;
const simd::Copies<SquareMidSignalFunction>& squareMidSignalCopiesForTesting() noexcept;
const simd::Copies<BlendWithDryFunction>& blendWithDryCopiesForTesting() noexcept;

} // namespace pikora::dsp
