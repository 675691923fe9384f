// The character panel: speed lines converging on the cat, the lightning bolt (or
// its sound-effect lettering), and the cat itself, from artwork or drawn in ink.

#include "CharacterPanel.h"
#include "PluginEditor.h"

#include "EditorInk.h"
#include "EditorText.h"

#include <array>
#include <cmath>
#include <cstdint>

using namespace pikora::editor;

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    // Curved joints and rounded ends keep sharp corners from spiking, and make an open line reach
    // half its width past each end point.
    juce::PathStrokeType inkStroke (float width)
    {
        return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
    }

    // Screen y grows downwards, so angles run clockwise: 0 degrees points right, 90 points down
    // and 270 points straight up.
    juce::Point<float> polar (juce::Point<float> centre, float degrees, float radius)
    {
        const auto a = juce::degreesToRadians (degrees);
        return centre + juce::Point<float> (std::cos (a), std::sin (a)) * radius;
    }

    const auto noColour = juce::Colours::transparentBlack;

    //==============================================================================
    // Speed lines
    constexpr float firstLineDrive = 0.7f;
    // Sets how fast lines are added above firstLineDrive: the 0.3 of drive that remains gives (1.0
    // - 0.7) * 120 = 36 lines at the top.
    constexpr float linesPerDrive = 120.0f;
    constexpr float flickerDrive = 0.85f;
    // Each layout is held for three ticks, so calm and flickered layouts together make a cycle of
    // six ticks.
    constexpr std::uint32_t ticksPerLayout = 3;
    // concentrationLine adds 0, 1 or 2 to the base before scaling. Base 22 with offset 0 therefore
    // gives the same seed as base 21 with offset 1, so the two layouts share some of their hash
    // values.
    constexpr int calmSeedBase = 21;
    constexpr float seedScale = 12.9898f;
    constexpr float seedIndexStep = 78.233f;        // one item of a seeded set to the next
    // With a hash between 0 and 1 the tips stop 170 to 230 px short of the anchor, which leaves an
    // uneven ring clear around the cat.
    constexpr float shortestGap = 170.0f, gapSpread = 60.0f;          // tip distance from the anchor
    constexpr float narrowestHalfWidth = 2.0f, halfWidthSpread = 3.0f;
    constexpr float speedLineAlpha = 0.85f;


    //==============================================================================
    // The bolt, or its lettering
    constexpr float boltFadeStart = 0.64f;
    // The bolt gains 6.5 of opacity per unit of drive, so it reaches its ceiling of 0.8 at a drive
    // of about 0.64 + 0.8 / 6.5 = 0.763.
    constexpr float boltFadeRate = 6.5f;
    constexpr float boltFullAlpha = 0.8f;
    const juce::Rectangle<float> boltArea { 400.0f, 300.0f, 138.0f, 292.0f };
    constexpr float boltTrembleDepth = 1.5f;
    constexpr float boltTrembleRate = 5.0f;     // radians per second

    // The limit at 0 matters because a drive below boltFadeStart gives a negative product. At 0.7
    // the result is 0.06 * 6.5 = 0.39.
    float boltOpacity (float d) noexcept
    {
        return juce::jlimit (0.0f, boltFullAlpha, (d - boltFadeStart) * boltFadeRate);
    }

    // One row's lettering settings. The height goes to pikoraFont, and the other three values are
    // handed to drawPikoraGlyphs with each glyph.
    struct GlyphStyle
    {
        float height, maxTiltDegrees, heightJitter, baselineJitter;
    };

    constexpr GlyphStyle rumbleStyle { 46.0f, 8.0f, 0.12f, 2.0f };
    constexpr GlyphStyle thudStyle   { 34.0f, 6.0f, 0.1f, 1.5f };
    constexpr GlyphStyle snoreStyle  { 16.0f, 8.0f, 0.1f, 1.0f };

    // The rumble and thud rows add the glyph's index to their seed, giving 400 to 405 and 500 to
    // 505. Keep the bases further apart than the longest row, or two rows would share seeds.
    constexpr int rumbleSeed = 400, thudSeed = 500, snoreSeed = 601;

    // The lettering darkens as the drive climbs past where each row begins to fade in.
    float letteringAlpha (float d, float fadeStart, float fadeRate, float fullAlpha) noexcept
    {
        // Only the upper end is limited, so the caller must not pass a drive below fadeStart,
        // which would give a negative alpha. A rumble at 0.8 gets 0.75 * (0.2 * 2.5) = 0.375 and
        // reaches its full 0.75 at a drive of 1.
        return fullAlpha * juce::jmin (1.0f, (d - fadeStart) * fadeRate);
    }

    // "ゴ" climbs down the panel's right side, zig-zagging; more of them as the drive rises.
    int rumbleCount (float d) noexcept
    {
        // The limits belong to the lower count: exactly 0.8 still gives four glyphs and exactly
        // 0.95 gives five. Existing glyphs keep their places, because a new one is added at the
        // end of the column.
        return d <= 0.8f ? 4 : (d <= 0.95f ? 5 : 6);
    }

    juce::Point<float> rumblePosition (int i) noexcept
    {
        // Even glyphs stand at x = 514 and odd ones at 526, 52 px apart in height, so a sixth
        // glyph lands at (526, 410).
        return { i % 2 == 0 ? 514.0f : 526.0f, 150.0f + 52.0f * (float) i };
    }

    // "ド" rattles along the panel's foot, a quick ripple running through the row.
    constexpr int thudCount = 6;
    // This is both the gate in drawOnomatopoeia and the start of the fade, so the row comes in
    // from zero alpha instead of popping up.
    constexpr float thudStartDrive = 0.75f;
    constexpr float thudFadeRate = 4.0f, thudAlpha = 0.5f;
    constexpr float rumbleFadeStart = 0.6f, rumbleFadeRate = 2.5f, rumbleAlpha = 0.75f;

    juce::Point<float> thudPosition (int k, double time) noexcept
    {
        // The ripple runs at 8 cycles per second. Each glyph lags its left neighbour by 0.6 rad,
        // about 12 ms, which makes the wave travel to the right along the row, moving each glyph 2
        // px up and down.
        const auto ripple = std::sin (2.0f * pi * 8.0f * (float) time - 0.6f * (float) k);
        return { 60.0f + 70.0f * (float) k, 585.0f + 2.0f * ripple };
    }

    //==============================================================================
    // The artwork cat: where frame i's crop of the canvas lands on the page.
    juce::Rectangle<float> frameDestination (int frameIndex)
    {
        // The crop is in canvas pixels: position and size are both scaled, but only the position
        // is then shifted by the canvas origin. Adding the origin before scaling would misplace
        // the frame.
        const auto crop = characterFrameArea ((size_t) frameIndex).toFloat();
        const auto k = characterCanvasScale;

        return { crop.getX() * k + characterCanvasOrigin.x, crop.getY() * k + characterCanvasOrigin.y,
                 crop.getWidth() * k, crop.getHeight() * k };
    }

    //==============================================================================
    // The vector cat, drawn round the centre of its head in units of its head's
    // half-width, one function per layer from back to front.
    constexpr float unit = 95.0f;
    constexpr float breathDepth = 3.0f;       // px, one breath every 2 s
    // The comparison in drawVectorCharacter is strict, so at exactly 0.7 the breathing has already
    // stopped.
    constexpr float stillFromDrive = 0.7f;
    constexpr int fightingStage = 3;          // sweat flies, the fist goes up, the band's tail flaps

    // A snapshot of one paint, filled in once by drawVectorCharacter and passed as const to every
    // layer. The breathing offset is already in `c`, so anything placed through `at` or `px` moves
    // with the head and no layer may add the offset again.
    struct Cat
    {
        juce::Point<float> c;   // centre of the head
        float u;                // half-width of the head
        int stage;
        double time;            // seconds
        std::uint32_t tick;     // timer ticks
        bool blinking;

        // Offsets given to `at` scale with the head, while those given to `px` are plain pixels
        // that do not. Changing `unit` alone would resize the hair and band but leave the eyes,
        // nose and mouth at their present size and spacing.
        juce::Point<float> at (float x, float y) const noexcept   { return { c.x + x * u, c.y + y * u }; }
        juce::Point<float> px (float x, float y) const noexcept   { return { c.x + x, c.y + y }; }
    };

    // The stroke is centred on the outline and drawn after the fill, so its inner half covers the
    // fill's edge. Layers rely on the opaque fill to hide what was drawn behind them.
    void fillAndStroke (juce::Graphics& g, const juce::Path& p, juce::Colour fill, float strokeWidth)
    {
        g.setColour (fill);
        g.fillPath (p);
        g.setColour (ink);
        g.strokePath (p, inkStroke (strokeWidth));
    }

    // Leaves `colour` set on the graphics context, so a caller that fills something afterwards has
    // to set its own colour first.
    void strokeInk (juce::Graphics& g, const juce::Path& p, float width, juce::Colour colour = ink)
    {
        g.setColour (colour);
        g.strokePath (p, inkStroke (width));
    }

    void drawDisc (juce::Graphics& g, juce::Point<float> centre, float diameter, juce::Colour fill, float ringWidth)
    {
        juce::Path disc;
        // The diameter is that of the outline's centre line: half of the ring lies outside it, so
        // the visible disc is `ringWidth` wider.
        disc.addEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre));
        fillAndStroke (g, disc, fill, ringWidth);
    }

    //==============================================================================
    struct AuraBurst
    {
        // Matched exactly against the cat's stage, not as a minimum, so a burst does not carry
        // over into higher stages.
        int stage;
        juce::Colour colour;
        int points;
        float radius;       // in head units
        // Applies to the fill only; the burst's outline is drawn in full ink.
        float alpha;
        // Multiplies the time fed to the tips' breathing: at 1.3 a burst swells 30 % faster than
        // one at 1.0, so two bursts drawn together drift out of step.
        float timeScale;
    };

    // Bursts of the same stage are painted in table order. At stage 4 the larger red one must come
    // before the smaller yellow one, or it would tint the yellow over. Stages 0 and 1 have no
    // entry and so no aura.
    const AuraBurst auraBursts[] {
        { 2, yellow,  9, 1.2f,  0.35f, 1.0f },
        { 3, yellow, 10, 1.5f,  0.5f,  1.0f },
        { 4, red,    12, 1.75f, 0.35f, 1.3f },
        { 4, yellow, 11, 1.5f,  0.55f, 1.0f },
    };

    constexpr float auraDrop = 38.0f;       // the bursts sit a little below the head's centre
    constexpr float auraValley = 0.78f;
    constexpr float auraBreath = 0.12f;

    juce::Path burstPath (juce::Point<float> centre, int points, float radius, float tau)
    {
        juce::Path burst;

        for (int j = 0; j < 2 * points; ++j)
        {
            // Odd corners are fixed valleys and even ones are moving tips. Neighbouring tips are 2
            // rad apart in phase, so they do not swell in unison. For a radius of 114 px the
            // valleys sit at about 89 px and the tips move between about 100 and 128 px.
            const auto f = j % 2 == 1 ? auraValley : 1.0f + auraBreath * std::sin ((float) j + 6.0f * tau);
            // Corners are spread evenly over the full circle: nine points make 18 corners, 20
            // degrees apart, with the first tip pointing right.
            const auto a = (float) j * pi / (float) points;
            const auto corner = centre + juce::Point<float> (std::cos (a), std::sin (a)) * radius * f;

            if (j == 0)
                burst.startNewSubPath (corner);
            else
                burst.lineTo (corner);
        }

        burst.closeSubPath();
        return burst;
    }

    void drawAuraBursts (juce::Graphics& g, const Cat& cat)
    {
        for (const auto& b : auraBursts)
        {
            if (b.stage != cat.stage)
                continue;

            // The radius is converted from head units here, while the drop is in pixels. Both
            // follow the cat's centre, so the aura breathes along with the head.
            const auto burst = burstPath (cat.px (0.0f, auraDrop), b.points, b.radius * cat.u,
                                          b.timeScale * (float) cat.time);
            g.setColour (b.colour.withAlpha (b.alpha));
            g.fillPath (burst);
            strokeInk (g, burst, 2.0f);
        }
    }

    //==============================================================================
    void drawBody (juce::Graphics& g, const Cat& cat)
    {
        // The path is left open on purpose of its shape: filling closes it, but the stroke leaves
        // the edge between the shoulders without ink.
        juce::Path body;
        body.startNewSubPath (cat.at (-0.85f, 0.95f));
        body.lineTo (cat.at (-1.15f, 2.1f));
        body.lineTo (cat.at (1.15f, 2.1f));
        body.lineTo (cat.at (0.85f, 0.95f));
        fillAndStroke (g, body, paper, 4.0f);

        // The collar's ends at y = 0.95 lie inside the head's ellipse, which reaches down to about
        // 1.0 at x = 0.3, so drawHead must come later to cover them.
        juce::Path collar;
        collar.startNewSubPath (cat.at (-0.3f, 0.95f));
        collar.lineTo (cat.at (0.0f, 1.25f));
        collar.lineTo (cat.at (0.3f, 0.95f));
        strokeInk (g, collar, 3.0f);

        juce::Path seam;
        seam.startNewSubPath (cat.at (0.0f, 1.25f));
        seam.lineTo (cat.at (0.0f, 2.1f));
        strokeInk (g, seam, 2.5f);
    }

    void drawHead (juce::Graphics& g, const Cat& cat)
    {
        juce::Path head;
        // The ellipse is 2u wide and 2.1u tall. onHeadOutline repeats the 1.05 factor to root the
        // hair, so the two must change together or the hair would float off the head or sink into
        // it.
        head.addEllipse (cat.c.x - cat.u, cat.c.y - 1.05f * cat.u, 2.0f * cat.u, 2.1f * cat.u);
        fillAndStroke (g, wobble (head, 1.2f, 3.0f), paper, 5.0f);
    }

    //==============================================================================
    // Seven spikes fan over the head from its left side round to its upper right:
    // a tuft at each temple, the two ears, and a crest whose two middle spikes
    // stand tallest. The crest sweeps clockwise; the ears stand straight.
    struct HairSpike
    {
        // The table must stay in ascending order of angle, because hairShape places each valley
        // halfway between a spike and the next one.
        float degrees;      // clockwise from +x
        float reach;        // tip distance from the centre, in head units
        // Ears get straight sides and an inner cut-out. hairShape has room for two of them; a
        // further ear would be drawn without its cut-out.
        bool ear;
    };

    constexpr HairSpike hairSpikes[] {
        { 195.0f, 1.45f, false },
        { 222.0f, 1.45f, true },
        { 246.0f, 1.45f, false }, { 262.0f, 1.6f, false }, { 279.0f, 1.6f, false },
        { 311.0f, 1.45f, true },
        { 338.0f, 1.45f, false },
    };

    // The outermost valleys, just above the horizontal at either side of the head. They must
    // enclose the angles in hairSpikes.
    constexpr float hairStartDegrees = 184.0f, hairEndDegrees = 350.0f;
    constexpr float spikeSweep = 0.12f;     // how far a spike's sides bow, as a share of their length

    // A point on the head's outline (an ellipse 2u wide and 2.1u tall).
    juce::Point<float> onHeadOutline (const Cat& cat, float degrees)
    {
        // The angle is the ellipse's parameter, not the exact direction from the centre: 45
        // degrees gives a point that lies at about 46.4 degrees. The difference is small because
        // the head is nearly round.
        const auto a = juce::degreesToRadians (degrees);
        return cat.at (std::cos (a), 1.05f * std::sin (a));
    }

    // A side of a spike, bowed by `sweep` of its length so that the spikes curl clockwise.
    void sweepTo (juce::Path& p, juce::Point<float> from, juce::Point<float> to, float sweep)
    {
        const auto along = to - from;
        // `along` turned by a quarter clockwise on screen, with the same length, so multiplying it
        // by `sweep` gives a share of the side's own length.
        const juce::Point<float> across { -along.y, along.x };
        // A quadratic only goes halfway to its control point, so a sweep of 0.12 bows the side by
        // 6 % of its length, and a sweep of 0 gives a straight line.
        p.quadraticTo (from + along * 0.5f + across * sweep, to);
    }

    // The paper showing inside an ear: the ear's triangle shrunk towards its base.
    void addInnerEar (juce::Path& hair, juce::Point<float> baseA, juce::Point<float> tip, juce::Point<float> baseB)
    {
        // Everything is measured from the middle of the ear's base. For an ear 100 high and 50
        // wide at its base, the cut-out is 20 wide at the bottom and runs from 22 to 70 above the
        // base.
        const auto base = (baseA + baseB) * 0.5f;
        const auto lift = (tip - base) * 0.22f;

        hair.startNewSubPath (base + (baseA - base) * 0.4f + lift);
        hair.lineTo (base + (tip - base) * 0.7f);
        hair.lineTo (base + (baseB - base) * 0.4f + lift);
        hair.closeSubPath();
    }

    // The hair as one ink shape: spike after spike from valley to valley over the
    // head, back along the fringe, with the inner ears cut out.
    juce::Path hairShape (const Cat& cat)
    {
        juce::Path hair;
        // `valley` always holds the point where the outline currently stands. It starts at the
        // left end of the hair and moves one spike to the right with each turn of the loop.
        auto valley = onHeadOutline (cat, hairStartDegrees);
        hair.startNewSubPath (valley);

        struct Ear { juce::Point<float> baseA, tip, baseB; };
        // The ears are only recorded during the loop. Adding a cut-out at once would start a new
        // sub-path in the middle of the outline and break it.
        std::array<Ear, 2> ears {};
        size_t numEars = 0;

        for (size_t k = 0; k < std::size (hairSpikes); ++k)
        {
            const auto& spike = hairSpikes[k];
            // The valley lies midway between two spikes: after the one at 195 degrees comes (195 +
            // 222) / 2 = 208.5. The last spike has no neighbour, so the hair's fixed end is used.
            const auto nextValleyDegrees = k + 1 < std::size (hairSpikes)
                                             ? (spike.degrees + hairSpikes[k + 1].degrees) / 2.0f
                                             : hairEndDegrees;
            // Tips are measured from the centre on a true circle while valleys lie on the head's
            // ellipse, so `reach` must stay above about 1.05 for a spike to stick out.
            const auto tip = polar (cat.c, spike.degrees, spike.reach * cat.u);
            const auto nextValley = onHeadOutline (cat, nextValleyDegrees);

            const auto sweep = spike.ear ? 0.0f : spikeSweep;
            // Both sides take the same sweep, each relative to its own direction of travel. One
            // side bulges and the other hollows, which bends the whole spike instead of fattening
            // it.
            sweepTo (hair, valley, tip, sweep);
            sweepTo (hair, tip, nextValley, sweep);

            if (spike.ear && numEars < ears.size())
                ears[numEars++] = { valley, tip, nextValley };

            valley = nextValley;
        }

        // The fringe: down at both temples, up to a point over the brow.
        hair.lineTo (cat.at (0.54f, -0.31f));
        // The two curves mirror each other about x = 0 and meet at the brow. Closing the path then
        // joins the left temple to the first valley.
        hair.quadraticTo (cat.at (0.22f, -0.33f), cat.at (0.0f, -0.45f));
        hair.quadraticTo (cat.at (-0.22f, -0.33f), cat.at (-0.54f, -0.31f));
        hair.closeSubPath();

        for (size_t e = 0; e < numEars; ++e)
            addInnerEar (hair, ears[e].baseA, ears[e].tip, ears[e].baseB);

        // With the even-odd rule an area enclosed twice counts as outside, whichever way the ear
        // triangles run. Under the non-zero rule a triangle running the same way as the outline
        // would be filled with ink.
        hair.setUsingNonZeroWinding (false);     // the inner ears are holes
        return hair;
    }

    void drawHair (juce::Graphics& g, const Cat& cat)
    {
        g.setColour (ink);
        g.fillPath (hairShape (cat));

        // The highlight is white on the ink fill, so it has to be drawn after the hair.
        juce::Path shine;
        shine.startNewSubPath (cat.at (-0.72f, -0.58f));
        shine.lineTo (cat.at (-0.55f, -0.76f));
        shine.lineTo (cat.at (-0.3f, -0.88f));
        strokeInk (g, shine, 3.0f, white);
    }

    //==============================================================================
    constexpr float bandTop = -0.52f, bandBottom = -0.34f, bandHalfWidth = 0.95f;
    constexpr float bandBow = 9.5f;                    // px the band's edges rise at the middle
    constexpr float tailLength = 74.0f;
    constexpr float tailFlap = 0.15f;                  // head units
    constexpr float tailFlapRate = 8.0f;               // radians per second
    constexpr float knotDiameter = 17.1f;

    void drawHeadband (juce::Graphics& g, const Cat& cat)
    {
        // A quadratic's middle sits halfway to its control point.
        juce::Path band;
        // The outline runs left to right along the top edge and back along the bottom. Both edges
        // have the same bow, so the band keeps its thickness of 0.18 head units, about 17 px,
        // across the brow.
        band.startNewSubPath (cat.at (-bandHalfWidth, bandTop));
        band.quadraticTo (cat.at (0.0f, bandTop).translated (0.0f, -2.0f * bandBow), cat.at (bandHalfWidth, bandTop));
        band.lineTo (cat.at (bandHalfWidth, bandBottom));
        band.quadraticTo (cat.at (0.0f, bandBottom).translated (0.0f, -2.0f * bandBow), cat.at (-bandHalfWidth, bandBottom));
        band.closeSubPath();
        fillAndStroke (g, band, red, 2.5f);

        const auto knot = cat.at (0.98f, -0.4f);
        // The flap is 0.15 * 95 = 14.25 px either way, once in about 0.8 s. Below the fighting
        // stage the tail hangs still.
        const auto flap = cat.stage >= fightingStage
                            ? tailFlap * cat.u * std::sin (tailFlapRate * (float) cat.time)
                            : 0.0f;

        juce::Path tail;
        tail.startNewSubPath (knot.translated (0.0f, -6.0f));
        // Only the two far corners take the flap; the two at the knot stay put, so the tail swings
        // from the knot instead of sliding up and down.
        tail.lineTo (knot.translated (tailLength, -12.0f + flap));
        tail.lineTo (knot.translated (tailLength - 8.0f, 5.0f + flap));
        tail.lineTo (knot.translated (0.0f, 6.0f));
        tail.closeSubPath();
        fillAndStroke (g, tail, red, 2.5f);

        // Drawn last to cover the tail's root: the root is 12 px high and the disc 17.1 px across.
        drawDisc (g, knot, knotDiameter, red, 2.5f);
    }

    //==============================================================================
    constexpr float browSpacing = 0.38f, browHeight = -0.42f, browLength = 0.34f;
    constexpr float browSag = 6.0f;            // the brows hang below the band's edge
    constexpr int firstAngryStage = 4;
    constexpr float angerMarkRim = 1.5f;

    // How far the brows' inner ends drop: a frown at stage 3, a lift of surprise at 2.
    float browInnerDrop (int stage) noexcept
    {
        // Values are in pixels with positive pointing down. Other stages get level brows.
        if (stage == 3) return 5.7f;
        if (stage == 2) return -1.9f;
        return 0.0f;
    }

    void drawBrows (juce::Graphics& g, const Cat& cat)
    {
        const auto drop = browInnerDrop (cat.stage);
        const auto halfLength = 0.5f * browLength * cat.u;

        for (const auto side : { -1.0f, 1.0f })
        {
            const auto centre = cat.at (side * browSpacing, browHeight);
            // `side` mirrors the pair: the outer end lies away from the nose and stays level, and
            // only the inner end takes the drop.
            const juce::Point<float> outer { centre.x + side * halfLength, centre.y };
            const juce::Point<float> inner { centre.x - side * halfLength, centre.y + drop };

            juce::Path brow;
            brow.startNewSubPath (outer);
            // The control point is 6 px below the middle of the brow, so the brow itself sags by 3
            // px.
            brow.quadraticTo ((outer + inner) * 0.5f + juce::Point<float> (0.0f, browSag), inner);
            strokeInk (g, brow, 6.0f);
        }
    }

    void drawAngerMark (juce::Graphics& g, const Cat& cat)
    {
        // The diagonal strokes have a half-length of 9.31 * 1.414, about 13.2 px, so all eight
        // rays come out nearly equal.
        constexpr float plusHalfLength = 13.3f, crossHalfSize = 9.31f;
        const auto m = cat.at (0.5f, -0.55f);

        juce::Path mark;
        mark.startNewSubPath (m.translated (-plusHalfLength, 0.0f));
        mark.lineTo (m.translated (plusHalfLength, 0.0f));
        mark.startNewSubPath (m.translated (0.0f, -plusHalfLength));
        mark.lineTo (m.translated (0.0f, plusHalfLength));
        mark.startNewSubPath (m.translated (-crossHalfSize, -crossHalfSize));
        mark.lineTo (m.translated (crossHalfSize, crossHalfSize));
        mark.startNewSubPath (m.translated (-crossHalfSize, crossHalfSize));
        mark.lineTo (m.translated (crossHalfSize, -crossHalfSize));

        // A rim of white keeps the red mark readable over the red band and the black hair.
        strokeInk (g, mark, 3.0f + 2.0f * angerMarkRim, white);
        strokeInk (g, mark, 3.0f, red);
    }

    void drawBrowsOrAngerMark (juce::Graphics& g, const Cat& cat)
    {
        // The mark takes the brows' place: from stage 4 on no brows are drawn.
        if (cat.stage < firstAngryStage)
            drawBrows (g, cat);
        else
            drawAngerMark (g, cat);
    }

    //==============================================================================
    constexpr float eyeSpacing = 34.2f, eyeHeight = -7.6f;
    constexpr float closedEyeLength = 30.4f;

    void drawClosedEye (juce::Graphics& g, juce::Point<float> e)
    {
        juce::Path lid;
        lid.startNewSubPath (e.translated (-0.5f * closedEyeLength, 0.0f));
        lid.lineTo (e.translated (0.5f * closedEyeLength, 0.0f));
        strokeInk (g, lid, 3.0f);
    }

    // Eyes shut in contentment: the lid, and the curve of the lashes under it.
    void drawSleepyEye (juce::Graphics& g, juce::Point<float> e)
    {
        drawClosedEye (g, e);

        juce::Path lashes;
        lashes.startNewSubPath (e.translated (-11.0f, 3.0f));
        // The lashes' lowest point is halfway between the ends at 3 and the control point at 12,
        // which is 7.5 px below the lid.
        lashes.quadraticTo (e.translated (0.0f, 12.0f), e.translated (11.0f, 3.0f));
        strokeInk (g, lashes, 3.0f);
    }

    void drawRoundEye (juce::Graphics& g, juce::Point<float> e)
    {
        juce::Path eyeWhite;
        eyeWhite.addEllipse (juce::Rectangle<float> (28.5f, 32.3f).withCentre (e));
        fillAndStroke (g, eyeWhite, white, 3.0f);

        g.setColour (ink);
        // The pupil sits 2 px below the eye's centre and the glint up and to the right of it. Both
        // eyes get the same offsets, so the light seems to come from one side.
        g.fillEllipse (juce::Rectangle<float> (19.0f, 19.0f).withCentre (e.translated (0.0f, 2.0f)));
        g.setColour (white);
        g.fillEllipse (juce::Rectangle<float> (6.65f, 6.65f).withCentre (e.translated (3.5f, -2.0f)));
    }

    // Narrowed and bright: almond lids, a small pupil, two glints.
    void drawAlmondEye (juce::Graphics& g, juce::Point<float> e)
    {
        juce::Path almond;
        almond.startNewSubPath (e.translated (-16.0f, 1.0f));
        // The lids curve to about 9.5 px above and 8.5 px below the centre, half of the control
        // points' distance. The corners differ by 2 px in height, and both eyes tilt the same way
        // because the shape is not mirrored.
        almond.quadraticTo (e.translated (0.0f, -19.0f), e.translated (16.0f, -1.0f));
        almond.quadraticTo (e.translated (0.0f, 17.0f), e.translated (-16.0f, 1.0f));
        almond.closeSubPath();
        fillAndStroke (g, almond, white, 3.0f);

        g.setColour (ink);
        g.fillEllipse (juce::Rectangle<float> (11.4f, 11.4f).withCentre (e));
        g.setColour (white);
        g.fillEllipse (juce::Rectangle<float> (3.8f, 3.8f).withCentre (e.translated (2.2f, -2.2f)));
        g.fillEllipse (juce::Rectangle<float> (2.0f, 2.0f).withCentre (e.translated (-2.4f, 2.4f)));
    }

    // A glare: the lid slants down towards the nose. `side` is -1 for the left eye.
    void drawGlaringEye (juce::Graphics& g, juce::Point<float> e, float side)
    {
        juce::Path eye;
        // Multiplying x by `side` puts the high corner on the outside of the face and the low one
        // by the nose. For the left eye they fall at (-16, -9) and (15, 1).
        eye.startNewSubPath (e.translated (side * 16.0f, -9.0f));
        eye.lineTo (e.translated (-side * 15.0f, 1.0f));
        eye.quadraticTo (e.translated (-side * 4.0f, 11.0f), e.translated (side * 12.0f, 6.0f));
        eye.closeSubPath();
        fillAndStroke (g, eye, white, 3.0f);

        g.setColour (ink);
        // The pupil is moved 2 px towards the nose, which gives the glare a slight squint.
        g.fillEllipse (juce::Rectangle<float> (9.5f, 9.5f).withCentre (e.translated (-side * 2.0f, 1.5f)));
    }

    // Wide with shock: a tall white and a pin-point pupil.
    void drawStaringEye (juce::Graphics& g, juce::Point<float> e)
    {
        juce::Path eye;
        eye.addEllipse (juce::Rectangle<float> (24.7f, 41.8f).withCentre (e));
        fillAndStroke (g, eye, white, 3.5f);

        g.setColour (ink);
        g.fillEllipse (juce::Rectangle<float> (5.7f, 5.7f).withCentre (e));
    }

    void drawEyes (juce::Graphics& g, const Cat& cat)
    {
        for (const auto side : { -1.0f, 1.0f })
        {
            const auto e = cat.px (side * eyeSpacing, eyeHeight);

            // Blinking is tested first so that a closed lid replaces the stage's own eye.
            // drawVectorCharacter sets the flag only at stages 0 and 1, so the fiercer eyes do not
            // blink.
            if (cat.blinking)          drawClosedEye (g, e);
            else if (cat.stage == 0)   drawSleepyEye (g, e);
            else if (cat.stage == 1)   drawRoundEye (g, e);
            else if (cat.stage == 2)   drawAlmondEye (g, e);
            else if (cat.stage == 3)   drawGlaringEye (g, e, side);
            else                       drawStaringEye (g, e);
        }
    }

    //==============================================================================
    void drawNose (juce::Graphics& g, const Cat& cat)
    {
        // Offsets are to the right of the centre line, so the nose is a small hook seen slightly
        // from the side.
        juce::Path hook;
        hook.startNewSubPath (cat.px (2.0f, 3.5f));
        hook.quadraticTo (cat.px (10.0f, 11.0f), cat.px (1.5f, 13.3f));
        strokeInk (g, hook, 2.5f);
    }

    //==============================================================================
    constexpr float mouthDrop = 45.6f;

    // A quiet, sleepy "w".
    void drawWavyMouth (juce::Graphics& g, juce::Point<float> m)
    {
        juce::Path mouth;
        mouth.startNewSubPath (m.translated (-13.0f, -2.0f));
        // The two curves meet at `m`, which forms the raised middle of the letter.
        mouth.quadraticTo (m.translated (-6.5f, 6.0f), m);
        mouth.quadraticTo (m.translated (6.5f, 6.0f), m.translated (13.0f, -2.0f));
        strokeInk (g, mouth, 3.0f);
    }

    void drawSmile (juce::Graphics& g, juce::Point<float> m)
    {
        juce::Path mouth;
        mouth.startNewSubPath (m.translated (-17.0f, -5.0f));
        // The corners are at -5 and the control point at 12, so the smile's lowest point is 3.5 px
        // below `m`.
        mouth.quadraticTo (m.translated (0.0f, 12.0f), m.translated (17.0f, -5.0f));
        strokeInk (g, mouth, 3.5f);
    }

    void drawGrin (juce::Graphics& g, juce::Point<float> m)
    {
        juce::Path mouth;
        mouth.startNewSubPath (m.translated (-25.0f, -9.0f));
        mouth.quadraticTo (m.translated (0.0f, -4.0f), m.translated (25.0f, -9.0f));
        // The upper lip sags to -6.5 and the lower one reaches 10.5 at the middle, so the mouth is
        // open by about 17 px there.
        mouth.quadraticTo (m.translated (0.0f, 30.0f), m.translated (-25.0f, -9.0f));
        mouth.closeSubPath();
        fillAndStroke (g, mouth, white, 3.0f);

        juce::Path teeth;
        teeth.startNewSubPath (m.translated (-20.0f, -1.0f));
        // The line between the rows of teeth sags to 1 px below `m`, roughly following the upper
        // lip. The three upright strokes start near that lip and end just above the line, which
        // divides the upper row only.
        teeth.quadraticTo (m.translated (0.0f, 3.0f), m.translated (20.0f, -1.0f));

        for (const auto x : { -9.0f, 0.0f, 9.0f })
        {
            teeth.startNewSubPath (m.translated (x, -6.5f));
            teeth.lineTo (m.translated (x, 0.5f));
        }

        strokeInk (g, teeth, 2.0f);
    }

    // A white bar of teeth, inked along the edge that faces into the mouth.
    void drawTeethBar (juce::Graphics& g, juce::Rectangle<float> bar, float edgeY)
    {
        g.setColour (white);
        g.fillRect (bar);
        g.setColour (ink);
        // The caller chooses the inked edge: the bar's bottom for the upper teeth and its top for
        // the lower ones.
        g.drawLine (bar.getX(), edgeY, bar.getRight(), edgeY, 2.0f);
    }

    // A rounded mouth of `size`, filled, with white teeth bars along its top and
    // (if `lowerTeeth`) its bottom edge, and a red tongue if `tongue`.
    void drawOpenMouth (juce::Graphics& g, juce::Point<float> m, juce::Point<float> size, float corner,
                        juce::Colour inside, float outlineWidth, bool lowerTeeth, bool tongue)
    {
        const auto box = juce::Rectangle<float> (size.x, size.y).withCentre (m);
        juce::Path mouth;
        mouth.addRoundedRectangle (box, corner);

        g.setColour (inside);
        g.fillPath (mouth);

        {
            // Clipping to the rounded shape trims the square teeth bars and the tongue at the
            // corners. The clip must end before the outline is stroked, or the outer half of the
            // outline would be cut away.
            juce::Graphics::ScopedSaveState inMouth (g);
            g.reduceClipRegion (mouth);
            const auto teethHeight = 0.2f * size.y;

            if (tongue)
            {
                // The tongue comes before the teeth so that the lower bar covers its base. Its
                // ellipse rises 0.345 of the mouth's height above the bottom and the bar covers
                // 0.2, so a strip of 0.145 stays visible.
                g.setColour (red);
                g.fillEllipse (juce::Rectangle<float> (0.6f * size.x, 0.45f * size.y)
                                   .withCentre ({ m.x, box.getBottom() - 0.12f * size.y }));
            }

            drawTeethBar (g, box.withHeight (teethHeight), box.getY() + teethHeight);

            if (lowerTeeth)
                drawTeethBar (g, box.withTrimmedTop (size.y - teethHeight), box.getBottom() - teethHeight);
        }

        // The outline is stroked last so that it lies over the ends of the teeth.
        g.setColour (ink);
        g.strokePath (mouth, inkStroke (outlineWidth));
    }

    void drawMouth (juce::Graphics& g, const Cat& cat)
    {
        const auto m = cat.px (0.0f, mouthDrop);

        switch (cat.stage)
        {
            case 0:  drawWavyMouth (g, m); break;
            case 1:  drawSmile (g, m); break;
            case 2:  drawGrin (g, m); break;
            case 3:  drawOpenMouth (g, m, { 60.8f, 47.5f }, 11.4f, red, 3.5f, false, false); break;
            // The widest mouth also catches a stage above 4, as the last branch in drawEyes does.
            default: drawOpenMouth (g, m, { 85.5f, 68.4f }, 14.25f, ink, 4.0f, true, true); break;
        }
    }

    //==============================================================================
    constexpr int blushStage = 2, redBlushStage = 3;
    const juce::Point<float> cheekOffset { 55.1f, 26.6f };

    void drawCheekHatching (juce::Graphics& g, const Cat& cat)
    {
        if (cat.stage < blushStage)
            return;

        juce::Path hatching;

        for (const auto side : { -1.0f, 1.0f })
        {
            const auto cheek = cat.px (side * cheekOffset.x, cheekOffset.y);

            for (const auto x : { -7.0f, 0.0f, 7.0f })
            {
                // Each stroke leans from lower left to upper right on both cheeks, because `side`
                // moves the cheek but does not mirror the hatching.
                hatching.startNewSubPath (cheek.translated (x - 3.5f, 5.0f));
                hatching.lineTo (cheek.translated (x + 3.5f, -5.0f));
            }
        }

        // All six strokes share one path and one colour. Stage 2 hatches in ink, and from stage 3
        // on the cheeks turn red.
        strokeInk (g, hatching, 2.5f, cat.stage >= redBlushStage ? red.withAlpha (0.75f) : ink.withAlpha (0.7f));
    }

    //==============================================================================
    constexpr float sleepBubbleRadius = 15.2f;
    const juce::Point<float> sleepBubbleOffset { 5.7f, 22.8f };     // at the nose

    void drawSleepBubble (juce::Graphics& g, const Cat& cat, const juce::Font& snoreFont)
    {
        if (cat.stage != 0)
            return;

        // Brings the sine into 0 to 1, so the radius moves between 0.9 and 1.1 times 15.2, that is
        // 13.7 to 16.7 px, once in about 3.1 s.
        const auto swell = 0.5f + 0.5f * std::sin (2.0f * (float) cat.time);
        const auto radius = sleepBubbleRadius * (0.9f + 0.2f * swell);
        drawDisc (g, cat.px (sleepBubbleOffset.x, sleepBubbleOffset.y), 2.0f * radius, white, 2.0f);

        // The lettering is placed in head units to the upper right of the head, and its fixed seed
        // differs from those of the other two rows.
        drawPikoraGlyphs (g, text (snoreText), snoreFont, cat.at (0.95f, -0.95f),
                          snoreStyle.maxTiltDegrees, snoreStyle.heightJitter, snoreStyle.baselineJitter,
                          snoreSeed, ink, noColour, 0.0f, noColour, 0.0f);
    }

    //==============================================================================
    void drawSweatDrop (juce::Graphics& g, juce::Point<float> q, float s)
    {
        juce::Path drop;
        drop.startNewSubPath (q.translated (0.0f, -s));
        // The sides bow to 0.4 * s, half of the control points' distance. A drop of size 9.5 is
        // thus 19 px tall and about 7.6 px wide, with `q` at its middle.
        drop.quadraticTo (q.translated (0.8f * s, 0.3f * s), q.translated (0.0f, s));
        drop.quadraticTo (q.translated (-0.8f * s, 0.3f * s), q.translated (0.0f, -s));
        drop.closeSubPath();
        fillAndStroke (g, drop, white, 2.0f);
    }

    const juce::Point<float> nervousDropOffset { 74.1f, -42.75f };
    constexpr float nervousDropSize = 9.5f;

    // Flying drops leave from beside the head, fan out and start again every 0.5 s.
    constexpr float flyingDropSize = 8.55f;
    constexpr float dropSpray = 40.0f;              // degrees above and below the middle drop
    constexpr float dropLaunch = 85.5f;             // px from the centre, sideways
    constexpr float dropLaunchSpread = 57.0f;       // px, up and down for the outer drops
    constexpr float dropHeight = -19.0f;
    // Only the fraction of the stagger counts: 2.1 and 4.2 put the second and third drops 0.1 and
    // 0.2 of a flight ahead of the first. A whole number here would make all three move together.
    constexpr double dropRate = 2.0, dropStagger = 2.1;  // restarts per second; phase between drops
    constexpr float dropFlight = 1.2f;              // head units travelled

    void drawSweat (juce::Graphics& g, const Cat& cat)
    {
        if (cat.stage == 1)
            drawSweatDrop (g, cat.px (nervousDropOffset.x, nervousDropOffset.y), nervousDropSize);

        if (cat.stage < fightingStage)
            return;

        const auto cosine = std::cos (juce::degreesToRadians (dropSpray));
        const auto sine = std::sin (juce::degreesToRadians (dropSpray));

        for (int k = 0; k < 3; ++k)
        {
            // The phase is kept in double until its whole part is gone, so the motion stays smooth
            // when the time has grown large.
            const auto phase = dropRate * cat.time + dropStagger * k;
            // Grows from 0 to 1.2 * 95 = 114 px and drops back to 0 as the phase passes a whole
            // number, which is when the drop starts again.
            const auto rho = dropFlight * cat.u * (float) (phase - std::floor (phase));
            const auto reach = dropLaunch + rho;

            // The middle drop flies level, while the first goes up and the third down. At a time
            // of 0.25 s the first has a phase of 0.5 and a `rho` of 57, which puts it at about
            // (109, -92) from the centre.
            const auto q = k == 1 ? cat.px (reach, dropHeight)
                                  : cat.px (reach * cosine, dropHeight + (k == 0 ? -1.0f : 1.0f) * (dropLaunchSpread + rho) * sine);
            drawSweatDrop (g, q, flyingDropSize);
        }
    }

    //==============================================================================
    constexpr float fistShake = 3.0f;       // px either way, a new offset every tick
    constexpr float fistSeedOffset = 116.9082f;
    constexpr float fistDiameter = 41.8f;

    float fistJitter (const Cat& cat)
    {
        if (cat.stage < firstAngryStage)
            return 0.0f;

        // Turns a hash between 0 and 1 into an offset of -3 to 3 px. It depends on the tick alone,
        // so repainting within the same tick draws the fist in the same place.
        return fistShake * (2.0f * hash01 ((float) cat.tick * seedIndexStep + fistSeedOffset) - 1.0f);
    }

    void drawRaisedFist (juce::Graphics& g, const Cat& cat)
    {
        if (cat.stage < fightingStage)
            return;

        // The jitter is part of `f`, which is also the arm's end point, so the hand and arm shake
        // together while the shoulder stays still.
        const auto f = cat.at (1.5f, -0.6f).translated (fistJitter (cat), 0.0f);

        juce::Path arm;
        arm.startNewSubPath (cat.at (0.85f, 1.0f));
        arm.quadraticTo (cat.at (1.3f, 0.1f), f);
        // The arm is a thick ink stroke with a narrower paper one on top, which leaves an outline
        // of (22.8 - 17.8) / 2 = 2.5 px on each side.
        strokeInk (g, arm, 22.8f);
        strokeInk (g, arm, 17.8f, paper);

        // Drawn over the arm so that the disc hides the rounded end of its strokes.
        drawDisc (g, f, fistDiameter, paper, 4.0f);

        juce::Path knuckles;

        for (const auto x : { -11.4f, 0.0f, 11.4f })
        {
            knuckles.startNewSubPath (f.translated (x, -4.75f));
            knuckles.lineTo (f.translated (x, 9.5f));
        }

        strokeInk (g, knuckles, 2.0f);
    }
}

