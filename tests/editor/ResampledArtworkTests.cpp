// The breathing balloon's artwork, resampled once per rectangle and copied after:
// a copy must leave on the window exactly the pixels that resampling the artwork
// there leaves, at every window size and desktop scale, and a rectangle it has
// not kept, or a clip that cuts the artwork, must be resampled afresh.

#include "EditorTestHelpers.h"
#include "editor/EditorInk.h"
#include "editor/ResampledArtwork.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    namespace ed = pikora::editor;

    // An artwork with the features that make resampling hard to copy: soft and
    // hard alpha edges, fully transparent corners, colours in every channel.
    juce::Image testArtwork()
    {
        juce::Image artwork (juce::Image::ARGB, 283, 171, true);
        juce::Graphics g (artwork);
        g.setColour (ed::white);
        g.fillEllipse (artwork.getBounds().toFloat().reduced (6.5f));
        g.setColour (ed::ink);
        g.drawEllipse (artwork.getBounds().toFloat().reduced (6.5f), 5.0f);
        g.setColour (ed::red.withAlpha (0.6f));
        g.fillRect (40.3f, 30.7f, 120.0f, 50.0f);

        for (int i = 0; i < 400; ++i)
            artwork.setPixelAt ((int) (283.0f * ed::hash01 ((float) i * 1.7f)), (int) (171.0f * ed::hash01 ((float) i * 2.3f + 9.0f)),
                                juce::Colour ((juce::uint32) (0x40000000u + 0x01030507u * (juce::uint32) i)));
        return artwork;
    }

    void drawStretched (juce::Graphics& g, const juce::Image& artwork, juce::Rectangle<float> area)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.setOpacity (1.0f);
        g.drawImage (artwork, area, juce::RectanglePlacement::stretchToFit);
    }

    struct Window
    {
        const char* name;
        int width, height;
        float desktopScale;
    };

    // A window's picture with paper and a pattern under the artwork, and the
    // context the editor draws it through: the desktop's scale, then the design
    // transform, clipped as `clip` (device pixels) if it is given.
    struct Picture
    {
        Picture (const Window& w, juce::Rectangle<int> clip)
            : image (juce::Image::RGB, juce::roundToInt ((float) w.width * w.desktopScale),
                     juce::roundToInt ((float) w.height * w.desktopScale), true),
              transform (ed::designTransformFor (w.width, w.height)),
              g (image)
        {
            g.fillAll (ed::paper);
            g.setColour (ed::yellow);

            for (int x = 0; x < image.getWidth(); x += 7)
                g.drawVerticalLine (x, 0.0f, (float) image.getHeight());

            if (! clip.isEmpty())
                g.reduceClipRegion (clip);

            g.addTransform (juce::AffineTransform::scale (w.desktopScale));
            g.addTransform (transform.toComponent());
        }

        juce::Image image;
        ed::DesignTransform transform;
        juce::Graphics g;
    };

    const Window windows[] {
        { "full size",                   860, 620, 1.0f },
        { "full size, desktop scale 2",  860, 620, 2.0f },
        { "medium",                      688, 496, 1.0f },
        { "smallest, desktop scale 2",   516, 372, 2.0f },
        { "medium, desktop scale 1.5",   688, 496, 1.5f },
        { "letterboxed",                 1000, 620, 1.0f },
    };

    // The balloon's rectangle at a few moments of its breathing.
    const juce::Rectangle<float> breaths[] {
        { 270.0f, 124.0f, 282.0f, 170.0f },
        { 265.77f, 121.45f, 290.46f, 175.1f },
        { 274.2301f, 126.549f, 273.5399f, 164.9f },
    };
}

//==============================================================================
TEST (ResampledArtwork, CopiesLeaveExactlyThePixelsOfResampling)
{
    const auto artwork = testArtwork();

    for (const auto& window : windows)
    {
        ed::ResampledArtwork resampled;

        // Each rectangle in turn, then each again: the second round is copied.
        std::vector<juce::Rectangle<float>> sequence (std::begin (breaths), std::end (breaths));
        sequence.insert (sequence.end(), std::begin (breaths), std::end (breaths));

        for (size_t i = 0; i < sequence.size(); ++i)
        {
            const auto area = sequence[i];
            Picture direct (window, {}), shown (window, {});
            drawStretched (direct.g, artwork, area);
            resampled.draw (shown.g, artwork, area, window.desktopScale, shown.transform,
                            [&] (juce::Graphics& layer) { drawStretched (layer, artwork, area); });

            EXPECT_TRUE (editor_test::sameImages (shown.image, direct.image))
                << window.name << ", draw " << i << " of " << area.toString();
        }

        EXPECT_EQ (resampled.getNumCopies(), (int) std::size (breaths)) << window.name;
    }
}

TEST (ResampledArtwork, AClipThatCutsTheArtworkResamplesIt)
{
    const auto artwork = testArtwork();
    const auto& window = windows[0];
    const auto area = breaths[1];

    // The left half of the artwork's area in device pixels, and an area beside it.
    const struct { const char* name; juce::Rectangle<int> clip; } clips[] {
        { "through the artwork", { 0, 0, 400, 620 } },
        { "beside the artwork",  { 600, 0, 260, 620 } },
    };

    for (const auto& c : clips)
    {
        ed::ResampledArtwork resampled;

        for (int round = 0; round < 2; ++round)
        {
            Picture direct (window, c.clip), shown (window, c.clip);
            drawStretched (direct.g, artwork, area);
            resampled.draw (shown.g, artwork, area, window.desktopScale, shown.transform,
                            [&] (juce::Graphics& layer) { drawStretched (layer, artwork, area); });

            EXPECT_TRUE (editor_test::sameImages (shown.image, direct.image)) << c.name << ", round " << round;
        }

        EXPECT_EQ (resampled.getNumCopies(), 0) << c.name;
    }
}

TEST (ResampledArtwork, AnotherPictureOrWindowSizeIsResampledAfresh)
{
    const auto artwork = testArtwork();
    auto other = testArtwork();
    other.multiplyAllAlphas (0.5f);

    const auto area = breaths[0];
    ed::ResampledArtwork resampled;

    const struct { const char* name; const juce::Image& image; const Window& window; } draws[] {
        { "the artwork",                  artwork, windows[0] },
        { "another picture, same place",  other,   windows[0] },
        { "the artwork in another size",  artwork, windows[2] },
        { "at another desktop scale",     artwork, windows[1] },
    };

    for (const auto& d : draws)
    {
        Picture direct (d.window, {}), shown (d.window, {});
        drawStretched (direct.g, d.image, area);
        resampled.draw (shown.g, d.image, area, d.window.desktopScale, shown.transform,
                        [&] (juce::Graphics& layer) { drawStretched (layer, d.image, area); });

        EXPECT_TRUE (editor_test::sameImages (shown.image, direct.image)) << d.name;
    }

    EXPECT_EQ (resampled.getNumCopies(), 0);
}
