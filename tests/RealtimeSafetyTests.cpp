// The audio thread must never allocate. This program replaces the C and C++
// allocation functions with counting versions and runs many blocks at several
// rates and block sizes, including blocks longer than the prepared size.

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// The replacements below have to reach the real allocator under another name, since calling malloc
// from malloc would recurse without end. These entry points belong to glibc, so the program
// depends on that C library.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

namespace
{
    // One flag per thread, so allocations made by other threads while a block is being processed
    // are not blamed on it.
    thread_local bool countingThisThread = false;
    std::atomic<long> allocationCount { 0 };

    // Runs inside every replaced allocation function, so it must not allocate itself or it would
    // call itself again.
    void noteAllocation() noexcept
    {
        if (countingThisThread)
            allocationCount.fetch_add (1, std::memory_order_relaxed);
    }

    /** Counts the allocations made by this thread while it is alive. */
    struct ScopedAllocationCounter
    {
        // Clears the shared total before counting starts. Counters must not be nested: an inner
        // one would reset the outer one's total, and its destructor would end the counting for
        // both.
        ScopedAllocationCounter()   { allocationCount = 0; countingThisThread = true; }
        ~ScopedAllocationCounter()  { countingThisThread = false; }
        long count() const          { return allocationCount.load(); }
    };
}

extern "C"
{
    void* malloc (size_t size)                      { noteAllocation(); return __libc_malloc (size); }
    void* calloc (size_t n, size_t size)            { noteAllocation(); return __libc_calloc (n, size); }
    void* realloc (void* p, size_t size)            { noteAllocation(); return __libc_realloc (p, size); }
    void* memalign (size_t alignment, size_t size)  { noteAllocation(); return __libc_memalign (alignment, size); }
    void* aligned_alloc (size_t alignment, size_t size) { noteAllocation(); return __libc_memalign (alignment, size); }
    // Reports failure through its return value, as POSIX defines it, and not through a null
    // pointer as the others do.
    int posix_memalign (void** p, size_t alignment, size_t size)
    {
        noteAllocation();
        *p = __libc_memalign (alignment, size);
        return *p != nullptr ? 0 : ENOMEM;
    }
    // Releases are passed on uncounted, so a block that only frees memory still passes.
    void free (void* p)                             { __libc_free (p); }
}

// The default operator new of libstdc++ calls malloc, which is counted above.

TEST (RealtimeSafety, ProcessingNeverAllocates)
{
    const double rates[] { 44100.0, 48000.0, 96000.0, 192000.0 };
    const int blockSizes[] { 1, 63, 512, 2000 };   // the processor is prepared for 512

    for (auto rate : rates)
    {
        PikoraSaturationAudioProcessor processor;
        processor.prepareToPlay (rate, 512);

        juce::AudioBuffer<float> buffer (2, 2000);
        juce::MidiBuffer midi;
        juce::Random random (3);
        auto* drive = processor.parameterState.getParameter ("drive");
        auto* input = processor.parameterState.getParameter ("input");

        for (int round = 0; round < 40; ++round)
        {
            // Sizes repeat every 4 rounds and bypass comes every 7, so the two drift against each
            // other: the bypassed rounds 3, 10, 17 and 24 use 2000, 512, 63 and 1 samples.
            const auto blockSize = blockSizes[round % 4];
            buffer.setSize (2, blockSize, false, false, true);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, random.nextFloat() * 2.4f - 1.2f);

            // Parameters are moved before the counter exists, so only the processing is measured
            // and not the cost of notifying listeners.
            drive->setValueNotifyingHost (random.nextFloat());
            input->setValueNotifyingHost (random.nextFloat());

            long allocations = 0;
            {
                ScopedAllocationCounter counter;

                if (round % 7 == 3)
                    processor.processBlockBypassed (buffer, midi);
                else
                    processor.processBlock (buffer, midi);

                // The total is copied out while the counter lives, and checked after it is gone,
                // so the test framework's own allocations stay out of it.
                allocations = counter.count();
            }

            ASSERT_EQ (allocations, 0) << "rate " << rate << ", block of " << blockSize;
        }

        // Resting and waking: the drive held at 0 and then raised, the bypass
        // held and then released.
        struct Step { float drive; bool bypassed; int blocks; };
        // At least 0.4 seconds in blocks of 512: 35 blocks at 44.1 kHz, 151 at 192 kHz.
        const auto settleBlocks = (int) (0.4 * rate) / 512 + 1;
        int restingBlocks = 0;
        // Halfway along the -24 to 24 dB range, so the input gain is 0 dB.
        input->setValueNotifyingHost (0.5f);
        buffer.setSize (2, 512, false, false, true);

        for (const auto& step : { Step { 0.0f, false, settleBlocks }, Step { 0.5f, false, 2 },
                                  Step { 0.5f, true, settleBlocks }, Step { 0.5f, false, 2 } })
        {
            drive->setValueNotifyingHost (step.drive);

            for (int block = 0; block < step.blocks; ++block)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 512; ++i)
                        buffer.setSample (ch, i, random.nextFloat() * 1.6f - 0.8f);

                long allocations = 0;
                {
                    ScopedAllocationCounter counter;

                    if (step.bypassed)
                        processor.processBlockBypassed (buffer, midi);
                    else
                        processor.processBlock (buffer, midi);

                    allocations = counter.count();
                }

                ASSERT_EQ (allocations, 0) << "rate " << rate << ", resting or waking";
                // Summed over all steps and checked once at the end; without it, the zero counts
                // would say nothing about resting if the processor never got there.
                restingBlocks += processor.isResting() ? 1 : 0;
            }
        }

        EXPECT_GT (restingBlocks, 0) << "rate " << rate << ": the held settings never rested";
    }
}

// Guards the test above, which would pass without proving anything if the replaced functions were
// not the ones in use.
TEST (RealtimeSafety, TheCounterSeesAllocations)
{
    long allocations = 0;
    {
        ScopedAllocationCounter counter;
        juce::HeapBlock<float> block (1000);
        auto vector = std::make_unique<std::vector<int>> (100);
        allocations = counter.count();
    }
    // The heap block takes one allocation and the vector up to two, for the object and for its
    // elements. Asking for only two leaves room for a compiler that merges or drops a new
    // expression.
    EXPECT_GE (allocations, 2);
}
