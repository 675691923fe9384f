#pragma once

#include "EditorLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

//==============================================================================
/*  The editor's embedded files and how they become images and fonts.

    The editor reads its artwork and fonts through an EditorResources table. The
    plug-in always uses shippedResources(), which points into the BinaryData
    table the build generates; the snapshot tool and the tests can hand the editor
    other bytes (a damaged PNG, an unreadable font) to see it cope.
*/
namespace pikora::editor
{
    /** A block of bytes that outlives every editor using it. */
    struct EmbeddedResource
    {
        const void* data = nullptr;
        int size = 0;
    };

    struct EditorResources
    {
        EmbeddedResource logo;
        std::array<EmbeddedResource, numCharacterFrames> characterFrames;
        EmbeddedResource bolt;
        EmbeddedResource balloonCalm;
        EmbeddedResource balloonBurst;
        EmbeddedResource displayFace;   // Yusei Magic: Latin, kana and kanji
        EmbeddedResource sansFace;      // Inter: Latin only
    };

    /** The files built into the plug-in. */
    const EditorResources& shippedResources() noexcept;

    /** Decodes a whole PNG (the logo). Returns a null image if the bytes are not a
        PNG that decodes cleanly.
    */
    juce::Image loadWholeArtwork (EmbeddedResource resource);

    /** Decodes an artwork canvas and cuts out `crop` plus an 8-pixel margin, scaled
        down with high-quality resampling to at most `maxHeight` pixels (never up).

        Returns a null image if the bytes are not a PNG that decodes cleanly, or if
        the crop misses the canvas.
    */
    juce::Image loadCroppedArtwork (const void* data, size_t size, juce::Rectangle<int> crop, int maxHeight);

    /** The font behind pikoraFont and roundFont.

        Creates `typeface` from `face` if it is still null, and returns a font of
        that typeface at `height`. If the typeface cannot be created, returns the
        default sans-serif font at `height` with `fallbackStyle` (Font::bold or
        Font::plain) and leaves `typeface` null, so the next call tries again.
    */
    juce::Font fontFromEmbeddedFace (juce::Typeface::Ptr& typeface, EmbeddedResource face,
                                     float height, int fallbackStyle);
}
