// The whole window's paint, in its drawing order, and the parts of the page that
// are neither the cat's panel nor the balloon: the static page (paper, panels,
// title, labels) rendered once into a bitmap, the two gauges, the two gain knobs
// and the language toggle.

#include "PagePainting.h"
#include "ReturnableImage.h"
#include "PluginEditor.h"

#include "CharacterPanel.h"
#include "EditorInk.h"
#include "EditorText.h"

using namespace pikora::editor;

namespace
{
    juce::PathStrokeType inkStroke (float width)
    {
        return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
    }

    float signedHash (float x) noexcept            { return 2.0f * hash01 (x) - 1.0f; }

    // The paper: a faint dot screen and a scatter of short fibres.
    constexpr int dotSpacing = 6;
    constexpr float dotSize = 2.0f;
    constexpr int numFibres = 80;

    // Panel frames and the title block.
    constexpr float panelWobbleAmount = 2.0f;
    constexpr float panelFrameWidth = 3.5f;
    constexpr float titleSpeedLineSpacing = 8.0f;
    constexpr int titleSeed = 100;
    constexpr int logoSize = 38;
    constexpr int inLabelSeed = 201, outLabelSeed = 202;
    const juce::Point<float> panelLabelOffset { 42.0f, 24.0f };

    // The gauges: ten cells of 4.8 dB from -48 dBFS, with a peak bar above 0.02.
    constexpr int gaugeCells = 10;
    constexpr float gaugeMargin = 5.0f;
    constexpr float gaugeColumnGap = 3.0f;
    constexpr float minimumPeakShown = 0.02f;
    constexpr int overLampSeed = 301;

    // The gain knobs: 270 degrees of sweep, 6 % larger while dragged.
    constexpr float knobRadius = 42.0f;
    constexpr float activeKnobGrowth = 1.06f;
    constexpr float knobSweepDegrees = 270.0f;
    constexpr int knobTicks = 11;

    juce::Colour gaugeCellColour (int cell)
    {
        if (cell >= 8) return red;
        if (cell >= 6) return yellow;
        return ink.withAlpha (0.82f);
    }

    // The knob's angle for a position of 0 to 1, clockwise from straight up.
    float knobAngle (float position) noexcept
    {
        return juce::degreesToRadians (position * knobSweepDegrees - knobSweepDegrees / 2.0f);
    }
}

//==============================================================================
juce::String pikora::editor::knobReadoutText (const juce::AudioParameterFloat& parameter)
{
    const auto& range = parameter.range;
    auto value = parameter.get();

    value = std::isfinite (value)
              ? juce::jlimit (range.start, range.end, value)
              : range.convertFrom0to1 (static_cast<const juce::AudioProcessorParameter&> (parameter).getDefaultValue());

    if (std::abs (value) < 0.05f)
        value = 0.0f;

    return juce::String (value, 1) + " dB";
}

int pikora::editor::litGaugeCells (float level) noexcept
{
    int lit = 0;

    while (lit < gaugeCells && level >= (float) lit / (float) gaugeCells)
        ++lit;

    return lit;
}

//==============================================================================
void PikoraSaturationAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Device pixels to a unit of the component, as the picture is kept at.
    const auto desktopScale = g.getInternalContext().getPhysicalPixelScaleFactor();

    picture.paint (g, getWidth(), getHeight(), designTransform(), pictureParts(),
                   [this, desktopScale] (juce::Graphics& windowGraphics) { drawWindow (windowGraphics, desktopScale); });
}

namespace
{
    // Where each part of the window can leave ink, in design units, halos and
    // outlines included.
    const juce::Rectangle<float> balloonReach { 244.0f, 116.0f, 334.0f, 190.0f };       // either balloon, pulsing or dragged, with its battle cry
    const juce::Rectangle<float> vectorBalloonReach { 236.0f, 90.0f, 350.0f, 302.0f }; // the burst with its shadow, tail and words
    const juce::Rectangle<float> knobReach { -58.0f, -60.0f, 116.0f, 142.0f };    // about the centre: body, ticks and read-out
    const juce::Rectangle<float> gaugeReach { 728.0f, 98.0f, 72.0f, 228.0f };     // the input gauge, its lamp and lettering
    const auto outGaugeReach = gaugeReach.translated (0.0f, outMeter.getY() - inMeter.getY());
    const auto inKnobReach = knobReach + inKnobCentre;
    const auto outKnobReach = knobReach + outKnobCentre;
    const auto toggleReach = langToggle.expanded (4.0f);

