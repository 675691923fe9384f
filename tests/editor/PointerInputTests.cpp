// Pointer input as the window receives it: what each point is over, the language
// toggle's halves, wheel steps, double-click resets, the cursor, and gestures that
// the host always sees closed.

#include "EditorTestHelpers.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
    using Editor = PikoraSaturationAudioProcessorEditor;
    using Processor = PikoraSaturationAudioProcessor;
    namespace ed = pikora::editor;
    using editor_test::GestureCounter;
    using editor_test::setPlainValue;
    using editor_test::mouseAt;

    // Reads the parameter back in its own units: getValue gives the normalised 0 to 1 position,
    // and the parameter's own range turns it into percent or decibels. The reverse of
    // setPlainValue; the id must name an existing parameter, as the pointer is used unchecked.
    float plainValue (Processor& processor, const char* id)
    {
        auto* parameter = processor.parameterState.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    // Turns a target into text so that a failed EXPECT_STREQ prints a word rather than a number. A
    // value outside the listed cases also falls through to "NoTarget".
    const char* targetName (Editor::Target t)
    {
        switch (t)
        {
            case Editor::Bubble:     return "Bubble";
            case Editor::Character:  return "Character";
            case Editor::InputKnob:  return "InputKnob";
            case Editor::OutputKnob: return "OutputKnob";
            case Editor::NoTarget:   break;
        }
        return "NoTarget";
    }

    juce::MouseWheelDetails wheel (float deltaX, float deltaY, bool reversed)
    {
        // The braces clear the fields not set below, such as the smooth and inertial flags, so
        // they can't hold leftover values.
        juce::MouseWheelDetails details {};
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        details.isReversed = reversed;
        return details;
    }
}

//==============================================================================
TEST (PointerHit, BoundariesOfTheBalloonAndTheKnobs)
{
    // Each edge is tried from both sides. The input knob's rows give a centre of (658, 228) and a
    // reach of 52: y 280 is in, 280.5 is out. The calm balloon takes 280 up to but not including
    // 558 across, the burst one 262 up to 560; left and top edges count as inside, right and
    // bottom as outside.
    const struct { float drivePercent; juce::Point<float> p; Editor::Target expected; } cases[] {
        { 50.0f, { 658.0f, 280.0f },   Editor::InputKnob },    // exactly 52 below its centre
        { 50.0f, { 658.0f, 280.5f },   Editor::NoTarget },
        { 50.0f, { 606.0f, 228.0f },   Editor::InputKnob },
        { 50.0f, { 658.0f, 434.0f },   Editor::OutputKnob },
        { 50.0f, { 658.0f, 433.5f },   Editor::NoTarget },
        { 50.0f, { 280.0f, 132.0f },   Editor::Bubble },       // the area's top-left corner is in
        { 50.0f, { 279.9f, 132.0f },   Editor::NoTarget },
        { 50.0f, { 557.9f, 305.9f },   Editor::Bubble },
        { 50.0f, { 558.0f, 200.0f },   Editor::NoTarget },     // its right edge is out
        { 70.0f, { 262.0f, 116.0f },   Editor::Bubble },       // the burst balloon's larger area
        { 70.0f, { 559.9f, 301.9f },   Editor::Bubble },
        { 70.0f, { 560.0f, 200.0f },   Editor::NoTarget },
        { 70.0f, { 400.0f, 302.0f },   Editor::NoTarget },
        { std::numeric_limits<float>::quiet_NaN(), { 280.0f, 132.0f }, Editor::Bubble },   // counts as 0
    };

    for (const auto& c : cases)
    {
        Processor processor;
        auto* drive = processor.parameterState.getParameter ("drive");
        // setValue takes the normalised position, so 70 percent goes in as 0.7. Not-a-number is
        // handed over as it is, to show that the hit areas still work with it.
        static_cast<juce::AudioProcessorParameter&> (*drive)
            .setValue (std::isfinite (c.drivePercent) ? c.drivePercent / 100.0f : c.drivePercent);
        Editor editor (processor);

        EXPECT_STREQ (targetName (editor.hitTest (c.p)), targetName (c.expected))
            << "drive " << c.drivePercent << " at " << c.p.toString();
    }
}

