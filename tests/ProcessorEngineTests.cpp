// The audio engine end to end: preparation, chunking, the engage and bypass
// crossfades, bad input, mono operation, meters and over counters.

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    using Processor = PikoraSaturationAudioProcessor;

    /** A processor with helpers to set parameters and run whole signals through it. */
    struct Rig
    {
        // Its parameters, delays and meters live as long as the rig, so successive calls to run()
        // are one continuous stream. The tail of one signal comes out at the start of the next
        // unless reset(), releaseResources() or a new prepare() lies between them.
        Processor processor;
        juce::MidiBuffer midi;

        // Takes the value in the parameter's own units, such as 60 for a drive of 60 %, and
        // normalises it because setValueNotifyingHost() expects 0 to 1. The id has to name an
        // existing parameter, since the pointer is used unchecked. Called before prepare() the
        // value holds from the first sample; called between blocks, the engine may glide to it.
        void set (const char* id, float value)
        {
            auto* parameter = processor.parameterState.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        void prepare (double rate, int blockSize)   { processor.prepareToPlay (rate, blockSize); }

        /** Processes the signal in place, in blocks of the given size. */
        void run (juce::AudioBuffer<float>& signal, int blockSize, bool bypassed = false)
        {
            juce::AudioBuffer<float> block (signal.getNumChannels(), blockSize);

            // The last block is shorter when the size doesn't divide the length: 5000 samples in
            // blocks of 512 give nine full blocks and one of 392. The block size must be positive,
            // or the loop would never advance.
            for (int start = 0; start < signal.getNumSamples(); start += blockSize)
            {
                const auto length = juce::jmin (blockSize, signal.getNumSamples() - start);
                // The last argument keeps the existing allocation. The buffer was created at the
                // full block size, so this only shrinks it, and the engine sees the true length of
                // a short final block instead of stale samples behind it.
                block.setSize (signal.getNumChannels(), length, false, false, true);

                for (int ch = 0; ch < signal.getNumChannels(); ++ch)
                    block.copyFrom (ch, 0, signal, ch, start, length);

                // The flag holds for the whole call, so a switch between bypassed and processed
                // falls on the boundary between two run() calls.
                if (bypassed)
                    processor.processBlockBypassed (block, midi);
                else
                    processor.processBlock (block, midi);

                for (int ch = 0; ch < signal.getNumChannels(); ++ch)
                    signal.copyFrom (ch, start, block, ch, 0, length);
            }
        }
    };

    /** Uniform white noise from one generator seeded once. Its true peak lies
        above its samples: at +-0.5 about -0.9 dBTP, under the ceiling. */
    juce::AudioBuffer<float> noise (int channels, int length, float amplitude, int seed = 1)
    {
        // Channels are filled one after the other from the same generator, so left and right
        // differ, and the same arguments give the same signal each time. Tests that compare two
        // rigs rely on that, and those that check for leftovers pass another seed, so old material
        // can't pass for new.
        juce::AudioBuffer<float> buffer (channels, length);
        juce::Random random (seed);

        // nextFloat() lies in [0, 1), so the samples lie between -amplitude and +amplitude.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * amplitude);

        return buffer;
    }

    // The phase is worked out in double from the sample index, so it doesn't drift over long
    // signals. Channels are identical and start at phase zero.
    juce::AudioBuffer<float> sine (int channels, int length, double rate, double frequency, float amplitude)
    {
        juce::AudioBuffer<float> buffer (channels, length);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                buffer.setSample (ch, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate));

        return buffer;
    }

    /** Number of samples from `from` on where out[n] != in[n - delay], bit for bit. */
    int countMismatchesAgainstDelayed (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in,
                                       int delay, int from)
    {
        // Comparing bytes is stricter than ==: -0.0 and +0.0 count as different, while two NaNs
        // with the same bits count as equal. The total runs over all channels of `out`, and `in`
        // needs at least as many channels and samples.
        int mismatches = 0;

        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            for (int n = from; n < out.getNumSamples(); ++n)
            {
                // The first `delay` samples have no source in `in`, so they must be exactly +0.0.
                // This holds only if the delays were silent at the start; after earlier material,
                // `from` has to be at least `delay`.
                const auto expected = n >= delay ? in.getSample (ch, n - delay) : 0.0f;
                mismatches += std::memcmp (&expected, out.getReadPointer (ch, n), sizeof (float)) != 0;
            }

        return mismatches;
    }

    int countMismatches (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from = 0)
    {
        return countMismatchesAgainstDelayed (a, b, 0, from);
    }

    // Asks a separate limiter for its lookahead, so the expected latency isn't read back from the
    // processor under test. The rate passed must be the one the engine ends up using, which
    // differs from the requested one when that is out of range.
    int limiterLookahead (double rate)
    {
        pikora::dsp::TruePeakSafetyLimiter limiter;
        limiter.prepare (rate, 2);
        return limiter.getLookaheadSamples();
    }

    // Reads the first channel only. `from` skips latency and settling, and must be below the
    // length to avoid dividing by zero. A sine reads about 3 dB below its peak level; where two
    // results are subtracted, that offset cancels.
    double rmsDb (const juce::AudioBuffer<float>& buffer, int from)
    {
        double sum = 0.0;
        for (int i = from; i < buffer.getNumSamples(); ++i)
            sum += juce::square ((double) buffer.getSample (0, i));
        return 10.0 * std::log10 (sum / (buffer.getNumSamples() - from));
    }
}

