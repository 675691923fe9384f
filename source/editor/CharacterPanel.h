#pragma once

// The geometry of the speed lines that converge on the cat as the drive rises.

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <optional>

namespace pikora::editor
{
    /** The point the speed lines converge on, and the centre of the vector cat. */
    inline const juce::Point<float> characterAnchor { 245.0f, 340.0f };

    /** How many speed lines the drive calls for: none up to 0.7, then one more for
        every 1/120 of drive, 36 at full drive.
    */
    int concentrationLineCount (float drive) noexcept;

    /** The seed of the speed lines' layout: 21, and above a drive of 0.85
        alternating with 22 every three timer ticks, so the lines flicker ten times
        a second.
    */
    int concentrationSeedBase (float drive, std::uint32_t frameCounter) noexcept;

    /** Where the bolt artwork is drawn at a drive (0 to 1) and time (seconds): from
        stage 5 on it trembles sideways by up to 1.5 units.
    */
    juce::Rectangle<float> boltAreaAt (float drive, double time) noexcept;

    /** One speed line: a dark wedge whose wide base sits on the character panel's
        edge and whose tip points at the anchor, stopping well short of it.
    */
    struct SpeedLine
    {
        juce::Point<float> start;           // on the panel's edge, between the base corners
        juce::Point<float> baseA, baseB;
        juce::Point<float> tip;
    };

    /** Line `index` of the layout seeded with `seedBase` (21, or 22 for the second
        layout that alternates with it at high drive). Lines take the panel's
        edges in turn: top, bottom, left, right. Empty for a line that would start
        on the anchor itself.
    */
    std::optional<SpeedLine> concentrationLine (int index, int seedBase) noexcept;
}
