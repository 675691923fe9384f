// The window's picture kept between paints and redrawn only where it changed.

#include "RetainedPicture.h"
#include "ReturnableImage.h"

#include <cstring>
#include <vector>

namespace pikora::editor
{
namespace
{
    // Adds an area to a list of areas that do not overlap, merging it with those it
    // overlaps into their bounding rectangle, so that nothing is drawn twice.
    void addMerged (std::vector<juce::Rectangle<int>>& areas, juce::Rectangle<int> area)
    {
        if (area.isEmpty())
            return;

        for (auto i = areas.begin(); i != areas.end();)
        {
            if (i->intersects (area))
            {
                area = area.getUnion (*i);
                areas.erase (i);
                i = areas.begin();   // the larger area may now reach others
            }
            else
            {
                ++i;
            }
        }

        areas.push_back (area);
    }

    // Compared bit for bit, so that a state holding a NaN still counts as unchanged.
    bool sameState (const RetainedPicture::State& a, const RetainedPicture::State& b) noexcept
    {
        return std::memcmp (a.data(), b.data(), sizeof (a)) == 0;
    }
}

void RetainedPicture::paint (juce::Graphics& g, int componentWidth, int componentHeight, const DesignTransform& transform,
                             const std::vector<Part>& parts, const Draw& draw)
{
    // Device pixels to a unit of the component: the desktop's scale.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto width = juce::roundToInt ((float) componentWidth * scale);
    const auto height = juce::roundToInt ((float) componentHeight * scale);

    if (width <= 0 || height <= 0)
        return;

    const auto afresh = picture.getWidth() != width || picture.getHeight() != height
                     || ! juce::approximatelyEqual (scale, desktopScale) || drawnParts.size() != parts.size();

    std::vector<juce::Rectangle<int>> changed;

    if (afresh)
    {
        picture = returnableImage (juce::Image::RGB, width, height);
        changed.push_back (picture.getBounds());
    }
    else
    {
        // A part's old and new areas, in whole device pixels, one pixel wider all
        // round for the antialiased edges of what is drawn at the area's border.
        const auto toPixels = transform.toComponent().scaled (scale);

        for (size_t i = 0; i < parts.size(); ++i)
            if (! sameState (parts[i].state, drawnParts[i].state) || parts[i].area != drawnParts[i].area)
                for (const auto& area : { parts[i].area, drawnParts[i].area })
                    addMerged (changed, area.transformedBy (toPixels).getSmallestIntegerContainer().expanded (1)
                                            .getIntersection (picture.getBounds()));
    }

    // Each changed area is drawn in a pass of its own, clipped to that one
    // rectangle: a clip of several rectangles costs every path drawn through it
    // more, and the parts that lie wholly outside the area are left out.
    for (const auto& area : changed)
    {
        juce::Graphics pictureGraphics (picture);
        pictureGraphics.reduceClipRegion (area);
        pictureGraphics.addTransform (juce::AffineTransform::scale (scale));
        draw (pictureGraphics);
    }

    desktopScale = scale;
    drawnParts = parts;

    // One device pixel of the picture to each device pixel of the screen.
    g.drawImageTransformed (picture, juce::AffineTransform::scale (1.0f / scale));
}
}