//==============================================================================
TEST (ProcessorPreparation, OversamplingFactorAndLatencyFollowTheRate)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto infinity = std::numeric_limits<double>::infinity();

    // At the usual rates the factor brings the internal rate to 705.6 or 768 kHz: 44100 * 16 and
    // 176400 * 4 both give 705600. Requests above 768 kHz are capped there, while zero, 500 Hz,
    // NaN and infinity fall back to 44100, and the latency must match the rate used.
    const struct { double rate; double usedRate; int factor; } cases[] {
        { 44100.0, 44100.0, 16 }, { 48000.0, 48000.0, 16 }, { 88200.0, 88200.0, 8 }, { 96000.0, 96000.0, 8 },
        { 176400.0, 176400.0, 4 }, { 192000.0, 192000.0, 4 }, { 352800.0, 352800.0, 2 }, { 384000.0, 384000.0, 2 },
        { 700000.0, 700000.0, 1 }, { 1000000.0, 768000.0, 1 },
        { 0.0, 44100.0, 16 }, { 500.0, 44100.0, 16 }, { nan, 44100.0, 16 }, { infinity, 44100.0, 16 },
    };

    for (const auto& c : cases)
    {
        Processor processor;
        processor.prepareToPlay (c.rate, 512);
        EXPECT_EQ (processor.getOversamplingFactor(), c.factor) << "rate " << c.rate;

        pikora::dsp::HalfBandOversampler reference;
        // The oversampler takes a number of doubling stages, not a factor: 16 becomes log2 (16) =
        // 4, and 1 becomes 0. The factors are powers of two, so the cast to int loses nothing.
        reference.prepare (2, (int) std::log2 (c.factor), 1);   // the shaping adds one oversampled frame
        const auto oversamplerLatency = (int) std::lround (reference.getLatencyInSamples());
        EXPECT_EQ (processor.getLatencySamples(), limiterLookahead (c.usedRate) + oversamplerLatency) << "rate " << c.rate;
    }

    Processor processor;
    processor.prepareToPlay (44100.0, 512);
    EXPECT_EQ (limiterLookahead (44100.0), 119);   // 1.5 ms of hold and the detector's 84-frame reach
    EXPECT_GT (processor.getLatencySamples(), 119);
}

TEST (ProcessorPreparation, BlockSizeIsClamped)
{
    // Zero and negative requests are raised to 1, and 100000 is cut to 32768.
    const struct { int requested, used; } cases[] { { 0, 1 }, { -5, 1 }, { 1, 1 }, { 512, 512 }, { 100000, 32768 } };

    for (const auto& c : cases)
    {
        Processor processor;
        processor.prepareToPlay (48000.0, c.requested);
        EXPECT_EQ (processor.getMaxBlockSize(), c.used) << "requested " << c.requested;
    }
}