// Presses and the wheel ask different questions: dragHitTest includes the cat, hitTest leaves it
// out. Both are tried on the same point of the cat, then the order between cat and balloon is
// checked over the balloon's whole area.
TEST (PointerHit, TheCatCountsOnlyWhereItIsDrawnAndTheBalloonWinsWhereTheyMeet)
{
    Processor processor;
    setPlainValue (processor, "drive", 50.0f);
    Editor editor (processor);
    const auto drive = editor.getDisplayDrive();

    // Inside the panel but on the transparent margin of the cat's canvas.
    const juce::Point<float> margin { 100.0f, 262.0f };
    EXPECT_FALSE (editor.characterHitTest (margin, drive));
    // A real press on the same point confirms that mouseDown respects the transparent margin too,
    // and doesn't start a drag just because the point lies in the panel.
    editor.mouseDown (mouseAt (editor, margin));
    EXPECT_EQ (editor.getDragTarget(), Editor::NoTarget);

    // The middle of the cat's body, and the panel's right edge (excluded).
    EXPECT_TRUE (editor.characterHitTest ({ 250.0f, 500.0f }, drive));
    EXPECT_STREQ (targetName (editor.dragHitTest ({ 250.0f, 500.0f })), "Character");
    EXPECT_STREQ (targetName (editor.hitTest ({ 250.0f, 500.0f })), "NoTarget") << "the wheel ignores the cat";
    EXPECT_FALSE (editor.characterHitTest ({ 560.0f, 500.0f }, drive));

    // Where the cat's ink reaches into the balloon's area, the balloon takes the press.
    const auto bubbleArea = editor.bubbleBounds (drive).expanded (8.0f);
    // Counts the points where cat and balloon overlap. Without it the loop below would pass even
    // if the two didn't meet at all and nothing had been compared.
    auto shared = 0;

    // Samples every second pixel both ways, which is dense enough to find the overlap while
    // keeping the number of hit tests down. At 50 percent the columns run 280, 282 and so on up to
    // 556.
    for (auto y = bubbleArea.getY(); y < bubbleArea.getBottom(); y += 2.0f)
        for (auto x = bubbleArea.getX(); x < bubbleArea.getRight(); x += 2.0f)
            if (editor.characterHitTest ({ x, y }, drive))
            {
                ++shared;
                EXPECT_STREQ (targetName (editor.dragHitTest ({ x, y })), "Bubble");
            }

    EXPECT_GT (shared, 0) << "the cat's head should reach under the balloon";
}

TEST (PointerHit, RightAfterAJumpTheBalloonIsHitWhereTheParameterPutsItBeforeItIsDrawnThere)
{
    Processor processor;
    setPlainValue (processor, "drive", 50.0f);
    // Declared after the processor, so it is destroyed first: its destructor removes itself from a
    // parameter that must still exist.
    GestureCounter gestures (*processor.parameterState.getParameter ("drive"));
    Editor editor (processor);
    const auto calm = editor_test::paintWindow (editor);

    // Automation jumps to 70 %: the burst balloon's larger area takes clicks at once,
    // while the page still shows the calm balloon until the shown drive catches up.
    setPlainValue (processor, "drive", 70.0f);
    // No tick has run since the jump, so the shown drive is still 50 percent and the two paintings
    // must match pixel for pixel.
    EXPECT_TRUE (editor_test::sameImages (editor_test::paintWindow (editor), calm));

    // Above the calm balloon's area (its top is at 140 - 8) but inside the burst's (124 - 8).
    const juce::Point<float> burstOnly { 300.0f, 120.0f };
    // These two conditions make the press below meaningful, hence ASSERT. At y 120 the point is
    // above the calm area's top of 132 but below the burst area's top of 116, and it isn't on the
    // cat, so a hit can come only from the burst balloon's area.
    ASSERT_FALSE (editor.bubbleBounds (0.5f).expanded (8.0f).contains (burstOnly));
    ASSERT_FALSE (editor.characterHitTest (burstOnly, editor.getDisplayDrive()));

    editor.mouseDown (mouseAt (editor, burstOnly));
    EXPECT_STREQ (targetName (editor.getDragTarget()), "Bubble");
    EXPECT_EQ (gestures.begins, 1);
    editor.mouseUp (mouseAt (editor, burstOnly));
    EXPECT_EQ (gestures.ends, 1);

    // A dozen ticks later the burst is drawn where it was already hit.
    for (int i = 0; i < 12; ++i)
        editor.advanceOneTick();

    const auto burst = editor_test::paintWindow (editor);
    // Just the balloon's own rectangle is compared, so a change elsewhere in the window can't
    // satisfy the check. Both crops have the same size, which means a difference must come from
    // the pixels.
    const auto area = editor.bubbleBounds (0.7f).toNearestInt();
    EXPECT_FALSE (editor_test::sameImages (burst.getClippedImage (area), calm.getClippedImage (area)));
}

