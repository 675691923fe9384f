// The window's picture kept between paints: however the page moves from one paint
// to the next, redrawing only what changed must show exactly what a new editor,
// with nothing kept or cached, shows when it paints the same moment.

#include "EditorTestHelpers.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    using Editor = PikoraSaturationAudioProcessorEditor;
    using Processor = PikoraSaturationAudioProcessor;
    namespace ed = pikora::editor;
    using editor_test::paintWindow;
    using editor_test::setPlainValue;

    // The shipped fonts and logo, and no pictures: the ink-drawn cat, bolt
    // lettering and balloon, which move with time.
    ed::EditorResources withoutArtwork()
    {
        // A copy is edited here, so the windows that use the shipped set keep their pictures.
        auto resources = ed::shippedResources();
        resources.characterFrames = {};
        resources.bolt = {};
        resources.balloonCalm = {};
        resources.balloonBurst = {};
        return resources;
    }

    // Where two pictures first differ, for the failure message.
    juce::String firstDifference (const juce::Image& a, const juce::Image& b)
    {
        // Sizes come first because the loops below run over the bounds of a and read b at the same
        // positions.
        if (a.getBounds() != b.getBounds())
            return "sizes " + a.getBounds().toString() + " and " + b.getBounds().toString();

        // Rows are scanned from the top, so the result is the leftmost difference on the topmost
        // differing row: of (9, 2) and (1, 5) it reports (9, 2).
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return "first at (" + juce::String (x) + ", " + juce::String (y) + ")";

        return "none";
    }

    // The shipped artwork without the bolt: the cat's frames, and the bolt drawn in ink.
    ed::EditorResources withoutBolt()
    {
        auto resources = ed::shippedResources();
        resources.bolt = {};
        return resources;
    }

    // One stage of the run. The steps build on each other: a change edits the live state left by
    // the step before, so whatever it does not set carries over, such as a drag target or a lit
    // lamp.
    struct Step
    {
        const char* name;
        // May alter the processor, the kept editor or the live state; the test hands the live
        // state to both editors afterwards.
        std::function<void (Processor&, Editor&, Editor::LiveState&)> change;
        int frames = 3;                 // paints after the change, time moving on by a tick before each
        // Applies to this step alone, so each step at scale 2 has to say so itself.
        float desktopScale = 1.0f;
        // The origin means no resize. A new size lasts for the steps that follow.
        juce::Point<int> resizeTo {};   // the host resizes the window first, when given
    };
}

