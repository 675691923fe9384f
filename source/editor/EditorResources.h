#pragma once

#include "EditorLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <memory>

//==============================================================================
/*  The editor's embedded files and how they become images and fonts.

    The editor reads its artwork and fonts through an EditorResources table. The
    plug-in always uses shippedResources(), which points into the BinaryData
    table the build generates; the snapshot tool and the tests can hand the editor
    other bytes (a damaged PNG, an unreadable font) to see it cope.

    The decoded pictures and the typefaces are held once per process, not once per
    window: every editor open on the same table shares one EditorAssets.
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

    /** The pictures of one table, decoded and cropped as the editor draws them; an
        image is null where its bytes did not decode.
    */
    struct DecodedArtwork
    {
        juce::Image logo;
        std::array<juce::Image, numCharacterFrames> characterFrames;
        juce::Image bolt;
        juce::Image balloonCalm;
        juce::Image balloonBurst;
    };

    /** One table made ready for drawing: its pictures, all decoded when this is made
        (spread over the machine's cores), and its two typefaces, each made when first
        asked for. Images and typefaces are reference-counted, so an editor's copies
        of them share these pixels and glyphs. Message thread only, like the editor.
    */
    class EditorAssets final
    {
    public:
        /** The bytes must outlive this. */
        explicit EditorAssets (const EditorResources& resources);

        const DecodedArtwork& getArtwork() const noexcept    { return artwork; }

        /** Yusei Magic at `height`; bold default sans-serif while it can't be loaded. */
        juce::Font displayFont (float height) const;

        /** Inter at `height`; plain default sans-serif while it can't be loaded. */
        juce::Font sansFont (float height) const;

    private:
        const EditorResources resources;
        const DecodedArtwork artwork;
        mutable juce::Typeface::Ptr displayTypeface;
        mutable juce::Typeface::Ptr sansTypeface;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorAssets)
    };

    /** The assets of `resources`, shared with every editor now open on the same
        table (the same bytes at the same addresses): made when the first of them
        opens, freed when the last one lets go, so a second window decodes nothing
        and holds no second copy. Message thread only.
    */
    std::shared_ptr<const EditorAssets> sharedEditorAssets (const EditorResources& resources);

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
