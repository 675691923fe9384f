// Pictures at every window size and desktop scale: each is made at exactly the
// number of device pixels it covers, so a smaller window or a high-resolution
// screen shows as much fine detail as a good resampling of the full-size page.

#include "EditorTestHelpers.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <vector>

namespace
{
    using Editor = PikoraSaturationAudioProcessorEditor;
    using Processor = PikoraSaturationAudioProcessor;
    namespace ed = pikora::editor;
    using editor_test::paintWindow;

    //==============================================================================
    /** A picture's luminance, 0 to 255 per pixel. */
    struct Luminance
    {
        int width = 0, height = 0;
        std::vector<double> values;

        double at (int x, int y) const   { return values[(size_t) (y * width + x)]; }
    };

    Luminance luminanceOf (const juce::Image& image)
    {
        Luminance l { image.getWidth(), image.getHeight(), {} };
        l.values.reserve ((size_t) (l.width * l.height));

        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < l.height; ++y)
            for (int x = 0; x < l.width; ++x)
            {
                const auto c = pixels.getPixelColour (x, y);
                l.values.push_back (0.2126 * c.getRed() + 0.7152 * c.getGreen() + 0.0722 * c.getBlue());
            }

        return l;
    }

    // Lanczos-3 weights for resampling `from` samples to `to`: widened when
    // reducing, so that every source sample counts.
    std::vector<std::vector<std::pair<int, double>>> lanczosWeights (int from, int to)
    {
        const auto ratio = (double) to / (double) from;
        const auto stretch = juce::jmin (ratio, 1.0);
        const auto reach = 3.0 / stretch;

        const auto sinc = [] (double x)
        {
            return std::abs (x) < 1.0e-9 ? 1.0 : std::sin (juce::MathConstants<double>::pi * x) / (juce::MathConstants<double>::pi * x);
        };

        std::vector<std::vector<std::pair<int, double>>> weights ((size_t) to);

        for (int i = 0; i < to; ++i)
        {
            const auto centre = ((double) i + 0.5) / ratio - 0.5;
            auto total = 0.0;

            for (auto j = (int) std::floor (centre - reach); j <= (int) std::ceil (centre + reach); ++j)
            {
                const auto x = ((double) j - centre) * stretch;

                if (std::abs (x) >= 3.0)
                    continue;

                const auto w = sinc (x) * sinc (x / 3.0);
                weights[(size_t) i].emplace_back (juce::jlimit (0, from - 1, j), w);
                total += w;
            }

            for (auto& [index, w] : weights[(size_t) i])
                w /= total;
        }

        return weights;
    }

    /** A good reduction or enlargement: Lanczos-3, one axis after the other. */
    Luminance lanczosResampled (const Luminance& source, int width, int height)
    {
        const auto across = lanczosWeights (source.width, width);
        const auto down = lanczosWeights (source.height, height);

        Luminance wide { width, source.height, std::vector<double> ((size_t) (width * source.height)) };

        for (int y = 0; y < source.height; ++y)
            for (int x = 0; x < width; ++x)
                for (const auto& [j, w] : across[(size_t) x])
                    wide.values[(size_t) (y * width + x)] += w * source.at (j, y);

        Luminance result { width, height, std::vector<double> ((size_t) (width * height)) };

        for (int y = 0; y < height; ++y)
            for (const auto& [j, w] : down[(size_t) y])
                for (int x = 0; x < width; ++x)
                    result.values[(size_t) (y * width + x)] += w * wide.at (x, j);

        return result;
    }

    /** A careless reduction: each pixel takes the source pixel nearest its centre. */
    Luminance nearestNeighbourResampled (const Luminance& source, int width, int height)
    {
        Luminance result { width, height, std::vector<double> ((size_t) (width * height)) };

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                result.values[(size_t) (y * width + x)] = source.at ((int) (((double) x + 0.5) * source.width / width),
                                                                     (int) (((double) y + 0.5) * source.height / height));

        return result;
    }

    /** How far one picture is from another over an area: the mean squared luminance difference. */
    double meanSquaredDifference (const Luminance& a, const Luminance& b, juce::Rectangle<int> area)
    {
        area = area.getIntersection ({ 0, 0, a.width, a.height });
        auto sum = 0.0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                sum += juce::square (a.at (x, y) - b.at (x, y));

        return sum / (double) area.getWidth() / (double) area.getHeight();
    }

    /** Fine detail: the mean of the squared luminance steps to the right and downwards. */
    double meanSquaredGradient (const Luminance& l, juce::Rectangle<int> area)
    {
        area = area.getIntersection ({ 0, 0, l.width - 1, l.height - 1 });
        auto sum = 0.0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto here = l.at (x, y);
                sum += juce::square (l.at (x + 1, y) - here) + juce::square (l.at (x, y + 1) - here);
            }

        return sum / (double) area.getWidth() / (double) area.getHeight();
    }

    Editor::LiveState posed (Editor& editor, float drive)
    {
        auto state = editor.getLiveState();
        state.displayDrive = drive;
        state.animTime = 2.0;
        state.frameCounter = 60;
        return state;
    }

    //==============================================================================
    // Noise with detail in every pixel: any resampling of it shows.
    juce::Image noise (int width, int height)
    {
        juce::Random random (17);
        juce::Image image (juce::Image::ARGB, width, height, false);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));

        return image;
    }
}