//==============================================================================
int pikora::editor::concentrationLineCount (float drive) noexcept
{
    // Written as a negated comparison so that a NaN drive also gives no lines; `drive <=
    // firstLineDrive` would let it through to the integer conversion.
    if (! (drive > firstLineDrive))
        return 0;

    // Fractions are cut off, so the first line appears at a drive of about 0.708, and 0.75 gives
    // six lines. Drives above 1 count as 1, which caps the number at 36.
    return (int) ((juce::jmin (drive, 1.0f) - firstLineDrive) * linesPerDrive);
}

int pikora::editor::concentrationSeedBase (float drive, std::uint32_t frameCounter) noexcept
{
    // Counting from 0, ticks 0 to 2 use the calm layout and 3 to 5 the other one. At or below the
    // flicker drive the seed stays fixed and the lines stand still.
    const auto flickering = drive > flickerDrive && (frameCounter / ticksPerLayout) % 2 == 1;
    return flickering ? calmSeedBase + 1 : calmSeedBase;
}

juce::Rectangle<float> pikora::editor::boltAreaAt (float drive, double time) noexcept
{
    // The tremble begins one stage after the bolt first appears. It moves the area sideways by up
    // to 1.5 px, once in about 1.26 s, and leaves its size alone.
    const auto tremble = driveStage (drive) > burstStage ? boltTrembleDepth * std::sin (boltTrembleRate * (float) time)
                                                         : 0.0f;
    return boltArea.translated (tremble, 0.0f);
}

