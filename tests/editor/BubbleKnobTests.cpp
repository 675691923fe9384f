// The balloon that is the drive knob: what the cat says at each drive, the burst
// drawn when the balloon artwork is missing, how lettering is fitted, the read-out,
// and where the balloon lands on the page at every stage, dragged or pulsing.

#include "EditorTestHelpers.h"
#include "editor/BubbleKnob.h"
#include "editor/EditorInk.h"
#include "editor/EditorText.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    using Editor = PikoraSaturationAudioProcessorEditor;
    using Processor = PikoraSaturationAudioProcessor;
    namespace ed = pikora::editor;
    using ed::text;

    // Drives that are not finite get cases of their own in the tests below. NaN fails every
    // ordered comparison, so code that only clamps with < and > can let it through; the expected
    // answer for it is the same as for a drive of zero.
    constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
    // Infinity is expected to behave like a drive of zero too, not like full power, although
    // finite values above 1, such as 1.7 and 3.0, do count as full.
    constexpr auto infinity = std::numeric_limits<float>::infinity();

    // The page point the fallback burst is built around. It is not the middle of either artwork
    // rectangle used further down: those centres are (419, 219) for the calm balloon and (411,
    // 209) for the burst.
    const juce::Point<float> flashCentre { 418.0f, 228.0f };

    // The literals hold UTF-8, which juce::String does not accept through its plain const char*
    // constructor, so each line goes through text() first. Comparing whole arrays then checks the
    // wording and the line breaks together.
    juce::StringArray linesOf (std::initializer_list<const char*> utf8Lines)
    {
        juce::StringArray lines;

        for (const auto* line : utf8Lines)
            lines.add (text (line));

        return lines;
    }

    //==============================================================================
    // Painting the editor in a pose, at its design size, so one pixel is one unit.
    struct Pose
    {
        // The defaults are the resting pose: no drive, time zero, nothing dragged, Japanese. A
        // case that names only a drive, such as { c.drive }, therefore also gets an animation at
        // its zero point.
        float drive = 0.0f;
        double time = 0.0;
        Editor::Target drag = Editor::NoTarget;
        bool english = false;
    };

    // Works on the editor's own live state and overwrites four fields of it, leaving the others as
    // they were. Since all four are set on each call, one editor can serve a whole table of cases
    // without a drag or a language leaking from one case to the next.
    juce::Image paintPosed (Editor& editor, const Pose& pose)
    {
        auto state = editor.getLiveState();
        state.displayDrive = pose.drive;
        state.animTime = pose.time;
        state.dragTarget = pose.drag;
        state.uiEnglish = pose.english;
        editor.setLiveState (state);
        return editor_test::paintWindow (editor);
    }

    /** The smallest rectangle holding every pixel that `matches`. */
    juce::Rectangle<int> boundsWhere (const juce::Image& image, const std::function<bool (juce::Colour)>& matches)
    {
        // The search starts inside out, with the low edges at the image size and the high edges at
        // -1, so the first matching pixel sets all four. If nothing matches, right is still -1,
        // and that is the sign for an empty result.
        int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (matches (image.getPixelAt (x, y)))
                {
                    left = juce::jmin (left, x);
                    right = juce::jmax (right, x);
                    top = juce::jmin (top, y);
                    bottom = juce::jmax (bottom, y);
                }

        // The right and bottom edges of a juce::Rectangle are exclusive, hence the + 1. A single
        // match at (5, 7) gives the edges 5, 7, 6, 8, a rectangle one pixel wide and high.
        return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
    }

    int countIn (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& matches)
    {
        return editor_test::countPixels (image.getClippedImage (area), matches);
    }

    //==============================================================================
    // Balloon artwork in colours nothing else on the page uses: the whole canvas is
    // one opaque colour, so whatever the crop, the balloon is drawn as a solid block.
    bool isCalmGreen (juce::Colour c)     { return c.getGreen() > 150 && c.getRed() < 100 && c.getBlue() < 100; }
    // No pixel can pass both this test and the green one, as each wants its own channel above 150
    // and the other's below 100. An edge pixel blended with paper passes only while paper makes up
    // less than about 40 % of it, because paper's red of 247 soon lifts the blend to 100. The
    // bounds found this way can therefore be off by a fraction of a pixel.
    bool isBurstBlue (juce::Colour c)     { return c.getBlue() > 150 && c.getRed() < 100 && c.getGreen() < 100; }

    // The read-out's two inks, as they look over the green balloon.
    bool isRedLettering (juce::Colour c)  { return c.getRed() > 120 && c.getGreen() < 150 && c.getBlue() < 120; }
    // The green limit is looser than the other two because an antialiased edge mixes ink with the
    // pure green ground, which raises only the green channel. Red under 90 here and over 120 above
    // keep a pixel from counting as both inks.
    bool isInkLettering (juce::Colour c)  { return c.getRed() < 90 && c.getGreen() < 130 && c.getBlue() < 90; }

    // Testing the smallest channel means one channel below 250 is enough to fail. Paper, ink and
    // tinted edge pixels all fail, so the negation of this test picks out lettering inside a white
    // balloon, and its first failure on a walk outwards marks the balloon's edge.
    bool isBalloonWhite (juce::Colour c)
    {
        return juce::jmin (c.getRed(), c.getGreen(), c.getBlue()) >= 250;   // paper is 247, 242, 231
    }

    // An exact match, so a pixel the ink covers only in part does not count.
    bool isSolidInk (juce::Colour c)      { return c.getARGB() == ed::ink.getARGB(); }

    // A balloon's picture filled with one colour over its whole area.
    juce::MemoryBlock solidBalloonPng (ed::artwork::Area balloon, juce::Colour colour)
    {
        return editor_test::artworkPng (ed::toRectangle (ed::artwork::keptArea (balloon)),
                                        [colour] (juce::Graphics& g) { g.fillAll (colour); });
    }

    const ed::EditorResources& colourCodedBalloons()
    {
        // The resources are given the address and size of these bytes, so the blocks must live as
        // long as anything painting from them. As function statics they last until the program
        // ends, and they are initialised before the resources below that point at them. Being
        // static, they can also be used in the lambda without a capture.
        static const auto calm = solidBalloonPng (ed::artwork::balloonCalm, juce::Colour (0xff00ff00));
        static const auto burst = solidBalloonPng (ed::artwork::balloonBurst, juce::Colour (0xff0000ff));

        static const auto resources = []
        {
            // Starts from a copy of the shipped set, so the faces and the other pictures stay real
            // and only the two balloons differ.
            auto r = ed::shippedResources();
            r.balloonCalm = { calm.getData(), (int) calm.getSize() };
            r.balloonBurst = { burst.getData(), (int) burst.getSize() };
            return r;
        }();

        return resources;
    }

    // Both balloons plain white blocks: inside one, every other pixel is lettering.
    const ed::EditorResources& whiteBalloons()
    {
        // White is chosen to match the white ground of the hand-lettered image in the lettering
        // test, which lets the two be compared pixel by pixel. The static storage matters here for
        // the same reason as for the coloured balloons.
        static const auto calm = solidBalloonPng (ed::artwork::balloonCalm, juce::Colours::white);
        static const auto burst = solidBalloonPng (ed::artwork::balloonBurst, juce::Colours::white);

        static const auto resources = []
        {
            auto r = ed::shippedResources();
            r.balloonCalm = { calm.getData(), (int) calm.getSize() };
            r.balloonBurst = { burst.getData(), (int) burst.getSize() };
            return r;
        }();

        return resources;
    }

    // This range, the yellow and the dark one do not overlap: red needs green below 70, yellow
    // needs it between 161 and 199, and dark needs red below 70. Blends between two inks mostly
    // fall outside all three, so the counts are of clear colour.
    bool isRed (juce::Colour c)      { return c.getRed() > 190 && c.getGreen() < 70 && c.getBlue() < 90; }
    bool isYellow (juce::Colour c)   { return c.getRed() > 220 && c.getGreen() > 160 && c.getGreen() < 200 && c.getBlue() < 50; }
    bool isDark (juce::Colour c)     { return c.getRed() < 70 && c.getGreen() < 70 && c.getBlue() < 70; }

    const ed::EditorResources& missingBalloons()
    {
        // Bytes that are present but are not a picture, so decoding fails and the editor has to
        // draw the balloon itself. The array is static because the resources keep pointing at it.
        static const char garbage[] = "no balloon here";

        static const auto resources = []
        {
            auto r = ed::shippedResources();
            r.balloonCalm = { garbage, (int) sizeof (garbage) };
            r.balloonBurst = { garbage, (int) sizeof (garbage) };
            return r;
        }();

        return resources;
    }

    //==============================================================================
    struct Outline
    {
        // Corners come in drawing order, which for a burst means tips at even indices and valleys
        // at odd ones. One test unpacks this struct with a structured binding, so the order of the
        // two fields matters.
        std::vector<juce::Point<float>> corners;
        int closes = 0;
    };

    // Only the start of a sub-path and straight lines add a corner. A curve would add none, and
    // closing the path adds none either, so a burst drawn with curves, or one that repeats its
    // first point before closing, shows up as a wrong corner count.
    Outline outlineOf (const juce::Path& path)
    {
        Outline outline;

        for (juce::Path::Iterator it (path); it.next();)
        {
            if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
                outline.corners.emplace_back (it.x1, it.y1);
            else if (it.elementType == juce::Path::Iterator::closePath)
                ++outline.closes;
        }

        return outline;
    }

    // The path is a temporary, but it lives until the end of the full expression, and outlineOf
    // copies the points out of it, so nothing returned here refers back to it.
    std::vector<juce::Point<float>> flashCorners (float radius, int spikes)
    {
        return outlineOf (ed::buildFlashBubble (flashCentre, radius, spikes, ed::flashBubbleValleyRatio)).corners;
    }

    // A corner's distance from the centre once the burst's vertical squash is undone.
    float reachOf (juce::Point<float> corner, juce::Point<float> centre)
    {
        // The burst is drawn at 0.8 of its height. A corner 80 units straight above the centre has
        // a reach of 80 / 0.8 = 100, the same as one 100 units to the side, so tips can be judged
        // against one radius whatever their direction.
        return std::hypot (corner.x - centre.x, (corner.y - centre.y) / 0.8f);
    }

    // The pixel that covers a point of the page.
    juce::Colour pixelUnder (const juce::Image& page, juce::Point<float> p)
    {
        // Rounds down rather than towards zero: (418.7, 228.2) lies in pixel (418, 228), and -0.5
        // belongs to pixel -1, outside the page, where a plain cast would pick pixel 0. This holds
        // because the page is painted at one pixel per unit.
        return page.getPixelAt ((int) std::floor (p.x), (int) std::floor (p.y));
    }

    // How far a 4-unit outline reaches in from a corner, along the line back to the
    // centre: its half width at a valley, more at a sharp tip, where the two edges
    // close in on that line.
    float outlineDepthAt (juce::Point<float> corner, juce::Point<float> previous, juce::Point<float> next,
                          juce::Point<float> centre)
    {
        constexpr float halfWidth = 2.0f;
        // A unit vector, so its dot product with the unit vector along an edge is the cosine of
        // the angle between them. The corner must not lie on the centre, nor on a neighbour, or
        // the division has no meaning.
        const auto inward = (centre - corner) / centre.getDistanceFrom (corner);
        // Starting at a right angle sets the least depth. At a valley both edges lean outwards,
        // more than 90 degrees from the inward line, so this start value stays and the depth is 2
        // / sin 90 = 2, the half width.
        auto narrowest = juce::MathConstants<float>::halfPi;

        for (const auto neighbour : { previous, next })
        {
            const auto along = (neighbour - corner) / neighbour.getDistanceFrom (corner);
            // Rounding can push the dot product of two unit vectors just past 1, where acos
            // returns NaN, hence the limit. The smaller of the two angles wins because the edge
            // nearer the line covers it furthest in.
            narrowest = juce::jmin (narrowest, std::acos (juce::jlimit (-1.0f, 1.0f, inward.getDotProduct (along))));
        }

        // An edge at 30 degrees to the inward line gives 2 / 0.5 = 4 units of ink along that line,
        // twice the half width.
        return halfWidth / std::sin (narrowest);
    }

    // Walking out from `start` towards and past `corner`, the distance from the
    // centre at which the balloon's white fill first gives way.
    float whiteEndsAt (const juce::Image& page, juce::Point<float> centre, juce::Point<float> corner, float startShare)
    {
        // The result is in page units along this line, without undoing the vertical squash, so it
        // must be compared with plain distances and not with reachOf.
        const auto direction = corner - centre;
        const auto length = direction.getDistanceFromOrigin();

        // Starting part of the way out steps over the lettering in the middle. For a corner 78
        // units away and a share of 0.75 the walk runs from 58.5 to just under 117 in quarter
        // units. If the starting pixel is not white, its distance is returned at once.
        for (auto distance = startShare * length; distance < 1.5f * length; distance += 0.25f)
        {
            const auto p = centre + direction * (distance / length);

            if (! isBalloonWhite (pixelUnder (page, p)))
                return distance;
        }

        // White that never ends gives a distance far beyond the corner, so the caller's upper
        // limit fails instead of the walk passing unnoticed.
        return 1.5f * length;
    }
}

