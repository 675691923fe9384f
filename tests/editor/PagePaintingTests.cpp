// The page as a musician sees it: the gauges' cells, peak bars and lamps, the gain
// knobs and their read-outs, the language toggle and cached page, and the order in
// which the bolt and the cat are painted.

#include "EditorTestHelpers.h"
#include "editor/PagePainting.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace
{
    using Editor = PikoraSaturationAudioProcessorEditor;
    using Processor = PikoraSaturationAudioProcessor;
    namespace ed = pikora::editor;

    using editor_test::paintWindow;

    juce::Image paintPosed (Editor& editor, const std::function<void (Editor::LiveState&)>& pose)
    {
        auto state = editor.getLiveState();
        pose (state);
        editor.setLiveState (state);
        return paintWindow (editor);
    }

    enum class Ink { paper, dark, yellow, red, other };

    Ink classify (juce::Colour c)
    {
        const auto r = c.getRed(), g = c.getGreen(), b = c.getBlue();

        if (r > 225 && g > 220 && b > 200)               return Ink::paper;
        if (r < 90 && g < 90 && b < 90)                  return Ink::dark;
        if (r > 200 && g > 150 && g < 200 && b < 60)     return Ink::yellow;
        if (r > 190 && g < 70 && b < 90)                 return Ink::red;
        return Ink::other;
    }

    const char* name (Ink ink)
    {
        switch (ink)
        {
            case Ink::paper:  return "paper";
            case Ink::dark:   return "dark";
            case Ink::yellow: return "yellow";
            case Ink::red:    return "red";
            case Ink::other:  break;
        }
        return "other";
    }

    // The centre of gauge cell k (0 = bottom) of the left column of the input gauge.
    juce::Point<int> inputCellCentre (int k)
    {
        const auto area = ed::inMeter;
        const auto cellHeight = (area.getHeight() - 10.0f) / 10.0f;
        const auto columnWidth = (area.getWidth() - 13.0f) / 2.0f;
        return { juce::roundToInt (area.getX() + 5.0f + columnWidth / 2.0f),
                 juce::roundToInt (area.getBottom() - 5.0f - ((float) k + 0.5f) * cellHeight) };
    }

    int countIn (const juce::Image& image, juce::Rectangle<int> area, Ink wanted)
    {
        return editor_test::countPixels (image.getClippedImage (area), [wanted] (juce::Colour c) { return classify (c) == wanted; });
    }

    std::unique_ptr<juce::AudioParameterFloat> gainParameter (float value)
    {
        auto parameter = std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain",
                                                                      juce::NormalisableRange<float> (-24.0f, 24.0f, 0.01f), 0.0f);
        static_cast<juce::AudioProcessorParameter&> (*parameter)
            .setValue (std::isfinite (value) ? parameter->range.convertTo0to1 (value) : value);
        return parameter;
    }
}

//==============================================================================
TEST (PageGauges, CellsLightFromTheBottomInTheirColours)
{
    Processor processor;
    Editor editor (processor);

    const struct { float level; int litCells; } cases[] {
        { 0.0f, 1 },     // the bottom cell shows even in silence
        { 0.05f, 1 },
        { 0.1f, 2 },
        { 0.6f, 7 },     // the seventh is the first yellow one
        { 0.79f, 8 },
        { 0.8f, 9 },     // the first red one
        { 1.0f, 10 },
    };

    for (const auto& c : cases)
    {
        const auto window = paintPosed (editor, [&] (Editor::LiveState& s) { s.meterLevel = { c.level, 0.0f, 0.0f, 0.0f }; });

        for (int k = 0; k < 10; ++k)
        {
            const auto expected = k >= c.litCells ? Ink::paper : k >= 8 ? Ink::red : k >= 6 ? Ink::yellow : Ink::dark;
            const auto p = inputCellCentre (k);
            EXPECT_EQ (name (classify (window.getPixelAt (p.x, p.y))), name (expected))
                << "level " << c.level << ", cell " << k;
        }
    }
}

TEST (PageGauges, PeakBarMarksItsLevelOverAnUnlitColumn)
{
    Processor processor;
    Editor editor (processor);

    // Column B of the output gauge, its level at zero, so above the bottom cell only
    // the bar can put ink in it. (A peak at or below 0.02 would sit inside the lit
    // bottom cell, where no bar is drawn.)
    const auto area = ed::outMeter;
    const auto columnWidth = (area.getWidth() - 13.0f) / 2.0f;
    const auto x = juce::roundToInt (area.getX() + 5.0f + columnWidth + 3.0f + columnWidth / 2.0f);
    const auto scaleBottom = area.getBottom() - 5.0f;
    const auto aboveBottomCell = juce::Rectangle<int> (x - 3, (int) area.getY() + 6, 6, (int) (scaleBottom - 17.0f - area.getY() - 6.0f));

    for (const auto peak : { 0.3f, 0.5f, 0.77f, 1.0f })
    {
        const auto window = paintPosed (editor, [&] (Editor::LiveState& s) { s.meterLevel = {}; s.meterPeak = { 0.0f, 0.0f, 0.0f, peak }; });
        const auto y = juce::roundToInt (scaleBottom - peak * (area.getHeight() - 10.0f));

        EXPECT_EQ (name (classify (window.getPixelAt (x, y))), name (Ink::dark)) << "peak " << peak;
        EXPECT_EQ (name (classify (window.getPixelAt (x, y + 5))), name (Ink::paper)) << "peak " << peak;
        EXPECT_LE (countIn (window, aboveBottomCell, Ink::dark), 6 * 4) << "one 3 px bar, peak " << peak;
    }

    const auto none = paintPosed (editor, [&] (Editor::LiveState& s) { s.meterPeak = {}; });
    EXPECT_EQ (countIn (none, aboveBottomCell, Ink::dark), 0);
}

