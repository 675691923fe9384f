// The drive knob drawn as the cat's speech balloon, and the words it speaks.

#include "BubbleKnob.h"
#include "PluginEditor.h"

#include "EditorInk.h"
#include "EditorText.h"

#include <cmath>
#include <iterator>

using namespace pikora::editor;

namespace
{
    using Editor = PikoraSaturationAudioProcessorEditor;

    // The battle cry at full power: a new one every 1.4 s, four in turn.
    constexpr double battleCrySeconds = 1.4;
    // Used both as the modulus in battleCryIndex and as the bound of its result, which
    // bubbleSpeechFor uses to index en and jp, so both tables need at least this many entries. A
    // full round takes 4 x 1.4 = 5.6 s.
    constexpr int numBattleCries = 4;

    // The flash burst: corner i is seeded with i * 78.233 plus an offset per property.
    constexpr float cornerSeedStep = 78.233f;
    // The two offsets differ so that a corner's angle and its tip length are hashed from different
    // arguments and do not move in step.
    constexpr float cornerAngleSeed = 116.9082f;
    constexpr float tipLengthSeed = 90.928604f;
    // Small against the gap between corners, which is pi / 22 = 0.143 radians at the full 22
    // spikes. Neighbours move at most 0.06 towards each other while hash01 stays within 0 to 1, so
    // corners keep their order and the outline does not fold over itself.
    constexpr float cornerAngleJitter = 0.03f;     // radians
    constexpr float tipLengthJitter = 0.1f;        // share of the radius
    constexpr float burstSquash = 0.8f;            // height over width
    constexpr int restingSpikes = 14;
    constexpr float spikesGainedAtFullDrive = 8.0f;

    // The vector balloon's words: one "キタ" per seventh of the drive.
    constexpr float kitaSteps = 7.0f;
    constexpr int kitasPerLine = 2, kitasPerLongLine = 3;
    // Step 4 is reached at a drive of 4/7, about 0.57, where there are five words to place.
    constexpr int longLinesFromStep = 4;
    constexpr float bangSteps = 5.0f;
    // Caps the count, since bangSteps * d reaches 5 at a drive of exactly 1.
    constexpr int maxBangs = 4;
    constexpr float ellipsisBelowDrive = 0.1f;

    // Fitting lettering into a balloon.
    constexpr float minimumHorizontalScale = 0.8f;
    // A floor for legibility that wins over the width: lettering held at this height may still be
    // wider than its balloon allows.
    constexpr float minimumFontHeight = 8.0f;
    // Widths up to this count as nothing to fit, which keeps an empty line from being used as a
    // divisor.
    constexpr float smallestMeasurableWidth = 1.0f;

    //==============================================================================
    // The artwork balloon: 6 units larger while dragged, pulsing at stage 5 and up.
    constexpr float dragGrowth = 6.0f;
    constexpr int pulsingStage = 5;
    constexpr float balloonPulseHz = 5.0f;
    constexpr float balloonPulseDepth = 0.012f;
    constexpr float fullPowerBalloonPulseDepth = 0.03f;

    // Its lettering.
    constexpr float fullPowerFontSize = 50.0f;
    constexpr float fullPowerOverhang = 20.0f;     // a battle cry may spill past the balloon's sides
    constexpr float fullPowerTextPulseHz = 7.0f;
    constexpr float fullPowerTextPulseDepth = 0.07f;
    constexpr float twoLineFontSize = 36.0f;
    constexpr float oneLineFontSize = 26.0f;
    constexpr float oneLineFontGrowth = 22.0f;     // per unit of drive
    constexpr float balloonTextMargin = 24.0f;     // both sides together
    constexpr float textPulseHz = 5.0f;
    constexpr float textPulseDepth = 0.03f;
    constexpr float lineSpacing = 1.02f;
    constexpr float emphaticTextCentre = 70.0f;    // below the balloon's top
    constexpr float plainTextCentre = 64.0f;
    constexpr float letteringHeightJitter = 0.08f;
    constexpr int letteringSeed = 907, letteringSeedStep = 13;