//==============================================================================
TEST (BubbleSpeech, WordsFollowTheDriveRowByRow)
{
    // The pairs 0.0599 and 0.06, and 0.5199 and 0.52, hold a step from both sides: the threshold
    // itself belongs to the louder row. 0.9949 is the last value listed before the full power
    // cries take over at 0.995.
    const struct { float drive; juce::StringArray japanese; const char* english; bool emphatic; } cases[] {
        { -0.5f,      linesOf ({ "…" }),                           "...",             false },
        { 0.0f,       linesOf ({ "…" }),                           "...",             false },
        { 0.0599f,    linesOf ({ "…" }),                           "...",             false },
        { 0.06f,      linesOf ({ "キタ…？" }),                      "Yes...?",         false },
        { 0.2f,       linesOf ({ "キタキタ…" }),                    "Yes, yes...",     false },
        { 0.36f,      linesOf ({ "キタキタキタ" }),                  "Yes yes yes",     false },
        { 0.5199f,    linesOf ({ "キタキタキタ" }),                  "Yes yes yes",     false },
        { 0.52f,      linesOf ({ "キタキタ", "キタキタ！" }),         "YES YES YES!",    true },
        { 0.68f,      linesOf ({ "キタキタキタ", "キタキタ！！" }),   "YEEESSS!!!",      true },
        { 0.84f,      linesOf ({ "キタキタキタ", "キタキタキタ！！！" }), "YEEEEAAAHHH!!!!", true },
        { 0.9949f,    linesOf ({ "キタキタキタ", "キタキタキタ！！！" }), "YEEEEAAAHHH!!!!", true },
        { notANumber, linesOf ({ "…" }),                           "...",             false },
        { infinity,   linesOf ({ "…" }),                           "...",             false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "drive " << c.drive);

        // At full power 3.0 s would fall in the third 1.4 s slot, so a cry that started cycling
        // too early would show up as a difference between the two times.
        for (const auto time : { 0.0, 3.0 })   // below full power time changes nothing
        {
            const auto japanese = ed::bubbleSpeechFor (c.drive, false, time);
            const auto english = ed::bubbleSpeechFor (c.drive, true, time);

            EXPECT_EQ (japanese.lines, c.japanese);
            EXPECT_EQ (english.lines, juce::StringArray (c.english));

            for (const auto& speech : { japanese, english })
            {
                EXPECT_EQ (speech.emphatic, c.emphatic);
                EXPECT_FALSE (speech.fullPower);
            }
        }
    }
}