TEST (ProcessorBlocks, LongBlocksAreCutIntoChunksWithoutChangingTheSound)
{
    // Both rigs receive the same host blocks of 1000 samples, but one was prepared for 512 and has
    // to split each of them. A ramp or filter that restarted or advanced differently at the inner
    // boundary would break the bit-exact match.
    Rig chunked, whole;

    for (auto* rig : { &chunked, &whole })
        rig->set ("drive", 60.0f);

    chunked.prepare (44100.0, 512);
    whole.prepare (44100.0, 1000);

    auto a = noise (2, 3000, 0.8f);
    auto b = a;
    chunked.run (a, 1000);
    whole.run (b, 1000);

    EXPECT_EQ (countMismatches (a, b), 0);

    // A block of no samples changes nothing.
    juce::AudioBuffer<float> empty (2, 0);
    // The noise before has left this meter above zero, so an empty block that applied a decay or
    // cleared the level would show up here.
    const auto meterBefore = chunked.processor.meterLevels[0].load();
    chunked.processor.processBlock (empty, chunked.midi);
    EXPECT_EQ (chunked.processor.meterLevels[0].load(), meterBefore);
}

TEST (ProcessorBlocks, DriveZeroPassesTheInputDelayedBitForBit)
{
    Rig rig;
    rig.set ("drive", 0.0f);
    rig.prepare (44100.0, 512);
    const auto latency = rig.processor.getLatencySamples();

    const auto input = noise (2, 8192, 0.5f);
    auto output = input;
    rig.run (output, 512);
    // Checked from sample 0, so the reported latency must be the true delay to the sample and the
    // output before it must be pure zeros. The noise stays under the ceiling, so the limiter has
    // no reason to alter a bit.
    EXPECT_EQ (countMismatchesAgainstDelayed (output, input, latency, 0), 0);

    // Turning the drive down glides: 20 ms of drive ramp, 10 ms of engage ramp,
    // then the clean path leaves the limiter's lookahead.
    Rig ramped;
    ramped.set ("drive", 30.0f);
    ramped.prepare (44100.0, 512);

    auto warmUp = noise (2, 4096, 0.25f, 2);
    ramped.run (warmUp, 512);

    ramped.set ("drive", 0.0f);
    const auto quiet = noise (2, 8192, 0.25f, 3);
    auto rampedOutput = quiet;
    ramped.run (rampedOutput, 512);

    // At 44.1 kHz, 20 ms are 882 samples and 10 ms are 441; the latency and two spare samples
    // follow. The start lies beyond the latency, so the comparison never reaches the samples where
    // the warm-up is still coming out. The count from 0 below must not be zero, or the drive would
    // have jumped or never been heard.
    const auto settled = 882 + 441 + latency + 2;
    EXPECT_EQ (countMismatchesAgainstDelayed (rampedOutput, quiet, latency, settled), 0);
    EXPECT_GT (countMismatchesAgainstDelayed (rampedOutput, quiet, latency, 0), 0);
}

TEST (ProcessorBlocks, HostBypassGlidesToTheDelayedRawInputAndBack)
{
    // The reference is never bypassed but gets the same input in all three stages, so it shows
    // what the other rig would have produced without the bypass.
    Rig rig, reference;

    for (auto* r : { &rig, &reference })
    {
        r->set ("drive", 60.0f);
        // With 6 dB of gain the processed signal differs clearly from the raw one, so a bypass
        // path tapped after the input gain would fail the comparison.
        r->set ("input", 6.0f);
        r->prepare (44100.0, 256);
    }

    const auto latency = rig.processor.getLatencySamples();
    // 0.006 * 44100 = 264.6, cut to 264 whole steps.
    const auto fade = 264;   // 6 ms at 44.1 kHz

    const auto beforeInput = noise (2, 2048, 0.3f, 4);
    auto before = beforeInput;
    auto beforeReference = beforeInput;
    rig.run (before, 256);
    reference.run (beforeReference, 256);
    ASSERT_EQ (countMismatches (before, beforeReference), 0);

    // Bypassed: after the fade, the raw input (before the input gain), delayed.
    const auto bypassInput = noise (2, 2048, 0.3f, 5);
    auto bypassed = bypassInput;
    auto bypassedReference = bypassInput;
    rig.run (bypassed, 256, true);
    reference.run (bypassedReference, 256);

    int mismatches = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int n = fade; n < 2048; ++n)
        {
            // While n is below the latency, the delayed sample belongs to the stage before: a
            // source of -1 is sample 2047 of `beforeInput`. The bypass must therefore read a delay
            // line that was already being filled while the engine was processing.
            const auto source = n - latency;
            const auto expected = source >= 0 ? bypassInput.getSample (ch, source)
                                              : beforeInput.getSample (ch, 2048 + source);
            mismatches += std::memcmp (&expected, bypassed.getReadPointer (ch, n), sizeof (float)) != 0;
        }

    EXPECT_EQ (mismatches, 0);
    EXPECT_GT (countMismatches (bypassed, bypassedReference, 0), 0);

    // Back on: the processed signal returns within the same fade, exactly as if
    // the bypass had never happened.
    auto after = noise (2, 2048, 0.3f, 6);
    auto afterReference = after;
    rig.run (after, 256);
    reference.run (afterReference, 256);
    // Bit equality after the fade is possible only if the processed path kept running on the input
    // while bypassed. Had it paused, its filters, delays and limiter would resume from older
    // material than the reference's.
    EXPECT_EQ (countMismatches (after, afterReference, fade), 0);
    EXPECT_GT (countMismatches (after, afterReference, 0), 0);
}