std::optional<SpeedLine> pikora::editor::concentrationLine (int index, int seedBase) noexcept
{
    const auto t = (float) index * seedIndexStep;
    // Offsets 0, 1 and 2 give the line's place on the edge, its gap and its half-width. The result
    // depends only on the index and the seed base, so lines already on show keep their places as a
    // rising drive adds more.
    const auto seed = [&] (int offset) { return seedScale * (float) (seedBase + offset) + t; };
    const auto along = hash01 (seed (0));
    const auto& r = panelChar;

    juce::Point<float> start;

    // Successive indices go round the top, bottom, left and right edges, so the lines stay
    // balanced at any count; 36 lines put nine on each edge.
    switch (index % 4)
    {
        case 0:  start = { r.getX() + along * r.getWidth(), r.getY() }; break;
        case 1:  start = { r.getX() + along * r.getWidth(), r.getBottom() }; break;
        case 2:  start = { r.getX(), r.getY() + along * r.getHeight() }; break;
        default: start = { r.getRight(), r.getY() + along * r.getHeight() }; break;
    }

    const auto towardsAnchor = characterAnchor - start;
    const auto distance = towardsAnchor.getDistanceFromOrigin();

    // A start point almost on the anchor has no usable direction, and dividing by its distance
    // could give infinite or undefined values. The caller skips the empty result.
    if (distance < 1.0f)
        return {};

    const auto dir = towardsAnchor / distance;
    const auto gap = shortestGap + gapSpread * hash01 (seed (1));
    const auto halfWidth = narrowestHalfWidth + halfWidthSpread * hash01 (seed (2));
    // The direction turned by a quarter and scaled to the half-width, so the base is square to the
    // line rather than lying along the panel's edge.
    const juce::Point<float> across { -dir.y * halfWidth, dir.x * halfWidth };

    // The tip is measured back from the anchor, not forward from the edge, so the clear space
    // round the cat does not depend on where a line starts.
    return SpeedLine { start, start + across, start - across, characterAnchor - dir * gap };
}

