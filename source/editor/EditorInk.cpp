#include "EditorInk.h"

#include <cmath>
#include <vector>

namespace pikora::editor
{
namespace
{
    constexpr float flatteningTolerance = 9.0f;        // coarse on purpose: a few corners per curve
    constexpr float degenerateChordLength = 0.00001f;
    constexpr float glyphSeedScale = 12.9898f;
    constexpr float glyphIndexStep = 78.233f;
    constexpr float glyphWidthJitter = 0.06f;          // every glyph, whatever the caller asks
    constexpr int glyphInkMargin = 2;                  // around a glyph's outlines, for their antialiased edges

    float signedHash (float x) noexcept
    {
        return 2.0f * hash01 (x) - 1.0f;
    }

    // Pushes each corner of one flattened, closed polygon along its normal and adds
    // the result to `dest` as a closed sub-path.
    void addWobbledPolygon (juce::Path& dest, const std::vector<juce::Point<float>>& corners,
                            float amount, float seed)
    {
        const auto n = corners.size();

        if (n < 3)
            return;

        for (size_t i = 0; i < n; ++i)
        {
            const auto& previous = corners[i == 0 ? n - 1 : i - 1];
            const auto& next = corners[i == n - 1 ? 0 : i + 1];

            const auto chord = next - previous;
            const auto length = std::hypot (chord.x, chord.y);
            const auto normal = length > degenerateChordLength ? juce::Point<float> (-chord.y, chord.x) / length
                                                               : juce::Point<float>();

            const auto t = (float) i * 0.5f;
            const auto offset = amount * (0.6f * std::sin (2.7f * t + seed)
                                        + 0.4f * std::sin (7.3f * t + 1.7f * seed));
            const auto p = corners[i] + normal * offset;

            if (i == 0)
                dest.startNewSubPath (p);
            else
                dest.lineTo (p);
        }

        dest.closeSubPath();
    }
}

//==============================================================================
float hash01 (float x) noexcept
{
    const auto v = std::sin (x) * 43758.547f;
    return v - std::floor (v);
}

//==============================================================================
void drawTextLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                   juce::Justification justification)
{
    if (text.isEmpty() || ! g.clipRegionIntersects (area.getSmallestIntegerContainer()))
        return;

    juce::GlyphArrangement arrangement;
    arrangement.addCurtailedLineOfText (g.getCurrentFont(), text, 0.0f, 0.0f, area.getWidth(), true);
    arrangement.justifyGlyphs (0, arrangement.getNumGlyphs(), 0.0f, 0.0f, area.getWidth(), area.getHeight(), justification);
    arrangement.draw (g, juce::AffineTransform::translation (area.getX(), area.getY()));
}

//==============================================================================
juce::Path wobble (const juce::Path& source, float amount, float seed)
{
    juce::Path result;
    std::vector<juce::Point<float>> corners;

    const auto flush = [&]
    {
        addWobbledPolygon (result, corners, amount, seed);
        corners.clear();
    };

    for (juce::PathFlatteningIterator it (source, {}, flatteningTolerance); it.next();)
    {
        // The iterator doesn't flag the last segment of a closed sub-path that already
        // ends where it began (an ellipse, a rounded box): its sub-path is over when
        // the next one starts, or when the path ends.
        if (it.subPathIndex == 0 && ! corners.empty())
            flush();

        corners.emplace_back (it.x2, it.y2);

        if (it.isLastInSubpath())
            flush();
    }

    flush();
    return result;
}