TEST (ProcessorBlocks, NonFiniteInputActsExactlyLikeSilence)
{
    Rig dirty, clean;

    for (auto* rig : { &dirty, &clean })
    {
        rig->set ("drive", 85.0f);
        rig->prepare (48000.0, 128);
    }

    auto dirtySignal = noise (2, 4096, 0.9f);
    auto cleanSignal = dirtySignal;
    const float poison[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity() };

    for (int k = 0; k < 60; ++k)
    {
        // Positions run from 37 to 37 + 59 * 61 = 3636, inside the 4096 samples. The channel
        // alternates with k % 2 and the value with k % 3, so each channel meets NaN and both
        // infinities, at changing offsets within the 128-sample blocks.
        const auto ch = k % 2, n = 37 + k * 61;
        dirtySignal.setSample (ch, n, poison[k % 3]);
        cleanSignal.setSample (ch, n, 0.0f);
    }

    dirty.run (dirtySignal, 128);
    clean.run (cleanSignal, 128);

    EXPECT_EQ (countMismatches (dirtySignal, cleanSignal), 0);

    // The bitwise comparison alone would accept the same non-finite value in both signals, so
    // finiteness is checked separately.
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < dirtySignal.getNumSamples(); ++n)
            ASSERT_TRUE (std::isfinite (dirtySignal.getSample (ch, n)));

    for (auto& level : dirty.processor.meterLevels)
        EXPECT_TRUE (std::isfinite (level.load()));
}

TEST (ProcessorBlocks, OneChannelBufferOnAStereoPreparedProcessorPassesThroughMadeSafe)
{
    Rig rig;
    rig.prepare (44100.0, 64);

    juce::AudioBuffer<float> buffer (1, 3);
    buffer.setSample (0, 0, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (0, 1, 2000.0f);
    buffer.setSample (0, 2, 0.3f);
    rig.processor.processBlock (buffer, rig.midi);

    // Samples come out where they went in, without the engine's latency. NaN becomes 0, 2000 is
    // limited to 1024, and an ordinary value passes unchanged.
    EXPECT_EQ (buffer.getSample (0, 0), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 1), 1024.0f);
    EXPECT_EQ (buffer.getSample (0, 2), 0.3f);
    // The meter is still at its value from preparation, although the block held a sample of 0.3
    // and a larger one: this path doesn't feed it.
    EXPECT_EQ (rig.processor.meterLevels[0].load(), 0.0f);
}

TEST (ProcessorBlocks, MonoOperationShowsTheLeftMetersOnTheRight)
{
    Rig rig;
    // The layout has to be in place before prepare(), which settles how many channels are
    // processed. Inputs come first in the braces, then outputs.
    ASSERT_TRUE (rig.processor.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } }));
    rig.set ("drive", 50.0f);
    rig.prepare (48000.0, 256);
    EXPECT_EQ (rig.processor.getProcessingChannels(), 1);

    const auto input = sine (1, 4096, 48000.0, 440.0, 0.5f);
    auto output = input;
    rig.run (output, 256);

    EXPECT_GT (rig.processor.meterLevels[0].load(), 0.4f);
    EXPECT_EQ (rig.processor.meterLevels[1].load(), rig.processor.meterLevels[0].load());
    EXPECT_GT (rig.processor.meterLevels[2].load(), 0.1f);
    EXPECT_EQ (rig.processor.meterLevels[3].load(), rig.processor.meterLevels[2].load());
    // Any mismatch shows that the mono signal was really shaped and not just handed through with a
    // delay.
    EXPECT_GT (countMismatchesAgainstDelayed (output, input, rig.processor.getLatencySamples(), 0), 0);
}

