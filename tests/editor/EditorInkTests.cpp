// The ink helpers every drawing area uses: the repeatable hash, the hand-drawn
// outline, the jittered lettering and the normalised parameter position.

#include "editor/EditorInk.h"
#include "editor/EditorResources.h"
#include "EditorTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    namespace ed = pikora::editor;
    using editor_test::alphaBounds;
    using editor_test::countPixels;
    using editor_test::sameImages;

    // One step of a path, reduced to its first coordinate pair. For a move or a straight line that
    // pair is the end point, but for a curve it is a control point, so these helpers suit outlines
    // built from straight segments.
    struct Element
    {
        juce::Path::Iterator::PathElementType type;
        juce::Point<float> point;
    };

    // Copies a path into a list that can be indexed. The iterator holds no element until `next()`
    // has been called, so the loop calls it in its condition, before the coordinates are read.
    std::vector<Element> elementsOf (const juce::Path& path)
    {
        std::vector<Element> elements;

        for (juce::Path::Iterator it (path); it.next();)
            elements.push_back ({ it.elementType, { it.x1, it.y1 } });

        return elements;
    }

    // The corners of each sub-path, in order, as `wobble` writes them.
    std::vector<std::vector<juce::Point<float>>> cornersOf (const juce::Path& path)
    {
        std::vector<std::vector<juce::Point<float>>> subPaths;

        for (const auto& e : elementsOf (path))
        {
            // A start element must open a new list before its own point is stored, because the
            // push below goes to the last list and needs one to exist.
            if (e.type == juce::Path::Iterator::startNewSubPath)
                subPaths.emplace_back();

            // A close element brings no new corner. Storing its leftover coordinates would repeat
            // the previous point and upset the corner counts the tests rely on.
            if (e.type != juce::Path::Iterator::closePath)
                subPaths.back().push_back (e.point);
        }

        return subPaths;
    }

    // Counts explicit close elements. Compared with the number of lists from `cornersOf`, it tells
    // a closed outline from one that merely ends where it began.
    int closedSubPaths (const juce::Path& path)
    {
        int closes = 0;
        for (const auto& e : elementsOf (path))
            closes += e.type == juce::Path::Iterator::closePath ? 1 : 0;
        return closes;
    }

    juce::Font displayFont (float height)
    {
        // Kept between calls so that the font file is loaded by the first successful request and
        // reused afterwards. The helper fills this pointer itself; while it stays null, the next
        // call tries again.
        static juce::Typeface::Ptr typeface;
        return ed::fontFromEmbeddedFace (typeface, ed::shippedResources().displayFace, height, juce::Font::bold);
    }

    // The arguments of one lettering call, with defaults that draw plain black text: no tilt, no
    // jitter, and no outline or halo. A test changes just the fields it examines. The seed still
    // matters at these defaults, since it also sets the horizontal stretch of a glyph.
    struct Lettering
    {
        juce::String text = "PIKO";
        float height = 60.0f;
        // The middle of the default 300 x 120 picture made by `letter`. A test that asks for
        // another picture size has to keep the text inside it by itself.
        juce::Point<float> centre { 150.0f, 60.0f };
        float tilt = 0.0f, heightJitter = 0.0f, baselineJitter = 0.0f;
        int seed = 1;
        juce::Colour fill = juce::Colours::black, outline = juce::Colours::transparentBlack;
        float outlineWidth = 0.0f;
        juce::Colour halo = juce::Colours::transparentBlack;
        float haloWidth = 0.0f;
    };

    // Draws onto a fully transparent picture, so whatever has alpha afterwards is ink. The bounds,
    // the centre and the pixel counts in the tests depend on that.
    juce::Image letter (const Lettering& l, int width = 300, int height = 120)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        ed::drawPikoraGlyphs (g, l.text, displayFont (l.height), l.centre, l.tilt, l.heightJitter, l.baselineJitter,
                              l.seed, l.fill, l.outline, l.outlineWidth, l.halo, l.haloWidth);
        return image;
    }

    // Horizontal centre of the ink, weighted by coverage.
    float inkCentreX (const juce::Image& image)
    {
        double sum = 0.0, weight = 0.0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto a = image.getPixelAt (x, y).getFloatAlpha();
                // Half a pixel is added because a pixel's middle lies there: a single opaque pixel
                // in column 10 has its centre at 10.5. Weighting by alpha lets partly covered edge
                // pixels shift the result by fractions of a pixel.
                sum += a * (x + 0.5);
                weight += a;
            }

        // A blank picture has no centre and would divide by zero. It gives -1 instead, which no
        // real ink can produce, as the smallest possible centre is 0.5.
        return weight > 0.0 ? (float) (sum / weight) : -1.0f;
    }

    // True for an opaque pixel within 7 levels of the target in red, green and blue. Demanding
    // full alpha leaves out the soft edges against the transparent background, so the counts come
    // from solid areas of a layer.
    bool near (juce::Colour c, juce::Colour target)
    {
        return std::abs (c.getRed() - target.getRed()) < 8 && std::abs (c.getGreen() - target.getGreen()) < 8
            && std::abs (c.getBlue() - target.getBlue()) < 8 && c.getAlpha() == 255;
    }

    // The caller owns the parameter and must keep it alive while `norm01` reads it through the raw
    // pointer. It belongs to no processor, so setting its value involves no host.
    std::unique_ptr<juce::AudioParameterFloat> makeParameter (juce::NormalisableRange<float> range, float defaultValue)
    {
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "p", 1 }, "p", range, defaultValue);
    }
}