    // Its read-out.
    constexpr float readoutFontHeight = 11.5f;
    constexpr float readoutInset = 62.0f;
    constexpr float readoutHeight = 18.0f;
    constexpr float emphaticReadoutTop = 112.0f;
    constexpr float plainReadoutTop = 108.0f;
    constexpr float readoutAlpha = 0.78f;

    //==============================================================================
    // The vector balloon, drawn when the balloon artwork is missing.
    const juce::Point<float> flashCentre { 418.0f, 228.0f };
    constexpr float balloonOutlineWidth = 4.0f;
    constexpr float shadowFromDrive = 0.9f;
    constexpr float shadowScale = 1.25f;

    // Its tail, pointing down and to the left into the character panel.
    constexpr float tailRootDepth = 0.7f;          // of the radius, below the centre
    constexpr float tailRootLeft = 398.0f, tailRootRight = 426.0f;
    constexpr float tailElbowLeft = 346.5f, tailElbowRight = 356.5f;
    constexpr float tailElbowDrop = 8.0f;
    const juce::Point<float> tailTip { 245.0f, 385.6f };

    // Its lettering.
    constexpr float flashFontBase = 18.0f;
    constexpr float flashFontGrowth = 30.0f;       // per unit of drive
    constexpr float flashPulseFromDrive = 0.9f;
    constexpr float flashPulseHz = 6.0f;
    constexpr float flashPulseDepth = 0.04f;
    constexpr float flashTextWidthShare = 0.95f;   // of the balloon's width
    constexpr float flashShoutFromDrive = 0.7f;
    constexpr float flashHaloFromDrive = 0.9f;
    constexpr float flashOutlineWidth = 2.5f;
    constexpr float flashLineSpacing = 0.98f;
    constexpr float flashMaxTilt = 6.0f;           // degrees per unit of drive
    constexpr float flashHeightJitter = 0.12f;
    constexpr float flashBaselineJitter = 2.0f;    // per unit of drive
    constexpr int flashSeed = 900;

    //==============================================================================
    struct LetteringStyle
    {
        // The styles below and flashLetteringStyle fill this struct by position, so the order of
        // the fields must match those lists.
        float maxTiltDegrees, baselineJitter;
        juce::Colour fill;
        juce::Colour outline;
        float outlineWidth;
        juce::Colour halo;
        float haloWidth;
    };

    constexpr float haloWidth = 5.0f;
    constexpr float letteringOutlineWidth = 2.2f;
    const juce::Colour noColour = juce::Colours::transparentBlack;   // with a width of 0: not drawn

    const LetteringStyle plainLettering     { 2.0f, 0.8f, ink, noColour, 0.0f,                  noColour, 0.0f };
    const LetteringStyle shoutedLettering   { 5.0f, 1.6f, red, ink,      letteringOutlineWidth, noColour, 0.0f };
    const LetteringStyle fullPowerLettering { 7.0f, 2.4f, red, ink,      letteringOutlineWidth, yellow,   haloWidth };

    //==============================================================================
    float saneDrive (float d) noexcept
    {
        // The finite check has to come first because jlimit lets NaN through. Infinity therefore
        // becomes 0, not full drive.
        return std::isfinite (d) ? juce::jlimit (0.0f, 1.0f, d) : 0.0f;
    }

    // Stretches a hash in 0 to 1 to the range -1 to 1, so that jitter goes both ways about the
    // nominal value.
    float signedHash (float x) noexcept
    {
        return 2.0f * hash01 (x) - 1.0f;
    }

    // 1 + depth * sin (2 pi f t): a breathing scale factor. The phase is worked out
    // in double precision, so the breathing stays smooth after hours of animation.
    float pulse (double time, float hz, float depth) noexcept
    {
        return 1.0f + depth * (float) std::sin (juce::MathConstants<double>::twoPi * (double) hz * time);
    }

    // Curved joints round off the sharp corners of the burst, where mitred ones would shoot out
    // far beyond the spike tips.
    juce::PathStrokeType inkStroke (float width)
    {
        return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
    }

