#pragma once

#include "ArtworkCrops.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

//==============================================================================
/*  The editor's fixed numbers, in one place: its 860 x 620 design space and the
    transform that fits it into the window, the page's rectangles, the artwork's
    canvas geometry and crop areas, the five inks, and the drive stages that pick
    the cat's frame and the balloon.

    Everything drawn or hit-tested works in design units; only the transform knows
    the window's real size.
*/
namespace pikora::editor
{
    //==============================================================================
    // Design space and window size
    inline constexpr int designWidth = 860;
    inline constexpr int designHeight = 620;
    inline constexpr double designAspectRatio = 860.0 / 620.0;

    inline constexpr int minimumWidth = 516;    // 0.6 of the design size
    inline constexpr int minimumHeight = 372;

    inline constexpr int defaultTimerHz = 30;

    //==============================================================================
    // The page
    inline const juce::Rectangle<float> panelTitle { 14.0f, 14.0f, 832.0f, 72.0f };
    inline const juce::Rectangle<float> panelChar  { 14.0f, 98.0f, 546.0f, 508.0f };
    inline const juce::Rectangle<float> panelIn    { 572.0f, 98.0f, 274.0f, 246.0f };
    inline const juce::Rectangle<float> panelOut   { 572.0f, 356.0f, 274.0f, 250.0f };
    inline const juce::Rectangle<float> langToggle { 26.0f, 46.0f, 80.0f, 28.0f };
    inline const juce::Rectangle<float> inMeter    { 742.0f, 138.0f, 44.0f, 180.0f };
    inline const juce::Rectangle<float> outMeter   { 742.0f, 396.0f, 44.0f, 180.0f };

    inline const juce::Point<float> inKnobCentre  { 658.0f, 228.0f };
    inline const juce::Point<float> outKnobCentre { 658.0f, 486.0f };
    inline constexpr float knobHitRadius = 52.0f;

    // The drive balloon: calm below the burst stage, bigger and spiky from it on.
    inline const juce::Rectangle<float> bubbleCalmBounds  { 288.0f, 140.0f, 262.0f, 158.0f };
    inline const juce::Rectangle<float> bubbleBurstBounds { 270.0f, 124.0f, 282.0f, 170.0f };
    inline constexpr float bubbleRadiusBase = 78.0f;
    inline constexpr float bubbleRadiusGrowth = 40.0f;

    //==============================================================================
    // Inks
    inline const juce::Colour ink    { 0xff1a1a1a };
    inline const juce::Colour paper  { 0xfff7f2e7 };
    inline const juce::Colour white  { 0xffffffff };
    inline const juce::Colour red    { 0xffd7263d };
    inline const juce::Colour yellow { 0xfff2b705 };

    //==============================================================================
    // Artwork. The pictures are cut from 1920 x 1080 canvases (ArtworkCrops.h); the
    // logo is a whole 600 x 600 picture.
    inline juce::Rectangle<int> toRectangle (artwork::Area area) noexcept
    {
        return { area.x, area.y, area.width, area.height };
    }

    inline const juce::Rectangle<int> sourceCanvas = toRectangle (artwork::canvas);

    inline constexpr int numCharacterFrames = artwork::numCharacterFrames;

    // Where the cat sits on each frame's canvas.
    inline const std::array<juce::Rectangle<int>, numCharacterFrames> characterContentBounds {{
        toRectangle (artwork::characterContent[0]), toRectangle (artwork::characterContent[1]),
        toRectangle (artwork::characterContent[2]), toRectangle (artwork::characterContent[3]),
        toRectangle (artwork::characterContent[4]), toRectangle (artwork::characterContent[5]),
    }};

    /** The area of frame `index`'s canvas that its picture holds: the cat with the
        crop's margin, within the canvas. */
    inline juce::Rectangle<int> characterFrameArea (size_t index) noexcept
    {
        return toRectangle (artwork::keptArea (artwork::characterContent[index]));
    }

    // The most pixels a picture keeps in height; a taller one is scaled down to it.
    inline constexpr int characterMaxHeight = 860;      // frames 1 to 5
    inline constexpr int fullPowerMaxHeight = 1080;     // frame 6, the aura reaches the canvas top
    inline constexpr int boltMaxHeight = 600;
    inline constexpr int balloonMaxHeight = 340;

    // A canvas point c lies at design point c * characterCanvasScale + characterCanvasOrigin:
    // the canvas height of 1080 fills the character panel's 508.
    inline constexpr float characterCanvasScale = 0.47037038f;
    inline const juce::Point<float> characterCanvasOrigin { -228.0f, 101.0f };

    //==============================================================================
    // Drive stages: 0 to 6, one per sixth of the drive (6 only at full drive).
    inline constexpr int burstStage = 4;   // from here on the balloon shouts

    inline int driveStage (float drive) noexcept
    {
        const auto d = std::isfinite (drive) ? juce::jlimit (0.0f, 1.0f, drive) : 0.0f;
        return (int) std::floor (6.0f * d);
    }

    /** The index into the six character frames shown at a drive. */
    inline int characterFrameIndex (float drive) noexcept
    {
        return juce::jmin (driveStage (drive), numCharacterFrames - 1);
    }

    //==============================================================================
    /** Maps the design space into a window of any size: one uniform scale, centred. */
    struct DesignTransform
    {
        float scale = 1.0f;
        juce::Point<float> offset;

        juce::AffineTransform toComponent() const noexcept
        {
            return juce::AffineTransform::scale (scale).translated (offset);
        }

        juce::Point<float> toDesign (juce::Point<float> componentPoint) const noexcept
        {
            return (componentPoint - offset) / scale;
        }
    };

    inline DesignTransform designTransformFor (int width, int height) noexcept
    {
        const auto w = (float) width, h = (float) height;
        const auto s = juce::jmax (juce::jmin (juce::jmax (w, 1.0f) / (float) designWidth,
                                               juce::jmax (h, 1.0f) / (float) designHeight),
                                   0.000001f);

        return { s, { (w - (float) designWidth * s) / 2.0f, (h - (float) designHeight * s) / 2.0f } };
    }

    //==============================================================================
    /** True unless the operating system's language code is Japanese ("ja", any case,
        with or without a region).
    */
    inline bool prefersEnglish (const juce::String& userLanguage)
    {
        return ! userLanguage.startsWithIgnoreCase ("ja");
    }

    /** The language the texts use: the stored choice (0 Japanese, 1 English) or,
        while none is stored (negative), the system's preference.
    */
    inline bool uiLanguageIsEnglish (int storedMode, bool systemPrefersEnglish) noexcept
    {
        return storedMode < 0 ? systemPrefersEnglish : storedMode == 1;
    }
}
