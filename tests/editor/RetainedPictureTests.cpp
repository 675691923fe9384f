// The window's picture kept between paints: however the page moves from one paint
// to the next, redrawing only what changed must show exactly what a full paint
// shows.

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
        if (a.getBounds() != b.getBounds())
            return "sizes " + a.getBounds().toString() + " and " + b.getBounds().toString();

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return "first at (" + juce::String (x) + ", " + juce::String (y) + ")";

        return "none";
    }

    struct Step
    {
        const char* name;
        std::function<void (Processor&, Editor::LiveState&)> change;
        int frames = 3;                 // paints after the change, time moving on by a tick before each
        float desktopScale = 1.0f;
    };
}

//==============================================================================
TEST (RetainedPicture, EveryPaintShowsWhatAFullPaintShows)
{
    const auto set = [] (float drive) { return [drive] (Processor&, Editor::LiveState& s) { s.displayDrive = drive; }; };
    const auto drag = [] (Editor::Target t) { return [t] (Processor&, Editor::LiveState& s) { s.dragTarget = t; }; };

    const std::vector<Step> steps {
        { "stage 0",                        set (0.0f) },
        { "stage 1",                        set (0.25f) },
        { "stage 3",                        set (0.55f) },
        { "the drive easing up",            set (0.6f), 1 },
        { "the drive easing up more",       set (0.63f), 1 },
        { "the drive easing up further",    set (0.65f), 1 },
        { "stage 4, the bolt behind",       set (0.75f) },
        { "stage 5, pulsing and flickering", set (0.9f), 7 },
        { "full power, the cry changing",   [] (Processor&, Editor::LiveState& s) { s.displayDrive = 1.0f; s.animTime = 1.35; }, 4 },
        { "the balloon dragged",            drag (Editor::Bubble) },
        { "the cat dragged",                drag (Editor::Character) },
        { "the input knob dragged",         [] (Processor& p, Editor::LiveState& s) { s.dragTarget = Editor::InputKnob; setPlainValue (p, "input", -12.0f); } },
        { "the output knob by automation",  [] (Processor& p, Editor::LiveState& s) { s.dragTarget = Editor::NoTarget; setPlainValue (p, "output", 6.5f); } },
        { "music on the gauges",            [] (Processor&, Editor::LiveState& s) { s.meterLevel = { 0.6f, 0.55f, 0.9f, 0.95f }; s.meterPeak = { 0.7f, 0.6f, 0.97f, 1.0f }; } },
        { "both lamps lit",                 [] (Processor&, Editor::LiveState& s) { s.inOverLamp = s.outOverLamp = true; } },
        { "the input lamp out",             [] (Processor&, Editor::LiveState& s) { s.inOverLamp = false; s.meterLevel[0] = 0.1f; } },
        { "the other language",             [] (Processor&, Editor::LiveState& s) { s.uiEnglish = ! s.uiEnglish; } },
        { "back to stage 2",                set (0.4f) },
        { "a blink",                        [] (Processor&, Editor::LiveState& s) { s.displayDrive = 0.1f; s.blinkHoldMs = 120.0f; } },
        { "the blink over",                 [] (Processor&, Editor::LiveState& s) { s.blinkHoldMs = 0.0f; } },
        { "on a high-resolution screen",    set (0.95f), 4, 2.0f },
        { "there, the balloon dragged",     drag (Editor::Bubble), 2, 2.0f },
        { "there, stage 3",                 [] (Processor&, Editor::LiveState& s) { s.displayDrive = 0.6f; s.dragTarget = Editor::NoTarget; }, 2, 2.0f },
    };

    const struct { const char* name; ed::EditorResources resources; int width, height; } windows[] {
        { "artwork, full size",          ed::shippedResources(), 860, 620 },
        { "artwork, smallest size",      ed::shippedResources(), 516, 372 },
        { "artwork, letterboxed",        ed::shippedResources(), 1000, 620 },
        { "ink drawings, full size",     withoutArtwork(),       860, 620 },
    };

    for (const auto& window : windows)
    {
        Processor processor;
        Editor editor (processor, window.resources);
        Editor reference (processor, window.resources);
        editor.setSize (window.width, window.height);
        reference.setSize (window.width, window.height);

        auto pose = editor.getLiveState();

        for (const auto& step : steps)
        {
            step.change (processor, pose);

            for (int frame = 0; frame < step.frames; ++frame)
            {
                pose.animTime += 1.0 / 30.0;
                pose.frameCounter += 1;
                editor.setLiveState (pose);

                // The reference paints the whole window: switching its language away
                // and back renders its page again, which redraws everything.
                auto otherLanguage = pose;
                otherLanguage.uiEnglish = ! pose.uiEnglish;
                reference.setLiveState (otherLanguage);
                reference.setLiveState (pose);

                const auto shown = paintWindow (editor, step.desktopScale);
                const auto full = paintWindow (reference, step.desktopScale);

                EXPECT_TRUE (editor_test::sameImages (shown, full))
                    << window.name << ", " << step.name << ", frame " << frame << ": differences " << firstDifference (shown, full);
            }
        }
    }
}
