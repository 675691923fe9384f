// The editor's timer: the gauges' rise, fall and peak hold, the over lamps, the
// blinks, the clocks, the eased drive, the language picked up from a restored
// state, and a gesture whose release never came.

#include "EditorTestHelpers.h"
#include "editor/EditorAnimation.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    using Editor = PikoraSaturationAudioProcessorEditor;
    using Processor = PikoraSaturationAudioProcessor;
    namespace ed = pikora::editor;

    // One timer step at 30 ticks a second, about 33.33 ms; the tick counts in the gauge and lamp
    // tests below follow from it.
    constexpr float tickMs = 1000.0f / 30.0f;
}

//==============================================================================
TEST (EditorAnimationGauge, TargetsOnTheLogScale)
{
    // The scale spans 48 dB below full level: a gain of 10^(-24/20) sits 24 dB down and gives (48
    // - 24) / 48 = 0.5, and 0.5 is about 6 dB down, giving roughly 0.875. Results are held to
    // 0..1, so 2.0 and infinity read full, while zero, negative and NaN levels, which have no
    // usable logarithm, read empty.
    const struct { float level; float expected; } cases[] {
        { 1.0f, 1.0f },
        { 2.0f, 1.0f },
        { 0.5f, (48.0f + 20.0f * std::log10 (0.5f)) / 48.0f },
        { std::pow (10.0f, -24.0f / 20.0f), 0.5f },
        { std::pow (10.0f, -48.0f / 20.0f), 0.0f },
        { 1.0e-6f, 0.0f },
        { 0.0f, 0.0f },
        { -0.5f, 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { std::numeric_limits<float>::infinity(), 1.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (ed::gaugeTarget (c.level), c.expected, 1.0e-5f) << "level " << c.level;
}

TEST (EditorAnimationGauge, RisesAtOnceAndFallsByAQuarterATick)
{
    // The caller owns this state and stepGauge updates all three values in place, so each call
    // continues from the one before.
    float level = 0.0f, peak = 0.0f, holdMs = 0.0f;

    ed::stepGauge (level, peak, holdMs, 1.0f, tickMs);
    EXPECT_EQ (level, 1.0f);

    // Each tick keeps three quarters of the remaining height when the target is 0: 1, 0.75, 0.5625
    // and so on, so the fall slows as it nears the bottom.
    for (const auto expected : { 0.75f, 0.5625f, 0.421875f, 0.31640625f })
    {
        ed::stepGauge (level, peak, holdMs, 0.0f, tickMs);
        EXPECT_FLOAT_EQ (level, expected);
    }
}

TEST (EditorAnimationGauge, PeakHoldsFortyFourTicksThenGlides)
{
    float level = 0.0f, peak = 0.0f, holdMs = 0.0f;
    ed::stepGauge (level, peak, holdMs, 0.8f, tickMs);
    ASSERT_EQ (peak, 0.8f);

    // The hold is 1500 ms, or 45 ticks of 33.33 ms. After 44 steps about 33 ms are left, so the
    // mark must not have moved yet.
    for (int tick = 1; tick <= 44; ++tick)
    {
        ed::stepGauge (level, peak, holdMs, 0.0f, tickMs);
        ASSERT_EQ (peak, 0.8f) << "tick " << tick;
    }

    // From the 45th tick on, the mark glides a fifth of the way to the level each tick.
    for (int tick = 45; tick <= 48; ++tick)
    {
        // Saved first because stepGauge overwrites the peak. By now the level has decayed almost
        // to 0, so the mark goes about 0.8, 0.64, 0.512, 0.41, 0.33.
        const auto before = peak;
        ed::stepGauge (level, peak, holdMs, 0.0f, tickMs);
        EXPECT_FLOAT_EQ (peak, before + (level - before) * 0.2f) << "tick " << tick;
        EXPECT_LT (peak, before);
    }

    // A new level above the gliding mark takes it and holds again.
    ed::stepGauge (level, peak, holdMs, 0.9f, tickMs);
    EXPECT_EQ (peak, 0.9f);
    // The tick that sets a new peak takes nothing off the hold, which is why the full 1500 ms are
    // still there.
    EXPECT_EQ (holdMs, 1500.0f);
}

TEST (EditorAnimationLamp, OneEventLightsTwelveTicksAndSteadyEventsHoldIt)
{
    bool lit = false;
    float holdMs = 0.0f;
    // The lamp reacts to the event count moving away from this remembered value, not to the
    // count's size; 5 against 9 is one change.
    std::uint64_t last = 5;

    ed::stepOverLamp (lit, holdMs, last, 9, tickMs);   // four events between two ticks: one lighting
    EXPECT_TRUE (lit);
    EXPECT_EQ (last, 9u);

    // The count stays at 9, so only the hold keeps the lamp lit: through 11 ticks, about 367 ms,
    // and out at the 12th, 400 ms.
    for (int tick = 1; tick <= 11; ++tick)
    {
        ed::stepOverLamp (lit, holdMs, last, 9, tickMs);
        EXPECT_TRUE (lit) << "tick " << tick;
    }

    ed::stepOverLamp (lit, holdMs, last, 9, tickMs);
    EXPECT_FALSE (lit) << "out on the 12th tick after the event";

    // A new event on every tick renews the hold each time, so the lamp relights at once and stays
    // on without flicker for all 90 ticks.
    for (std::uint64_t count = 10; count < 100; ++count)
    {
        ed::stepOverLamp (lit, holdMs, last, count, tickMs);
        ASSERT_TRUE (lit);
    }
}

TEST (EditorAnimationClock, FrameCounterWrapsAfterTwoHours)
{
    // The counter runs 0 to 215999: 30 ticks x 7200 s = 216000 values. That is a multiple of 6, so
    // the speed lines' six-tick alternation carries on evenly across the wrap.
    EXPECT_EQ (ed::nextFrameCount (0), 1u);
    EXPECT_EQ (ed::nextFrameCount (215998), 215999u);
    EXPECT_EQ (ed::nextFrameCount (215999), 0u);
}

//==============================================================================
TEST (EditorAnimationTick, FirstBlinkOnTheSeventySixthTickForFourFrames)
{
    Processor processor;
    Editor editor (processor);
    std::vector<int> blinkingTicks;

    // 140 ticks reach just past tick 136, the earliest at which a second blink may start, so an
    // overlong first blink or a too early second one would be recorded.
    for (int tick = 1; tick <= 140; ++tick)
    {
        editor.advanceOneTick();

        if (editor.getLiveState().blinkHoldMs > 0.0f)
            blinkingTicks.push_back (tick);
    }

    ASSERT_GE (blinkingTicks.size(), 4u);
    EXPECT_EQ (blinkingTicks[0], 76);
    EXPECT_EQ (blinkingTicks[3], 79);
    // A fifth entry is allowed only as the start of the next blink. A first blink lasting five
    // frames would put 80 here, below 136, and fail.
    EXPECT_TRUE (blinkingTicks.size() == 4 || blinkingTicks[4] >= 76 + 60) << "the next blink comes 2 to 5 s later";
}

TEST (EditorAnimationTick, ClocksAndTheEasedDrive)
{
    Processor processor;
    auto* drive = processor.parameterState.getParameter ("drive");
    // Set before the editor is built, so that the shown drive starts at 0 and the easing below has
    // a known origin.
    drive->setValueNotifyingHost (0.0f);
    Editor editor (processor);
    ASSERT_EQ (editor.getDisplayDrive(), 0.0f);

    drive->setValueNotifyingHost (1.0f);
    auto expected = 0.0f;

    for (int tick = 1; tick <= 5; ++tick)
    {
        editor.advanceOneTick();
        // Each tick covers 35 % of the remaining distance: 0.35, 0.5775, 0.7254 and so on towards
        // 1.
        expected += (1.0f - expected) * 0.35f;
        EXPECT_FLOAT_EQ (editor.getDisplayDrive(), expected) << "tick " << tick;
    }

    const auto state = editor.getLiveState();
    EXPECT_EQ (state.frameCounter, 5u);
    EXPECT_NEAR (state.animTime, 5.0 / 30.0, 1.0e-6);

    // A drive that is not a number eases towards 0.
    static_cast<juce::AudioProcessorParameter&> (*drive).setValue (std::numeric_limits<float>::quiet_NaN());
    const auto before = editor.getDisplayDrive();
    editor.advanceOneTick();
    // Easing towards 0 leaves 1 - 0.35 = 0.65 of the old value. A NaN let into the sum would stay
    // in the shown drive for good.
    EXPECT_FLOAT_EQ (editor.getDisplayDrive(), before * 0.65f);
}

TEST (EditorAnimationTick, MetersAndLampsFollowTheProcessor)
{
    Processor processor;
    // Counted before the editor exists, so the editor must take 7 as its starting point; starting
    // from 0 would light the input lamp on the first tick.
    processor.inputOverCount = 7;   // overloads before the window opened light nothing
    Editor editor (processor);

    processor.meterLevels[0] = 1.0f;
    processor.meterLevels[3] = 0.5f;
    editor.advanceOneTick();

    auto state = editor.getLiveState();
    EXPECT_EQ (state.meterLevel[0], 1.0f);
    EXPECT_EQ (state.meterLevel[1], 0.0f);
    // One tick is enough to reach the target, since a gauge rises at once.
    EXPECT_NEAR (state.meterLevel[3], ed::gaugeTarget (0.5f), 1.0e-6f);
    EXPECT_EQ (state.meterPeak[0], 1.0f);
    EXPECT_FALSE (state.inOverLamp);
    EXPECT_FALSE (state.outOverLamp);

    processor.outputOverCount += 1;
    editor.advanceOneTick();
    // The state is a copy, so it has to be fetched again after the tick.
    state = editor.getLiveState();
    EXPECT_FALSE (state.inOverLamp);
    EXPECT_TRUE (state.outOverLamp);
}

TEST (EditorAnimationTick, ARestoredLanguageShowsWithinOneTickAndRendersThePageOnce)
{
    Processor processor;
    // Mode 1 is English; it is set first so that the editor opens with it and the first tick finds
    // nothing to change.
    processor.setUiLanguageMode (1);
    Editor editor (processor);
    ASSERT_TRUE (editor.isEnglish());

    const auto page = editor.getBackgroundCache();
    editor.advanceOneTick();
    EXPECT_EQ (editor.getBackgroundCache(), page) << "no change, no new page";

    processor.setUiLanguageMode (0);   // as a state restore does, on another thread's behalf
    editor.advanceOneTick();
    EXPECT_FALSE (editor.isEnglish());
    const auto japanesePage = editor.getBackgroundCache();
    EXPECT_NE (japanesePage, page);

    // The mode is unchanged since the last tick, so the page made for the switch must be kept, not
    // rendered again.
    editor.advanceOneTick();
    EXPECT_EQ (editor.getBackgroundCache(), japanesePage);
}

TEST (EditorAnimationTick, AGestureWhoseReleaseWasLostEndsOnTheNextTick)
{
    Processor processor;
    // Declared between the processor and the editor, so it is destroyed after the editor but
    // before the parameter it refers to.
    editor_test::GestureCounter gestures (*processor.parameterState.getParameter ("input"));
    Editor editor (processor);

    // Begun by a direct call, with no mouse press behind it, which leaves the editor as it would
    // be had the release gone missing.
    editor.startParameterGesture (Editor::InputKnob, ed::inKnobCentre);
    ASSERT_EQ (gestures.begins, 1);

    editor.advanceOneTick();   // no mouse button is down here
    EXPECT_EQ (gestures.ends, 1);
    EXPECT_EQ (editor.getDragTarget(), Editor::NoTarget);

    // The target was cleared on the previous tick, so a further tick must not send the host a
    // second, unmatched end.
    editor.advanceOneTick();
    EXPECT_EQ (gestures.ends, 1);
}
