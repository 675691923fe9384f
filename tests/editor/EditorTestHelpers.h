#pragma once

// Small picture-reading helpers shared by the editor's tests.

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace editor_test
{
    /** The smallest rectangle holding every pixel whose alpha is above `threshold`. */
    inline juce::Rectangle<int> alphaBounds (const juce::Image& image, juce::uint8 threshold = 0)
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (pixels.getPixelColour (x, y).getAlpha() > threshold)
                {
                    left = juce::jmin (left, x);
                    right = juce::jmax (right, x);
                    top = juce::jmin (top, y);
                    bottom = juce::jmax (bottom, y);
                }

        return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
    }

    inline int countPixels (const juce::Image& image, const std::function<bool (juce::Colour)>& matches)
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        int count = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                count += matches (pixels.getPixelColour (x, y)) ? 1 : 0;

        return count;
    }

    inline bool sameImages (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                    return false;

        return true;
    }

    /** The largest difference of any channel of any pixel; the images must be the same size. */
    inline int largestDifference (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return 256;

        int largest = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                for (const auto d : { p.getAlpha() - q.getAlpha(), p.getRed() - q.getRed(),
                                      p.getGreen() - q.getGreen(), p.getBlue() - q.getBlue() })
                    largest = juce::jmax (largest, std::abs (d));
            }

        return largest;
    }

    inline juce::MemoryBlock pngBytes (const juce::Image& image)
    {
        juce::MemoryOutputStream stream;
        juce::PNGImageFormat().writeImageToStream (image, stream);
        return stream.getMemoryBlock();
    }
}
