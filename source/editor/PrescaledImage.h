#pragma once

#include "EditorLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace pikora::editor
{
    //==============================================================================
    /** One picture kept already scaled to the size it has on screen.

        Stretching a large bitmap into place resamples every pixel it covers, on
        every paint. This keeps the stretched result, made at exactly the number of
        device pixels the picture covers (the window's size times the desktop's
        scale), and while neither the picture nor that size changes, draws it as a
        plain copy at the nearest whole device pixel. It is made again, with the
        same high-quality resampling, when the window is resized, the desktop's
        scale changes or another picture is drawn through it. Where the screen
        position cannot be a whole pixel (an unusual scale factor), the copy is
        still correct, only resampled.

        A picture that can be drawn afresh (the page) is never resampled: shown at
        another size than its bitmap's, it is drawn again at its size on screen,
        which is sharper than any enlargement or reduction of the bitmap.

        Message thread only, like the rest of the editor.
    */
    class PrescaledImage final
    {
    public:
        PrescaledImage() = default;

        /** Draws the picture's design units, for drawing it afresh at another size. */
        using Redraw = std::function<void (juce::Graphics&)>;

        /** Draws `source` stretched into `designArea`, in a graphics context that
            already applies `transform` (design units into the component) after
            whatever scale the desktop adds. If `redraw` is given and the picture
            covers another number of device pixels than `source` has, `redraw`
            draws it at that size instead, in the same design units as `designArea`.
        */
        void draw (juce::Graphics& g, const juce::Image& source, juce::Rectangle<float> designArea,
                   const DesignTransform& transform, const Redraw& redraw = {});

    private:
        juce::Image madeFrom;
        juce::Image scaled;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PrescaledImage)
    };
}
