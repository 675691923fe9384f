// The block-wise sliding minimum against the smallest of the last `length`
// values found by looking at each of them, for window lengths from 1 to the
// limiter's longest, over runs many blocks long, with clears at positions that
// fall inside a block; and runs of one value pushed at once.

#include "dsp/SlidingMinimum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

TEST (SlidingMinimum, IsTheSmallestOfTheLastValuesSinceTheLastClear)
{
    std::mt19937 random (20261218);
    std::uniform_real_distribution<float> uniform (0.0f, 1.0f);

    for (const auto length : { 1, 2, 3, 36, 113, 725 })
    {
        pikora::dsp::SlidingMinimum minimum;
        minimum.prepare (length);

        std::vector<float> sinceClear;
        const auto clearAt = { 5 * length + length / 2 + 1, 9 * length + 3 };

        for (int i = 0; i < 12 * length + 7; ++i)
        {
            if (std::find (clearAt.begin(), clearAt.end(), i) != clearAt.end())
            {
                minimum.clear();
                sinceClear.clear();
            }

            // Long falls and rises as well as noise, so that the smallest value
            // sits anywhere in the window, and repeated values.
            const auto value = i % 97 < 40 ? uniform (random) : (i % 5 == 0 ? 0.5f : 1.0f - (float) (i % 97) / 97.0f);
            sinceClear.push_back (value);

            const auto first = sinceClear.end() - std::min ((int) sinceClear.size(), length);
            ASSERT_EQ (minimum.push (value), *std::min_element (first, sinceClear.end())) << "length " << length << ", value " << i;
        }
    }
}

// Runs of one value pushed at once leave the window as pushing them one by
// one does: runs shorter and longer than the window, starting anywhere in a
// block, with single values between them that the window then reports.
TEST (SlidingMinimum, ARunPushedAtOnceLeavesWhatOneByOneWould)
{
    std::mt19937 random (20270103);
    std::uniform_real_distribution<float> uniform (0.0f, 1.0f);
    std::uniform_int_distribution<int> runLength (1, 300);

    for (const auto length : { 1, 3, 36, 113 })
    {
        pikora::dsp::SlidingMinimum atOnce, oneByOne;
        atOnce.prepare (length);
        oneByOne.prepare (length);

        for (int run = 0; run < 200; ++run)
        {
            const auto value = run % 3 == 0 ? 1.0f : uniform (random);
            const auto count = runLength (random);
            atOnce.pushRepeatedly (value, count);

            for (int i = 0; i < count; ++i)
                oneByOne.push (value);

            const auto single = uniform (random);
            ASSERT_EQ (atOnce.push (single), oneByOne.push (single)) << "length " << length << ", run " << run;
        }
    }
}