TEST (BubbleSpeech, FullPowerCriesChangeEveryOnePointFourSeconds)
{
    // The cry follows from the number of whole 1.4 s slots passed, modulo four: 1.5 s is slot 1,
    // 2.9 s slot 2, 4.3 s slot 3, and 6.0 s slot 4, which is the first cry again. At 5.6e9 s the
    // slot is 4,000,000,000, more than a signed 32-bit integer holds, and still a multiple of
    // four, so the first cry is expected.
    const struct { float drive; double time; const char* japanese; const char* english; } cases[] {
        { 0.995f, 0.0,   "フルパワー！！",     "FULL POWER!!" },
        { 1.0f,   1.39,  "フルパワー！！",     "FULL POWER!!" },
        { 1.0f,   1.5,   "最終形態！！",       "FINAL FORM!!" },
        { 1.0f,   2.9,   "脳汁ブシャー！！！", "MIND BLOWN!!!" },
        { 1.0f,   4.3,   "限界突破！！！",     "LIMIT BREAK!!!" },
        { 1.0f,   6.0,   "フルパワー！！",     "FULL POWER!!" },      // the four repeat every 5.6 s
        { 1.0f,   -2.0,  "フルパワー！！",     "FULL POWER!!" },      // time before zero counts as zero
        { 1.0f,   std::numeric_limits<double>::quiet_NaN(), "フルパワー！！", "FULL POWER!!" },
        { 1.0f,   5.6e9, "フルパワー！！",     "FULL POWER!!" },      // years of animation
        { 3.0f,   1.5,   "最終形態！！",       "FINAL FORM!!" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "drive " << c.drive << ", time " << c.time);

        const auto japanese = ed::bubbleSpeechFor (c.drive, false, c.time);
        const auto english = ed::bubbleSpeechFor (c.drive, true, c.time);

        EXPECT_EQ (japanese.lines, juce::StringArray (text (c.japanese)));
        EXPECT_EQ (english.lines, juce::StringArray (text (c.english)));

        for (const auto& speech : { japanese, english })
        {
            EXPECT_TRUE (speech.emphatic);
            EXPECT_TRUE (speech.fullPower);
        }
    }
}