TEST (PageGauges, OverLampFramesTheGaugeInRedWithItsLetteringInBothLanguages)
{
    Processor processor;
    Editor editor (processor);

    const auto lampFrame = ed::inMeter.expanded (4.0f).toNearestInt().removeFromLeft (3);
    const auto lettering = juce::Rectangle<float> (ed::inMeter.getCentreX() - 30.0f, ed::inMeter.getY() - 30.0f, 60.0f, 24.0f).toNearestInt();
    const auto outLettering = lettering.translated (0, juce::roundToInt (ed::outMeter.getY() - ed::inMeter.getY()));

    for (const auto english : { true, false })
    {
        const auto lit = paintPosed (editor, [&] (Editor::LiveState& s) { s.uiEnglish = english; s.inOverLamp = true; s.outOverLamp = false; });
        const auto out = paintPosed (editor, [&] (Editor::LiveState& s) { s.inOverLamp = false; });

        EXPECT_GT (countIn (lit, lampFrame, Ink::red), 100) << "english " << english;
        EXPECT_GT (countIn (lit, lettering, Ink::red), 40) << "english " << english;
        EXPECT_EQ (countIn (out, lampFrame, Ink::red), 0) << "english " << english;
        EXPECT_EQ (countIn (out, lettering, Ink::red), 0) << "english " << english;
        EXPECT_EQ (countIn (lit, outLettering, Ink::red), 0) << "the output lamp stays out";
    }
}

//==============================================================================
TEST (PageKnobs, ReadoutHasOneDecimalAndNeverANegativeZero)
{
    const struct { float value; const char* text; } cases[] {
        { -0.04f, "0.0 dB" },
        { 0.04f, "0.0 dB" },
        { -0.05f, "-0.1 dB" },   // stored on the 0.01 grid: -0.05 itself
        { -6.5f, "-6.5 dB" },
        { 12.0f, "12.0 dB" },
        { 24.0f, "24.0 dB" },
        { -24.0f, "-24.0 dB" },
        { std::numeric_limits<float>::quiet_NaN(), "0.0 dB" },   // the default
    };

    for (const auto& c : cases)
        EXPECT_EQ (ed::knobReadoutText (*gainParameter (c.value)), c.text) << "value " << c.value;
}

TEST (PageKnobs, DraggedKnobGrowsAndItsReadoutMovesDown)
{
    Processor processor;
    Editor editor (processor);

    // The lowest ink of the read-out box under the input knob, and the knob body's
    // rightmost ink on its centre line.
    const auto centre = ed::inKnobCentre.toInt();
    const auto lowestInk = [&] (const juce::Image& window)
    {
        for (int y = centre.y + 100; y > centre.y; --y)
            if (classify (window.getPixelAt (centre.x + 30, y)) == Ink::dark)
                return y;
        return -1;
    };
    const auto rightmostInk = [&] (const juce::Image& window)
    {
        for (int x = centre.x + 60; x > centre.x; --x)
            if (classify (window.getPixelAt (x, centre.y)) == Ink::dark)
                return x;
        return -1;
    };

    const auto still = paintPosed (editor, [] (Editor::LiveState& s) { s.dragTarget = Editor::NoTarget; });
    const auto dragged = paintPosed (editor, [] (Editor::LiveState& s) { s.dragTarget = Editor::InputKnob; });
    const auto other = paintPosed (editor, [] (Editor::LiveState& s) { s.dragTarget = Editor::OutputKnob; });

    // 42 px grows by 2.52 px: the read-out drops by that, the body reaches that much further.
    EXPECT_NEAR (lowestInk (dragged) - lowestInk (still), 2.52, 1.0);
    EXPECT_NEAR (rightmostInk (dragged) - rightmostInk (still), 2.52, 1.2);
    EXPECT_EQ (lowestInk (other), lowestInk (still)) << "dragging the other knob leaves this one alone";
}