//==============================================================================
TEST (EditorInkHash, RepeatableAndInsideTheUnitRange)
{
    double sum = 0.0;
    constexpr int count = 20000;

    for (int i = 0; i < count; ++i)
    {
        // The editor's seed pattern, plus large and negative seeds.
        for (const auto x : { (float) i * 78.233f + 389.694f, (float) -i * 12.9898f, (float) i * 1000.5f })
        {
            const auto h = ed::hash01 (x);
            ASSERT_GE (h, 0.0f) << "x " << x;
            // The upper end is excluded: a result of exactly 1 fails, while exactly 0 is allowed
            // and does occur for input 0.
            ASSERT_LT (h, 1.0f) << "x " << x;
            ASSERT_EQ (ed::hash01 (x), h) << "x " << x;   // bit for bit the same on every call
        }

        // Adds up the editor's own seed pattern alone, one value per round, which is why the mean
        // below divides by `count` and not by three times that.
        sum += ed::hash01 ((float) i * 78.233f + 389.694f);
    }

    // Spread evenly enough to look random on the page.
    EXPECT_NEAR (sum / count, 0.5, 0.02);

    // sin (0) = 0, and sin (pi/2) * 43758.547 = 43758.547 whose fraction is about 0.547.
    EXPECT_EQ (ed::hash01 (0.0f), 0.0f);
    // The tolerance allows for float precision: near 43758 neighbouring floats are 1/256, about
    // 0.004, apart, so the fraction can come out a few thousandths away from 0.547.
    EXPECT_NEAR (ed::hash01 (juce::MathConstants<float>::halfPi), 0.547f, 0.01f);
}

//==============================================================================
TEST (EditorInkWobble, ShapesWithFewerThanThreeCornersVanish)
{
    juce::Path empty;

    juce::Path line;
    line.startNewSubPath (10.0f, 10.0f);
    line.lineTo (90.0f, 40.0f);

    // Three points but two segments. A corner comes from the end of a segment, so the start point
    // adds none and the shape stays below the minimum of three.
    juce::Path twoSegments;   // flattens to two corners
    twoSegments.startNewSubPath (0.0f, 0.0f);
    twoSegments.lineTo (50.0f, 0.0f);
    twoSegments.lineTo (50.0f, 50.0f);

    juce::Path pointOnly;
    pointOnly.startNewSubPath (5.0f, 5.0f);
    pointOnly.closeSubPath();

    // The line and the square share one path, so this shows that a sub-path is dropped on its own
    // without taking its neighbour along.
    juce::Path lineThenSquare;   // only the square survives
    lineThenSquare.startNewSubPath (0.0f, 0.0f);
    lineThenSquare.lineTo (100.0f, 0.0f);
    lineThenSquare.addRectangle (10.0f, 20.0f, 30.0f, 40.0f);

    const struct { const char* name; juce::Path* path; int subPaths; } cases[] {
        { "empty", &empty, 0 },
        { "one line", &line, 0 },
        { "two segments", &twoSegments, 0 },
        { "a lone point", &pointOnly, 0 },
        { "a line then a square", &lineThenSquare, 1 },
    };

    // Runs with and without displacement, because whether a shape vanishes must depend on its
    // corner count and not on how far the corners move.
    for (const auto& c : cases)
        for (const auto amount : { 0.0f, 3.0f })
        {
            const auto result = ed::wobble (*c.path, amount, 1.3f);
            EXPECT_EQ ((int) cornersOf (result).size(), c.subPaths) << c.name << ", amount " << amount;
            EXPECT_EQ (closedSubPaths (result), c.subPaths) << c.name << ", amount " << amount;
        }
}