//==============================================================================
void PikoraSaturationAudioProcessorEditor::drawConcentrationLines (juce::Graphics& g, float d)
{
    const auto count = concentrationLineCount (d);
    const auto seedBase = concentrationSeedBase (d, frameCounter);

    g.setColour (ink.withAlpha (speedLineAlpha));

    for (int i = 0; i < count; ++i)
    {
        // Indices without a line are passed over, so fewer wedges than `count` may be drawn.
        if (const auto line = concentrationLine (i, seedBase))
        {
            juce::Path wedge;
            wedge.addTriangle (line->baseA, line->baseB, line->tip);
            g.fillPath (wedge);
        }
    }
}

void PikoraSaturationAudioProcessorEditor::drawOnomatopoeia (juce::Graphics& g, float d)
{
    const auto stage = driveStage (d);

    if (stage < burstStage)
        return;

    if (const auto bolt = getBoltImage(); bolt.isValid())
    {
        // Opacity is state of the graphics context. It is put back to 1 after the bolt so that
        // later painting does not inherit the fade.
        g.setOpacity (boltOpacity (d));
        prescaledBolt.draw (g, bolt, boltAreaAt (d, animTime), designTransform());
        g.setOpacity (1.0f);
        return;
    }

    // No bolt artwork: the cat's power is lettered instead.
    const auto rumbleFont = pikoraFont (rumbleStyle.height);
    const auto rumbleInk = ink.withAlpha (letteringAlpha (d, rumbleFadeStart, rumbleFadeRate, rumbleAlpha));

    // Each glyph has its own seed, fixed by its place in the column, so its tilt and size do not
    // change from frame to frame.
    for (int i = 0; i < rumbleCount (d); ++i)
        drawPikoraGlyphs (g, text (rumbleText), rumbleFont, rumblePosition (i),
                          rumbleStyle.maxTiltDegrees, rumbleStyle.heightJitter, rumbleStyle.baselineJitter,
                          rumbleSeed + i, rumbleInk, noColour, 0.0f, noColour, 0.0f);

    // This also keeps letteringAlpha from being asked for a drive below the thud row's fade start.
    if (d <= thudStartDrive)
        return;

    const auto thudFont = pikoraFont (thudStyle.height);
    const auto thudInk = ink.withAlpha (letteringAlpha (d, thudStartDrive, thudFadeRate, thudAlpha));

    for (int k = 0; k < thudCount; ++k)
        drawPikoraGlyphs (g, text (thudText), thudFont, thudPosition (k, animTime),
                          thudStyle.maxTiltDegrees, thudStyle.heightJitter, thudStyle.baselineJitter,
                          thudSeed + k, thudInk, noColour, 0.0f, noColour, 0.0f);
}