TEST (BubbleSpeech, EnglishSpeaksOneLineJapaneseTwoFromTheShoutOn)
{
    // The lettering grows from 26 + 22 d to 36 exactly where the second line comes.
    for (int step = 0; step <= 995; ++step)
    {
        // Dividing a whole step, rather than adding 0.001 each time, lands on the same floats as
        // the literals. Step 520 is exactly 0.52f and step 995 exactly 0.995f, so the comparisons
        // below switch at the intended steps.
        const auto d = (float) step / 1000.0f;
        SCOPED_TRACE (testing::Message() << "drive " << d);

        EXPECT_EQ (ed::bubbleSpeechFor (d, true, 0.0).lines.size(), 1);
        EXPECT_EQ (ed::bubbleSpeechFor (d, false, 0.0).lines.size(), d >= 0.52f && d < 0.995f ? 2 : 1);
    }
}

//==============================================================================
TEST (FlashBubble, TipsAndValleysAlternateAroundTheCentre)
{
    // 14 and 22 are the spike counts at drive 0 and at drive 1. A single spike is the smallest
    // burst that can be drawn: one tip and one valley, half a turn apart.
    for (const auto spikes : { 1, 14, 22 })
    {
        SCOPED_TRACE (testing::Message() << spikes << " spikes");
        constexpr float radius = 100.0f;

        const auto burst = ed::buildFlashBubble (flashCentre, radius, spikes, ed::flashBubbleValleyRatio);
        const auto [corners, closes] = outlineOf (burst);

        // Stops the test on a wrong count, since the lines below index into the corners.
        ASSERT_EQ (corners.size(), (size_t) (2 * spikes));
        EXPECT_EQ (closes, 1);

        // The first tip points straight up.
        EXPECT_NEAR (corners[0].x, flashCentre.x, radius * 0.04f);
        // The shortest tip reaches 0.9 of the radius, and the squash leaves 0.72 of that upwards:
        // 72 units here against the 70 asked for. A tilt of 0.03 rad moves the longest tip about
        // 110 x 0.03 = 3.3 units sideways, inside the 4 allowed above.
        EXPECT_LT (corners[0].y, flashCentre.y - 0.7f * radius);

        // Low enough that the first tip is never taken for a wrapped angle, even when its small
        // tilt makes its angle slightly negative.
        auto previousAngle = -juce::MathConstants<float>::pi;

        for (size_t i = 0; i < corners.size(); ++i)
        {
            SCOPED_TRACE (testing::Message() << "corner " << i);
            const auto reach = reachOf (corners[i], flashCentre);

            if (i % 2 == 0)
            {
                // Tips vary in length by up to a tenth either way, and the extra 0.01 is for float
                // rounding.
                EXPECT_GE (reach, 0.9f * radius - 0.01f);
                EXPECT_LE (reach, 1.1f * radius + 0.01f);
            }
            else
            {
                // Valleys do not vary, so they get a single value. Writing 0.76 out here also pins
                // the shared ratio constant that the burst is built with.
                EXPECT_NEAR (reach, 0.76f * radius, 0.01f);
            }

            // Clockwise on screen: the angle, measured from straight up, keeps growing
            // and stays within 0.03 rad of its even share of the turn.
            const auto angle = std::atan2 ((corners[i].y - flashCentre.y) / 0.8f, corners[i].x - flashCentre.x)
                             + juce::MathConstants<float>::halfPi;
            // atan2 plus a quarter turn runs from -pi/2 to 3 pi/2, so corners in the upper left
            // come back negative. With 14 spikes the last corner, 27, reads about -0.22 and
            // becomes 6.06 after a full turn is added, which is its share of 27 pi / 14. The slack
            // of 0.1 keeps a slight step back from being mistaken for a wrap.
            const auto unwrapped = angle < previousAngle - 0.1f ? angle + juce::MathConstants<float>::twoPi : angle;
            // There are two corners to a spike, so neighbours are pi / spikes apart. At 22 spikes
            // that is 0.143 rad, and two opposite tilts of 0.03 still leave the angle growing.
            EXPECT_NEAR (unwrapped, (float) i * juce::MathConstants<float>::pi / (float) spikes, 0.0301f);
            previousAngle = unwrapped;
        }

        // The same burst every frame.
        EXPECT_TRUE (burst == ed::buildFlashBubble (flashCentre, radius, spikes, ed::flashBubbleValleyRatio));
    }

    // Zero and negative counts are both accepted and give an empty path.
    for (const auto spikes : { 0, -3 })
        EXPECT_TRUE (ed::buildFlashBubble (flashCentre, 100.0f, spikes, ed::flashBubbleValleyRatio).isEmpty())
            << spikes << " spikes";
}