    // A negative count is treated as 0 and gives an empty string.
    juce::String repeated (const char* utf8, int times)
    {
        return juce::String::repeatedString (text (utf8), juce::jmax (0, times));
    }

    // Picks the cry from the clock alone and keeps no state, so repeated paints at the same time
    // show the same words.
    int battleCryIndex (double time) noexcept
    {
        // NaN, infinite and negative times count as 0 and show the first cry.
        const auto t = std::isfinite (time) ? juce::jmax (time, 0.0) : 0.0;
        // The remainder is taken in double precision before the cast, so a very long running time
        // cannot overflow the int. At 7.5 s, 7.5 / 1.4 floors to 5, and 5 modulo 4 gives cry 1.
        const auto index = (int) std::fmod (std::floor (t / battleCrySeconds), (double) numBattleCries);
        return juce::jlimit (0, numBattleCries - 1, index);
    }

    // Returns the first tier whose threshold lies above d, so the table must be sorted by rising
    // threshold. A threshold is an exclusive upper limit: a drive exactly on it belongs to the
    // next tier.
    const SpeechTier& tierFor (float d) noexcept
    {
        for (const auto& tier : tiers)
            if (tier.threshold > d)
                return tier;

        return tiers[std::size (tiers) - 1];   // not reached: the last threshold lies above full power
    }
}

//==============================================================================
BubbleSpeech pikora::editor::bubbleSpeechFor (float d, bool english, double time)
{
    // NaN would fail both the full-power test and the threshold comparisons and so end up in the
    // last, loudest tier. Zero gives the quietest one instead.
    if (! std::isfinite (d))
        d = 0.0f;

    BubbleSpeech speech;

    // Full power is tested before the tiers, and time matters only here: below it the words depend
    // on the drive and the language alone.
    if (d >= fullPowerDrive)
    {
        const auto k = (size_t) battleCryIndex (time);
        // Full power implies emphatic, so code that treats the two differently has to test
        // fullPower first.
        speech.emphatic = speech.fullPower = true;
        // A battle cry is a single line. flashLetteringSize relies on this, as it measures only
        // the first line.
        speech.lines.add (text (english ? en[k] : jp[k]));
        return speech;
    }

    const auto& tier = tierFor (d);
    speech.emphatic = tier.emphatic;

    if (english)
    {
        speech.lines.add (text (tier.english));
    }
    else
    {
        speech.lines.add (text (tier.japanese));

        // A null second line means the tier has just one. Having two switches letteringSizeFor to
        // the fixed two-line size.
        if (tier.japaneseSecond != nullptr)
            speech.lines.add (text (tier.japaneseSecond));
    }

    return speech;
}

//==============================================================================
juce::Path pikora::editor::buildFlashBubble (juce::Point<float> centre, float radius, int spikes, float valleyRatio)
{
    // Walks once round the centre through 2 * spikes corners, tips and valleys in turn, starting
    // straight up. With 14 spikes there are 28 corners, pi / 14 or about 12.9 degrees apart. A
    // count of 0 or less yields an empty path.
    juce::Path burst;

    for (int i = 0; i < 2 * spikes; ++i)
    {
        // The seed depends on the corner's index alone, so the burst keeps its ragged shape from
        // one paint to the next instead of flickering.
        const auto seed = (float) i * cornerSeedStep;
        const auto angle = (float) i * juce::MathConstants<float>::pi / (float) spikes
                         - juce::MathConstants<float>::halfPi
                         + cornerAngleJitter * signedHash (seed + cornerAngleSeed);

        const auto isValley = (i % 2) != 0;
        // Only the tips vary in length, from 0.9 to 1.1 of the radius. Valleys lie at exactly
        // valleyRatio, which leaves an even body for the lettering.
        const auto reach = radius * (isValley ? valleyRatio : 1.0f + tipLengthJitter * signedHash (seed + tipLengthSeed));

        // The squash applies to the vertical offset only, so radius is the nominal half width and
        // the nominal half height is 0.8 of it.
        const juce::Point<float> corner { centre.x + std::cos (angle) * reach,
                                          centre.y + burstSquash * std::sin (angle) * reach };

        if (i == 0)
            burst.startNewSubPath (corner);
        else
            burst.lineTo (corner);
    }

    burst.closeSubPath();
    return burst;
}