TEST (PointerHit, MissingFrameArtworkHitsTheStandInCatsArea)
{
    auto resources = ed::shippedResources();
    // Empties every frame's data and size, leaving the editor no cat picture whose transparency it
    // could test.
    resources.characterFrames = {};
    Processor processor;
    Editor editor (processor, resources);

    const struct { juce::Point<float> p; bool hit; } cases[] {
        { { 120.0f, 190.0f }, true },
        { { 119.9f, 190.0f }, false },
        { { 120.0f, 189.9f }, false },
        { { 389.9f, 605.9f }, true },
        { { 390.0f, 400.0f }, false },
        { { 200.0f, 606.0f }, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (editor.characterHitTest (c.p, 0.5f), c.hit) << c.p.toString();
}

//==============================================================================
TEST (PointerToggle, HalvesPickTheLanguageAndTheEdgesMiss)
{
    // The toggle spans x 18 up to but not including 114, so each half is 48 wide and they meet at
    // 66. Mode 1 is English, 0 is Japanese and -1 means no choice is stored.
    const struct { float x; int mode; } cases[] {
        { 66.0f, 1 },     // the middle belongs to English
        { 65.9f, 0 },
        { 18.0f, 0 },
        { 113.9f, 1 },
        { 17.9f, -1 },    // outside: nothing chosen
        { 114.0f, -1 },
    };

    for (const auto& c : cases)
    {
        // A new processor per case starts with no stored choice, so a result of -1 shows that the
        // click wrote nothing.
        Processor processor;
        GestureCounter gestures (*processor.parameterState.getParameter ("drive"));
        Editor editor (processor);
        // Starts from the language opposite to the one clicked, whatever the system's language is.
        // Otherwise a click could pick the language already shown, and the page would have no
        // reason to change.
        editor.setLiveState ([&] { auto s = editor.getLiveState(); s.uiEnglish = c.mode != 1; return s; }());
        // Image copies share their pixels, and comparing two images compares that shared data, not
        // the colours. Keeping this copy therefore lets the check below tell a newly made page
        // from the old one.
        const auto pageBefore = editor.getBackgroundCache();

        editor.mouseDown (mouseAt (editor, { c.x, 60.0f }));
        editor.mouseUp (mouseAt (editor, { c.x, 60.0f }));

        EXPECT_EQ (processor.getUiLanguageMode(), c.mode) << "x " << c.x;
        EXPECT_EQ (editor.getDragTarget(), Editor::NoTarget);
        EXPECT_EQ (gestures.begins, 0);

        if (c.mode >= 0)
        {
            EXPECT_EQ (editor.isEnglish(), c.mode == 1) << "x " << c.x;
            EXPECT_NE (editor.getBackgroundCache(), pageBefore) << "the page is lettered anew, x " << c.x;
        }
    }
}

TEST (PointerToggle, OnlyAChangeOfTheStoredChoiceTellsTheHostTheStateChanged)
{
    // What the VST3 wrapper turns into "the project has unsaved changes".
    struct StateChangeCount final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            // Other kinds of change, such as latency or program, arrive through the same callback
            // and must not be counted.
            notices += details.nonParameterStateChanged ? 1 : 0;
        }

        int notices = 0;
    };

    struct Click { float x; int notices; };
    constexpr float english = 90.0f, japanese = 40.0f, beside = 17.9f, englishNearTheMiddle = 66.0f;

    // Clicks in turn on one editor, from a stored choice of English and from a
    // new instance (no choice stored, whatever its system's language shows),
    // and the notices each adds.
    const struct { int storedMode; std::vector<Click> clicks; } sequences[] {
        { 1,  { { english, 0 }, { japanese, 1 }, { japanese, 0 }, { beside, 0 }, { englishNearTheMiddle, 1 } } },
        { -1, { { english, 1 }, { english, 0 }, { japanese, 1 } } },
        { -1, { { japanese, 1 }, { japanese, 0 }, { beside, 0 } } },
    };

    for (const auto& sequence : sequences)
    {
        Processor processor;
        // The stored mode is set before the listener is added, so this call can't add to the
        // count.
        processor.setUiLanguageMode (sequence.storedMode);
        StateChangeCount host;
        processor.addListener (&host);

        {
            // One editor takes the whole sequence, because each expected count depends on the
            // clicks before it. The inner scope destroys it before the listener is removed.
            Editor editor (processor);

            for (const auto& c : sequence.clicks)
            {
                const auto before = host.notices;
                editor.mouseDown (mouseAt (editor, { c.x, 60.0f }));
                editor.mouseUp (mouseAt (editor, { c.x, 60.0f }));
                EXPECT_EQ (host.notices - before, c.notices) << "stored " << sequence.storedMode << ", click at x " << c.x;
            }
        }

        // The listener is declared after the processor and so is destroyed before it; it must be
        // taken off first or the processor would keep a dangling pointer.
        processor.removeListener (&host);
    }
}

