// The character panel as the user sees it: speed lines, the bolt or its lettering,
// the artwork frame for each stage, and the ink-drawn cat that stands in for a
// frame that failed to load.

#include "EditorTestHelpers.h"
#include "editor/CharacterPanel.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>

namespace
{
    using Editor = PikoraSaturationAudioProcessorEditor;
    using Processor = PikoraSaturationAudioProcessor;
    namespace ed = pikora::editor;

    //==============================================================================
    // Artwork the editor can be handed instead of the shipped files.
    // What `paint` draws on a frame's canvas, cut to the frame's area as the build does.
    juce::MemoryBlock framePng (int index, const std::function<void (juce::Graphics&)>& paint)
    {
        return editor_test::artworkPng (ed::characterFrameArea ((size_t) index), paint);
    }

    ed::EmbeddedResource bytesOf (const juce::MemoryBlock& block)
    {
        return { block.getData(), (int) block.getSize() };
    }

    const juce::MemoryBlock& emptyPicture()
    {
        static const auto png = framePng (0, [] (juce::Graphics&) {});
        return png;
    }

    const char garbage[] = "not a picture";
    const ed::EmbeddedResource broken { garbage, (int) sizeof (garbage) };

    // Each frame is a block of its own colour exactly over the cat's area of the canvas.
    const std::array<juce::Colour, ed::numCharacterFrames> frameColours {{
        juce::Colour (0xff0090ff), juce::Colour (0xff00b040), juce::Colour (0xff8040ff),
        juce::Colour (0xffff8000), juce::Colour (0xff00e0e0), juce::Colour (0xffff00ff),
    }};

    const juce::MemoryBlock& colourFrame (int index)
    {
        static const auto frames = []
        {
            std::array<juce::MemoryBlock, ed::numCharacterFrames> pngs;

            for (size_t i = 0; i < pngs.size(); ++i)
                pngs[i] = framePng ((int) i, [i] (juce::Graphics& g)
                {
                    g.setColour (frameColours[i]);
                    g.fillRect (ed::characterContentBounds[i]);
                });

            return pngs;
        }();

        return frames[(size_t) index];
    }

    // The shipped balloons, logo and fonts; frames and bolt as the caller wants them.
    ed::EditorResources withArtwork (const std::array<ed::EmbeddedResource, ed::numCharacterFrames>& frames,
                                     ed::EmbeddedResource bolt)
    {
        auto resources = ed::shippedResources();
        resources.characterFrames = frames;
        resources.bolt = bolt;
        return resources;
    }

    std::array<ed::EmbeddedResource, ed::numCharacterFrames> allFrames (ed::EmbeddedResource frame)
    {
        std::array<ed::EmbeddedResource, ed::numCharacterFrames> frames;
        frames.fill (frame);
        return frames;
    }

    // Empty frames and bolt leave the panel to what is drawn in code: the speed lines
    // and, with the bolt broken instead, its lettering.
    ed::EditorResources blankArtwork()     { return withArtwork (allFrames (bytesOf (emptyPicture())), bytesOf (emptyPicture())); }
    ed::EditorResources vectorCat()        { return withArtwork (allFrames (broken), bytesOf (emptyPicture())); }

    //==============================================================================
    struct Pose
    {
        float drive;
        double time = 0.0;
        std::uint32_t tick = 0;
        float blinkMs = 0.0f;
    };

    juce::Image paintPosed (Editor& editor, Pose pose)
    {
        auto state = editor.getLiveState();
        state.displayDrive = pose.drive;
        state.animTime = pose.time;
        state.frameCounter = pose.tick;
        state.blinkHoldMs = pose.blinkMs;
        editor.setLiveState (state);
        return editor_test::paintWindow (editor);
    }

    // A drive in the middle of each stage, and full drive for stage 6.
    constexpr float stageDrives[] { 0.08f, 0.25f, 0.42f, 0.58f, 0.75f, 0.92f, 1.0f };

