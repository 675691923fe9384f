// Images with pixels of their own draw, read and copy as JUCE's software images do.

#include "editor/ReturnableImage.h"
#include "EditorTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // A stroke, a blend and a resampled picture: what the editor draws into its pictures.
    void drawSomething (juce::Image& image)
    {
        juce::Image source (juce::Image::ARGB, 37, 23, true);
        juce::Graphics (source).fillAll (juce::Colour (0x80d7263d));

        juce::Graphics g (image);
        g.setColour (juce::Colour (0xff1a1a1a));
        g.drawLine (3.2f, 5.7f, 90.1f, 61.3f, 2.5f);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (source, juce::Rectangle<float> (10.3f, 20.6f, 70.0f, 41.5f));
    }
}

TEST (ReturnableImage, DrawsReadsAndCopiesAsASoftwareImage)
{
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB, juce::Image::SingleChannel })
    {
        SCOPED_TRACE (format);
        auto returnable = pikora::editor::returnableImage (format, 101, 67);
        juce::Image software (format, 101, 67, true, juce::SoftwareImageType());

        ASSERT_TRUE (returnable.isValid());
        EXPECT_NE (returnable.getPixelData()->createType()->getTypeID(), juce::SoftwareImageType().getTypeID())
            << "the pixels are the mapped ones, not a software image's";
        EXPECT_EQ (returnable.getFormat(), format);
        EXPECT_TRUE (editor_test::sameImages (returnable, software)) << "a new image is cleared";

        drawSomething (returnable);
        drawSomething (software);
        EXPECT_TRUE (editor_test::sameImages (returnable, software));

        // A duplicate has pixels of its own: the original keeps its pixels.
        auto copy = returnable;
        copy.duplicateIfShared();
        ASSERT_NE (copy.getPixelData(), returnable.getPixelData());
        copy.setPixelAt (0, 0, juce::Colours::white);
        EXPECT_TRUE (editor_test::sameImages (returnable, software));
        EXPECT_FALSE (editor_test::sameImages (copy, software));

        // A clipped part reads the same pixels.
        EXPECT_TRUE (editor_test::sameImages (returnable.getClippedImage ({ 5, 7, 40, 30 }),
                                              software.getClippedImage ({ 5, 7, 40, 30 })));
    }
}
