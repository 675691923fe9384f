// Pictures kept at their on-screen size, made once and then copied on every paint.

#include "PrescaledImage.h"

namespace pikora::editor
{
namespace
{
    juce::Image resampled (const juce::Image& source, int width, int height)
    {
        juce::Image result (source.getFormat() == juce::Image::RGB ? juce::Image::RGB : juce::Image::ARGB,
                            width, height, true);
        juce::Graphics g (result);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (source, juce::Rectangle<float> ((float) width, (float) height), juce::RectanglePlacement::stretchToFit);
        return result;
    }

    // Resampling blends neighbouring pixels only, so a single step down by more
    // than half skips source pixels and leaves the ink lines jagged. Halving
    // first, as often as needed, lets every source pixel count.
    juce::Image scaledTo (juce::Image image, int width, int height)
    {
        while (image.getWidth() >= 2 * width && image.getHeight() >= 2 * height)
            image = resampled (image, (image.getWidth() + 1) / 2, (image.getHeight() + 1) / 2);

        return resampled (image, width, height);
    }
}

void PrescaledImage::draw (juce::Graphics& g, const juce::Image& source, juce::Rectangle<float> designArea,
                           const DesignTransform& transform)
{
    if (source.isNull() || designArea.isEmpty())
        return;

    // From design units to the pixels the context finally writes.
    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto toPixels = transform.toComponent().scaled (pixelScale);
    const auto onScreen = designArea.transformedBy (toPixels);
    const auto width = juce::roundToInt (onScreen.getWidth()), height = juce::roundToInt (onScreen.getHeight());

    if (width <= 0 || height <= 0)
        return;

    if (source != madeFrom || scaled.getWidth() != width || scaled.getHeight() != height)
    {
        scaled = scaledTo (source, width, height);
        madeFrom = source;
    }

    const auto at = onScreen.getPosition().roundToInt().toFloat();
    g.drawImageTransformed (scaled, juce::AffineTransform::translation (at).followedBy (toPixels.inverted()));
}
}
