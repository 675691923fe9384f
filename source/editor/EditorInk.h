#pragma once

#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_graphics/juce_graphics.h>

//==============================================================================
/*  The ink helpers that give the whole page its hand-made look. None of them keeps
    state: the same arguments always give the same picture, so a static page can be
    cached and an animated part changes its pattern only when its caller changes
    the seed.
*/
namespace pikora::editor
{
    /** A repeatable pseudo-random number in [0, 1): fract (sin (x) * 43758.547),
        in single precision. For the i-th item of a set, seed it with
        i * 78.233 + an offset fixed for that set; 2 * hash01 (x) - 1 is the signed form.
    */
    float hash01 (float x) noexcept;

    /** Redraws a path as an uneven, hand-inked outline.

        The source is flattened into a coarse polygon; each corner is pushed along
        the normal of the chord between its neighbours by up to `amount` pixels,
        with a pattern fixed by `seed` and the corner's index. Every sub-path comes
        back closed; a sub-path that flattens to fewer than three corners is dropped.
    */
    juce::Path wobble (const juce::Path& source, float amount, float seed);

    /** Graphics::drawText (text, area, justification, true) in the current font and
        colour, laid out afresh instead of through JUCE's text cache. That cache
        keys its entries by font, so it would keep every closed window's typefaces,
        and the font data they copied, alive until newer texts push them out: a
        process that opens and closes the editor again and again would hold
        another 10 MB. The same glyphs in the same places as drawText.
    */
    void drawTextLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                       juce::Justification justification);

    /** Letters one line of text glyph by glyph, centred on `centre`, each glyph
        tilted, stretched and shifted by its own amount drawn from `seed`.

        A halo (if haloWidth > 0) goes under an outline (if outlineWidth > 0) under
        the fill, glyph by glyph. Glyphs are always stretched horizontally by up to
        6 %, even with every jitter at zero.
    */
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
                           float haloWidth);

    /** One glyph as drawPikoraGlyphs letters it: its outline in place, and the
        strokes of its outline and halo (empty where their width is 0). */
    struct LetteredGlyph
    {
        juce::Path fill, outline, halo;
    };

    /** The glyphs of one line laid out as drawPikoraGlyphs letters them, spaces
        left out, with the strokes flattened for `pixelScale` device pixels to a
        unit. drawPikoraGlyphs fills each with its colours, clipped to the rows
        its ink reaches. */
    std::vector<LetteredGlyph> layOutPikoraGlyphs (const juce::String& text,
                                                   const juce::Font& font,
                                                   juce::Point<float> centre,
                                                   float maxTiltDegrees,
                                                   float heightJitter,
                                                   float baselineJitter,
                                                   int seed,
                                                   float outlineWidth,
                                                   float haloWidth,
                                                   float pixelScale);

    /** The parameter's position in [0, 1]; a value that is not finite reads as the
        parameter's default, one outside its range as the nearest end. Callers pass
        a parameter they have; a null one reads as 0.
    */
    float norm01 (const juce::AudioParameterFloat* parameter) noexcept;
}
