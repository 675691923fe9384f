// The window's lower layers, composed once per state and copied on later paints.

#include "LayerCache.h"
#include "ReturnableImage.h"

#include <cstring>

namespace pikora::editor
{
void LayerCache::draw (juce::Graphics& g, int componentWidth, int componentHeight, const State& state, const Draw& draw)
{
    // Device pixels to a unit of the component: the desktop's scale.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const juce::Rectangle<int> size { juce::roundToInt ((float) componentWidth * scale),
                                      juce::roundToInt ((float) componentHeight * scale) };

    if (size.isEmpty())
        return;

    // Compared bit for bit, so that a state holding a NaN still finds its picture.
    const auto matches = [&] (const Kept& k)
    {
        return k.picture.getBounds() == size && juce::approximatelyEqual (k.scale, scale)
            && std::memcmp (k.state.data(), state.data(), sizeof (state)) == 0;
    };

    auto* found = matches (kept[newest]) ? &kept[newest] : matches (kept[1 - newest]) ? &kept[1 - newest] : nullptr;

    if (found == nullptr)
    {
        newest = 1 - newest;
        found = &kept[newest];
        found->state = state;
        found->scale = scale;
        found->picture = returnableImage (juce::Image::RGB, size.getWidth(), size.getHeight());

        juce::Graphics layers (found->picture);
        layers.addTransform (juce::AffineTransform::scale (scale));
        draw (layers);
    }

    // One device pixel of the picture to each device pixel of the screen.
    g.drawImageTransformed (found->picture, juce::AffineTransform::scale (1.0f / scale));
}

void LayerCache::forget() noexcept
{
    for (auto& k : kept)
        k.picture = {};
}
}