    bool isInk (juce::Colour c)           { return c.getBrightness() < 0.35f; }

    bool isAuraYellow (juce::Colour c)
    {
        return c.getRed() > 200 && c.getGreen() > 140 && c.getBlue() + 40 < c.getGreen();
    }

    bool near (juce::Colour a, juce::Colour b, int tolerance = 6)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance
            && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    // The panel inside its inked frame, and the area either balloon may cover.
    const auto panelInside = ed::panelChar.reduced (8.0f).toNearestInt();
    const auto balloonArea = ed::bubbleCalmBounds.getUnion (ed::bubbleBurstBounds).expanded (2.0f).toNearestInt();

    template <typename Visit>
    void forEachPixel (juce::Rectangle<int> area, Visit&& visit)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                visit (x, y);
    }

    juce::Rectangle<int> boundsWhere (const juce::Image& image, juce::Rectangle<int> area,
                                      const std::function<bool (int x, int y, juce::Colour)>& matches)
    {
        juce::Rectangle<int> found;
        forEachPixel (area, [&] (int x, int y)
        {
            if (matches (x, y, image.getPixelAt (x, y)))
                found = found.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : found.getUnion ({ x, y, 1, 1 });
        });
        return found;
    }

    // Pixels of the panel, balloons left out, that differ between two pictures.
    int panelDifferences (const juce::Image& a, const juce::Image& b)
    {
        int count = 0;
        forEachPixel (panelInside, [&] (int x, int y)
        {
            if (! balloonArea.contains (x, y) && a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++count;
        });
        return count;
    }

    juce::Colour pixelAt (const juce::Image& image, juce::Point<float> p)
    {
        return image.getPixelAt ((int) std::floor (p.x), (int) std::floor (p.y));
    }
}