//==============================================================================
TEST (PointerWheel, EachEventIsOneStepInItsDirection)
{
    // The axis with the larger movement decides: with 0.4 across and 0.1 up, the sideways part
    // wins and lowers the value. The reversed flag flips the result. A step is 0.03 of the
    // normalised range, and an event too small to count must not open a gesture either.
    const struct { float deltaX, deltaY; bool reversed; float change; int gestures; } cases[] {
        { 0.0f,  0.02f,      false,  0.03f, 1 },
        { 0.0f,  0.5f,       false,  0.03f, 1 },      // the size doesn't matter
        { 0.0f, -0.5f,       false, -0.03f, 1 },
        { 0.4f,  0.1f,       false, -0.03f, 1 },      // mainly sideways: rightwards lowers
        { -0.4f, 0.1f,       false,  0.03f, 1 },
        { 0.0f,  0.02f,      true,  -0.03f, 1 },
        { 0.4f,  0.1f,       true,   0.03f, 1 },
        { 0.0f,  0.000001f,  false,  0.0f,  0 },       // too small to count
        { 0.0f,  0.0f,       false,  0.0f,  0 },
    };

    for (const auto& c : cases)
    {
        Processor processor;
        auto& output = *processor.parameterState.getParameter ("output");
        GestureCounter gestures (output);
        Editor editor (processor);
        const auto before = output.getValue();

        editor.mouseWheelMove (mouseAt (editor, ed::outKnobCentre), wheel (c.deltaX, c.deltaY, c.reversed));

        SCOPED_TRACE (testing::Message() << "dx " << c.deltaX << " dy " << c.deltaY << (c.reversed ? " reversed" : ""));
        EXPECT_NEAR (output.getValue() - before, c.change, 1.0e-4f);
        EXPECT_EQ (gestures.begins, c.gestures);
        // Compared with begins rather than a fixed number, so the rule that every gesture is
        // closed also holds for the events that open none.
        EXPECT_EQ (gestures.ends, gestures.begins);
    }
}

TEST (PointerWheel, ClampsAtTheEndsAndIgnoresTheCat)
{
    Processor processor;
    setPlainValue (processor, "drive", 99.0f);
    Editor editor (processor);
    auto& drive = *processor.parameterState.getParameter ("drive");

    // One step would take 99 percent to 102, so the value must stop at exactly 1.0.
    editor.mouseWheelMove (mouseAt (editor, { 400.0f, 200.0f }), wheel (0.0f, 1.0f, false));
    EXPECT_FLOAT_EQ (drive.getValue(), 1.0f);

    setPlainValue (processor, "drive", 50.0f);
    // This point is on the cat, where a press would start a drag; the wheel must leave drive at
    // 50.
    editor.mouseWheelMove (mouseAt (editor, { 250.0f, 500.0f }), wheel (0.0f, 1.0f, false));
    EXPECT_FLOAT_EQ (plainValue (processor, "drive"), 50.0f);
}

//==============================================================================
TEST (PointerGestures, DoubleClickResetsToTheDefaultWithEveryGestureClosed)
{
    // Every starting value differs from its default, so a reset that did nothing would show.
    const struct { const char* id; juce::Point<float> at; float value, defaultValue; } cases[] {
        { "input",  ed::inKnobCentre,  -9.0f, 0.0f },
        { "output", ed::outKnobCentre, 12.5f, 0.0f },
        { "drive",  { 400.0f, 200.0f }, 80.0f, 25.0f },
    };

    for (const auto& c : cases)
    {
        Processor processor;
        setPlainValue (processor, c.id, c.value);
        GestureCounter gestures (*processor.parameterState.getParameter (c.id));
        Editor editor (processor);

        // The framework's order: press, release, press, release, and only then the
        // double-click (Component::internalMouseUp calls it after mouseUp).
        editor.mouseDown (mouseAt (editor, c.at));
        editor.mouseUp (mouseAt (editor, c.at));
        editor.mouseDown (mouseAt (editor, c.at, false, 2));
        editor.mouseUp (mouseAt (editor, c.at, false, 2));
        editor.mouseDoubleClick (mouseAt (editor, c.at, false, 2));

        EXPECT_NEAR (plainValue (processor, c.id), c.defaultValue, 0.01f) << c.id;
        // Two presses open one gesture each and the reset opens a third of its own, since both
        // presses have been released by the time the double-click arrives.
        EXPECT_EQ (gestures.begins, 3) << c.id;
        EXPECT_EQ (gestures.ends, 3) << c.id;
    }
}