//==============================================================================
std::vector<LetteredGlyph> layOutPikoraGlyphs (const juce::String& text,
                                               const juce::Font& font,
                                               juce::Point<float> centre,
                                               float maxTiltDegrees,
                                               float heightJitter,
                                               float baselineJitter,
                                               int seed,
                                               float outlineWidth,
                                               float haloWidth,
                                               float pixelScale)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);

    const auto numGlyphs = glyphs.getNumGlyphs();
    std::vector<LetteredGlyph> lettered;

    if (numGlyphs == 0)
        return lettered;

    lettered.reserve ((size_t) numGlyphs);

    // The line is centred as a whole, spaces included.
    const auto offset = centre - glyphs.getBoundingBox (0, numGlyphs, true).getCentre();

    const auto s = (float) seed;
    const auto tiltBase    = s * glyphSeedScale;
    const auto heightBase  = (s + 1.0f) * glyphSeedScale;
    const auto widthBase   = (s + 2.0f) * glyphSeedScale;
    const auto baselineBase = (s + 3.0f) * glyphSeedScale;

    const juce::PathStrokeType::JointStyle joint = juce::PathStrokeType::curved;
    const juce::PathStrokeType::EndCapStyle cap = juce::PathStrokeType::rounded;

    for (int i = 0; i < numGlyphs; ++i)
    {
        juce::Path glyph;
        glyphs.getGlyph (i).createPath (glyph);

        if (glyph.isEmpty())
            continue;   // a space: nothing to ink, but it keeps its index

        const auto c = glyph.getBounds().getCentre();
        const auto t = (float) i * glyphIndexStep;

        const auto tilt = juce::degreesToRadians (signedHash (tiltBase + t) * maxTiltDegrees);
        const auto sy = 1.0f + signedHash (heightBase + t) * heightJitter;
        const auto sx = 1.0f + signedHash (widthBase + t) * glyphWidthJitter;
        const auto dy = signedHash (baselineBase + t) * baselineJitter;

        glyph.applyTransform (juce::AffineTransform::rotation (tilt, c.x, c.y)
                                  .scaled (sx, sy, c.x, c.y)
                                  .translated (offset.x, offset.y + dy));

        // The strokes are outlined here, as the renderer would outline them.
        const auto strokeOf = [&] (float width)
        {
            juce::Path stroke;

            if (width > 0.0f)
                juce::PathStrokeType (width, joint, cap).createStrokedPath (stroke, glyph, {}, pixelScale);

            return stroke;
        };

        auto outline = strokeOf (outlineWidth);
        auto halo = strokeOf (haloWidth);
        lettered.push_back ({ std::move (glyph), std::move (outline), std::move (halo) });
    }

    return lettered;
}

void drawPikoraGlyphs (juce::Graphics& g,
                       const juce::String& text,
                       const juce::Font& font,
                       juce::Point<float> centre,
                       float maxTiltDegrees,
                       float heightJitter,
                       float baselineJitter,
                       int seed,
                       juce::Colour fillColour,
                       juce::Colour outlineColour,
                       float outlineWidth,
                       juce::Colour haloColour,
                       float haloWidth)
{
    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();

    for (const auto& glyph : layOutPikoraGlyphs (text, font, centre, maxTiltDegrees, heightJitter, baselineJitter,
                                                 seed, outlineWidth, haloWidth, pixelScale))
    {
        // The renderer gives each outline's coverage table a line for every row
        // of the clip, whatever the outline covers: limited to the rows this
        // glyph inks, a glyph costs its own few lines rather than the whole area
        // being drawn. The clip keeps its sides, where the renderer holds back the
        // long thin slivers a nearly flat edge can throw past the outline, so
        // every pixel comes out the same.
        const auto inkedRows = glyph.fill.getBounds().getUnion (glyph.halo.getBounds()).getUnion (glyph.outline.getBounds())
                                    .expanded (0.0f, glyphInkMargin).getSmallestIntegerContainer();

        juce::Graphics::ScopedSaveState glyphState (g);
        const auto sides = g.getClipBounds().expanded (glyphInkMargin, 0);
        g.reduceClipRegion ({ sides.getX(), inkedRows.getY(), sides.getWidth(), inkedRows.getHeight() });

        if (! glyph.halo.isEmpty())
        {
            g.setColour (haloColour);
            g.fillPath (glyph.halo);
        }

        if (! glyph.outline.isEmpty())
        {
            g.setColour (outlineColour);
            g.fillPath (glyph.outline);
        }

        g.setColour (fillColour);
        g.fillPath (glyph.fill);
    }
}

//==============================================================================
float norm01 (const juce::AudioParameterFloat* parameter) noexcept
{
    if (parameter == nullptr)
        return 0.0f;

    const auto& range = parameter->range;
    auto value = parameter->get();

    if (std::isfinite (value))
        value = juce::jlimit (range.start, range.end, value);
    else
        value = range.convertFrom0to1 (static_cast<const juce::AudioProcessorParameter*> (parameter)->getDefaultValue());

    return juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (value));
}
}