//==============================================================================
TEST (PrescaledPictures, APictureAsLargeAsItsDevicePixelsIsCopiedUnchangedAtEverySizeAndScale)
{
    // The design area covers exactly as many device pixels as the picture has,
    // at a whole-pixel position, so the picture must arrive pixel for pixel. One
    // PrescaledImage serves every case in turn: it is made again on each change.
    const struct { int windowWidth, windowHeight; float desktopScale; juce::Rectangle<float> designArea; } cases[] {
        { 860, 620, 1.0f,  { 100.0f, 50.0f, 120.0f, 60.0f } },
        { 516, 372, 2.0f,  { 100.0f, 50.0f, 100.0f, 50.0f } },    // 0.6 x 2 = 1.2 device pixels to a unit
        { 516, 372, 1.0f,  { 100.0f, 50.0f, 200.0f, 100.0f } },   // 0.6
        { 688, 496, 1.25f, { 100.0f, 50.0f, 120.0f, 60.0f } },    // 0.8 x 1.25 = 1
        { 516, 372, 1.5f,  { 100.0f, 50.0f, 400.0f / 3.0f, 200.0f / 3.0f } },   // 0.9
        { 860, 620, 2.0f,  { 100.0f, 50.0f, 60.0f, 30.0f } },
    };

    const auto picture = noise (120, 60);
    ed::PrescaledImage prescaled;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.windowWidth << " x " << c.windowHeight << " at desktop scale " << c.desktopScale);

        const auto transform = ed::designTransformFor (c.windowWidth, c.windowHeight);
        const auto deviceScale = transform.scale * c.desktopScale;

        juce::Image screen (juce::Image::RGB, juce::roundToInt ((float) c.windowWidth * c.desktopScale),
                            juce::roundToInt ((float) c.windowHeight * c.desktopScale), true);
        {
            juce::Graphics g (screen);
            g.addTransform (juce::AffineTransform::scale (c.desktopScale));
            g.addTransform (transform.toComponent());
            prescaled.draw (g, picture, c.designArea, transform);
        }

        const auto onScreen = (c.designArea * deviceScale).toNearestInt();
        ASSERT_EQ (onScreen.getWidth(), picture.getWidth());
        ASSERT_EQ (onScreen.getHeight(), picture.getHeight());

        juce::Image expected (juce::Image::RGB, picture.getWidth(), picture.getHeight(), false);
        juce::Graphics (expected).drawImageAt (picture, 0, 0);
        EXPECT_EQ (editor_test::largestDifference (screen.getClippedImage (onScreen).convertedToFormat (juce::Image::RGB),
                                                   expected), 0);
    }
}

TEST (PrescaledPictures, FineDetailMatchesAGoodResamplingOfTheFullSizeWindow)
{
    // The page alone (the title's lettering and the logo), the cat and the bolt,
    // in design units.
    const struct { const char* name; juce::Rectangle<float> area; } regions[] {
        { "title", { 120.0f, 18.0f, 720.0f, 64.0f } },
        { "cat",   { 130.0f, 310.0f, 260.0f, 290.0f } },
        { "bolt",  { 400.0f, 300.0f, 138.0f, 292.0f } },
    };

    // A stage with the bolt behind the cat and the first speed lines.
    constexpr float drive = 0.75f;

    Processor processor;
    Editor editor (processor);
    editor.setLiveState (posed (editor, drive));
    const auto fullSize = luminanceOf (paintWindow (editor));

    const struct { int width, height; float desktopScale; } cases[] {
        { 516, 372, 1.0f },    // the smallest window: a reduction
        { 688, 496, 1.0f },
        { 516, 372, 1.25f },
        { 516, 372, 2.0f },    // the smallest window on a high-resolution screen: an enlargement
        { 860, 620, 1.5f },
        { 860, 620, 2.0f },
    };

    for (const auto& c : cases)
    {
        editor.setSize (c.width, c.height);
        const auto window = luminanceOf (paintWindow (editor, c.desktopScale));
        const auto reference = lanczosResampled (fullSize, window.width, window.height);
        const auto deviceScale = editor.designTransform().scale * c.desktopScale;

        for (const auto& region : regions)
        {
            const auto area = (region.area * deviceScale).toNearestInt();
            const auto ratio = meanSquaredGradient (window, area) / meanSquaredGradient (reference, area);

            // A good resampling gives about 1; pictures made smaller than they are
            // shown and stretched back lose a third of it and more. (Jagged ones
            // raise it: ReductionsAreNeitherBlurryNorJagged bounds that.)
            EXPECT_GT (ratio, 0.9) << region.name << ", " << c.width << " x " << c.height
                                   << " at desktop scale " << c.desktopScale;
        }
    }
}