TEST (PointerGestures, ASecondPressWithoutAReleaseClosesTheFirstGesture)
{
    Processor processor;
    GestureCounter input (*processor.parameterState.getParameter ("input"));
    GestureCounter output (*processor.parameterState.getParameter ("output"));
    Editor editor (processor);

    editor.mouseDown (mouseAt (editor, ed::inKnobCentre));
    editor.mouseDown (mouseAt (editor, ed::outKnobCentre));   // the release never came
    EXPECT_EQ (input.begins, 1);
    EXPECT_EQ (input.ends, 1);
    EXPECT_EQ (output.begins, 1);
    EXPECT_EQ (output.ends, 0);
    EXPECT_EQ (editor.getDragTarget(), Editor::OutputKnob);

    // A press that hits no control must still close the gesture left open on the output knob.
    editor.mouseDown (mouseAt (editor, { 800.0f, 600.0f }));  // on nothing
    EXPECT_EQ (output.ends, 1);
    EXPECT_EQ (editor.getDragTarget(), Editor::NoTarget);

    // With no drag under way the release has nothing to close, so the total stays at one end for
    // each knob.
    editor.mouseUp (mouseAt (editor, { 800.0f, 600.0f }));
    EXPECT_EQ (input.ends + output.ends, 2);
}

TEST (PointerGestures, ADragFromAPressMovesTheValueAndTheReleaseEndsIt)
{
    Processor processor;
    setPlainValue (processor, "drive", 50.0f);
    GestureCounter gestures (*processor.parameterState.getParameter ("drive"));
    Editor editor (processor);

    const juce::Point<float> press { 400.0f, 200.0f };
    editor.mouseDown (mouseAt (editor, press));
    EXPECT_EQ (editor.getDragTarget(), Editor::Bubble);
    // Up is negative y. 44 px upwards adds 20 percent, which makes 220 px the full range: 50 + 44
    // / 220 * 100 = 70.
    editor.mouseDrag (mouseAt (editor, press.translated (37.0f, -44.0f)));   // sideways travel is ignored
    EXPECT_NEAR (plainValue (processor, "drive"), 70.0f, 0.01f);
    editor.mouseUp (mouseAt (editor, press.translated (37.0f, -44.0f)));

    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    EXPECT_EQ (editor.getDragTarget(), Editor::NoTarget);

    // Under load the last movement can arrive only with the release: the value
    // is still where the button came up.
    editor.mouseDown (mouseAt (editor, press));
    editor.mouseDrag (mouseAt (editor, press.translated (0.0f, -22.0f)));
    EXPECT_NEAR (plainValue (processor, "drive"), 80.0f, 0.01f);
    // The release is 22 px above the last drag event. Measured from the press that is 44 px, so
    // drive goes from 70 to 90; if mouseUp ignored its position, it would stay at 80.
    editor.mouseUp (mouseAt (editor, press.translated (0.0f, -44.0f)));
    EXPECT_NEAR (plainValue (processor, "drive"), 90.0f, 0.01f);
    EXPECT_EQ (gestures.ends, 2);
}

//==============================================================================
TEST (PointerCursor, UpDownOverControlsNormalElsewhereAndOnLeaving)
{
    Processor processor;
    Editor editor (processor);
    const juce::MouseCursor upDown (juce::MouseCursor::UpDownResizeCursor), normal (juce::MouseCursor::NormalCursor);

    // The cursor follows what a press could drag, so the cat counts here although the wheel
    // ignores it. The toggle can be clicked but not dragged, and keeps the normal cursor.
    const struct { juce::Point<float> p; bool overControl; } cases[] {
        { ed::inKnobCentre, true },
        { { 400.0f, 200.0f }, true },     // the balloon
        { { 250.0f, 500.0f }, true },     // the cat
        { { 66.0f, 60.0f }, false },      // the language toggle
        { { 800.0f, 600.0f }, false },
    };

    for (const auto& c : cases)
    {
        editor.mouseMove (mouseAt (editor, c.p));
        EXPECT_TRUE (editor.getMouseCursor() == (c.overControl ? upDown : normal)) << c.p.toString();
    }

    // The last case left the normal cursor in place. Going back over a knob first makes sure that
    // the exit is what restores it.
    editor.mouseMove (mouseAt (editor, ed::inKnobCentre));
    editor.mouseExit (mouseAt (editor, { -5.0f, -5.0f }));
    EXPECT_TRUE (editor.getMouseCursor() == normal);
}