    const juce::Rectangle<float>& balloonReachFor (const juce::Image& artwork)
    {
        return artwork.isValid() ? balloonReach : vectorBalloonReach;
    }

    double flag (bool b) noexcept                { return b ? 1.0 : 0.0; }

    double valueOf (const juce::AudioParameterFloat* parameter) noexcept
    {
        return parameter != nullptr ? (double) parameter->get() : -1.0e9;
    }

    // What a gauge shows: the cells lit in each column, where the peak marks are
    // and the lamp; not the levels themselves, which a steady tone moves a little
    // every tick.
    RetainedPicture::State gaugeShows (float levelA, float levelB, float peakA, float peakB, bool over)
    {
        const auto mark = [] (float peak) { return peak > minimumPeakShown ? (double) peak : 0.0; };
        return { (double) litGaugeCells (levelA), (double) litGaugeCells (levelB), mark (peakA), mark (peakB), flag (over) };
    }
}

std::vector<RetainedPicture::Part> PikoraSaturationAudioProcessorEditor::pictureParts() const
{
    const auto d = displayDrive;
    const auto stage = driveStage (d);

    const auto animated = characterMovesWithTime (d);
    const auto inkCat = ! getCharacterFrame (characterFrameIndex (d)).isValid();

    return {
        // The character panel: speed lines (flickering at high drive), the bolt
        // behind the cat at stage 4, the cat.
        { panelChar, { d, (double) concentrationSeedBase (d, frameCounter),
                       animated ? animTime : 0.0, animated ? (double) frameCounter : 0.0,
                       flag (inkCat && blinkHoldMs > 0.0f) } },

        // The bolt in front of the cat, trembling from stage 5 on.
        { boltAreaAt (d, animTime).expanded (1.0f), {} },

        { inKnobReach, { valueOf (inputParam), flag (dragTarget == InputKnob) } },
        { outKnobReach, { valueOf (outputParam), flag (dragTarget == OutputKnob) } },

        { gaugeReach, gaugeShows (meterLevel[0], meterLevel[1], meterPeak[0], meterPeak[1], inOverLamp) },
        { outGaugeReach, gaugeShows (meterLevel[2], meterLevel[3], meterPeak[2], meterPeak[3], outOverLamp) },

        // The balloon pulses, and its words breathe and change, from stage 5 on.
        { balloonReachFor (stage < burstStage ? getSpeechBubbleCalm() : getSpeechBubbleBurst()),
          { d, flag (dragTarget == Bubble), flag (dragTarget == Character), flag (uiEnglish),
            stage > burstStage ? animTime : 0.0 } },

        { toggleReach, { flag (uiEnglish) } },
    };
}

void PikoraSaturationAudioProcessorEditor::drawWindow (juce::Graphics& g, float desktopScale)
{
    const auto d = displayDrive;
    const auto stage = driveStage (d);

    // With the artwork, nothing below the bolt's front position moves with time:
    // those layers are composed once per drive and speed-line layout, and copied.
    if (characterMovesWithTime (d))
        drawPageAndPanel (g, d);
    else
        composedPage.draw (g, getWidth(), getHeight(), { d, (double) concentrationSeedBase (d, frameCounter) },
                           [this, d] (juce::Graphics& layers) { drawPageAndPanel (layers, d); });

    juce::Graphics::ScopedSaveState pageState (g);
    g.addTransform (designTransform().toComponent());

    // What lies wholly outside the area being drawn is skipped: a stroke or a
    // line of lettering costs its outline even where none of it shows.
    const auto inView = [&g] (juce::Rectangle<float> reach) { return g.clipRegionIntersects (reach.getSmallestIntegerContainer()); };

    if (stage > burstStage && inView (panelChar))
    {
        // Once the cat is shouting, the bolt stands in front of it.
        juce::Graphics::ScopedSaveState panelState (g);
        g.reduceClipRegion (panelChar.toNearestInt());
        drawOnomatopoeia (g, d);
    }

    if (inView (inKnobReach))
        drawSmallKnob (g, inKnobCentre, inputParam, dragTarget == InputKnob);

    if (inView (outKnobReach))
        drawSmallKnob (g, outKnobCentre, outputParam, dragTarget == OutputKnob);

    if (inView (gaugeReach))
        drawGauge (g, inMeter, meterLevel[0], meterLevel[1], meterPeak[0], meterPeak[1], inOverLamp);

    if (inView (outGaugeReach))
        drawGauge (g, outMeter, meterLevel[2], meterLevel[3], meterPeak[2], meterPeak[3], outOverLamp);

    if (inView (balloonReachFor (stage < burstStage ? getSpeechBubbleCalm() : getSpeechBubbleBurst())))
        drawBubbleKnob (g, d, desktopScale);

    if (inView (toggleReach))
        drawLangToggle (g);
}

