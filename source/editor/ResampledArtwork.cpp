// An artwork image stretched into a moving rectangle, resampled once per place and copied.

#include "ResampledArtwork.h"
#include "ReturnableImage.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace pikora::editor
{
namespace
{
    // Around the artwork's rectangle: its antialiased border, and the rounding of
    // design units to device pixels (design units first, then device pixels).
    constexpr float borderRoom = 2.0f;
    constexpr int pixelRoom = 2;

    // Pixel for pixel, so a copy is exact whatever the pixels hold.
    void copyPixels (juce::Image from, juce::Rectangle<int> fromArea, juce::Image to, juce::Point<int> toPosition)
    {
        const juce::Image::BitmapData source (from, fromArea.getX(), fromArea.getY(), fromArea.getWidth(), fromArea.getHeight(),
                                              juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData dest (to, toPosition.x, toPosition.y, fromArea.getWidth(), fromArea.getHeight(),
                                            juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < fromArea.getHeight(); ++y)
            std::memcpy (dest.getLinePointer (y), source.getLinePointer (y), (size_t) (fromArea.getWidth() * source.pixelStride));
    }

    bool sameBits (juce::Rectangle<float> a, juce::Rectangle<float> b) noexcept
    {
        const float x[] { a.getX(), a.getY(), a.getWidth(), a.getHeight() };
        const float y[] { b.getX(), b.getY(), b.getWidth(), b.getHeight() };
        return std::memcmp (x, y, sizeof (x)) == 0;
    }

    bool sameTransform (const DesignTransform& a, const DesignTransform& b) noexcept
    {
        return sameBits ({ a.offset.x, a.offset.y, a.scale, 0.0f }, { b.offset.x, b.offset.y, b.scale, 0.0f });
    }
}

void ResampledArtwork::draw (juce::Graphics& g, const juce::Image& artwork, juce::Rectangle<float> area,
                             float desktopScale, const DesignTransform& transform, const Draw& draw)
{
    // The clip the copy is shown through (design units), and the device pixels kept.
    const auto shown = area.expanded (borderRoom).getSmallestIntegerContainer();
    const auto toDevice = transform.toComponent().scaled (desktopScale);
    const auto where = shown.toFloat().transformedBy (toDevice).getSmallestIntegerContainer().expanded (pixelRoom)
                            .getIntersection ({ 0, 0, std::numeric_limits<int>::max() / 2, std::numeric_limits<int>::max() / 2 });

    // The window's clip must hold the artwork with room to spare, as the renderer's
    // sampling of it then does not depend on the clip.
    if (artwork.isNull() || where.isEmpty() || ! g.getClipBounds().contains (shown.expanded ((int) borderRoom)))
    {
        draw (g);
        return;
    }

    if (! juce::exactlyEqual (desktopScale, keptScale) || ! sameTransform (transform, keptTransform))
    {
        kept = {};
        canvas = {};
        keptScale = desktopScale;
        keptTransform = transform;
    }

    auto* found = std::find_if (kept.begin(), kept.end(), [&] (const Kept& k)
    {
        return k.pixels.isValid() && k.artwork == artwork && sameBits (k.area, area);
    });

    if (canvas.getWidth() < where.getRight() || canvas.getHeight() < where.getBottom())
        canvas = returnableImage (juce::Image::ARGB, juce::jmax (canvas.getWidth(), where.getRight()),
                                  juce::jmax (canvas.getHeight(), where.getBottom()));

    if (found != kept.end())
    {
        copyPixels (found->pixels, found->pixels.getBounds(), canvas, found->where.getPosition());
        ++numCopies;
    }
    else
    {
        // Resampled through the window's own transforms, at the window's coordinates.
        canvas.clear (where);

        {
            juce::Graphics layer (canvas);
            layer.reduceClipRegion (where);
            layer.addTransform (juce::AffineTransform::scale (desktopScale));
            layer.addTransform (transform.toComponent());
            draw (layer);
        }

        found = &kept[nextToReplace];
        nextToReplace = (nextToReplace + 1) % numKept;

        found->artwork = artwork;
        found->area = area;
        found->where = where;
        found->pixels = returnableImage (juce::Image::ARGB, where.getWidth(), where.getHeight());
        copyPixels (canvas, where, found->pixels, {});
    }

    // One device pixel of the canvas to each device pixel of the window.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (shown);
    g.drawImageTransformed (canvas, toDevice.inverted());
}
}
