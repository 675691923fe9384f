#include "EditorResources.h"

#include <BinaryData.h>

#include <png.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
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

    // Larger than any artwork canvas by far; a damaged header claiming more is refused
    // before anything is allocated for it.
    constexpr png_uint_32 maxDecodedPixels = 4096u * 4096u;

    /** A decoded PNG: 8 bits a channel, RGBA, straight alpha. */
    struct RgbaCanvas
    {
        int width = 0, height = 0;
        std::vector<png_byte> pixels;

        juce::Rectangle<int> getBounds() const noexcept   { return { width, height }; }
    };

    /*  Decodes a PNG, or returns false.

        This goes to libpng's own simplified reader rather than through
        juce::ImageFileFormat: JUCE's PNG loader, built against the system's libpng,
        returns from its error handler into a stale jump buffer, so a damaged file
        (a bad checksum, a cut-off stream) crashes the host instead of failing.
        The simplified reader reports every such error as a plain failure.
    */
    bool decodePng (const void* data, size_t size, RgbaCanvas& canvas)
    {
        if (data == nullptr || size < 8 || png_sig_cmp (static_cast<png_const_bytep> (data), 0, 8) != 0)
            return false;

        png_image png {};
        png.version = PNG_IMAGE_VERSION;

        if (png_image_begin_read_from_memory (&png, data, size) == 0)
            return false;

        if (png.width == 0 || png.height == 0 || png.width > maxDecodedPixels / png.height)
        {
            png_image_free (&png);
            return false;
        }

        png.format = PNG_FORMAT_RGBA;
        canvas.pixels.resize (PNG_IMAGE_SIZE (png));

        if (png_image_finish_read (&png, nullptr, canvas.pixels.data(), 0, nullptr) == 0)
            return false;

        canvas.width = (int) png.width;
        canvas.height = (int) png.height;
        return true;
    }

    /** Copies an area of the canvas (inside it) into a premultiplied ARGB image. */
    juce::Image toImage (const RgbaCanvas& canvas, juce::Rectangle<int> area)
    {
        juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), false);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < area.getHeight(); ++y)
        {
            auto* line = pixels.getLinePointer (y);
            const auto* source = canvas.pixels.data() + 4 * ((size_t) (area.getY() + y) * (size_t) canvas.width + (size_t) area.getX());

            for (int x = 0; x < area.getWidth(); ++x, source += 4)
            {
                auto* pixel = reinterpret_cast<juce::PixelARGB*> (line + x * pixels.pixelStride);
                pixel->setARGB (source[3], source[0], source[1], source[2]);
                pixel->premultiply();
            }
        }

        return image;
    }

    /** Runs every task once, on this thread and on as many helper threads as the
        machine has further cores, and returns when all have finished.
    */
    void runInParallel (const std::vector<std::function<void()>>& tasks)
    {
        std::atomic<size_t> next { 0 };

        const auto work = [&]
        {
            for (auto i = next++; i < tasks.size(); i = next++)
                tasks[i]();
        };

        const auto helpers = (size_t) juce::jlimit (0, (int) tasks.size() - 1, juce::SystemStats::getNumCpus() - 1);
        std::vector<std::thread> threads;

        for (size_t i = 0; i < helpers; ++i)
            threads.emplace_back (work);

        work();

        for (auto& thread : threads)
            thread.join();
    }

    DecodedArtwork decodeArtwork (const EditorResources& resources)
    {
        DecodedArtwork artwork;
        artwork.logo = loadWholeArtwork (resources.logo);

        // Each canvas is decoded and cropped on its own, so the nine share out across
        // the machine's cores; all are in place before this returns.
        std::vector<std::function<void()>> decodes;

        const auto crop = [&decodes] (juce::Image& destination, EmbeddedResource resource,
                                      juce::Rectangle<int> area, int maxHeight)
        {
            decodes.push_back ([&destination, resource, area, maxHeight]
            {
                destination = loadCroppedArtwork (resource.data, (size_t) juce::jmax (0, resource.size), area, maxHeight);
            });
        };

        for (size_t i = 0; i < artwork.characterFrames.size(); ++i)
            crop (artwork.characterFrames[i], resources.characterFrames[i], characterContentBounds[i],
                  i + 1 < artwork.characterFrames.size() ? characterMaxHeight : fullPowerMaxHeight);

        crop (artwork.bolt, resources.bolt, boltCrop, boltMaxHeight);
        crop (artwork.balloonCalm, resources.balloonCalm, balloonCalmCrop, balloonMaxHeight);
        crop (artwork.balloonBurst, resources.balloonBurst, balloonBurstCrop, balloonMaxHeight);

        runInParallel (decodes);
        return artwork;
    }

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
juce::Image loadWholeArtwork (EmbeddedResource resource)
{
    RgbaCanvas canvas;

    if (! decodePng (resource.data, (size_t) juce::jmax (0, resource.size), canvas))
        return {};

    return toImage (canvas, canvas.getBounds());
}

juce::Image loadCroppedArtwork (const void* data, size_t size, juce::Rectangle<int> crop, int maxHeight)
{
    RgbaCanvas canvas;

    if (! decodePng (data, size, canvas))
        return {};

    const auto area = crop.expanded (artworkCropMargin).getIntersection (canvas.getBounds());

    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return {};

    const auto targetHeight = juce::jmin (area.getHeight(), maxHeight);

    if (targetHeight <= 0)
        return {};

    const auto targetWidth = juce::jmax (1, juce::roundToInt ((float) targetHeight * (float) area.getWidth()
                                                                  / (float) area.getHeight()));

    // Only the area is converted; at full size it is the result as it stands.
    auto region = toImage (canvas, area);

    if (targetWidth == area.getWidth() && targetHeight == area.getHeight())
        return region;

    juce::Image scaled (juce::Image::ARGB, targetWidth, targetHeight, true);

    {
        juce::Graphics g (scaled);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (region, 0, 0, targetWidth, targetHeight, 0, 0, area.getWidth(), area.getHeight(), false);
    }

    return scaled;
}

//==============================================================================
juce::Font fontFromEmbeddedFace (juce::Typeface::Ptr& typeface, EmbeddedResource face,
                                 float height, int fallbackStyle)
{
    if (typeface == nullptr && face.data != nullptr && face.size > 0)
        typeface = juce::Typeface::createSystemTypefaceFor (face.data, (size_t) face.size);

    if (typeface == nullptr)
        return juce::Font (juce::FontOptions (height, fallbackStyle));

    return juce::Font (juce::FontOptions (typeface).withHeight (height));
}

//==============================================================================
EditorAssets::EditorAssets (const EditorResources& resourcesToUse)
    : resources (resourcesToUse), artwork (decodeArtwork (resourcesToUse))
{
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

    inUse.erase (std::remove_if (inUse.begin(), inUse.end(), [] (const auto& entry) { return entry.second.expired(); }),
                 inUse.end());

    for (const auto& [table, assets] : inUse)
        if (sameBytes (table, resources))
            if (auto shared = assets.lock())
                return shared;

    auto made = std::make_shared<const EditorAssets> (resources);
    inUse.emplace_back (resources, made);
    return made;
}
}