void PikoraSaturationAudioProcessorEditor::drawPageAndPanel (juce::Graphics& g, float d)
{
    juce::Graphics::ScopedSaveState state (g);

    // Paper shows in the margins when the window's shape differs from the page's.
    g.fillAll (paper);
    g.addTransform (designTransform().toComponent());

    // At any other size than the cached page's, the page is drawn again at its
    // size on screen (once per size) rather than resampled.
    if (backgroundCache.isValid())
        prescaledPage.draw (g, backgroundCache, backgroundCache.getBounds().toFloat(), designTransform(),
                            [this] (juce::Graphics& pageGraphics) { drawPaperAndPanels (pageGraphics); });
    else
        g.fillAll (paper);

    // The bolt stands behind the cat when it first appears.
    g.reduceClipRegion (panelChar.toNearestInt());

    drawConcentrationLines (g, d);

    if (driveStage (d) == burstStage)
        drawOnomatopoeia (g, d);

    drawCharacter (g, d);
}

void PikoraSaturationAudioProcessorEditor::resized()
{
    if (backgroundCache.isNull() && getWidth() > 0 && getHeight() > 0)
        renderBackgroundCache();
}

//==============================================================================
void PikoraSaturationAudioProcessorEditor::renderBackgroundCache()
{
    // The page is opaque: kept without an alpha channel, it is copied, not blended.
    auto page = returnableImage (juce::Image::RGB, designWidth, designHeight);

    {
        juce::Graphics g (page);
        drawPaperAndPanels (g);
    }

    backgroundCache = page;
    composedPage.forget();
    picture.forget();
}