// Rises from 14 spikes at no drive through 18 at half drive to 22 at full. The count is rounded,
// so spikes appear one at a time as the knob turns.
int pikora::editor::flashBubbleSpikes (float d)
{
    return (int) std::lround (spikesGainedAtFullDrive * saneDrive (d)) + restingSpikes;
}

// Builds the words from the drive alone. At 0.65, 7 x 0.65 = 4.55 gives step 4 and so five words,
// split 3 and 2, and 5 x 0.65 = 3.25 adds a last line of three bangs.
juce::StringArray pikora::editor::flashBubbleLines (float d)
{
    d = saneDrive (d);

    const auto step = (int) std::floor (kitaSteps * d);
    const auto perLine = step >= longLinesFromStep ? kitasPerLongLine : kitasPerLine;

    juce::StringArray lines;

    // Starts at step + 1, so there is at least one word even at zero drive. The ellipsis below
    // depends on that, because it is appended to the last line.
    for (auto remaining = step + 1; remaining > 0; remaining -= perLine)
        lines.add (repeated (kitaText, juce::jmin (remaining, perLine)));

    const auto bangs = (int) std::floor (bangSteps * d);

    // The ellipsis ends at a drive of 0.1 and the first bang comes at 0.2. Between them the words
    // stand alone.
    if (d < ellipsisBelowDrive)
        lines.getReference (lines.size() - 1) += text (ellipsisText);
    else if (bangs >= 1)
        lines.add (repeated (fullWidthBang, juce::jmin (bangs, maxBangs)));

    return lines;
}

//==============================================================================
float pikora::editor::widestLineWidth (const juce::Font& font, const juce::StringArray& lines)
{
    auto widest = 0.0f;

    for (const auto& line : lines)
    {
        // A fresh arrangement for each line, since glyphs gathered in one would be measured
        // together as a single box.
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, line, 0.0f, 0.0f);
        // The -1 takes in the glyphs up to the end of the line, and true counts white space, so
        // spaces add to the width.
        widest = juce::jmax (widest, glyphs.getBoundingBox (0, -1, true).getWidth());
    }

    return widest;
}

// Squeezes the letters sideways first, to 0.8 at most, and lowers the height only for what is
// still too wide. At 200 units wide with 150 allowed, 0.75 is held at 0.8, leaving about 160, and
// the height is then multiplied by 150 / 160. The horizontal scale is set, not multiplied, so the
// font should come in at scale 1.
juce::Font pikora::editor::fitLinesToWidth (juce::Font font, const juce::StringArray& lines, float allowedWidth)
{
    const auto widest = widestLineWidth (font, lines);

    if (widest <= allowedWidth || widest <= smallestMeasurableWidth)
        return font;

    font.setHorizontalScale (juce::jmax (allowedWidth / widest, minimumHorizontalScale));

    // Measured again instead of calculated, because the scale may have been held at its minimum.
    const auto squeezed = widestLineWidth (font, lines);

    if (squeezed > allowedWidth)
        font.setHeight (juce::jmax (font.getHeight() * allowedWidth / squeezed, minimumFontHeight));

    return font;
}

//==============================================================================
juce::String pikora::editor::driveReadoutText (float d)
{
    // The L suffixes match the long that lround returns, as jlimit needs its three arguments to be
    // of one type. A drive of 0.456 reads 46%, and a drive that is not finite reads 0%.
    const auto percent = std::isfinite (d) ? juce::jlimit (0L, 100L, std::lround (d * 100.0f)) : 0L;
    return "DRIVE " + juce::String (percent) + "%";
}

