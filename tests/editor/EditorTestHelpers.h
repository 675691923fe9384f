#pragma once

// Helpers shared by the editor's tests: reading pictures, counting the gestures a
// host would see, and making the mouse events a window would receive.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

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

    /** The PNG the build embeds for a picture: what `paint` draws on its 1920 x 1080
        canvas, within `area` of it (the picture's kept area) only.
    */
    inline juce::MemoryBlock artworkPng (juce::Rectangle<int> area, const std::function<void (juce::Graphics&)>& paint)
    {
        juce::Image picture (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
        {
            juce::Graphics g (picture);
            g.setOrigin (-area.getPosition());
            paint (g);
        }
        return pngBytes (picture);
    }

    /** The whole window as the screen would show it, at its current size, on a
        screen with `desktopScale` device pixels to each of the window's pixels: the
        picture is painted through a scaled context, as a host's window does it.
    */
    inline juce::Image paintWindow (juce::Component& window, float desktopScale = 1.0f)
    {
        juce::Image picture (juce::Image::RGB, juce::roundToInt ((float) window.getWidth() * desktopScale),
                             juce::roundToInt ((float) window.getHeight() * desktopScale), true);
        juce::Graphics g (picture);

        if (! juce::approximatelyEqual (desktopScale, 1.0f))
            g.addTransform (juce::AffineTransform::scale (desktopScale));

        window.paintEntireComponent (g, false);
        return picture;
    }

    /** Sets a parameter to a value in its own units, as a host does. */
    inline void setPlainValue (juce::AudioProcessor& processor, const char* id, float value)
    {
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->getParameterID() == id)
                ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
    }

    /** Counts the gesture calls a host would see on one parameter. */
    struct GestureCounter final : juce::AudioProcessorParameter::Listener
    {
        explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
        ~GestureCounter() override { parameter.removeListener (this); }

        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

        juce::AudioProcessorParameter& parameter;
        int begins = 0, ends = 0;
    };

    /** A mouse event at a point of `component` (component coordinates), with the left
        button held unless other modifiers are given.
    */
    inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, bool shift = false,
                                     int numberOfClicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        const auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier
                                              | (shift ? juce::ModifierKeys::shiftModifier : 0));
        return { juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                 &component, &component, now, position, now, numberOfClicks, true };
    }
}