void PikoraSaturationAudioProcessorEditor::drawPaperAndPanels (juce::Graphics& g)
{
    g.fillAll (paper);

    // Dot screen: one dot in the top-left corner of every 6 x 6 cell, laid as a
    // tile of paper with its dot, which gives the same pixels as inking each dot.
    {
        juce::Image tile (juce::Image::ARGB, dotSpacing, dotSpacing, false);
        juce::Graphics tileGraphics (tile);
        tileGraphics.fillAll (paper);
        tileGraphics.setColour (ink.withAlpha (0.05f));
        tileGraphics.fillEllipse (0.0f, 0.0f, dotSize, dotSize);

        g.setTiledImageFill (tile, 0, 0, 1.0f);
        g.fillAll();
    }

    // Paper fibres.
    g.setColour (ink.withAlpha (0.03f));

    for (int i = 0; i < numFibres; ++i)
    {
        const auto t = (float) i * 78.233f;
        const juce::Point<float> start { (float) designWidth * hash01 (t + 389.694f),
                                         (float) designHeight * hash01 (t + 402.6838f) };
        const auto length = 4.0f + 6.0f * hash01 (t + 415.6736f);
        const auto angle = juce::MathConstants<float>::pi * signedHash (t + 428.66342f);

        g.drawLine ({ start, start + juce::Point<float> (std::cos (angle), std::sin (angle)) * length }, 1.0f);
    }

    // Inked panel frames.
    g.setColour (ink);

    for (const auto& panel : { panelTitle, panelChar, panelIn, panelOut })
    {
        juce::Path frame;
        frame.addRectangle (panel);
        g.strokePath (wobble (frame, panelWobbleAmount, panel.getX() * 0.07f + panel.getY() * 0.03f),
                      inkStroke (panelFrameWidth));
    }

    // Speed lines behind the title.
    {
        juce::Graphics::ScopedSaveState titleState (g);
        g.reduceClipRegion (panelTitle.toNearestInt());
        g.setColour (ink.withAlpha (0.15f));

        for (auto y = panelTitle.getY() + 6.0f; y < panelTitle.getBottom(); y += titleSpeedLineSpacing)
        {
            const auto t = y * 78.233f;
            const auto length = 100.0f + 200.0f * hash01 (t + 519.592f);
            const auto startX = panelTitle.getX() + 90.0f * hash01 (t + 532.58185f);
            g.drawLine (startX, y, startX + length, y, 1.0f);
        }
    }

    const auto titleFont = uiEnglish ? pikoraFont (48.0f).withHorizontalScale (1.12f)
                                     : pikoraFont (50.0f).withHorizontalScale (1.2f);

    drawPikoraGlyphs (g, titleText.in (uiEnglish), titleFont,
                      panelTitle.getCentre() - juce::Point<float> (10.0f, 0.0f),
                      2.2f, 0.06f, 1.6f, titleSeed,
                      ink, ink, 1.3f, white, 8.5f);

    g.setColour (ink);
    g.setFont (roundFont (10.5f));
    drawTextLine (g, subtitleText.in (uiEnglish),
                  panelTitle.reduced (14.0f, 6.0f).withTrimmedRight (48.0f),
                  juce::Justification::bottomRight);

    if (const auto logo = getLogoImage(); logo.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageWithin (logo,
                           juce::roundToInt (panelTitle.getRight() - 46.0f), juce::roundToInt (panelTitle.getY() + 8.0f),
                           logoSize, logoSize,
                           juce::RectanglePlacement::centred, false);
    }

    const auto labelFont = pikoraFont (27.0f).withHorizontalScale (1.08f);
    const auto none = juce::Colours::transparentBlack;   // no halo

    drawPikoraGlyphs (g, inLabelText.in (uiEnglish), labelFont, panelIn.getTopLeft() + panelLabelOffset,
                      2.0f, 0.06f, 1.0f, inLabelSeed, ink, ink, 0.7f, none, 0.0f);
    drawPikoraGlyphs (g, outLabelText.in (uiEnglish), labelFont, panelOut.getTopLeft() + panelLabelOffset,
                      2.0f, 0.06f, 1.0f, outLabelSeed, ink, ink, 0.7f, none, 0.0f);

    // The Japanese page keeps small English labels beside its own.
    if (! uiEnglish)
    {
        g.setColour (ink);
        g.setFont (roundFont (11.0f));
        drawTextLine (g, inLabelText.in (true), juce::Rectangle<float> (panelIn.getX() + 70.0f, panelIn.getY() + 14.0f, 40.0f, 20.0f),
                      juce::Justification::left);
        drawTextLine (g, outLabelText.in (true), juce::Rectangle<float> (panelOut.getX() + 70.0f, panelOut.getY() + 14.0f, 40.0f, 20.0f),
                      juce::Justification::left);
    }
}

//==============================================================================
void PikoraSaturationAudioProcessorEditor::drawGauge (juce::Graphics& g, juce::Rectangle<float> area,
                                                      float levelA, float levelB, float peakA, float peakB, bool over)
{
    const auto columnWidth = (area.getWidth() - 2.0f * gaugeMargin - gaugeColumnGap) / 2.0f;
    const auto scaleHeight = area.getHeight() - 2.0f * gaugeMargin;
    const auto cellHeight = scaleHeight / (float) gaugeCells;
    const auto scaleBottom = area.getBottom() - gaugeMargin;

    const auto drawColumn = [&] (float x, float level, float peak)
    {
        // The bottom cell is lit at any level, zero included: the gauge is alive.
        for (int k = 0; k < litGaugeCells (level); ++k)
        {
            g.setColour (gaugeCellColour (k));
            g.fillRect (x, scaleBottom - (float) (k + 1) * cellHeight + 1.0f, columnWidth, cellHeight - 2.0f);
        }

        if (peak > minimumPeakShown)
        {
            g.setColour (ink);
            g.fillRect (x, scaleBottom - peak * scaleHeight - 1.5f, columnWidth, 3.0f);
        }
    };

    drawColumn (area.getX() + gaugeMargin, levelA, peakA);
    drawColumn (area.getX() + gaugeMargin + columnWidth + gaugeColumnGap, levelB, peakB);

    juce::Path frame;
    frame.addRectangle (area);
    g.setColour (ink);
    g.strokePath (wobble (frame, 1.5f, area.getX() * 0.1f), inkStroke (3.0f));

    if (over)
    {
        g.setColour (red);
        g.drawRect (area.expanded (4.0f), 3.0f);
        drawPikoraGlyphs (g, text (overLampText), pikoraFont (18.0f), { area.getCentreX(), area.getY() - 16.0f },
                          8.0f, 0.1f, 1.0f, overLampSeed, red, ink, 2.5f, white, 5.0f);
    }
}