//==============================================================================
namespace
{
    // The artwork balloon's rectangle: grown about its centre while dragged,
    // otherwise breathing at 5 Hz from stage 5 on.
    juce::Rectangle<float> balloonArea (juce::Rectangle<float> bounds, int stage, bool dragged,
                                        bool fullPower, double time)
    {
        // Dragging is tested first, so the balloon holds a steady size under the mouse even at
        // stages that pulse. withSize keeps the top left corner, so the shift by half the growth,
        // 3 units, puts the centre back.
        if (dragged)
            return bounds.withSize (juce::jmax (0.0f, bounds.getWidth() + dragGrowth),
                                    juce::jmax (0.0f, bounds.getHeight() + dragGrowth))
                         .translated (-dragGrowth / 2.0f, -dragGrowth / 2.0f);

        if (stage < pulsingStage)
            return bounds;

        // The scale swings between 0.988 and 1.012, or between 0.97 and 1.03 at full power.
        const auto scale = pulse (time, balloonPulseHz, fullPower ? fullPowerBalloonPulseDepth : balloonPulseDepth);
        return bounds.withSizeKeepingCentre (bounds.getWidth() * scale, bounds.getHeight() * scale);
    }

    void drawArtwork (juce::Graphics& g, const juce::Image& artwork, juce::Rectangle<float> area)
    {
        // Restores the resampling quality and opacity on return, so neither leaks into later
        // drawing.
        juce::Graphics::ScopedSaveState state (g);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // drawImage uses the context's current opacity, so what earlier drawing left there would
        // make the balloon translucent.
        g.setOpacity (1.0f);
        g.drawImage (artwork, area, juce::RectanglePlacement::stretchToFit);
    }

    // How big the words start, how wide they may be, and how they breathe.
    struct LetteringSize
    {
        float fontHeight, allowedWidth, breathing;
    };

    LetteringSize letteringSizeFor (const BubbleSpeech& speech, float d, int stage, float balloonWidth, double time)
    {
        if (speech.fullPower)
            return { fullPowerFontSize, balloonWidth + fullPowerOverhang,
                     pulse (time, fullPowerTextPulseHz, fullPowerTextPulseDepth) };

        // Two lines start at a fixed size, while a single line grows with the drive: 26 + 22 x 0.5
        // = 37 at half drive.
        return { speech.lines.size() >= 2 ? twoLineFontSize : oneLineFontSize + oneLineFontGrowth * d,
                 balloonWidth - balloonTextMargin,
                 stage >= pulsingStage ? pulse (time, textPulseHz, textPulseDepth) : 1.0f };
    }

    // The words' font: sized by how loud and how long they are, fitted to the
    // balloon, then breathing with it.
    juce::Font letteringFont (const Editor& editor, const BubbleSpeech& speech, float d, int stage,
                              juce::Rectangle<float> balloon, double time)
    {
        const auto sizing = letteringSizeFor (speech, d, stage, balloon.getWidth(), time);

        // Fitting comes before breathing. The other way round, words at the width limit would be
        // cut back to it at every swell and the motion would be lost. The breathing may therefore
        // carry them slightly past the allowed width.
        auto font = fitLinesToWidth (editor.pikoraFont (sizing.fontHeight), speech.lines, sizing.allowedWidth);
        font.setHeight (font.getHeight() * sizing.breathing);
        return font;
    }

    const LetteringStyle& letteringStyleFor (const BubbleSpeech& speech)
    {
        // Must come before the emphatic test, because full-power speech is emphatic as well.
        if (speech.fullPower)
            return fullPowerLettering;

        return speech.emphatic ? shoutedLettering : plainLettering;
    }

    void drawBalloonLettering (juce::Graphics& g, const BubbleSpeech& speech, const juce::Font& font,
                               juce::Rectangle<float> balloon)
    {
        const auto& style = letteringStyleFor (speech);
        // Taken from the font after breathing, so the gaps between lines swell together with the
        // letters.
        const auto lineHeight = font.getHeight() * lineSpacing;
        const auto n = speech.lines.size();
        const auto firstY = balloon.getY() + (speech.emphatic ? emphaticTextCentre : plainTextCentre)
                          - (float) (n - 1) * lineHeight / 2.0f;

        for (int i = 0; i < n; ++i)
            drawPikoraGlyphs (g, speech.lines[i], font, { balloon.getCentreX(), firstY + (float) i * lineHeight },
                              style.maxTiltDegrees, letteringHeightJitter, style.baselineJitter,
                              letteringSeed + letteringSeedStep * i,
                              style.fill, style.outline, style.outlineWidth, style.halo, style.haloWidth);
    }

