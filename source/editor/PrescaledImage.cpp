// Pictures kept at their on-screen size, made once and then copied on every paint.

#include "PrescaledImage.h"
#include "ReturnableImage.h"

namespace pikora::editor
{
namespace
{
    juce::Image::PixelFormat formatFor (const juce::Image& source)
    {
        return source.getFormat() == juce::Image::RGB ? juce::Image::RGB : juce::Image::ARGB;
    }

    juce::Image resampled (const juce::Image& source, int width, int height)
    {
        auto result = returnableImage (formatFor (source), width, height);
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

    // The picture drawn anew at `width` x `height` pixels.
    juce::Image redrawnAt (const juce::Image& source, juce::Rectangle<float> designArea, int width, int height,
                           const PrescaledImage::Redraw& redraw)
    {
        auto result = returnableImage (formatFor (source), width, height);
        juce::Graphics g (result);
        g.addTransform (juce::AffineTransform::translation (-designArea.getPosition())
                            .scaled ((float) width / designArea.getWidth(), (float) height / designArea.getHeight()));
        redraw (g);
        return result;
    }
}

void PrescaledImage::draw (juce::Graphics& g, const juce::Image& source, juce::Rectangle<float> designArea,
                           const DesignTransform& transform, const Redraw& redraw)
{
    if (source.isNull() || designArea.isEmpty())
        return;

    // The context's scale already includes the design transform's: what remains of
    // it is the desktop's, device pixels to a unit of the component.
    const auto desktopScale = g.getInternalContext().getPhysicalPixelScaleFactor() / transform.scale;

    // From design units to the device pixels the context finally writes, taking
    // the component's origin as lying on a whole device pixel.
    const auto toPixels = transform.toComponent().scaled (desktopScale);
    const auto onScreen = designArea.transformedBy (toPixels);
    const auto width = juce::roundToInt (onScreen.getWidth()), height = juce::roundToInt (onScreen.getHeight());

    if (width <= 0 || height <= 0)
        return;

    if (source != madeFrom || scaled.getWidth() != width || scaled.getHeight() != height)
    {
        const auto sameSize = width == source.getWidth() && height == source.getHeight();
        scaled = redraw && ! sameSize ? redrawnAt (source, designArea, width, height, redraw)
                                      : scaledTo (source, width, height);
        madeFrom = source;
    }

    const auto at = onScreen.getPosition().roundToInt().toFloat();
    g.drawImageTransformed (scaled, juce::AffineTransform::translation (at).followedBy (toPixels.inverted()));
}
}
