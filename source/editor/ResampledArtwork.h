#pragma once

#include "EditorLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <functional>

namespace pikora::editor
{
    //==============================================================================
    /** An artwork image stretched into a rectangle that moves among a few places
        from frame to frame, resampled once per place and then copied.

        The balloon breathes: its artwork is stretched into a slightly different
        rectangle on every frame, which resamples every pixel it covers, yet the
        breathing comes back to the same few rectangles over and over. This keeps
        what the resampling leaves, at the window's device pixels, for the most
        recent rectangles, and on a later frame with the same rectangle copies it
        onto the window instead.

        A copy leaves exactly the pixels the resampling would have left, because it
        holds what the resampling made, alpha and antialiased border included, and
        blending that onto the window is the same sum the renderer makes when it
        resamples onto it. For that, the kept picture is made through the same
        transforms as the window's picture (the desktop's scale, then the design
        transform) and at the same device coordinates, so every sample position
        comes out the same, down to its rounding. Where the window's clip cuts
        through the artwork the renderer's sampling depends on the cut, so there
        the artwork is drawn directly.

        At most numKept pictures are kept, each no larger than the artwork on
        screen; they are made afresh when the window's size or the desktop's scale
        changes. Message thread only, like the rest of the editor.
    */
    class ResampledArtwork final
    {
    public:
        /** Draws the artwork stretched into its rectangle, in design units. */
        using Draw = std::function<void (juce::Graphics&)>;

        ResampledArtwork() = default;

        /** Draws `artwork` as `draw` draws it into `area` (design units), in `g`:
            the window's picture, whose context applies the desktop's scale
            `desktopScale` and then `transform`. `area` must hold every pixel
            `draw` inks.
        */
        void draw (juce::Graphics& g, const juce::Image& artwork, juce::Rectangle<float> area,
                   float desktopScale, const DesignTransform& transform, const Draw& draw);

        /** How many of the draws so far were copies, for the tests. */
        int getNumCopies() const noexcept          { return numCopies; }

        static constexpr size_t numKept = 8;

    private:
        struct Kept
        {
            juce::Image artwork;                // shares the artwork's pixels
            juce::Rectangle<float> area;
            juce::Image pixels;                 // the resampled artwork over `where`, premultiplied
            juce::Rectangle<int> where;         // device pixels
        };

        // What every kept picture was made for.
        float keptScale = 0.0f;
        DesignTransform keptTransform;

        std::array<Kept, numKept> kept;
        size_t nextToReplace = 0;

        // The window's device pixels from its origin to the artwork's far corner:
        // pictures are made and shown through it, at the window's coordinates.
        juce::Image canvas;

        int numCopies = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResampledArtwork)
    };
}
