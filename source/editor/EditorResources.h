#pragma once

#include "EditorLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <limits>
#include <memory>

//==============================================================================
/*  The editor's embedded files and how they become images and fonts.

    The editor reads its artwork and fonts through an EditorResources table. The
    plug-in always uses shippedResources(), which points into the BinaryData
    table the build generates; the snapshot tool and the tests can hand the editor
    other bytes (a damaged PNG, an unreadable font) to see it cope. Each picture's
    bytes are a PNG of the area of its canvas the editor draws (ArtworkCrops.h),
    cut out by the build; the logo is whole.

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

    /** One picture of a table, decoded when it is first asked for and kept from then
        on. Message thread only, like the editor.
    */
    class ArtworkPicture final
    {
    public:
        ArtworkPicture (EmbeddedResource bytes, int maxHeight) noexcept
            : resource (bytes), heightLimit (maxHeight) {}

        /** The picture, scaled down to at most the height given; a null image if
            its bytes do not decode.
        */
        const juce::Image& get() const;

    private:
        const EmbeddedResource resource;
        const int heightLimit;
        mutable bool decoded = false;
        mutable juce::Image image;
    };

    /** One table made ready for drawing: its pictures and its two typefaces, each
        made when first asked for, so that opening a window decodes only what it
        shows. Images and typefaces are reference-counted, so an editor's copies of
        them share these pixels and glyphs. Message thread only, like the editor.
    */
    class EditorAssets final
    {
    public:
        /** The bytes must outlive this. */
        explicit EditorAssets (const EditorResources& resources);

        /** Empties JUCE's caches of typefaces and rendered glyphs, which hold on to
            our typefaces (and their copies of the font files) after the last window
            has closed.
        */
        ~EditorAssets();

        const juce::Image& logo() const                    { return logoPicture.get(); }
        const juce::Image& bolt() const                    { return boltPicture.get(); }
        const juce::Image& balloonCalm() const             { return balloonCalmPicture.get(); }
        const juce::Image& balloonBurst() const            { return balloonBurstPicture.get(); }

        /** Frame `index` (0 to 5) of the cat; a null image for any other index. */
        const juce::Image& characterFrame (int index) const;

        /** Yusei Magic at `height`; bold default sans-serif while it can't be loaded. */
        juce::Font displayFont (float height) const;

        /** Inter at `height`; plain default sans-serif while it can't be loaded. */
        juce::Font sansFont (float height) const;

    private:
        const EditorResources resources;
        const ArtworkPicture logoPicture;
        const std::array<ArtworkPicture, numCharacterFrames> framePictures;
        const ArtworkPicture boltPicture, balloonCalmPicture, balloonBurstPicture;
        mutable juce::Typeface::Ptr displayTypeface;
        mutable juce::Typeface::Ptr sansTypeface;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorAssets)
    };

    /** The assets of `resources`, shared with every editor now open on the same
        table (the same bytes at the same addresses): made when the first of them
        opens, freed when the last one lets go, so a second window decodes nothing
        again and holds no second copy. Message thread only.
    */
    std::shared_ptr<const EditorAssets> sharedEditorAssets (const EditorResources& resources);

    /** Decodes one picture, scaled down with high-quality resampling to at most
        `maxHeight` pixels (never up). Returns a null image if the bytes are not a
        PNG that decodes cleanly.
    */
    juce::Image loadArtwork (EmbeddedResource resource, int maxHeight = std::numeric_limits<int>::max());

    /** The font behind pikoraFont and roundFont.

        Creates `typeface` from `face` if it is still null (reading `face`'s bytes
        in place: they must outlive the typeface), and returns a font of
        that typeface at `height`. If the typeface cannot be created, returns the
        default sans-serif font at `height` with `fallbackStyle` (Font::bold or
        Font::plain) and leaves `typeface` null, so the next call tries again.
    */
    juce::Font fontFromEmbeddedFace (juce::Typeface::Ptr& typeface, EmbeddedResource face,
                                     float height, int fallbackStyle);
}