    void drawDriveReadout (juce::Graphics& g, const juce::Font& font, float d, bool highlighted,
                           bool emphatic, juce::Rectangle<float> balloon)
    {
        // Placed relative to the balloon as drawn, so the read-out follows it while it grows or
        // pulses. The inset is taken off both sides, which keeps the text centred.
        const juce::Rectangle<float> area { balloon.getX() + readoutInset,
                                            balloon.getY() + (emphatic ? emphaticReadoutTop : plainReadoutTop),
                                            balloon.getWidth() - 2.0f * readoutInset,
                                            readoutHeight };

        g.setColour ((highlighted ? red : ink).withAlpha (readoutAlpha));
        g.setFont (font);
        drawTextLine (g, driveReadoutText (d), area, juce::Justification::centred);
    }

    //==============================================================================
    juce::Path flashTail (float radius)
    {
        // The root follows the radius while the tip stays put, so the tail shortens as the burst
        // grows. At a radius of 100 the root is at 228 + 70 = 298 and the left elbow halfway to
        // the tip, at 341.8.
        const auto rootY = flashCentre.y + tailRootDepth * radius;
        const auto elbowY = (tailTip.y + rootY) / 2.0f;

        juce::Path tail;
        tail.startNewSubPath (tailRootLeft, rootY);
        tail.lineTo (tailElbowLeft, elbowY);
        tail.lineTo (tailTip);
        tail.lineTo (tailElbowRight, elbowY + tailElbowDrop);
        tail.lineTo (tailRootRight, rootY);
        tail.closeSubPath();
        return tail;
    }

    void fillAndInk (juce::Graphics& g, const juce::Path& shape)
    {
        // The fill goes first because a stroke is centred on the path: filling afterwards would
        // cover its inner half.
        g.setColour (white);
        g.fillPath (shape);
        g.setColour (ink);
        g.strokePath (shape, inkStroke (balloonOutlineWidth));
    }

    // The vector balloon's lettering size: growing with the drive, throbbing from
    // 0.9 on, and at full power shrunk until the battle cry fits the balloon.
    float flashLetteringSize (const Editor& editor, const juce::StringArray& lines, float d, bool fullPower,
                              float radius, double time)
    {
        auto size = (flashFontBase + flashFontGrowth * d)
                  * (d >= flashPulseFromDrive ? pulse (time, flashPulseHz, flashPulseDepth) : 1.0f);

        // Only the battle cry is fitted; the words from flashBubbleLines keep the size the drive
        // gives them.
        if (fullPower && ! lines.isEmpty())
        {
            const auto allowed = flashTextWidthShare * 2.0f * radius;
            // Measured with the pulse already in the size, so a cry that is too wide is held at
            // the allowed width and does not throb past it.
            const auto width = widestLineWidth (editor.pikoraFont (size), { lines[0] });

            if (width > allowed && width > smallestMeasurableWidth)
                size *= allowed / width;
        }

        return size;
    }

    // Tilt and baseline jitter grow steadily with the drive, while the colours switch at
    // thresholds: red with an ink outline from 0.7, the yellow halo from 0.9. At 0.5 that means 3
    // degrees, 1 unit and plain ink.
    LetteringStyle flashLetteringStyle (float d)
    {
        const auto shouted = d >= flashShoutFromDrive;
        const auto haloed = d >= flashHaloFromDrive;

        return { flashMaxTilt * d, flashBaselineJitter * d,
                 shouted ? red : ink,
                 shouted ? ink : noColour, shouted ? flashOutlineWidth : 0.0f,
                 haloed ? yellow : noColour, haloed ? haloWidth : 0.0f };
    }