// Corners are collected from segment ends, so the list begins at the end of the first segment and
// not at the path's start point. The displacement tests compare corner by corner and depend on
// this order staying the same for every amount.
TEST (EditorInkWobble, ZeroAmountGivesTheClosedPolygonFromItsFirstSegmentEnd)
{
    juce::Path rectangle;
    rectangle.addRectangle (10.0f, 20.0f, 100.0f, 50.0f);

    juce::Path openZigzag;   // open: three segments, so three corners, and it comes back closed
    openZigzag.startNewSubPath (0.0f, 0.0f);
    openZigzag.lineTo (40.0f, 0.0f);
    openZigzag.lineTo (40.0f, 30.0f);
    openZigzag.lineTo (0.0f, 30.0f);

    const struct { const char* name; juce::Path* path; std::vector<juce::Point<float>> corners; } cases[] {
        // JUCE's rectangle starts at its bottom-left corner, so its first segment ends
        // top left, and its closing segment brings it back to the bottom left.
        { "rectangle", &rectangle, { { 10.0f, 20.0f }, { 110.0f, 20.0f }, { 110.0f, 70.0f }, { 10.0f, 70.0f } } },
        { "open zigzag", &openZigzag, { { 40.0f, 0.0f }, { 40.0f, 30.0f }, { 0.0f, 30.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = ed::wobble (*c.path, 0.0f, 7.0f);
        const auto subPaths = cornersOf (result);

        ASSERT_EQ (subPaths.size(), 1u);
        // Compared without a tolerance: with a zero amount the displacement has to vanish
        // completely, whatever the seed, so the coordinates must come back unchanged.
        EXPECT_EQ (subPaths[0], c.corners);
        EXPECT_EQ (closedSubPaths (result), 1);
    }
}

TEST (EditorInkWobble, EverySubPathComesBackClosedAndSeparate)
{
    juce::Path twoEllipses;   // each closes on its own start point
    twoEllipses.addEllipse (0.0f, 0.0f, 120.0f, 80.0f);
    twoEllipses.addEllipse (300.0f, 0.0f, 120.0f, 80.0f);

    juce::Path boxAndSquare;
    boxAndSquare.addRoundedRectangle (14.0f, 98.0f, 546.0f, 508.0f, 12.0f);
    boxAndSquare.addRectangle (600.0f, 100.0f, 50.0f, 50.0f);

    for (auto* source : { &twoEllipses, &boxAndSquare })
    {
        const auto result = ed::wobble (*source, 2.0f, 0.7f);
        const auto subPaths = cornersOf (result);

        // Stops the test here if a sub-path is missing, since the lines below index both lists
        // directly.
        ASSERT_EQ (subPaths.size(), 2u);
        EXPECT_EQ (closedSubPaths (result), 2);

        // Each wobbled outline stays with its own shape.
        const auto firstBounds = juce::Rectangle<float>::findAreaContainingPoints (subPaths[0].data(), (int) subPaths[0].size());
        const auto secondBounds = juce::Rectangle<float>::findAreaContainingPoints (subPaths[1].data(), (int) subPaths[1].size());
        // The shapes are 180 and 40 units apart, far more than two outlines moving 2 units each
        // could close. An overlap would therefore mean that corners of one shape were joined to
        // the other.
        EXPECT_FALSE (firstBounds.intersects (secondBounds));
        EXPECT_GE (subPaths[0].size(), 4u);
    }
}

TEST (EditorInkWobble, CornersMoveAlongTheirNormalsByAtMostTheAmount)
{
    juce::Path ellipse;
    ellipse.addEllipse (20.0f, 30.0f, 300.0f, 160.0f);

    juce::Path box;
    box.addRoundedRectangle (14.0f, 98.0f, 546.0f, 508.0f, 12.0f);

    for (auto* source : { &ellipse, &box })
    {
        // An undisplaced run supplies the reference corners. It goes through the same flattening
        // as the displaced runs, so corner `i` here and corner `i` there are the same corner.
        const auto flat = cornersOf (ed::wobble (*source, 0.0f, 0.0f));
        ASSERT_EQ (flat.size(), 1u);
        const auto& p = flat[0];
        const auto n = p.size();
        ASSERT_GE (n, 6u);   // a coarse polygon, but still a polygon

        for (const auto seed : { 0.0f, 3.55f, 40.1f })
        {
            constexpr float amount = 2.5f;
            const auto result = ed::wobble (*source, amount, seed);
            const auto moved = cornersOf (result);
            ASSERT_EQ (moved.size(), 1u);
            // The corner counts must agree before the loop pairs them by index; otherwise it could
            // read past the end or compare unrelated corners.
            ASSERT_EQ (moved[0].size(), n);

            auto largest = 0.0f;

            for (size_t i = 0; i < n; ++i)
            {
                const auto shift = moved[0][i] - p[i];
                // The chord joins the two neighbours of corner `i` and stands for the outline's
                // direction there. Adding `n` before subtracting keeps the unsigned index from
                // wrapping below zero: with 6 corners, corner 0 gets corner 5 as its predecessor.
                const auto chord = p[(i + 1) % n] - p[(i + n - 1) % n];
                largest = juce::jmax (largest, shift.getDistanceFromOrigin());

                EXPECT_LE (shift.getDistanceFromOrigin(), amount + 1.0e-3f) << "corner " << i;

                // When both neighbours coincide the chord has no direction, and the division below
                // would be by almost zero, so such a corner gets the distance check alone.
                if (chord.getDistanceFromOrigin() > 1.0e-3f)
                {
                    // Dividing the dot product by the chord's length gives the part of the shift
                    // that runs along the outline, which must be nil. For a chord of (10, 0), a
                    // shift of (0, 2) gives 0 and passes, while (1, 2) gives 1 and fails.
                    EXPECT_NEAR (shift.getDotProduct (chord) / chord.getDistanceFromOrigin(), 0.0f, 1.0e-3f) << "corner " << i;
                }
            }

            // Without a lower limit, a version that left the corners where they were would pass
            // every check above.
            EXPECT_GT (largest, 0.5f) << "seed " << seed;

            // The same seed always gives the same outline; another seed another one.
            EXPECT_TRUE (ed::wobble (*source, amount, seed).toString() == result.toString());
            EXPECT_FALSE (ed::wobble (*source, amount, seed + 1.0f).toString() == result.toString());
        }
    }
}

//==============================================================================
TEST (EditorInkLettering, EmptyAndBlankTextDrawNothing)
{
    for (const auto* text : { "", " ", "      " })
    {
        // Tilt, outline and halo are switched on so that a stroke drawn around a blank glyph, or
        // around nothing, would show up as ink.
        Lettering l;
        l.text = text;
        l.tilt = 5.0f;
        l.outline = juce::Colours::red;
        l.outlineWidth = 2.0f;
        l.halo = juce::Colours::yellow;
        l.haloWidth = 9.0f;

        EXPECT_TRUE (alphaBounds (letter (l)).isEmpty()) << "\"" << text << "\"";
    }
}

TEST (EditorInkLettering, TheWholeLineIsCentredSpacesIncluded)
{
    Lettering l;

    // Moving the centre moves the picture, pixel for pixel.
    const auto here = letter (l);
    // The second picture is larger by the same 40 x 20 as the move, so the lettering keeps the
    // same room at the right and bottom edges and is not cut off.
    l.centre = l.centre.translated (40.0f, 20.0f);
    const auto there = letter (l, 340, 140);

    juce::Image shifted (juce::Image::ARGB, 340, 140, true);
    juce::Graphics (shifted).drawImageAt (here, 40, 20);
    EXPECT_LE (editor_test::largestDifference (there, shifted), 8);
    // Two blank pictures would also match, so this makes sure that there is lettering to compare.
    EXPECT_GT (countPixels (there, [] (juce::Colour p) { return p.getAlpha() > 127; }), 500);

    // Trailing spaces count: the glyphs move left by half the spaces' advance.
    Lettering single;
    single.text = "H";
    Lettering spaced = single;
    spaced.text = "H    ";

    const auto font = displayFont (single.height);
    juce::GlyphArrangement withSpaces, without;
    withSpaces.addLineOfText (font, spaced.text, 0.0f, 0.0f);
    without.addLineOfText (font, single.text, 0.0f, 0.0f);
    // The arguments ask for the box from glyph 0 to the last one, whitespace included. If the four
    // spaces took 40 units, the line would be 40 wider, and centring it would move the H left by
    // 20, hence the division by two.
    const auto halfSpaces = (withSpaces.getBoundingBox (0, -1, true).getWidth()
                             - without.getBoundingBox (0, -1, true).getWidth()) / 2.0f;
    ASSERT_GT (halfSpaces, 5.0f);

    // Both letterings use the same seed, so the H is stretched alike and the difference comes from
    // the spaces. The coverage-weighted centre makes such a tight tolerance possible; whole-pixel
    // bounds would be too coarse.
    EXPECT_NEAR (inkCentreX (letter (single)) - inkCentreX (letter (spaced)), halfSpaces, 0.05f);
}

TEST (EditorInkLettering, GlyphsStretchByUpToSixPercentWithNoJitter)
{
    // "H" is one glyph: its ink box shows that glyph's stretch directly.
    Lettering l;
    l.text = "H";
    l.height = 100.0f;
    l.centre = { 150.0f, 80.0f };

    // The glyph without any transform, for reference.
    const auto font = displayFont (l.height);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, l.text, 0.0f, 0.0f);
    juce::Path plain;
    glyphs.getGlyph (0).createPath (plain);
    // These sizes come from the glyph's outline and are fractional, while the measured ink is in
    // whole pixels. The 1.5 pixel allowance in the checks below covers that rounding.
    const auto plainWidth = plain.getBounds().getWidth();
    const auto plainHeight = plain.getBounds().getHeight();

    // Both start at values the first seed is bound to replace, so no separate first step is
    // needed.
    float narrowest = 1.0e9f, widest = 0.0f;

    for (int seed = 0; seed < 24; ++seed)
    {
        l.seed = seed;
        // The threshold of 127 drops pixels that are less than about half covered, so faint
        // antialiased edges do not widen the measured box.
        const auto ink = alphaBounds (letter (l, 300, 160), 127).toFloat();

        EXPECT_NEAR (ink.getHeight(), plainHeight, 1.5f) << "seed " << seed;   // no vertical change
        EXPECT_LE (ink.getWidth(), plainWidth * 1.06f + 1.5f) << "seed " << seed;
        // For a glyph 60 wide, the two width limits come to 65.1 and 54.9.
        EXPECT_GE (ink.getWidth(), plainWidth * 0.94f - 1.5f) << "seed " << seed;

        narrowest = juce::jmin (narrowest, ink.getWidth());
        widest = juce::jmax (widest, ink.getWidth());
    }

    // Over 24 seeds the stretch spreads across most of its +-6 %.
    EXPECT_GT (widest - narrowest, plainWidth * 0.06f);
}

TEST (EditorInkLettering, HaloUnderOutlineUnderFill)
{
    // The three colours lie far more than 8 levels apart in at least one channel, so `near` cannot
    // take one layer for another.
    const auto halo = juce::Colour (0xfff2b705), outline = juce::Colour (0xffd7263d), fill = juce::Colour (0xff1a1a1a);

    Lettering l;
    l.text = "OK";
    l.height = 50.0f;
    l.tilt = 3.0f;
    l.heightJitter = 0.06f;
    l.baselineJitter = 1.6f;
    l.fill = fill;
    l.outline = outline;
    l.halo = halo;

    const struct { float outlineWidth, haloWidth; bool expectOutline, expectHalo; } cases[] {
        { 0.0f, 0.0f, false, false },   // colours given but widths zero: fill only
        { 2.0f, 0.0f, true,  false },
        { 0.0f, 10.0f, false, true },
        { 2.0f, 10.0f, true,  true },   // the wide halo still leaves the outline and fill on top
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "outline " << c.outlineWidth << ", halo " << c.haloWidth);
        l.outlineWidth = c.outlineWidth;
        l.haloWidth = c.haloWidth;
        const auto image = letter (l);

        EXPECT_GT (countPixels (image, [&] (juce::Colour p) { return near (p, fill); }), 50);
        // The count is turned into a yes or no and compared with the expectation, so a row also
        // fails when a layer appears that should be absent. Up to 20 chance matches, such as
        // blended edge pixels, still count as absent.
        EXPECT_EQ (countPixels (image, [&] (juce::Colour p) { return near (p, outline); }) > 20, c.expectOutline);
        EXPECT_EQ (countPixels (image, [&] (juce::Colour p) { return near (p, halo); }) > 20, c.expectHalo);
    }
}

// Each glyph is drawn clipped to the rows its ink reaches, to save the renderer
// work; the clip must cost no pixel. Against the same glyphs filled plainly,
// with no clip, at window scales from the smallest to a high-resolution screen,
// with strokes wide and thin, tilted and jittered.
TEST (EditorInkLettering, TheRowClipLeavesEveryPixelAsAPlainDrawingWould)
{
    const auto halo = juce::Colour (0xfff2b705), outline = juce::Colour (0xffd7263d), fill = juce::Colour (0xff1a1a1a);

    const struct { const char* name; float outlineWidth, haloWidth, tilt; } styles[] {
        { "fill only",        0.0f, 0.0f, 2.0f },
        { "outlined",         2.2f, 0.0f, 5.0f },
        { "outline and halo", 2.2f, 5.0f, 7.0f },
        { "thin halo",        0.0f, 0.7f, 3.0f },
    };

    for (auto scale : { 0.6f, 0.8f, 1.0f, 1.25f, 2.0f })
    {
        for (const auto& style : styles)
        {
            SCOPED_TRACE (testing::Message() << style.name << " at scale " << scale);
            const auto font = displayFont (44.0f);
            // The canvas grows with the scale so that the same design area stays visible: 204 x 72
            // pixels at 0.6 and 680 x 240 at 2.
            const auto size = juce::Point<float> (340.0f, 120.0f) * scale;

            // Draws the same words either through the real function or by filling the laid-out
            // glyph paths directly. Both ways share the canvas and the transform, so a difference
            // can come only from how the glyphs are painted.
            const auto draw = [&] (bool plain)
            {
                juce::Image image (juce::Image::ARGB, juce::roundToInt (size.x), juce::roundToInt (size.y), true);
                juce::Graphics g (image);
                // Must come before the glyphs are laid out, because the layout below is given the
                // pixel scale that the context reports, and that includes this transform.
                g.addTransform (juce::AffineTransform::scale (scale));

                if (! plain)
                {
                    ed::drawPikoraGlyphs (g, "WOW PIKO!", font, { 170.0f, 60.0f }, style.tilt, 0.08f, 2.4f, 907,
                                          fill, outline, style.outlineWidth, halo, style.haloWidth);
                    return image;
                }

                // Text, centre, tilt, jitter, seed and widths must match the call above exactly;
                // another seed alone would give other glyph shapes and make the comparison
                // meaningless.
                for (const auto& glyph : ed::layOutPikoraGlyphs ("WOW PIKO!", font, { 170.0f, 60.0f }, style.tilt, 0.08f, 2.4f, 907,
                                                                 style.outlineWidth, style.haloWidth,
                                                                 g.getInternalContext().getPhysicalPixelScaleFactor()))
                {
                    // Halo, outline and fill are painted glyph by glyph, not layer by layer, so
                    // where neighbours overlap a later halo may cover an earlier fill. The widths
                    // are not checked here, so a style with a zero width matches only if its path
                    // adds no ink.
                    g.setColour (halo);
                    g.fillPath (glyph.halo);
                    g.setColour (outline);
                    g.fillPath (glyph.outline);
                    g.setColour (fill);
                    g.fillPath (glyph.fill);
                }

                return image;
            };

            const auto lettered = draw (false), plain = draw (true);
            EXPECT_GT (editor_test::countPixels (plain, [] (juce::Colour c) { return c.getAlpha() > 0; }), 500);
            // No tolerance at all: a clip that is one row too tight would take away faint edge
            // pixels, and even the slightest change there has to fail.
            EXPECT_EQ (editor_test::largestDifference (lettered, plain), 0);
        }
    }
}

TEST (EditorInkLettering, SameSeedSamePictureOtherSeedOtherPicture)
{
    Lettering l;
    l.tilt = 2.2f;
    l.heightJitter = 0.06f;
    l.baselineJitter = 1.6f;
    l.seed = 100;

    const auto first = letter (l);
    EXPECT_TRUE (sameImages (letter (l), first));

    // The next seed up is used on purpose, as neighbouring seeds must already give visibly
    // different lettering.
    l.seed = 101;
    EXPECT_FALSE (sameImages (letter (l), first));
}

//==============================================================================
TEST (EditorInkNorm01, PositionWithinTheRangeWithNonFiniteReadAsDefault)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();

    // A linear range of 48 dB, so a value maps to (value + 24) / 48: 6 dB gives 30 / 48 = 0.625
    // and 12 dB gives 36 / 48 = 0.75.
    const juce::NormalisableRange<float> gain { -24.0f, 24.0f, 0.01f };
    const juce::NormalisableRange<float> skewed { 0.0f, 100.0f, 0.0f, 0.5f };
    // The skew works outwards from the middle. The value 5 lies halfway between the centre and the
    // end, and 0.5 ^ 0.5 is about 0.707, so the position is 0.5 + 0.5 * 0.707, about 0.854.
    const juce::NormalisableRange<float> symmetric { -10.0f, 10.0f, 0.0f, 0.5f, true };
    // A logarithmic range over three decades, given by its own conversion functions. 200 is one
    // decade above the start and 2000 is two, hence 1/3 and 2/3.
    const juce::NormalisableRange<float> custom { 20.0f, 20000.0f,
        [] (float start, float end, float t) { return start * std::pow (end / start, t); },
        [] (float start, float end, float v) { return std::log (v / start) / std::log (end / start); } };

    // Where `setValue` is false the parameter keeps its default and the `value` column is ignored.
    const struct { const char* name; juce::NormalisableRange<float> range; float defaultValue; float value; bool setValue; float expected; } cases[] {
        { "gain at its default",      gain,      6.0f,   0.0f, false, 0.625f },
        { "gain at 12 dB",            gain,      0.0f,  12.0f, true,  0.75f },
        { "gain NaN -> default",      gain,      6.0f,   nan,  true,  0.625f },
        { "skewed NaN -> default",    skewed,   25.0f,   nan,  true,  0.5f },     // (25 / 100) ^ 0.5
        { "symmetric at 5",           symmetric, 0.0f,   5.0f, true,  0.5f + 0.5f * std::pow (0.5f, 0.5f) },
        { "custom at 2 kHz",          custom,  200.0f, 2000.0f, true, 2.0f / 3.0f },
        { "custom NaN -> default",    custom,  200.0f,   nan,  true,  1.0f / 3.0f },
        { "beyond the end",           gain,     30.0f,   0.0f, false, 1.0f },     // a default outside the range
        { "below the start",          gain,    -99.0f,   0.0f, false, 0.0f },
        { "infinite default",         gain,      inf,    0.0f, false, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto parameter = makeParameter (c.range, c.defaultValue);

        // `setValue` expects a position from 0 to 1, so a finite value is converted first. NaN is
        // passed on as it is, so that it reaches the parameter's stored value. The cast is needed
        // because `AudioParameterFloat` keeps its override of `setValue` private.
        if (c.setValue)
            static_cast<juce::AudioProcessorParameter&> (*parameter).setValue (std::isfinite (c.value) ? c.range.convertTo0to1 (c.value) : c.value);

        const auto n = ed::norm01 (parameter.get());
        EXPECT_NEAR (n, c.expected, 1.0e-4f);
        // Checked apart from the expected value, whose tolerance would let a result such as
        // 1.00005 through. The limits themselves are exact.
        EXPECT_GE (n, 0.0f);
        EXPECT_LE (n, 1.0f);
    }

    // A missing parameter reads as the start of the range, so the caller needs no null check of
    // its own.
    EXPECT_EQ (ed::norm01 (nullptr), 0.0f);
}