TEST (PageKnobs, PointerFollowsTheValueAcrossTheSweep)
{
    Processor processor;
    auto* input = processor.parameterState.getParameter ("input");
    Editor editor (processor);

    // The red tip sits 2/3 of the way out, (R - 6) * 5/6 from the centre, in the
    // pointer's direction: -135 degrees at -24 dB, straight up at 0 dB, +135 at +24 dB.
    const struct { float dB; float degrees; } cases[] { { -24.0f, -135.0f }, { 0.0f, 0.0f }, { 24.0f, 135.0f } };

    for (const auto& c : cases)
    {
        input->setValueNotifyingHost (input->convertTo0to1 (c.dB));
        const auto window = paintWindow (editor);
        const auto a = juce::degreesToRadians (c.degrees);
        const auto tip = ed::inKnobCentre + juce::Point<float> (std::sin (a), -std::cos (a)) * (36.0f * 5.0f / 6.0f);
        EXPECT_EQ (name (classify (window.getPixelAt (juce::roundToInt (tip.x), juce::roundToInt (tip.y)))), name (Ink::red))
            << c.dB << " dB";
    }
}

//==============================================================================
TEST (PageLanguage, SwitchingChangesOnlyTheTextsAndTheToggle)
{
    Processor processor;
    processor.setUiLanguageMode (1);
    Editor editor (processor);

    const auto englishPage = editor.getBackgroundCache().createCopy();
    const auto englishWindow = paintWindow (editor);
    const auto japaneseWindow = paintPosed (editor, [] (Editor::LiveState& s) { s.uiEnglish = false; });
    const auto japanesePage = editor.getBackgroundCache();

    // The static page differs only in the title panel and the two label corners.
    const juce::Rectangle<int> textAreas[] {
        ed::panelTitle.toNearestInt().expanded (4),
        juce::Rectangle<float> (ed::panelIn.getX(), ed::panelIn.getY(), 120.0f, 50.0f).toNearestInt(),
        juce::Rectangle<float> (ed::panelOut.getX(), ed::panelOut.getY(), 120.0f, 50.0f).toNearestInt(),
    };

    auto changedInside = 0, changedOutside = 0;

    for (int y = 0; y < englishPage.getHeight(); ++y)
        for (int x = 0; x < englishPage.getWidth(); ++x)
            if (englishPage.getPixelAt (x, y) != japanesePage.getPixelAt (x, y))
            {
                const auto inside = std::any_of (std::begin (textAreas), std::end (textAreas),
                                                 [x, y] (auto r) { return r.contains (x, y); });
                ++(inside ? changedInside : changedOutside);
            }

    EXPECT_GT (changedInside, 1000);
    EXPECT_EQ (changedOutside, 0);

    // The red half of the toggle moves from EN (right) to JP (left).
    const auto toggle = ed::langToggle.toNearestInt();
    const auto left = toggle.withWidth (toggle.getWidth() / 2), right = toggle.withTrimmedLeft (toggle.getWidth() / 2);
    EXPECT_GT (countIn (englishWindow, right, Ink::red), 400);
    EXPECT_EQ (countIn (englishWindow, left, Ink::red), 0);
    EXPECT_GT (countIn (japaneseWindow, left, Ink::red), 400);
    EXPECT_EQ (countIn (japaneseWindow, right, Ink::red), 0);
}

//==============================================================================
namespace
{
    // A 1920 x 1080 canvas filled with one opaque colour: every crop of it is solid.
    juce::MemoryBlock solidCanvas (juce::Colour colour)
    {
        juce::Image canvas (juce::Image::ARGB, 1920, 1080, false);
        canvas.clear (canvas.getBounds(), colour);
        return editor_test::pngBytes (canvas);
    }
}

TEST (PageCharacterPanel, BoltStandsBehindTheCatAtStageFourAndInFrontFromStageFive)
{
    // Solid green cats and a solid black bolt make the order plain: where both
    // overlap, pure green means the cat was painted last.
    const auto green = solidCanvas (juce::Colour (0xff00c000));
    const auto black = solidCanvas (juce::Colours::black);

    auto resources = ed::shippedResources();
    for (auto& frame : resources.characterFrames)
        frame = { green.getData(), (int) green.getSize() };
    resources.bolt = { black.getData(), (int) black.getSize() };

    Processor processor;
    Editor editor (processor, resources);

    // Inside the bolt and every frame; inside the bolt but right of the stage-4 frame.
    const juce::Point<int> overlap { 410, 450 }, boltOnly { 500, 450 };

    const struct { float drive; bool boltVisible; bool boltOverCat; } cases[] {
        { 0.6666f, false, false },
        { 4.0f / 6.0f, true, false },
        { 0.8333f, true, false },
        { 5.0f / 6.0f, true, true },
        { 1.0f, true, true },
    };

    for (const auto& c : cases)
    {
        const auto window = paintPosed (editor, [&] (Editor::LiveState& s) { s.displayDrive = c.drive; });
        const auto atOverlap = window.getPixelAt (overlap.x, overlap.y);
        const auto atBoltOnly = window.getPixelAt (boltOnly.x, boltOnly.y);

        EXPECT_EQ (atOverlap.getGreen() < 150, c.boltOverCat) << "drive " << c.drive;
        EXPECT_EQ (atOverlap.getGreen() > 150 && atOverlap.getRed() < 30, ! c.boltOverCat) << "drive " << c.drive;

        if (c.drive < 5.0f / 6.0f)   // frame 6 covers this point too
        {
            EXPECT_EQ (classify (atBoltOnly) != Ink::paper, c.boltVisible) << "drive " << c.drive;
        }
    }
}