//==============================================================================
TEST (CharacterSpeedLines, CountStartsAboveSevenTenthsAndReachesThirtySix)
{
    const struct { float drive; int lines; } cases[] {
        { 0.0f, 0 }, { 0.5f, 0 }, { 0.7f, 0 },
        { 0.71f, 1 }, { 0.85f, 18 }, { 0.99f, 34 }, { 1.0f, 36 },
        { 1.5f, 36 }, { std::numeric_limits<float>::quiet_NaN(), 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ed::concentrationLineCount (c.drive), c.lines) << "drive " << c.drive;
}

TEST (CharacterSpeedLines, WedgesStartOnTheirEdgeInTurnAndStopShortOfTheCat)
{
    const auto& panel = ed::panelChar;

    for (const auto seedBase : { 21, 22 })
    {
        std::array<int, 4> perEdge {};

        for (int i = 0; i < ed::concentrationLineCount (1.0f); ++i)
        {
            SCOPED_TRACE (testing::Message() << "seed " << seedBase << ", line " << i);
            const auto line = ed::concentrationLine (i, seedBase);
            ASSERT_TRUE (line.has_value());

            const auto s = line->start;
            const auto on = [] (float a, float b) { return std::abs (a - b) < 1.0e-3f; };
            const bool onEdge[] { on (s.y, panel.getY()), on (s.y, panel.getBottom()), on (s.x, panel.getX()), on (s.x, panel.getRight()) };
            EXPECT_TRUE (onEdge[i % 4]);
            perEdge[(size_t) (i % 4)] += onEdge[i % 4] ? 1 : 0;
            EXPECT_TRUE (panel.expanded (0.01f).contains (s));

            const auto gap = line->tip.getDistanceFrom (ed::characterAnchor);
            EXPECT_GE (gap, 170.0f);
            EXPECT_LE (gap, 230.0f);

            const auto baseWidth = line->baseA.getDistanceFrom (line->baseB);
            EXPECT_GE (baseWidth, 4.0f);
            EXPECT_LE (baseWidth, 10.0f);
            EXPECT_NEAR (line->baseA.getDistanceFrom (s), line->baseB.getDistanceFrom (s), 1.0e-3f);

            // The tip lies on the way from the start to the anchor.
            EXPECT_NEAR (s.getDistanceFrom (line->tip) + gap, s.getDistanceFrom (ed::characterAnchor), 1.0e-2f);
        }

        EXPECT_EQ (perEdge, (std::array<int, 4> { 9, 9, 9, 9 })) << "seed " << seedBase;
    }

    // The two layouts really are different pictures.
    EXPECT_NE (ed::concentrationLine (0, 21)->start, ed::concentrationLine (0, 22)->start);
}

TEST (CharacterSpeedLines, PaintedOnlyAboveSevenTenthsWhereTheWedgesLie)
{
    Processor processor;
    Editor editor (processor, blankArtwork());

    const auto isInkInPanel = [] (int x, int y, juce::Colour c) { return ! balloonArea.contains (x, y) && isInk (c); };

    EXPECT_TRUE (boundsWhere (paintPosed (editor, { 0.7f }), panelInside, isInkInPanel).isEmpty());

    // One line, from the top edge: all the ink in the panel lies on it.
    const auto one = paintPosed (editor, { 0.71f });
    const auto first = *ed::concentrationLine (0, 21);
    const juce::Point<float> corners[] { first.baseA, first.baseB, first.tip };
    const auto firstArea = juce::Rectangle<float>::findAreaContainingPoints (corners, 3).expanded (1.5f).toNearestInt();
    const auto inked = boundsWhere (one, panelInside, isInkInPanel);

    EXPECT_FALSE (inked.isEmpty());
    EXPECT_TRUE (firstArea.contains (inked)) << inked.toString() << " outside " << firstArea.toString();

    // At full drive every wedge is inked just inside the panel's edge (a wedge from
    // the side at the cat's height can be only a few pixels long: those are left out).
    const auto calm = paintPosed (editor, { 0.0f });
    const auto full = paintPosed (editor, { 1.0f });
    int probed = 0;

    for (int i = 0; i < 36; ++i)
    {
        const auto line = *ed::concentrationLine (i, 21);
        const auto length = line.start.getDistanceFrom (line.tip);
        const auto probe = line.start + (line.tip - line.start) / length * 12.0f;

        if (length < 36.0f || balloonArea.contains (probe.toInt()))
            continue;

        ++probed;
        EXPECT_FALSE (isInk (pixelAt (calm, probe))) << "line " << i;
        EXPECT_TRUE (isInk (pixelAt (full, probe))) << "line " << i;
    }

    EXPECT_GE (probed, 28);
}

TEST (CharacterSpeedLines, PaintedPatternStillUpToEightyFivePercentThenAlternatesEveryThreeTicks)
{
    Processor processor;
    Editor editor (processor, blankArtwork());

    const struct { float drive; std::uint32_t tickA, tickB; bool same; } cases[] {
        { 0.8f,  0, 3, true },
        { 0.85f, 2, 3, true },
        { 0.9f,  2, 3, false },
        { 0.9f,  0, 6, true },
        { 0.9f,  3, 5, true },
        { 1.0f,  5, 6, false },
    };

    for (const auto& c : cases)
    {
        const auto a = paintPosed (editor, { c.drive, 0.0, c.tickA });
        const auto b = paintPosed (editor, { c.drive, 0.0, c.tickB });
        const auto differences = panelDifferences (a, b);

        if (c.same)
            EXPECT_EQ (differences, 0) << "drive " << c.drive << ", ticks " << c.tickA << " and " << c.tickB;
        else
            EXPECT_GT (differences, 500) << "drive " << c.drive << ", ticks " << c.tickA << " and " << c.tickB;
    }
}

//==============================================================================
namespace
{
    const juce::Rectangle<int> boltArea { 400, 300, 138, 292 };

    // How strongly the bolt darkens the page: the largest share, over the bolt's
    // area, by which a pixel moved from its colour without the bolt towards ink.
    float boltOpacitySeen (const juce::Image& without, const juce::Image& with)
    {
        auto strongest = 0.0f;
        forEachPixel (boltArea.expanded (4), [&] (int x, int y)
        {
            const auto under = without.getPixelAt (x, y).getRed();
            const auto room = under - (int) ed::ink.getRed();

            if (room > 100)
                strongest = juce::jmax (strongest, (float) (under - with.getPixelAt (x, y).getRed()) / (float) room);
        });
        return strongest;
    }

    juce::Rectangle<int> boltSeen (const juce::Image& without, const juce::Image& with)
    {
        return boundsWhere (with, boltArea.expanded (6), [&] (int x, int y, juce::Colour c)
        {
            return without.getPixelAt (x, y).getRed() - c.getRed() > 40;
        });
    }
}

TEST (CharacterBolt, FadesInFromStageFourAndTremblesFromStageFive)
{
    Processor processor;
    Editor withoutBolt (processor, blankArtwork());
    Editor withBolt (processor, withArtwork (allFrames (bytesOf (emptyPicture())), ed::shippedResources().bolt));

    const struct { float drive; float opacity; } cases[] {
        { 0.5f, 0.0f },
        { 0.6666f, 0.0f },                  // still stage 3
        { 2.0f / 3.0f, 0.1733f },           // stage 4 begins
        { 0.7f, 0.39f },
        { 0.64f + 0.8f / 6.5f, 0.8f },
        { 0.9f, 0.8f },
        { 1.0f, 0.8f },
    };

    for (const auto& c : cases)
    {
        const auto seen = boltOpacitySeen (paintPosed (withoutBolt, { c.drive }), paintPosed (withBolt, { c.drive }));
        EXPECT_NEAR (seen, c.opacity, 0.015f) << "drive " << c.drive;
    }

    // sin (5 t) is 1 at t = pi / 10 and -1 at t = 3 pi / 10: from stage 5 the bolt
    // stands 3 px further right at the first time than at the second.
    const auto right = juce::MathConstants<double>::pi / 10.0, left = 3.0 * right;

    const struct { float drive; int shift; } trembles[] { { 0.8f, 0 }, { 0.9f, 3 }, { 1.0f, 3 } };

    for (const auto& c : trembles)
    {
        const auto atRight = boltSeen (paintPosed (withoutBolt, { c.drive, right }), paintPosed (withBolt, { c.drive, right }));
        const auto atLeft = boltSeen (paintPosed (withoutBolt, { c.drive, left }), paintPosed (withBolt, { c.drive, left }));

        ASSERT_FALSE (atRight.isEmpty());
        EXPECT_TRUE (boltArea.expanded (3, 0).contains (atRight)) << atRight.toString();
        EXPECT_NEAR (atRight.getX() - atLeft.getX(), c.shift, 1) << "drive " << c.drive;
        EXPECT_NEAR (atRight.getRight() - atLeft.getRight(), c.shift, 1) << "drive " << c.drive;
    }
}

TEST (CharacterBolt, LetteringStandsInForMissingBoltArtwork)
{
    Processor processor;
    Editor plain (processor, blankArtwork());
    Editor lettered (processor, withArtwork (allFrames (bytesOf (emptyPicture())), broken));

    // "ゴ" runs down the right of the panel from y = 150, 52 apart; "ド" along its foot.
    const juce::Rectangle<int> rumbleColumn { 484, 100, 76, 400 }, thudRow { 20, 556, 430, 50 };

    const struct { float drive; int rumbles; bool thuds; } cases[] {
        { 0.6f, 0, false },      // stage 3: nothing yet
        { 0.7f, 4, false },
        { 0.8f, 4, true },
        { 0.9f, 5, true },
        { 1.0f, 6, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "drive " << c.drive);
        const auto without = paintPosed (plain, { c.drive });
        const auto with = paintPosed (lettered, { c.drive });

        const auto changed = [&] (juce::Rectangle<int> area)
        {
            return boundsWhere (with, area, [&] (int x, int y, juce::Colour colour)
            {
                return without.getPixelAt (x, y).getRed() - colour.getRed() > 8;
            });
        };

        const auto column = changed (rumbleColumn);

        if (c.rumbles == 0)
        {
            EXPECT_TRUE (column.isEmpty());
        }
        else
        {
            // The lowest glyph hangs about its centre, well clear of the next row's.
            const auto lastCentre = 150 + 52 * (c.rumbles - 1);
            EXPECT_GT (column.getBottom(), lastCentre + 5);
            EXPECT_LT (column.getBottom(), lastCentre + 40);
        }

        EXPECT_EQ (! changed (thudRow).isEmpty(), c.thuds);
        EXPECT_EQ (panelDifferences (without, with) > 0, c.rumbles > 0);
    }
}

//==============================================================================
TEST (CharacterFrames, EachStageShowsItsFramePlacedWhereItsCanvasAreaLiesOrTheInkCatIfItIsMissing)
{
    // Frame 3 (stage 2) fails to load; every other frame is a block of its own colour.
    std::array<ed::EmbeddedResource, ed::numCharacterFrames> frames;

    for (int i = 0; i < ed::numCharacterFrames; ++i)
        frames[(size_t) i] = bytesOf (colourFrame (i));

    frames[2] = broken;

    Processor processor;
    Editor editor (processor, withArtwork (frames, bytesOf (emptyPicture())));

    const struct { float drive; int frame; } cases[] {
        { 0.08f, 0 }, { 0.25f, 1 }, { 0.42f, -1 }, { 0.58f, 3 },
        { 0.75f, 4 }, { 5.0f / 6.0f, 5 }, { 0.92f, 5 }, { 1.0f, 5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "drive " << c.drive);
        const auto window = paintPosed (editor, { c.drive });

        for (int i = 0; i < ed::numCharacterFrames; ++i)
        {
            const auto shown = boundsWhere (window, window.getBounds(), [&] (int, int, juce::Colour p)
            {
                return near (p, frameColours[(size_t) i]);
            });

            if (i != c.frame)
            {
                EXPECT_TRUE (shown.isEmpty()) << "frame " << i + 1 << " at " << shown.toString();
                continue;
            }

            // The cat's area of the canvas, as the canvas lies on the page, trimmed by the panel.
            const auto area = ed::characterContentBounds[(size_t) i].toFloat();
            const auto k = ed::characterCanvasScale;
            const auto expected = juce::Rectangle<float> (area.getX() * k, area.getY() * k, area.getWidth() * k, area.getHeight() * k)
                                      .translated (ed::characterCanvasOrigin.x, ed::characterCanvasOrigin.y)
                                      .getIntersection (ed::panelChar);

            EXPECT_NEAR ((float) shown.getX(), expected.getX(), 1.5f);
            EXPECT_NEAR ((float) shown.getY(), expected.getY(), 1.5f);
            EXPECT_NEAR ((float) shown.getRight(), expected.getRight(), 1.5f);
            EXPECT_NEAR ((float) shown.getBottom(), expected.getBottom(), 1.5f);
        }

        // Only the stage whose frame is missing draws the cat in ink: its head
        // outline and features round the anchor.
        const auto head = juce::Rectangle<float> (200.0f, 210.0f).withCentre (ed::characterAnchor).toNearestInt();
        int inkInHead = 0;
        forEachPixel (head, [&] (int x, int y)
        {
            inkInHead += ! balloonArea.contains (x, y) && isInk (window.getPixelAt (x, y)) ? 1 : 0;
        });

        if (c.frame < 0)
            EXPECT_GT (inkInHead, 2000);
        else
            EXPECT_EQ (inkInHead, 0);
    }
}

//==============================================================================
TEST (CharacterVectorCat, EyesCloseForABlinkOnlyAtStagesZeroAndOne)
{
    Processor processor;
    Editor editor (processor, vectorCat());

    const auto c = ed::characterAnchor;     // no breathing at time 0
    const juce::Point<float> eyes[] { { c.x - 34.2f, c.y - 7.6f }, { c.x + 34.2f, c.y - 7.6f } };

    for (int stage = 0; stage <= 6; ++stage)
    {
        for (const auto blinkMs : { 0.0f, 120.0f })
        {
            SCOPED_TRACE (testing::Message() << "stage " << stage << ", blink " << blinkMs << " ms");
            const auto window = paintPosed (editor, { stageDrives[stage], 0.0, 0, blinkMs });
            const auto closed = blinkMs > 0.0f && stage <= 1;

            for (const auto e : eyes)
            {
                // A shut eye is one flat line, 3 px thick, 30 px long.
                const auto box = juce::Rectangle<float> (34.0f, 30.0f).withCentre (e).toNearestInt();
                const auto inked = boundsWhere (window, box, [] (int, int, juce::Colour p) { return isInk (p); });

                ASSERT_FALSE (inked.isEmpty());

                if (closed)
                {
                    EXPECT_LE (inked.getHeight(), 4) << inked.toString();
                    EXPECT_GE (inked.getWidth(), 28) << inked.toString();
                }
                else
                {
                    EXPECT_GT (inked.getHeight(), 6) << inked.toString();
                }
            }
        }
    }
}

TEST (CharacterVectorCat, AuraFlaresOnlyAtStagesTwoToFour)
{
    Processor processor;
    Editor editor (processor, vectorCat());

    for (int stage = 0; stage <= 6; ++stage)
    {
        const auto window = paintPosed (editor, { stageDrives[stage] });
        int yellow = 0;

        forEachPixel (panelInside, [&] (int x, int y)
        {
            yellow += ! balloonArea.contains (x, y) && isAuraYellow (window.getPixelAt (x, y)) ? 1 : 0;
        });

        if (stage >= 2 && stage <= 4)
            EXPECT_GT (yellow, 800) << "stage " << stage;
        else
            EXPECT_EQ (yellow, 0) << "stage " << stage;
    }
}

TEST (CharacterVectorCat, BreathesBelowSevenTenthsAndShakesItsFistFromStageFour)
{
    Processor processor;
    Editor editor (processor, vectorCat());

    // The top of the jacket's hem, left of the seam: it rides the breath.
    const auto hemRow = [] (const juce::Image& window)
    {
        for (int y = 500; y < 580; ++y)
            if (isInk (window.getPixelAt (200, y)))
                return y;
        return -1;
    };

    // sin (pi t) is 1 at t = 0.5: the cat sits 3 px lower than at t = 0 while it breathes.
    const struct { float drive; int drop; } breaths[] { { 0.08f, 3 }, { 0.58f, 3 }, { 0.69f, 3 }, { 0.7f, 0 }, { 0.92f, 0 }, { 1.0f, 0 } };

    for (const auto& c : breaths)
    {
        const auto rest = hemRow (paintPosed (editor, { c.drive, 0.0 }));
        ASSERT_GT (rest, 0) << "drive " << c.drive;
        EXPECT_EQ (hemRow (paintPosed (editor, { c.drive, 0.5 })) - rest, c.drop) << "drive " << c.drive;
    }

    // The fist's lower half, below both balloons: still at stage 3, shaking every tick from stage 4.
    const juce::Rectangle<int> fist { 355, 301, 70, 12 };

    for (int stage = 0; stage <= 6; ++stage)
    {
        const auto a = paintPosed (editor, { stageDrives[stage], 0.2, 0 });
        const auto b = paintPosed (editor, { stageDrives[stage], 0.2, 1 });
        const auto moved = ! editor_test::sameImages (a.getClippedImage (fist), b.getClippedImage (fist));

        EXPECT_EQ (moved, stage >= 4) << "stage " << stage;
    }
}