TEST (ProcessorMeters, OverCountersCountOncePerBlock)
{
    Rig rig;
    rig.set ("drive", 0.0f);
    rig.prepare (44100.0, 512);

    auto quiet = noise (2, 512, 0.1f);
    rig.run (quiet, 512);
    EXPECT_EQ (rig.processor.inputOverCount.load(), 0u);
    EXPECT_EQ (rig.processor.outputOverCount.load(), 0u);

    // One sample at the threshold, then a block full of them: one count each.
    auto oneHot = noise (2, 512, 0.1f, 2);
    // The rest of the block stays within 0.1, so this sample alone causes the count. Being
    // negative and on the second channel, it also shows that the magnitude is tested, on both
    // channels, and that the threshold itself counts as an over.
    oneHot.setSample (1, 100, -0.9995f);
    rig.run (oneHot, 512);
    EXPECT_EQ (rig.processor.inputOverCount.load(), 1u);

    juce::AudioBuffer<float> loud (2, 512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            loud.setSample (ch, i, (i / 20) % 2 == 0 ? 1.0f : -1.0f);

    auto loudCopy = loud;
    rig.run (loudCopy, 512);
    EXPECT_EQ (rig.processor.inputOverCount.load(), 2u);

    // The limiter acts on every block of a full-scale square wave.
    const auto outputBefore = rig.processor.outputOverCount.load();
    for (int block = 0; block < 4; ++block)
    {
        auto copy = loud;
        rig.run (copy, 512);
    }
    EXPECT_EQ (rig.processor.outputOverCount.load() - outputBefore, 4u);
    // One from the single sample, one from the first loud block and four from the loop.
    EXPECT_EQ (rig.processor.inputOverCount.load(), 6u);
}

TEST (ProcessorMeters, HeldLevelsDecayWithAThreeTenthsSecondRelease)
{
    Rig rig;
    rig.prepare (44100.0, 441);

    juce::AudioBuffer<float> full (2, 441);
    full.clear();
    full.setSample (0, 10, 1.0f);
    rig.run (full, 441);
    // The peak sits at sample 10 of 441 yet reads as a full 1.0 after the block, so a block's own
    // peak isn't decayed within it. The other channel stays at zero because the channels are
    // metered apart.
    EXPECT_FLOAT_EQ (rig.processor.meterLevels[0].load(), 1.0f);
    EXPECT_EQ (rig.processor.meterLevels[1].load(), 0.0f);

    // A block of 441 samples lasts 10 ms, a thirtieth of the 0.3 s time constant, so each silent
    // block multiplies the level by about 0.967. After six blocks it has fallen to exp (-0.2),
    // about 0.819.
    const auto perBlock = std::exp (-441.0f / (44100.0f * 0.3f));   // exp (-1/30)
    auto expected = 1.0f;

    for (int block = 0; block < 6; ++block)
    {
        juce::AudioBuffer<float> silence (2, 441);
        silence.clear();
        rig.run (silence, 441);
        expected *= perBlock;
        EXPECT_NEAR (rig.processor.meterLevels[0].load(), expected, 1.0e-6f) << "block " << block;
    }
}

TEST (ProcessorLifecycle, ResetSnapsToTheParametersAndSilencesEverything)
{
    Rig rig;
    rig.set ("drive", 70.0f);
    rig.prepare (48000.0, 256);

    auto loud = noise (2, 4096, 0.9f);
    rig.run (loud, 256);
    EXPECT_GT (rig.processor.meterLevels[2].load(), 0.0f);

    rig.set ("drive", 0.0f);
    // No block runs between the change and the reset, so the engine's drive is still at 70 here.
    // If reset() only cleared the delays, the next block would glide down from there and the
    // bit-exact check from sample 0 would fail.
    rig.processor.reset();

    for (auto& level : rig.processor.meterLevels)
        EXPECT_EQ (level.load(), 0.0f);

    // No ramp from the old drive, and delays that start silent.
    const auto input = noise (2, 4096, 0.5f, 9);
    auto output = input;
    rig.run (output, 256);
    EXPECT_EQ (countMismatchesAgainstDelayed (output, input, rig.processor.getLatencySamples(), 0), 0);
}

TEST (ProcessorLoudness, OutputLevelRisesWithTheDriveAsDesigned)
{
    // A -18 dBFS 1 kHz sine comes out about 8 * drive^1.5 dB louder.
    for (auto drive : { 0.25f, 0.5f, 0.75f, 1.0f })
    {
        Rig rig;
        rig.set ("drive", drive * 100.0f);
        rig.prepare (48000.0, 512);

        // 10^(-18 / 20) = 0.1259, the peak value of a -18 dBFS sine.
        const auto input = sine (2, 48000, 48000.0, 1000.0, 0.125892535f);
        auto output = input;
        rig.run (output, 512);

        // The second half holds 24000 samples, exactly 500 cycles of 48. Over whole cycles the
        // latency doesn't change the mean, so output and input can be compared without aligning
        // them. The formula gives about 1.0, 2.8, 5.2 and 8.0 dB for the four drives.
        const auto gainDb = rmsDb (output, 24000) - rmsDb (input, 24000);
        EXPECT_NEAR (gainDb, 8.0 * std::pow (drive, 1.5), 0.5) << "drive " << drive;
    }
}

//==============================================================================
TEST (ProcessorEvenTerm, ADcInputSettlesAsTheServosDrainTheEvenTerm)
{
    // At drive 0.5 the even term is at its strongest. A constant input makes the
    // squared mid constant too; the two 5 Hz servos turn it into a transient that
    // dies away, so the output settles on the shaped DC alone.
    constexpr double rate = 48000.0;
    Rig rig;
    rig.set ("drive", 50.0f);
    rig.prepare (rate, 512);

    juce::AudioBuffer<float> signal (2, (int) rate * 2);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (signal.getWritePointer (ch), 0.3f, signal.getNumSamples());

    rig.run (signal, 512);

    // The last sample, two seconds in, stands for the settled value. It comes from the first
    // channel but is held against both below, so the channels must also settle on the same level.
    const auto settled = signal.getSample (0, signal.getNumSamples() - 1);
    EXPECT_GT (settled, 0.3f);   // shaped and lifted by the makeup gain, not removed

    // Returns the largest distance from the settled value in a time span, end excluded. The end
    // may be 2.0 s at most, the length of the signal.
    auto largestDeviation = [&] (double fromSeconds, double toSeconds)
    {
        float largest = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (auto n = (int) (fromSeconds * rate); n < (int) (toSeconds * rate); ++n)
                largest = juce::jmax (largest, std::abs (signal.getSample (ch, n) - settled));
        return largest;
    };

    // The servos' step response, (1 - t / tau) exp (-t / tau), swings through zero
    // at tau = 32 ms and is largest at 2 tau: the even term is present early on...
    EXPECT_GT (largestDeviation (0.01, 0.15), 3.0e-4f);
    // ...and gone after a second.
    EXPECT_LT (largestDeviation (1.0, 2.0), 2.0e-6f);
}

//==============================================================================
TEST (ProcessorBypass, ABypassedFirstBlockAfterPreparationStartsFullyDry)
{
    Rig rig;
    rig.set ("drive", 80.0f);
    rig.set ("input", 9.0f);
    rig.prepare (44100.0, 512);

    const auto input = noise (2, 2048, 0.4f);
    auto output = input;
    // Drive and input gain make the processed signal very different from the raw one, so even a
    // short trace of a fade would break the match.
    rig.run (output, 512, true);

    // No fade out of the processed signal: the raw input, delayed, from sample 0.
    EXPECT_EQ (countMismatchesAgainstDelayed (output, input, rig.processor.getLatencySamples(), 0), 0);
}

TEST (ProcessorBypass, AfterAResetThatFollowsBypassedBlocksTheProcessedSignalRampsIn)
{
    constexpr double rate = 44100.0;
    constexpr int fade = 264;   // 6 ms

    // The second pass is the control: without bypassed blocks before the reset, the output must
    // follow the reference from the first sample, with no fade at all.
    for (const auto bypassedBeforeReset : { true, false })
    {
        SCOPED_TRACE (bypassedBeforeReset ? "bypassed before the reset" : "processed before the reset");
        Rig rig, reference;

        for (auto* r : { &rig, &reference })
        {
            r->set ("drive", 70.0f);
            r->set ("input", 6.0f);
            r->prepare (rate, 256);
        }

        auto warmUp = noise (2, 1024, 0.3f, 2);
        auto warmUpCopy = warmUp;
        rig.run (warmUp, 256, bypassedBeforeReset);
        reference.run (warmUpCopy, 256);
        // Resetting both empties their delays, which is why the dry signal below can be taken as
        // zero until the latency has passed.
        rig.processor.reset();
        reference.processor.reset();

        const auto input = noise (2, 1024, 0.3f, 3);
        auto output = input, processed = input;
        rig.run (output, 256);
        reference.run (processed, 256);

        // The crossfade weight starts at 0 (dry) after bypassed blocks, at 1 otherwise.
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> weight;
        // The order matters: reset() sets the ramp length and cancels any ramp, the next call
        // jumps to the start value, and only then does a new target start the ramp. From 1 to 1
        // there is nothing to ramp.
        weight.reset (rate, 0.006);
        weight.setCurrentAndTargetValue (bypassedBeforeReset ? 0.0f : 1.0f);
        weight.setTargetValue (1.0f);

        const auto latency = rig.processor.getLatencySamples();
        int departures = 0;

        for (int n = 0; n < input.getNumSamples(); ++n)
        {
            // Drawn once per sample, outside the channel loop; drawn per channel, the ramp would
            // run twice as fast and differ between left and right. getNextValue() steps before it
            // returns, so the first weight of a fade-in is 1/264, not 0.
            const auto a = weight.getNextValue();

            for (int ch = 0; ch < 2; ++ch)
            {
                const auto dry = n >= latency ? input.getSample (ch, n - latency) : 0.0f;
                const auto expected = dry + (processed.getSample (ch, n) - dry) * a;
                ASSERT_NEAR (output.getSample (ch, n), expected, 1.0e-6f) << "sample " << n;
                departures += std::abs (output.getSample (ch, n) - processed.getSample (ch, n)) > 1.0e-3f;
            }
        }

        if (bypassedBeforeReset)
            EXPECT_GT (departures, 0) << "the first " << fade << " samples should still be fading in";
        else
            EXPECT_EQ (departures, 0);
    }
}

TEST (ProcessorBypass, WhileBypassedOnlyWhatReachesTheOutputCountsAsAnOver)
{
    // The input gain drives the processed path far into the limiter in every case;
    // bypassed, the output is the raw input and only its own peaks count.
    const struct { const char* what; bool bypassed; float amplitude; std::uint64_t overs; } cases[] {
        { "bypassed, quiet raw input",      true,  0.9f,  0 },
        { "bypassed, full-scale raw input", true,  1.0f,  4 },
        { "processed, limiter acting",      false, 0.9f,  4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        rig.set ("drive", 0.0f);   // the shaper would hold the level below the ceiling
        rig.set ("input", 6.0f);
        rig.prepare (48000.0, 512);

        juce::AudioBuffer<float> square (2, 512 * 4);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < square.getNumSamples(); ++i)
                square.setSample (ch, i, (i / 24) % 2 == 0 ? c.amplitude : -c.amplitude);

        rig.run (square, 512, c.bypassed);
        EXPECT_EQ (rig.processor.outputOverCount.load(), c.overs);
        EXPECT_EQ (rig.processor.inputOverCount.load(), 4u);   // the input gain drives it over in every block
    }
}

//==============================================================================
TEST (ProcessorLifecycle, PreparingAgainOrAfterAReleaseBehavesLikeAFreshProcessor)
{
    const struct { const char* what; double firstRate; int firstBlock; double rate; int block; bool release; } cases[] {
        { "to a higher rate, smaller blocks", 44100.0, 512, 96000.0,  64,   false },
        { "to a lower rate, larger blocks",   192000.0, 64, 48000.0,  2048, false },
        { "release, then the same again",     48000.0, 256, 48000.0,  256,  true },
        { "release, then another rate",       48000.0, 256, 88200.0,  128,  true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig used, fresh;

        for (auto* rig : { &used, &fresh })
        {
            rig->set ("drive", 65.0f);
            rig->set ("output", -3.0f);
        }

        used.prepare (c.firstRate, c.firstBlock);
        auto history = noise (2, 5000, 0.9f, 4);
        used.run (history, c.firstBlock);
        // The whole 5000-sample history goes in as one bypassed block, longer than each of the
        // prepared sizes. It leaves the rig bypassed with full delays, so the comparison below
        // also fails if preparing again keeps the old bypass state and fades in.
        used.processor.processBlockBypassed (history, used.midi);

        if (c.release)
            used.processor.releaseResources();

        used.prepare (c.rate, c.block);
        fresh.prepare (c.rate, c.block);

        EXPECT_EQ (used.processor.getLatencySamples(), fresh.processor.getLatencySamples());
        EXPECT_EQ (used.processor.getMaxBlockSize(), fresh.processor.getMaxBlockSize());

        const auto input = noise (2, 6000, 0.5f, 5);
        auto a = input, b = input;
        used.run (a, c.block);
        fresh.run (b, c.block);
        EXPECT_EQ (countMismatches (a, b), 0);
    }
}

TEST (ProcessorLifecycle, ReleaseKeepsThePreparationAndSilencesTheMemory)
{
    Rig rig;
    rig.set ("drive", 0.0f);
    rig.prepare (48000.0, 256);
    // Taken before the release, so the checks below show that the delay survives it. An engine
    // that had become unprepared would no longer delay the signal by this amount.
    const auto latency = rig.processor.getLatencySamples();

    auto loud = noise (2, 2048, 0.8f);
    rig.run (loud, 256);
    rig.processor.releaseResources();

    EXPECT_EQ (rig.processor.getLatencySamples(), latency);
    for (auto& level : rig.processor.meterLevels)
        EXPECT_EQ (level.load(), 0.0f);

    // Still prepared (not the unprepared pass-through), and nothing of the loud
    // block is left in the delays.
    const auto input = noise (2, 2048, 0.5f, 8);
    auto output = input;
    rig.run (output, 256);
    EXPECT_EQ (countMismatchesAgainstDelayed (output, input, latency, 0), 0);
}

TEST (ProcessorLifecycle, APreparedBlockSizeOfOneSoundsLikeLargerBlocks)
{
    // The oversampler snaps tiny filter states to zero at the end of every call,
    // so one-sample calls differ from long ones far below audibility, not bit for bit.
    auto largestDifference = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float largest = 0.0f;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int n = 0; n < a.getNumSamples(); ++n)
                largest = juce::jmax (largest, std::abs (a.getSample (ch, n) - b.getSample (ch, n)));
        return largest;
    };

    for (auto drive : { 0.0f, 40.0f, 100.0f })
    {
        Rig single, blocks;

        for (auto* rig : { &single, &blocks })
            rig->set ("drive", drive);

        single.prepare (48000.0, 1);
        blocks.prepare (48000.0, 512);
        ASSERT_EQ (single.processor.getMaxBlockSize(), 1);
        ASSERT_EQ (single.processor.getLatencySamples(), blocks.processor.getLatencySamples());

        // Host blocks of one sample, and longer ones cut into one-sample chunks.
        for (auto hostBlock : { 1, 300 })
        {
            SCOPED_TRACE ("drive " + std::to_string (drive) + ", host blocks of " + std::to_string (hostBlock));
            // Both engines start each pass silent, so what remains of the previous host block size
            // doesn't enter the next comparison.
            single.processor.reset();
            blocks.processor.reset();

            const auto input = sine (2, 4800, 48000.0, 997.0, 0.7f);
            auto a = input, b = input;
            single.run (a, hostBlock);
            blocks.run (b, 512);

            // Rules out an empty success: two silent outputs would also differ by less than the
            // limit, which is -80 dB relative to full scale.
            EXPECT_GT (b.getMagnitude (0, 0, b.getNumSamples()), 0.3f);
            EXPECT_LT (largestDifference (a, b), 1.0e-4f);
        }
    }
}
