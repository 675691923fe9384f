#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace pikora::dsp
{

/**
    The smallest of the last `length` values pushed, in constant time per value
    and without a branch that depends on the values.

    The values arrive in blocks of `length`. The window over the last `length`
    values always spans the end of the previous block and the start of the
    current one: the previous block's minima from each position to its end are
    worked out once, when the block completes, and the current block keeps a
    running minimum. The result is always one of the values, exactly.

    prepare() allocates and runs off the audio thread; clear() and push() run
    on the audio thread, never allocate and take no locks.
*/
class SlidingMinimum final
{
public:
    SlidingMinimum() = default;

    /** Sizes the window (at least 1 value), then clears it. */
    void prepare (int newLength)
    {
        length = std::max (1, newLength);
        block.assign ((size_t) length, 0.0f);
        suffixMinima.assign ((size_t) length + 1, 0.0f);
        clear();
    }

    /** Forgets every value: until `length` values have been pushed, the
        window holds only the ones pushed since. */
    void clear() noexcept
    {
        std::fill (suffixMinima.begin(), suffixMinima.end(), std::numeric_limits<float>::infinity());
        position = 0;
        runningMinimum = std::numeric_limits<float>::infinity();
    }

    /** Adds a value and returns the smallest of the last `length` values. */
    float push (float value) noexcept
    {
        block[(size_t) position] = value;
        runningMinimum = position == 0 ? value : std::min (runningMinimum, value);
        const auto minimum = std::min (suffixMinima[(size_t) position + 1], runningMinimum);

        if (++position == length)
            completeBlock();

        return minimum;
    }

    /** push (value) count times over, leaving the same state; returns nothing,
        as a run of equal values is pushed where only the state matters. */
    void pushRepeatedly (float value, int count) noexcept
    {
        while (count > 0)
        {
            const auto run = std::min (count, length - position);
            std::fill (block.begin() + position, block.begin() + position + run, value);
            runningMinimum = position == 0 ? value : std::min (runningMinimum, value);
            position += run;
            count -= run;

            if (position == length)
                completeBlock();
        }
    }

    int getLength() const noexcept   { return length; }

private:
    void completeBlock() noexcept
    {
        auto minimum = std::numeric_limits<float>::infinity();

        for (auto k = (size_t) length; k-- > 0;)
        {
            minimum = std::min (minimum, block[k]);
            suffixMinima[k] = minimum;
        }

        position = 0;
    }

    int length = 1;
    int position = 0;
    float runningMinimum = std::numeric_limits<float>::infinity();
    std::vector<float> block;          // the current block's values
    std::vector<float> suffixMinima;   // the previous block's minima from each position on; the last is infinity

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlidingMinimum)
};

} // namespace pikora::dsp