void PikoraSaturationAudioProcessorEditor::drawCharacter (juce::Graphics& g, float d)
{
    const auto index = characterFrameIndex (d);
    const auto frame = getCharacterFrame (index);

    // The choice is made for the frame that belongs to this drive, so one missing image brings in
    // the vector cat only for the drives that use it.
    if (! frame.isValid())
    {
        drawVectorCharacter (g, d);
        return;
    }

    const auto destination = frameDestination (index);

    if (destination.isEmpty())
        return;

    // Images are drawn with the context's current opacity, which a translucent colour set by
    // earlier painting would have lowered.
    g.setOpacity (1.0f);
    prescaledFrame.draw (g, frame, destination, designTransform());
}

bool PikoraSaturationAudioProcessorEditor::characterMovesWithTime (float d) const
{
    // These conditions repeat the fallbacks in drawCharacter and drawOnomatopoeia and must change
    // with them. Only the vector cat and the lettering are considered here, not the bolt's tremble
    // or the flicker of the speed lines.
    return ! getCharacterFrame (characterFrameIndex (d)).isValid()
        || (driveStage (d) >= burstStage && ! getBoltImage().isValid());
}

void PikoraSaturationAudioProcessorEditor::drawVectorCharacter (juce::Graphics& g, float d)
{
    const auto stage = driveStage (d);
    // A sine of pi times the seconds gives the two-second breath, moving the cat up to 3 px either
    // way.
    const auto bob = d < stillFromDrive ? breathDepth * std::sin (pi * (float) animTime) : 0.0f;

    // The blink counts only while its hold time is still running and the cat is at stage 0 or 1.
    const Cat cat { characterAnchor.translated (0.0f, bob), unit, stage, animTime, frameCounter,
                    stage <= 1 && blinkHoldMs > 0.0f };

    // The order is the stacking order. The hair must cover the top of the head, the band must
    // cross the hair, and the brows or mark must lie over the band; the sweat and fist come last,
    // in front of everything else.
    drawAuraBursts (g, cat);
    drawBody (g, cat);
    drawHead (g, cat);
    drawHair (g, cat);
    drawHeadband (g, cat);
    drawBrowsOrAngerMark (g, cat);
    drawEyes (g, cat);
    drawNose (g, cat);
    drawMouth (g, cat);
    drawCheekHatching (g, cat);
    drawSleepBubble (g, cat, pikoraFont (snoreStyle.height));
    drawSweat (g, cat);
    drawRaisedFist (g, cat);
}