    // The words of the vector balloon, stacked about its centre.
    void drawFlashLettering (juce::Graphics& g, const Editor& editor, float d, const BubbleSpeech& speech,
                             float radius, double time)
    {
        // Below full power the speech's own lines are not used here, so the language setting
        // changes this balloon's words only for the battle cry.
        const auto lines = speech.fullPower ? speech.lines : flashBubbleLines (d);
        const auto size = flashLetteringSize (editor, lines, d, speech.fullPower, radius, time);
        const auto style = flashLetteringStyle (d);
        const auto lineHeight = flashLineSpacing * size;
        const auto n = lines.size();
        const auto firstY = flashCentre.y - (float) (n - 1) * lineHeight / 2.0f;

        // Each line gets its own seed, so equal words on different lines need not be jittered
        // alike.
        for (int i = 0; i < n; ++i)
            drawPikoraGlyphs (g, lines[i], editor.pikoraFont (size), { flashCentre.x, firstY + (float) i * lineHeight },
                              style.maxTiltDegrees, flashHeightJitter, style.baselineJitter, flashSeed + i,
                              style.fill, style.outline, style.outlineWidth, style.halo, style.haloWidth);
    }

    // The stand-in for missing balloon artwork: a spiky burst with a tail, more
    // spikes and a bigger burst as the drive rises, and a black shadow burst near the top.
    void drawVectorBalloon (juce::Graphics& g, const Editor& editor, float d, const BubbleSpeech& speech, double time)
    {
        const auto radius = editor.bubbleRadius (d);
        const auto spikes = flashBubbleSpikes (d);

        // Drawn first so that it lies behind the tail and the burst. It has the same spike count
        // and hence the same corner jitter, which makes it an exact copy of the burst at 1.25
        // times the size.
        if (d > shadowFromDrive)
        {
            g.setColour (ink);
            g.fillPath (buildFlashBubble (flashCentre, shadowScale * radius, spikes, flashBubbleValleyRatio));
        }

        // The tail comes before the burst, whose white fill then hides whatever part of the tail's
        // root and outline lies inside it.
        fillAndInk (g, flashTail (radius));
        fillAndInk (g, buildFlashBubble (flashCentre, radius, spikes, flashBubbleValleyRatio));

        drawFlashLettering (g, editor, d, speech, radius, time);
    }
}

//==============================================================================
void PikoraSaturationAudioProcessorEditor::drawBubbleKnob (juce::Graphics& g, float drive, float desktopScale)
{
    // Cleaned once here, so the stage, the words, the balloon's bounds and the read-out work from
    // the same value between 0 and 1.
    const auto d = saneDrive (drive);
    const auto stage = driveStage (d);
    const auto artwork = stage < burstStage ? getSpeechBubbleCalm() : getSpeechBubbleBurst();
    // Worked out before the artwork is checked because both kinds of balloon need it.
    const auto speech = bubbleSpeechFor (d, uiEnglish, animTime);

    if (! artwork.isValid())
    {
        drawVectorBalloon (g, *this, d, speech, animTime);
        return;
    }

    // The breathing balloon comes back to the same few sizes: each is resampled once.
    const auto balloon = balloonArea (bubbleBounds (d), stage, dragTarget == Bubble, speech.fullPower, animTime);
    // The callback holds artwork by reference, a local of this method, so it must not be kept and
    // run after this call. The rectangle is captured by value.
    balloonArtwork.draw (g, artwork, balloon, desktopScale, designTransform(),
                         [&artwork, balloon] (juce::Graphics& layer) { drawArtwork (layer, artwork, balloon); });

    // Lettering and read-out are drawn after the balloon and outside its callback, so they lie on
    // top and are laid out anew at each paint.
    drawBalloonLettering (g, speech, letteringFont (*this, speech, d, stage, balloon, animTime), balloon);

    // Dragging the character highlights the read-out just as dragging the balloon does, but only
    // the balloon's own drag enlarges it.
    const auto readoutIsRed = speech.fullPower || dragTarget == Bubble || dragTarget == Character;
    drawDriveReadout (g, roundFont (readoutFontHeight), d, readoutIsRed, speech.emphatic, balloon);
}