//==============================================================================
void PikoraSaturationAudioProcessorEditor::drawSmallKnob (juce::Graphics& g, juce::Point<float> centre,
                                                          juce::AudioParameterFloat* param, bool active)
{
    if (param == nullptr)
        return;

    const auto position = norm01 (param);
    const auto radius = active ? knobRadius * activeKnobGrowth : knobRadius;

    // Body.
    {
        juce::Path body;
        body.addEllipse (juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre));
        const auto outline = wobble (body, 1.0f, centre.x * 0.13f);
        g.setColour (white);
        g.fillPath (outline);
        g.setColour (ink);
        g.strokePath (outline, inkStroke (active ? 5.0f : 4.0f));
    }

    // Scale ticks, heavier at both ends and in the middle.
    for (int i = 0; i < knobTicks; ++i)
    {
        const auto a = knobAngle ((float) i / (float) (knobTicks - 1))
                     + 0.017f * signedHash ((float) i * 78.233f + 25.9796f);
        const juce::Point<float> direction { std::sin (a), -std::cos (a) };
        const auto major = i == 0 || i == knobTicks / 2 || i == knobTicks - 1;

        g.drawLine ({ centre + direction * (radius - 4.0f), centre + direction * (radius + 4.0f) }, major ? 3.5f : 2.5f);
    }

    // Pointer, with a red tip on its last third.
    {
        const auto a = knobAngle (position);
        const juce::Point<float> along { std::sin (a), -std::cos (a) };
        const juce::Point<float> across { std::cos (a), std::sin (a) };
        const auto tip = centre + along * (radius - 6.0f);

        juce::Path pointer;
        pointer.addTriangle (centre + across * 3.5f, tip, centre - across * 3.5f);
        g.fillPath (pointer);

        const auto base = tip - along * ((radius - 6.0f) / 3.0f);
        juce::Path redTip;
        redTip.addTriangle (tip, base + across * 2.5f, base - across * 2.5f);
        g.setColour (red);
        g.fillPath (redTip);
    }

    // Hub.
    g.setColour (ink);
    g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (centre));
    g.setColour (white);
    g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre (centre));

    // Read-out, hanging below the body.
    const juce::Rectangle<float> box { centre.x - 46.0f, centre.y + radius + 8.0f, 92.0f, 22.0f };
    juce::Path boxPath;
    boxPath.addRoundedRectangle (box, 3.0f);
    const auto boxOutline = wobble (boxPath, 0.8f, centre.y * 0.2f);
    g.setColour (white);
    g.fillPath (boxOutline);
    g.setColour (ink);
    g.strokePath (boxOutline, inkStroke (2.0f));

    g.setFont (roundFont (14.0f));
    drawTextLine (g, knobReadoutText (*param), box, juce::Justification::centred);
}

//==============================================================================
void PikoraSaturationAudioProcessorEditor::drawLangToggle (juce::Graphics& g)
{
    const auto r = langToggle;
    const auto half = r.getWidth() / 2.0f;

    g.setColour (paper);
    g.fillRoundedRectangle (r, 5.0f);
    g.setColour (ink);
    g.drawRoundedRectangle (r, 5.0f, 2.5f);

    const juce::Rectangle<float> selected { r.getX() + 2.5f + (uiEnglish ? half : 0.0f), r.getY() + 2.5f,
                                            half - 5.0f, r.getHeight() - 5.0f };
    g.setColour (red);
    g.fillRect (selected);

    g.setColour (ink);
    g.drawLine (r.getX() + half, r.getY() + 3.0f, r.getX() + half, r.getBottom() - 3.0f, 1.5f);

    g.setFont (roundFont (13.0f));
    g.setColour (uiEnglish ? ink : white);
    drawTextLine (g, "JP", r.withWidth (half), juce::Justification::centred);
    g.setColour (uiEnglish ? white : ink);
    drawTextLine (g, "EN", r.withTrimmedLeft (half), juce::Justification::centred);
}
