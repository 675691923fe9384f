#pragma once

#include "EditorLayout.h"

#include <juce_graphics/juce_graphics.h>

namespace pikora::editor
{
    //==============================================================================
    /** One picture kept already scaled to the size it has on screen.

        Stretching a large bitmap into place resamples every pixel it covers, on
        every paint. This keeps the stretched result and, while neither the picture
        nor its size on screen changes, draws it as a plain copy at the nearest
        whole screen pixel. It is made again, with the same high-quality
        resampling, when the window is resized or another picture is drawn through
        it. Where the screen position cannot be a whole pixel (an unusual scale
        factor), the copy is still correct, only resampled.

        Message thread only, like the rest of the editor.
    */
    class PrescaledImage final
    {
    public:
        PrescaledImage() = default;

        /** Draws `source` stretched into `designArea`, in a graphics context that
            already applies `transform` (design units into the component).
        */
        void draw (juce::Graphics& g, const juce::Image& source, juce::Rectangle<float> designArea,
                   const DesignTransform& transform);

    private:
        juce::Image madeFrom;
        juce::Image scaled;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PrescaledImage)
    };
}