//==============================================================================
TEST (RetainedPicture, EveryPaintShowsWhatANewEditorShows)
{
    using Change = std::function<void (Processor&, Editor&, Editor::LiveState&)>;
    // Wraps a change that needs only the live state. The function is captured by value because the
    // returned Change outlives this call.
    const auto pose = [] (std::function<void (Editor::LiveState&)> f) -> Change
    {
        return [f] (Processor&, Editor&, Editor::LiveState& s) { f (s); };
    };
    const auto set = [pose] (float drive) { return pose ([drive] (Editor::LiveState& s) { s.displayDrive = drive; }); };
    const auto drag = [pose] (Editor::Target t) { return pose ([t] (Editor::LiveState& s) { s.dragTarget = t; }); };

    // A host loading a project with the other language: the editor learns it on
    // its next tick, from the processor.
    const Change languageFromTheHost = [] (Processor& p, Editor& e, Editor::LiveState& s)
    {
        p.setUiLanguageMode (s.uiEnglish ? 0 : 1);
        e.advanceOneTick();
        // The whole state is read back, not just the language, so the next setLiveState does not
        // undo what the tick changed in the editor.
        s = e.getLiveState();
    };

    // Order matters: the small drive steps from 0.55 to 0.65 get one paint each, so each is
    // compared right after the last, and "only a peak mark moving" relies on the levels set just
    // before it.
    const std::vector<Step> steps {
        { "stage 0",                        set (0.0f) },
        { "stage 1",                        set (0.25f) },
        { "stage 3",                        set (0.55f) },
        { "the drive easing up",            set (0.6f), 1 },
        { "the drive easing up more",       set (0.63f), 1 },
        { "the drive easing up further",    set (0.65f), 1 },
        { "stage 4, the bolt behind",       set (0.75f) },
        { "stage 5, pulsing and flickering", set (0.9f), 7 },
        { "full power, the cry changing",   pose ([] (Editor::LiveState& s) { s.displayDrive = 1.0f; s.animTime = 1.35; }), 4 },
        { "the balloon dragged",            drag (Editor::Bubble) },
        { "the cat dragged",                drag (Editor::Character) },
        { "the input knob dragged",         [] (Processor& p, Editor&, Editor::LiveState& s) { s.dragTarget = Editor::InputKnob; setPlainValue (p, "input", -12.0f); } },
        { "the output knob by automation",  [] (Processor& p, Editor&, Editor::LiveState& s) { s.dragTarget = Editor::NoTarget; setPlainValue (p, "output", 6.5f); } },
        { "music on the gauges",            pose ([] (Editor::LiveState& s) { s.meterLevel = { 0.6f, 0.55f, 0.9f, 0.95f }; s.meterPeak = { 0.7f, 0.6f, 0.97f, 1.0f }; }) },
        { "only a peak mark moving",        pose ([] (Editor::LiveState& s) { s.meterPeak[1] = 0.8f; }) },
        { "both lamps lit",                 pose ([] (Editor::LiveState& s) { s.inOverLamp = s.outOverLamp = true; }) },
        { "the input lamp out",             pose ([] (Editor::LiveState& s) { s.inOverLamp = false; s.meterLevel[0] = 0.1f; }) },
        { "the other language",             pose ([] (Editor::LiveState& s) { s.uiEnglish = ! s.uiEnglish; }) },
        { "the language from the host",     languageFromTheHost },
        { "back to stage 2",                set (0.4f) },
        { "a blink",                        pose ([] (Editor::LiveState& s) { s.displayDrive = 0.1f; s.blinkHoldMs = 120.0f; }) },
        { "the blink over",                 pose ([] (Editor::LiveState& s) { s.blinkHoldMs = 0.0f; }) },
        { "resized by the host",            set (0.8f), 2, 1.0f, { 688, 496 } },
        { "on a high-resolution screen",    set (0.95f), 4, 2.0f },
        { "there, the balloon dragged",     drag (Editor::Bubble), 2, 2.0f },
        { "there, stage 3",                 pose ([] (Editor::LiveState& s) { s.displayDrive = 0.6f; s.dragTarget = Editor::NoTarget; }), 2, 2.0f },
    };

    // The sizes hold until the "resized by the host" step, which brings every window to 688 by 496
    // for the rest of its run.
    const struct { const char* name; ed::EditorResources resources; int width, height; } windows[] {
        { "artwork, full size",          ed::shippedResources(), 860, 620 },
        { "artwork, smallest size",      ed::shippedResources(), 516, 372 },
        { "artwork, letterboxed",        ed::shippedResources(), 1000, 620 },
        { "ink drawings, full size",     withoutArtwork(),       860, 620 },
        { "no bolt picture, full size",  withoutBolt(),          860, 620 },
    };

    for (const auto& window : windows)
    {
        Processor processor;
        // This editor lives through all the steps of its window, so what it keeps from one paint
        // is there for the next.
        Editor editor (processor, window.resources);
        editor.setSize (window.width, window.height);

        auto live = editor.getLiveState();

        for (const auto& step : steps)
        {
            if (! step.resizeTo.isOrigin())
                editor.setSize (step.resizeTo.x, step.resizeTo.y);

            step.change (processor, editor, live);

            for (int frame = 0; frame < step.frames; ++frame)
            {
                // Time moves before the first paint too: "full power" sets 1.35, so its four
                // paints fall at about 1.383, 1.417, 1.45 and 1.483.
                live.animTime += 1.0 / 30.0;
                live.frameCounter += 1;
                editor.setLiveState (live);

                // Built anew for every frame so that it has no earlier paint to draw on. It shares
                // the processor, so parameter changes such as the knob values reach both editors.
                Editor fresh (processor, window.resources);
                // The size comes from the kept editor, since a step may have resized it away from
                // the window's first size.
                fresh.setSize (editor.getWidth(), editor.getHeight());
                fresh.setLiveState (live);

                const auto shown = paintWindow (editor, step.desktopScale);
                const auto full = paintWindow (fresh, step.desktopScale);

                // An expectation, not an assertion, so one mismatch does not hide later ones. The
                // pixel search in the message runs only on failure.
                EXPECT_TRUE (editor_test::sameImages (shown, full))
                    << window.name << ", " << step.name << ", frame " << frame << ": differences " << firstDifference (shown, full);
            }
        }
    }
}
