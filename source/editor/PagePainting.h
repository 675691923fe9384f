#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

//==============================================================================
/*  The numbers behind the page's live widgets that are worth getting right on
    their own, apart from the pixels.
*/
namespace pikora::editor
{
    /** A gain knob's read-out: the value in dB with one decimal, e.g. "-6.5 dB" or
        "12.0 dB". A value that is not finite reads as the default, one outside the
        range as the nearest end, and anything within 0.05 of zero as "0.0 dB",
        never "-0.0 dB".
    */
    juce::String knobReadoutText (const juce::AudioParameterFloat& parameter);

    /** How many of a gauge column's ten cells a level of 0 to 1 lights, counted from
        the bottom: cell k is lit at a level of k / 10 or more, so the bottom cell
        is lit at any level, zero included.
    */
    int litGaugeCells (float level) noexcept;
}