TEST (FlashBubble, SpikesAndWordsGrowWithTheDrive)
{
    // The spike counts agree with 14 + 8 d rounded to the nearest: 0.0625 gives 14.5 and so 15,
    // 0.58 gives 18.64 and so 19. The number of words agrees with 1 + 7 d rounded down, which is
    // why 0.99 still has seven and only 1.0 has eight. The bangs take a line of their own, after
    // the words.
    const struct { float drive; int spikes; juce::StringArray lines; } cases[] {
        { 0.0f,       14, linesOf ({ "キタ…" }) },
        { 0.0625f,    15, linesOf ({ "キタ…" }) },                          // 0.5 spikes rounds up
        { 0.0999f,    15, linesOf ({ "キタ…" }) },
        { 0.1f,       15, linesOf ({ "キタ" }) },                           // no ellipsis, no bang yet
        { 0.2f,       16, linesOf ({ "キタキタ", "！" }) },
        { 0.3f,       16, linesOf ({ "キタキタ", "キタ", "！" }) },
        { 0.5f,       18, linesOf ({ "キタキタ", "キタキタ", "！！" }) },
        { 0.58f,      19, linesOf ({ "キタキタキタ", "キタキタ", "！！" }) },   // three to a line from 4/7
        { 0.99f,      22, linesOf ({ "キタキタキタ", "キタキタキタ", "キタ", "！！！！" }) },
        { 1.0f,       22, linesOf ({ "キタキタキタ", "キタキタキタ", "キタキタ", "！！！！" }) },
        { notANumber, 14, linesOf ({ "キタ…" }) },
        { -1.0f,      14, linesOf ({ "キタ…" }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "drive " << c.drive);
        EXPECT_EQ (ed::flashBubbleSpikes (c.drive), c.spikes);
        EXPECT_EQ (ed::flashBubbleLines (c.drive), c.lines);
    }
}

//==============================================================================
TEST (BalloonTextFit, SqueezesToEightyPercentThenShrinksToEightUnits)
{
    juce::Typeface::Ptr face;
    const auto font = ed::fontFromEmbeddedFace (face, ed::shippedResources().displayFace, 36.0f, juce::Font::bold);
    // Stops here if the embedded face did not load, because the widths below are meant to be
    // measured with it.
    ASSERT_NE (face, nullptr);

    // The widest line decides.
    const juce::StringArray lines { "YES", "YES YES YES!" };
    const auto natural = ed::widestLineWidth (font, lines);
    // Each limit below is a share of this width, so a width of zero would make the whole table
    // meaningless.
    ASSERT_GT (natural, 100.0f);
    EXPECT_FLOAT_EQ (natural, ed::widestLineWidth (font, { "YES YES YES!" }));

    // Squeezing comes first and stops at 0.8; only what is still missing is taken from the height.
    // A share of 0.6 gives a scale of 0.8 and a height of 36 x 0.6 / 0.8 = 27. A share of 0.05
    // would give 2.25, so the 8 unit floor applies, and there the text may stay wider than
    // allowed. A negative limit ends at the same floor.
    const struct { float allowedShare; float scale, height; } cases[] {
        { 1.5f,   1.0f,  36.0f },
        { 1.0f,   1.0f,  36.0f },                  // a line that just fits is left alone
        { 0.9f,   0.9f,  36.0f },                  // squeezed only
        { 0.8f,   0.8f,  36.0f },
        { 0.6f,   0.8f,  36.0f * 0.6f / 0.8f },    // squeezed all it may, then smaller
        { 0.05f,  0.8f,  8.0f },                   // never below 8 units
        { -1.0f,  0.8f,  8.0f },
    };

    for (const auto& c : cases)
    {
        const auto allowed = c.allowedShare * natural;
        SCOPED_TRACE (testing::Message() << "allowed " << allowed << " of " << natural);

        const auto fitted = ed::fitLinesToWidth (font, lines, allowed);
        EXPECT_NEAR (fitted.getHorizontalScale(), c.scale, 0.002f);
        EXPECT_NEAR (fitted.getHeight(), c.height, 0.05f);
        // Fitting may change the height and the horizontal scale but has to keep the embedded
        // face.
        EXPECT_EQ (fitted.getTypefacePtr(), font.getTypefacePtr());

        if (c.height > 8.0f)
        {
            EXPECT_LE (ed::widestLineWidth (fitted, lines), juce::jmax (allowed, natural) * 1.01f);
        }
    }

    // Nothing to measure: nothing to fit.
    for (const auto& empty : { juce::StringArray(), juce::StringArray { "" } })
    {
        // Half a unit is a limit that would drive real text down to the floor, so an unchanged
        // font shows that a width of zero is left alone.
        const auto fitted = ed::fitLinesToWidth (font, empty, 0.5f);
        EXPECT_FLOAT_EQ (fitted.getHorizontalScale(), 1.0f);
        EXPECT_FLOAT_EQ (fitted.getHeight(), 36.0f);
    }
}

TEST (DriveReadout, ShowsTheWholePercentHeldWithinZeroToHundred)
{
    // 0.125 is exact in binary, so 12.5 is a true half and tells rounding away from zero (13) from
    // rounding to even (12). The read-out reaches 100 % at 0.995, the same drive at which the full
    // power cries begin. Large finite drives are held at 100, while infinity reads 0.
    const struct { float drive; const char* text; } cases[] {
        { 0.0f,       "DRIVE 0%" },
        { 0.42f,      "DRIVE 42%" },
        { 0.125f,     "DRIVE 13%" },     // halves round away from zero
        { 0.9949f,    "DRIVE 99%" },
        { 0.995f,     "DRIVE 100%" },
        { 1.0f,       "DRIVE 100%" },
        { 1.7f,       "DRIVE 100%" },
        { -0.2f,      "DRIVE 0%" },
        { notANumber, "DRIVE 0%" },
        { infinity,   "DRIVE 0%" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ed::driveReadoutText (c.drive), juce::String (c.text)) << "drive " << c.drive;
}

//==============================================================================
TEST (BubbleKnobPainting, ArtworkBalloonTakesItsStageRectangle)
{
    // Declared before the editor, so it is destroyed after it; the editor refers to its processor
    // for as long as it exists.
    Processor processor;
    Editor editor (processor, colourCodedBalloons());

    // Written out as numbers rather than asked of the editor, so the page is checked against
    // something independent of the code that places the balloon.
    const juce::Rectangle<float> calm { 288.0f, 140.0f, 262.0f, 158.0f };
    const juce::Rectangle<float> burst { 270.0f, 124.0f, 282.0f, 170.0f };

    // Scaling about the centre moves opposite edges by equal amounts. At 1.012 the 282 wide burst
    // grows by 3.4 units, 1.7 on each side, and the 170 high one by only 1 above and below, so
    // with a tolerance of one unit it is the left and right edges that reveal this pulse.
    const auto pulsed = [] (juce::Rectangle<float> r, float scale) { return r.withSizeKeepingCentre (r.getWidth() * scale, r.getHeight() * scale); };
    // A drag adds 3 units on each side and replaces the pulse: the dragged cases are painted at
    // 0.05 s, where a pulse would be at its widest, yet no scale is expected.
    const auto dragged = [] (juce::Rectangle<float> r) { return r.expanded (3.0f); };

    // At 0.05 s the 5 Hz pulse is at its widest, at 0.15 s at its narrowest.
    const struct { const char* name; Pose pose; bool isBurst; juce::Rectangle<float> expected; } cases[] {
        { "stage 0",                  { 0.0f,  0.05 },                    false, calm },
        { "stage 1",                  { 0.2f,  0.05 },                    false, calm },
        { "stage 2",                  { 0.4f,  0.05 },                    false, calm },
        { "stage 3, 66.6 %",          { 0.666f, 0.05 },                   false, calm },
        { "stage 4, 66.7 %",          { 0.667f, 0.05 },                   true,  burst },
        { "stage 4 does not pulse",   { 0.8f,  0.05 },                    true,  burst },
        { "stage 5 at its widest",    { 0.9f,  0.05 },                    true,  pulsed (burst, 1.012f) },
        { "stage 5 at its narrowest", { 0.9f,  0.15 },                    true,  pulsed (burst, 0.988f) },
        { "stage 5 at rest",          { 0.9f,  0.0 },                     true,  burst },
        { "full power",               { 1.0f,  0.05 },                    true,  pulsed (burst, 1.03f) },
        { "just below full power",    { 0.994f, 0.05 },                   true,  pulsed (burst, 1.012f) },
        { "dragged, calm",            { 0.2f,  0.05, Editor::Bubble },    false, dragged (calm) },
        { "dragged, stage 5",         { 0.9f,  0.05, Editor::Bubble },    true,  dragged (burst) },
        { "dragged, full power",      { 1.0f,  0.05, Editor::Bubble },    true,  dragged (burst) },
        { "the cat dragged",          { 0.9f,  0.05, Editor::Character }, true,  pulsed (burst, 1.012f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto page = paintPosed (editor, c.pose);

        // Each picture is a solid block of its own colour, so the bounds of that colour are the
        // balloon's rectangle, and lettering inside it does not change them.
        const auto found = boundsWhere (page, c.isBurst ? isBurstBlue : isCalmGreen);
        EXPECT_TRUE (boundsWhere (page, c.isBurst ? isCalmGreen : isBurstBlue).isEmpty()) << "the other balloon is drawn too";

        // One unit of slack covers edge pixels that are only partly balloon. The right and bottom
        // edges found are exclusive, so they compare directly with those of the float rectangle.
        EXPECT_NEAR ((float) found.getX(), c.expected.getX(), 1.0f);
        EXPECT_NEAR ((float) found.getY(), c.expected.getY(), 1.0f);
        EXPECT_NEAR ((float) found.getRight(), c.expected.getRight(), 1.0f);
        EXPECT_NEAR ((float) found.getBottom(), c.expected.getBottom(), 1.0f);
    }
}

TEST (BubbleKnobPainting, WordsAreLetteredAtTheirSizePlaceAndStyle)
{
    // The words inside a white balloon, from its top down to the read-out, against
    // the same words lettered by hand: font size 26 + 22 d for one line, 36 for two,
    // 50 at full power (fitted to the balloon's width less 24, or plus 20 at full
    // power); the lines stacked 1.02 font heights apart about a centre 64 units
    // below the balloon's top (70 when shouted); each line's glyph seed 907 + 13 i.
    // At time 0 neither the balloon nor the words pulse.
    Processor processor;
    Editor editor (processor, whiteBalloons());

    // Holds the arguments of drawPikoraGlyphs that depend on how loud the words are. The objects
    // are filled by position, so a field moved here would silently shift the values below.
    struct Style
    {
        const char* name;
        float maxTilt, baselineJitter;
        juce::Colour fill, outline;
        float outlineWidth;
        juce::Colour halo;
        float haloWidth;
    };

    // Stands for no outline or no halo, together with a width of zero.
    const auto none = juce::Colours::transparentBlack;
    const Style plain     { "plain ink",                    2.0f, 0.8f, ed::ink, none,    0.0f, none,       0.0f };
    const Style shouted   { "red with an ink outline",      5.0f, 1.6f, ed::red, ed::ink, 2.2f, none,       0.0f };
    const Style fullPower { "red with a yellow halo",       7.0f, 2.4f, ed::red, ed::ink, 2.2f, ed::yellow, 5.0f };

    // The table holds references to the styles above, so those have to be declared first and
    // outlive it.
    const struct { float drive; bool english; int lines; float fontSize; float centre; const Style& style; } cases[] {
        { 0.1f,  true,  1, 26.0f + 22.0f * 0.1f,  64.0f, plain },     // Yes...?
        { 0.3f,  false, 1, 26.0f + 22.0f * 0.3f,  64.0f, plain },     // キタキタ…
        { 0.45f, true,  1, 26.0f + 22.0f * 0.45f, 64.0f, plain },
        { 0.6f,  true,  1, 26.0f + 22.0f * 0.6f,  70.0f, shouted },   // YES YES YES!
        { 0.6f,  false, 2, 36.0f,                 70.0f, shouted },   // two lines from the shout on
        { 0.9f,  false, 2, 36.0f,                 70.0f, shouted },   // the burst balloon
        { 0.9f,  true,  1, 26.0f + 22.0f * 0.9f,  70.0f, shouted },
        { 1.0f,  true,  1, 50.0f,                 70.0f, fullPower }, // FULL POWER!!
        { 1.0f,  false, 1, 50.0f,                 70.0f, fullPower },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "drive " << c.drive << (c.english ? ", English, " : ", Japanese, ") << c.style.name);

        // Time zero also selects the first of the full power cries, the one fetched for comparison
        // below.
        const auto page = paintPosed (editor, { c.drive, 0.0, Editor::NoTarget, c.english });

        const auto speech = ed::bubbleSpeechFor (c.drive, c.english, 0.0);
        // The loop below reads this many lines, so a different count must stop the test first.
        ASSERT_EQ (speech.lines.size(), c.lines);

        // Taken from the editor on purpose: the words are judged relative to their balloon here,
        // while the balloon's own place is checked by the stage rectangle test.
        const auto balloon = editor.bubbleBounds (c.drive);
        // For the burst balloon, 282 wide, this gives 258 when shouted and 302 at full power,
        // where the words may stick out on both sides. The calm balloon, 262 wide, allows 238.
        const auto allowed = speech.fullPower ? balloon.getWidth() + 20.0f : balloon.getWidth() - 24.0f;
        const auto font = ed::fitLinesToWidth (editor.pikoraFont (c.fontSize), speech.lines, allowed);
        const auto lineHeight = 1.02f * font.getHeight();

        // As large as the page, so the same coordinates and the same clip rectangle apply to both
        // pictures.
        juce::Image expected (juce::Image::RGB, page.getWidth(), page.getHeight(), true);
        {
            juce::Graphics g (expected);
            g.fillAll (juce::Colours::white);

            for (int i = 0; i < c.lines; ++i)
            {
                // The offset is symmetric about the centre: one line sits on it, and two lines sit
                // half a line height above and below. Unsqueezed at size 36 that is 36.72 / 2 =
                // 18.36 units either way.
                const juce::Point<float> centre { balloon.getCentreX(),
                                                  balloon.getY() + c.centre + ((float) i - (float) (c.lines - 1) / 2.0f) * lineHeight };
                // Tilt and jitter depend on the seed, so it must be the same one the editor uses
                // or the letters would lean differently. The first line uses 907 and the second
                // 920.
                ed::drawPikoraGlyphs (g, speech.lines[i], font, centre, c.style.maxTilt, 0.08f, c.style.baselineJitter,
                                      907 + 13 * i, c.style.fill, c.style.outline, c.style.outlineWidth,
                                      c.style.halo, c.style.haloWidth);
            }
        }

        // Down to just above the read-out (108 below the top, 112 when shouted).
        const auto words = balloon.withHeight (106.0f).toNearestInt();
        const auto painted = page.getClippedImage (words);

        // Small differences in blending are allowed, but a black or red edge that has moved on
        // white differs by far more than 16.
        EXPECT_LE (editor_test::largestDifference (painted, expected.getClippedImage (words)), 16);

        // The inks, as a musician sees them.
        const auto lettered = countIn (page, words, [] (juce::Colour p) { return ! isBalloonWhite (p); });
        // The editor and the expected picture draw with the same function, so if it drew nothing
        // the comparison above would still pass. This count rules that out.
        EXPECT_GT (lettered, 300);
        EXPECT_GT (countIn (page, words, isDark), lettered / 10);
        // Compares two yes or no answers, so the plain style also fails if red appears in
        // quantity, not only the loud styles if it is absent.
        EXPECT_EQ (countIn (page, words, isRed) > lettered / 10, c.style.fill == ed::red);
        EXPECT_EQ (countIn (page, words, isYellow) > lettered / 20, c.style.haloWidth > 0.0f);
    }
}

TEST (BubbleKnobPainting, ReadoutTurnsRedWhileTheDriveIsDragged)
{
    Processor processor;
    Editor editor (processor, colourCodedBalloons());

    // Around the read-out of the calm balloon at 0.42, dragged or not, under the words.
    const juce::Rectangle<int> readout { 340, 244, 160, 28 };

    // The cat counts as a handle for the drive as well as the balloon does, while dragging the
    // input or output knob leaves the read-out in ink.
    const struct { Editor::Target drag; bool red; } cases[] {
        { Editor::NoTarget,   false },
        { Editor::Bubble,     true },
        { Editor::Character,  true },
        { Editor::InputKnob,  false },
        { Editor::OutputKnob, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "dragging target " << (int) c.drag);
        const auto page = paintPosed (editor, { 0.42f, 0.0, c.drag });

        const auto redPixels = countIn (page, readout, isRedLettering);
        const auto inkPixels = countIn (page, readout, isInkLettering);

        // The expected ink must be clearly there and the other entirely absent, so a read-out
        // painted in both colours fails.
        EXPECT_GT (c.red ? redPixels : inkPixels, 20);
        EXPECT_EQ (c.red ? inkPixels : redPixels, 0);
    }
}

//==============================================================================
TEST (BubbleKnobPainting, MissingArtworkDrawsASpikyBurstThatGrowsWithTheDrive)
{
    Processor processor;
    Editor editor (processor, missingBalloons());

    // Where the lettering in the middle of the burst may hide its edge.
    const struct { float drive; bool english; int spikes; float radius; juce::Point<float> lettering; } cases[] {
        { 0.0f, false, 14,  78.0f, { 32.0f, 14.0f } },
        { 0.0f, true,  14,  78.0f, { 32.0f, 14.0f } },
        { 1.0f, false, 22, 118.0f, { 126.0f, 42.0f } },
        { 1.0f, true,  22, 118.0f, { 126.0f, 42.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "drive " << c.drive << (c.english ? ", English" : ", Japanese"));
        const auto page = paintPosed (editor, { c.drive, 0.0, Editor::NoTarget, c.english });

        // Walking out from the middle towards each corner of the expected burst, the
        // white fill must end at that corner's own ink outline. Antialiasing greys
        // the pixel the outline only touches, which along the walk costs most at
        // the sharpest tips.
        const auto corners = flashCorners (c.radius, c.spikes);
        // The corners form a ring, and this size is used to step around it. Adding n before
        // subtracting one keeps the unsigned index from wrapping below zero: for corner 0 of 28,
        // (0 + 28 - 1) % 28 is 27.
        const auto n = corners.size();
        auto checked = 0;

        for (size_t i = 0; i < n; ++i)
        {
            constexpr float walkFrom = 0.75f;
            const auto start = flashCentre + (corners[i] - flashCentre) * walkFrom;

            // Skips walks that would begin on the words. At full drive a valley level with the
            // centre starts 0.75 x 0.76 x 118 = 67 units out, inside the 126 reserved for
            // lettering, so it is left out.
            if (std::abs (start.x - flashCentre.x) < c.lettering.x && std::abs (start.y - flashCentre.y) < c.lettering.y)
                continue;

            const auto depth = outlineDepthAt (corners[i], corners[(i + n - 1) % n], corners[(i + 1) % n], flashCentre);
            // The corner lies on the middle of the outline, so the white stops short of it by the
            // depth of ink on the inner side.
            const auto expected = corners[i].getDistanceFrom (flashCentre) - depth;
            const auto edge = whiteEndsAt (page, flashCentre, corners[i], walkFrom);

            SCOPED_TRACE (testing::Message() << (i % 2 == 0 ? "tip " : "valley ") << i / 2);
            // The lower limit loosens with the depth: for a valley, with a depth of 2, the edge
            // may come up to 2 units early, and for a tip with a depth of 4 up to 3. The upper
            // limit stays at one unit.
            EXPECT_GT (edge, expected - 1.0f - depth / 2.0f);
            EXPECT_LT (edge, expected + 1.0f);
            ++checked;
        }

        // Guards against the skip above emptying the test. With 44 corners at least 14 walks must
        // have been made, with 28 at least 9.
        EXPECT_GE (checked, (int) corners.size() / 3);
    }
}

TEST (BubbleKnobPainting, MissingArtworkCastsABlackShadowOnlyAboveNinetyPercent)
{
    Processor processor;
    Editor editor (processor, missingBalloons());

    // 0.9 itself casts no shadow, so the threshold is exclusive.
    const struct { float drive; bool shadow; } cases[] {
        { 0.5f,  false },
        { 0.9f,  false },
        { 0.92f, true },
        { 1.0f,  true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "drive " << c.drive);
        // Only the drive is given, so time is zero and no pulse can move the tips away from the
        // corners worked out below.
        const auto page = paintPosed (editor, { c.drive });

        // Just past each tip of the balloon, inside the tip of a burst 1.25 times its size.
        const auto corners = flashCorners (78.0f + 40.0f * c.drive, ed::flashBubbleSpikes (c.drive));
        auto probes = 0, inked = 0;

        for (size_t i = 0; i < corners.size(); i += 2)
        {
            // Far enough past the tip to clear the balloon's own outline, whose half width is 2
            // units, and still short of 1.25, where the shadow's tip would be. Only tips are
            // probed, hence the step of two in the loop.
            const auto p = flashCentre + (corners[i] - flashCentre) * 1.12f;

            // The tail lies over the lower left.
            if (p.x < flashCentre.x && p.y > flashCentre.y)
                continue;

            ++probes;
            // Exact ink only, so a probe that lands on a blended edge counts as no shadow.
            inked += isSolidInk (pixelUnder (page, p)) ? 1 : 0;
        }

        // The words may reach out over a few of the tips.
        ASSERT_GE (probes, 10);

        // The shares leave room for probes hidden by lettering. With 16 probes a shadow needs at
        // least 12 inked, and its absence allows at most 4.
        if (c.shadow)
            EXPECT_GE (inked, probes * 3 / 4);
        else
            EXPECT_LE (inked, probes / 4);
    }
}