//==============================================================================
// Line art made smaller by a PrescaledImage, against the same picture reduced
// with care (Lanczos-3) in the test. A reduction that blurs and one that skips
// pixels (nearest neighbour, whose thin lines come out broken and jagged) are
// both several times further from it than a good one; the picture must stay
// within half of either.
TEST (PrescaledPictures, ReductionsAreNeitherBlurryNorJagged)
{
    juce::Image lineArt (juce::Image::RGB, 300, 150, true);
    {
        juce::Graphics g (lineArt);
        g.fillAll (juce::Colours::white);
        g.setColour (juce::Colours::black);

        for (int i = 0; i < 24; ++i)
        {
            const auto angle = juce::MathConstants<float>::pi * (float) i / 24.0f;
            g.drawLine (juce::Line<float> ({ 150.0f, 75.0f }, { 150.0f + 140.0f * std::cos (angle), 75.0f - 70.0f * std::sin (angle) }), 1.5f);
        }

        for (int r = 6; r < 70; r += 9)
            g.drawEllipse (juce::Rectangle<float> (150.0f - (float) r, 75.0f - (float) r / 2.0f, 2.0f * (float) r, (float) r), 1.2f);
    }

    const struct { int windowWidth, windowHeight; float desktopScale; juce::Rectangle<float> designArea; } cases[] {
        { 516, 372, 1.0f,  { 100.0f, 50.0f, 300.0f, 150.0f } },   // 0.6 device pixels to a unit
        { 688, 496, 1.0f,  { 100.0f, 50.0f, 300.0f, 150.0f } },   // 0.8
        { 516, 372, 1.25f, { 100.0f, 50.0f, 300.0f, 150.0f } },   // 0.75
        { 860, 620, 1.0f,  { 100.0f, 50.0f, 100.0f, 50.0f } },    // a third of the picture
    };

    const auto source = luminanceOf (lineArt);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.windowWidth << " x " << c.windowHeight << " at desktop scale " << c.desktopScale);

        const auto transform = ed::designTransformFor (c.windowWidth, c.windowHeight);
        juce::Image screen (juce::Image::RGB, juce::roundToInt ((float) c.windowWidth * c.desktopScale),
                            juce::roundToInt ((float) c.windowHeight * c.desktopScale), true);
        {
            juce::Graphics g (screen);
            g.addTransform (juce::AffineTransform::scale (c.desktopScale));
            g.addTransform (transform.toComponent());
            ed::PrescaledImage prescaled;
            prescaled.draw (g, lineArt, c.designArea, transform);
        }

        const auto onScreen = (c.designArea * transform.scale * c.desktopScale).toNearestInt();
        const auto shown = luminanceOf (screen.getClippedImage (onScreen));
        const auto careful = lanczosResampled (source, shown.width, shown.height);
        const auto careless = nearestNeighbourResampled (source, shown.width, shown.height);
        const auto blurry = lanczosResampled (lanczosResampled (source, shown.width / 2, shown.height / 2), shown.width, shown.height);
        const auto everywhere = shown.width > 0 ? juce::Rectangle<int> (0, 0, shown.width, shown.height) : juce::Rectangle<int>();

        const auto away = meanSquaredDifference (shown, careful, everywhere);
        const auto carelessAway = meanSquaredDifference (careless, careful, everywhere);
        const auto blurryAway = meanSquaredDifference (blurry, careful, everywhere);

        EXPECT_LT (away, carelessAway / 2.0) << "a nearest-neighbour reduction is " << carelessAway << " away";
        EXPECT_LT (away, blurryAway / 2.0) << "a blurred reduction is " << blurryAway << " away";
        std::cout << "[          ] " << c.windowWidth << " x " << c.windowHeight << " at " << c.desktopScale << ": " << away
                  << " from a careful reduction; nearest neighbour " << carelessAway << ", blurred " << blurryAway << std::endl;
    }
}
