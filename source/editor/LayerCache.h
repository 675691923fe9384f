#pragma once

#include "RetainedPicture.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace pikora::editor
{
    //==============================================================================
    /** The lower layers of the window, composed once per state and then copied.

        Below the bolt's front position, the balloon and the controls lie the
        paper, the page and the character panel: with the artwork, the panel changes
        only with the drive and the speed lines' layout, which alternates between
        two at high drive. Each repaint of an area over it (the balloon pulsing, the
        bolt trembling) would otherwise draw the page, the lines and the cat there
        again. This keeps the layers as composed for the two most recent states, at
        the window's device pixels, and copies them instead.

        Message thread only, like the rest of the editor.
    */
    class LayerCache final
    {
    public:
        using State = RetainedPicture::State;

        /** Draws the whole window's lower layers, in the component's units. */
        using Draw = RetainedPicture::Draw;

        LayerCache() = default;

        /** Draws into `g` (the component's context, before any transform of the
            paint's) the layers `draw` draws for `state`: copied from the kept
            picture of that state, or composed with `draw` and kept.
        */
        void draw (juce::Graphics& g, int componentWidth, int componentHeight, const State& state, const Draw& draw);

        /** Composes every state afresh (for a change its state does not describe). */
        void forget() noexcept;

    private:
        struct Kept
        {
            State state {};
            float scale = 0.0f;
            juce::Image picture;
        };

        std::array<Kept, 2> kept;
        size_t newest = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LayerCache)
    };
}
