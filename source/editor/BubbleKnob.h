// The words, shapes and lettering sizes behind the balloon that is the drive knob.
#pragma once

#include <juce_graphics/juce_graphics.h>

//==============================================================================
/*  Everything about the drive balloon that can be worked out without painting:
    what the cat says at a drive, the spiky burst drawn when the balloon artwork
    is missing, how a line of lettering is fitted to the balloon, and the small
    read-out under the words.

    All of it is pure: the same arguments always give the same result.
*/
namespace pikora::editor
{
    /** What the balloon says, and how loudly. */
    struct BubbleSpeech
    {
        juce::StringArray lines;    // top to bottom
        bool emphatic = false;      // shouted: red lettering with an ink outline, tilted more, set lower
        bool fullPower = false;     // the drive is at its top: yellow halo, stronger pulse, red read-out
    };

    /** From this drive on the cat is at full power. */
    inline constexpr float fullPowerDrive = 0.995f;

    /** The cat's words for a drive of 0 to 1 (a drive that is not finite counts as 0).

        Below full power the words come from the first speech tier whose threshold
        lies above the drive: one line in English, one or two in Japanese. At full
        power they are a battle cry that changes every 1.4 seconds of `time`
        (negative or non-finite time counts as 0), the four repeating every 5.6 s.
    */
    BubbleSpeech bubbleSpeechFor (float d, bool english, double time);

    //==============================================================================
    /** How deep the valleys between the burst's spikes reach, as a share of its radius. */
    inline constexpr float flashBubbleValleyRatio = 0.76f;

    /** A closed burst of 2 * spikes corners around `centre`, squashed vertically to
        0.8: spike tips at about `radius` (each one varied by up to 10 %, and nudged
        by up to 0.03 rad round the centre), valleys at `valleyRatio` * radius.
        The first tip points straight up; the corners go clockwise on screen.

        The corners depend only on their index, so a burst with a given radius and
        spike count is the same on every frame. No spikes gives an empty path.
    */
    juce::Path buildFlashBubble (juce::Point<float> centre, float radius, int spikes, float valleyRatio);

    /** The burst's spike count at a drive of 0 to 1: 14 at rest, 22 at full drive. */
    int flashBubbleSpikes (float d);

    /** The words of the vector balloon below full power, the same in both languages:
        one "キタ" more for every seventh of the drive, two to a line (three once the
        drive reaches 4/7), then either "…" on the last line (below 0.1) or a line of
        one to four full-width "！".
    */
    juce::StringArray flashBubbleLines (float d);

    //==============================================================================
    /** The widest of `lines` set in `font`, spaces included. */
    float widestLineWidth (const juce::Font& font, const juce::StringArray& lines);

    /** The font, made to fit `lines` into `allowedWidth`: squeezed horizontally, to no
        less than 80 % of its width, and if that is not enough, made smaller, to no
        less than 8 units high. Lines that already fit keep the font as it is.
    */
    juce::Font fitLinesToWidth (juce::Font font, const juce::StringArray& lines, float allowedWidth);

    //==============================================================================
    /** The read-out under the words: "DRIVE 42%", the drive rounded to a whole
        percent (halves away from zero) and held within 0 to 100; a drive that is
        not finite reads as 0 %.
    */
    juce::String driveReadoutText (float d);
}
