/*
 * Turns embedded PNG and font bytes into images and fonts the editor can draw with. A caller hands
 * a table to sharedEditorAssets, which returns the EditorAssets already in use for it or makes a
 * new one that at first holds only addresses and size limits. The first request for a picture goes
 * through ArtworkPicture::get to loadArtwork, which decodes the PNG and shrinks it if it is too
 * tall; fonts go through fontFromEmbeddedFace. A picture that fails to decode is remembered as
 * null, while a typeface that fails is tried again on the next request. These lazy fields are
 * filled from const methods without a lock, so all calls must come from one thread.
 */
#include "EditorResources.h"

#include "PngCanvas.h"
#include "ReturnableImage.h"

#include <BinaryData.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace pikora::editor
{
namespace
{
    EmbeddedResource embedded (const char* data, int size) noexcept
    {
        return { data, size };
    }

    /** Decodes a PNG straight into a premultiplied ARGB image; a null image if
        the bytes do not decode. */
    juce::Image decodeToImage (EmbeddedResource resource)
    {
        static_assert (juce::PixelARGB::indexB == 0 && juce::PixelARGB::indexA == 3,
                       "decoded as B, G, R, A: the pixel order of little-endian machines");

        juce::Image image;
        // Declared outside the callback because the decoder writes through this mapping after the
        // callback has returned; as a local in there, its pointer would no longer be backed by an
        // open BitmapData.
        std::optional<juce::Image::BitmapData> pixels;

        // The image can only be made inside the callback, where the picture's size is first known.
        // A negative size is passed on as zero, since the cast to size_t would otherwise make it
        // huge.
        const auto decoded = decodePng (resource.data, (size_t) juce::jmax (0, resource.size), ChannelOrder::bgra,
                                        [&] (int width, int height)
        {
            image = returnableImage (juce::Image::ARGB, width, height);
            pixels.emplace (image, juce::Image::BitmapData::writeOnly);

            // Rows of whole four-byte pixels, as the decoder writes them.
            if (pixels->pixelStride != 4)
                return PixelDestination {};

            return PixelDestination { pixels->data, pixels->lineStride };
        });

        // A failure can come after the callback has made the image, so a partly written picture is
        // dropped here rather than returned.
        if (! decoded)
            return {};

        // PNG stores colour independent of alpha, while JUCE's ARGB images hold colour already
        // multiplied by it: a red of 200 at alpha 128 becomes about 100. This must run exactly
        // once per pixel, and before any scaling or drawing.
        for (int y = 0; y < pixels->height; ++y)
        {
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (pixels->getLinePointer (y));

            for (int x = 0; x < pixels->width; ++x)
                pixel[x].premultiply();
        }

        return image;
    }

    // ArtworkPicture has no default constructor and its const fields rule out assignment, so the
    // array has to be built with all its elements in one go.
    std::array<ArtworkPicture, numCharacterFrames> framePicturesOf (const EditorResources& resources)
    {
        const auto frame = [&resources] (size_t i)
        {
            // Indices 0 to 4 get the limit of 860 pixels; index 5, where i + 1 equals 6, gets
            // 1080.
            return ArtworkPicture (resources.characterFrames[i], i + 1 < numCharacterFrames ? characterMaxHeight
                                                                                            : fullPowerMaxHeight);
        };

        return { frame (0), frame (1), frame (2), frame (3), frame (4), frame (5) };
    }

    // Compares addresses and sizes, not contents, so equal bytes stored in two places count as
    // different tables. A field added to EditorResources must be added here too, or tables
    // differing only in it would share one set of assets.
    bool sameBytes (const EditorResources& a, const EditorResources& b) noexcept
    {
        const auto same = [] (EmbeddedResource x, EmbeddedResource y) { return x.data == y.data && x.size == y.size; };

        return same (a.logo, b.logo)
            && std::equal (a.characterFrames.begin(), a.characterFrames.end(), b.characterFrames.begin(), same)
            && same (a.bolt, b.bolt) && same (a.balloonCalm, b.balloonCalm) && same (a.balloonBurst, b.balloonBurst)
            && same (a.displayFace, b.displayFace) && same (a.sansFace, b.sansFace);
    }
}

//==============================================================================
const EditorResources& shippedResources() noexcept
{
    // The entries follow the field order of EditorResources. They all have the same type, so two
    // in the wrong order would still compile and simply show the wrong picture or font.
    static const EditorResources resources {
        embedded (BinaryData::Tamsuko_logo_png, BinaryData::Tamsuko_logo_pngSize),
        {{
            embedded (BinaryData::pikora_01_PNG, BinaryData::pikora_01_PNGSize),
            embedded (BinaryData::pikora_02_PNG, BinaryData::pikora_02_PNGSize),
            embedded (BinaryData::pikora_03_PNG, BinaryData::pikora_03_PNGSize),
            embedded (BinaryData::pikora_04_PNG, BinaryData::pikora_04_PNGSize),
            embedded (BinaryData::pikora_05_PNG, BinaryData::pikora_05_PNGSize),
            embedded (BinaryData::pikora_06_PNG, BinaryData::pikora_06_PNGSize),
        }},
        embedded (BinaryData::pikora_efx_PNG, BinaryData::pikora_efx_PNGSize),
        embedded (BinaryData::pikora_fukidashi01_PNG, BinaryData::pikora_fukidashi01_PNGSize),
        embedded (BinaryData::pikora_fukidashi02_PNG, BinaryData::pikora_fukidashi02_PNGSize),
        embedded (BinaryData::YuseiMagicRegular_ttf, BinaryData::YuseiMagicRegular_ttfSize),
        embedded (BinaryData::InterRegular_ttf, BinaryData::InterRegular_ttfSize),
    };

    return resources;
}

//==============================================================================
juce::Image loadArtwork (EmbeddedResource resource, int maxHeight)
{
    if (maxHeight <= 0)
        return {};

    const auto picture = decodeToImage (resource);

    if (picture.isNull() || picture.getHeight() <= maxHeight)
        return picture;

    // Keeps the proportions: a 500 x 1200 picture limited to 600 becomes 250 x 600. The lower
    // bound of 1 matters for very narrow pictures, whose width could round to zero.
    const auto targetWidth = juce::jmax (1, juce::roundToInt ((float) maxHeight * (float) picture.getWidth()
                                                                  / (float) picture.getHeight()));
    auto scaled = returnableImage (juce::Image::ARGB, targetWidth, maxHeight);

    {
        juce::Graphics g (scaled);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (picture, 0, 0, targetWidth, maxHeight, 0, 0, picture.getWidth(), picture.getHeight(), false);
    }

    return scaled;
}

const juce::Image& ArtworkPicture::get() const
{
    // Tests a flag rather than the image, because a null image is also the result of a failed
    // decode; otherwise damaged bytes would be decoded again at every paint.
    if (! decoded)
    {
        image = loadArtwork (resource, heightLimit);
        decoded = true;
    }

    return image;
}

//==============================================================================
juce::Font fontFromEmbeddedFace (juce::Typeface::Ptr& typeface, EmbeddedResource face,
                                 float height, int fallbackStyle)
{
    // The typeface reads the font's bytes where they are, for as long as it lives,
    // instead of from a copy of its own: the embedded bytes stay put while the
    // plug-in is loaded, and our Japanese font alone is 3.1 MB.
    if (typeface == nullptr && face.data != nullptr && face.size > 0)
        typeface = juce::Typeface::createSystemTypefaceForPermanentData (
            { static_cast<const std::byte*> (face.data), (size_t) face.size });

    if (typeface == nullptr)
        return juce::Font (juce::FontOptions (height, fallbackStyle));

    // The height belongs to the font, not the typeface, so one typeface serves every size asked
    // for.
    return juce::Font (juce::FontOptions (typeface).withHeight (height));
}

//==============================================================================
EditorAssets::EditorAssets (const EditorResources& resourcesToUse)
    : resources (resourcesToUse),
      logoPicture (resourcesToUse.logo, std::numeric_limits<int>::max()),
      framePictures (framePicturesOf (resourcesToUse)),
      boltPicture (resourcesToUse.bolt, boltMaxHeight),
      balloonCalmPicture (resourcesToUse.balloonCalm, balloonMaxHeight),
      balloonBurstPicture (resourcesToUse.balloonBurst, balloonMaxHeight)
{
}

// The body runs before the members are destroyed, so the caches let go first and the two typeface
// pointers release their own references afterwards.
EditorAssets::~EditorAssets()
{
    // The caches belong to this plug-in's own copy of JUCE, which no other plug-in
    // in the host shares; with no window open they would only hold memory.
    juce::Typeface::clearTypefaceCache();
}

const juce::Image& EditorAssets::characterFrame (int index) const
{
    // The method returns a reference, so the null image for a bad index needs an object that
    // outlives the call.
    static const juce::Image none;
    return juce::isPositiveAndBelow (index, numCharacterFrames) ? framePictures[(size_t) index].get() : none;
}

juce::Font EditorAssets::displayFont (float height) const
{
    return fontFromEmbeddedFace (displayTypeface, resources.displayFace, height, juce::Font::bold);
}

juce::Font EditorAssets::sansFont (float height) const
{
    return fontFromEmbeddedFace (sansTypeface, resources.sansFace, height, juce::Font::plain);
}

std::shared_ptr<const EditorAssets> sharedEditorAssets (const EditorResources& resources)
{
    // The tables some open editor reads; an entry lapses with the last editor on it.
    static std::vector<std::pair<EditorResources, std::weak_ptr<const EditorAssets>>> inUse;

    // The list holds weak pointers, so it never keeps assets alive itself. Clearing lapsed entries
    // on each call stops it growing as windows open and close.
    inUse.erase (std::remove_if (inUse.begin(), inUse.end(), [] (const auto& entry) { return entry.second.expired(); }),
                 inUse.end());

    for (const auto& [table, assets] : inUse)
        if (sameBytes (table, resources))
            if (auto shared = assets.lock())
                return shared;

    auto made = std::make_shared<const EditorAssets> (resources);
    // Only the table's addresses and sizes are copied as the key; the caller's shared pointer is
    // what keeps the assets alive.
    inUse.emplace_back (resources, made);
    return made;
}
}
