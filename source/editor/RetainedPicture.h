#pragma once

#include "EditorLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <functional>
#include <vector>

namespace pikora::editor
{
    //==============================================================================
    /** The window's whole picture, kept from one paint to the next at the window's
        device pixels, and redrawn only where something in it has changed.

        The window is repainted whole 30 times a second, yet most of it stays the
        same from frame to frame: the page, the cat between stage changes, a knob
        nobody touches. The caller describes its picture as parts, each an area of
        the page and the state its drawing there depends on. On each paint the
        picture redraws, into its own copy and clipped to the areas of the parts
        whose state changed, exactly what a full paint would draw there, and then
        copies the whole picture to the screen. Since a drawing clipped to an area
        leaves the same pixels there as the unclipped drawing, the screen shows
        what a full paint would show.

        For that to hold, a part's area must hold every pixel its state can reach,
        and everything drawn must depend only on the parts' states, the window's
        size and the desktop's scale; anything else that changes the picture must
        call forget(). And an area's border must cut only through what is copied
        from a bitmap, never through a path or lettering drawn there and then:
        where a clip cuts a stroke whose outline overlaps itself, the renderer's
        antialiasing of the border pixels can come out a level different.

        Message thread only, like the rest of the editor.
    */
    class RetainedPicture final
    {
    public:
        /** The state a part's drawing depends on, as numbers. */
        using State = std::array<double, 6>;

        struct Part
        {
            juce::Rectangle<float> area;    // design units
            State state {};
        };

        /** Draws the whole window, in the component's units. */
        using Draw = std::function<void (juce::Graphics&)>;

        RetainedPicture() = default;

        /** Shows the window's picture in `g` (the component's own context, before
            any transform of the paint's), after bringing the parts that changed up
            to date with `draw`. `transform` maps design units into the component.
        */
        void paint (juce::Graphics& g, int componentWidth, int componentHeight, const DesignTransform& transform,
                    const std::vector<Part>& parts, const Draw& draw);

        /** The next paint draws everything afresh (for a change no part describes). */
        void forget() noexcept                    { picture = {}; }

    private:
        juce::Image picture;
        float desktopScale = 0.0f;
        std::vector<Part> drawnParts;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RetainedPicture)
    };
}
