// Editors open at the same time share one decoded copy of the artwork and one of
// each typeface, for as long as one of them is open, and only when they read the
// very same resource bytes.

#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace
{
    using Editor = PikoraSaturationAudioProcessorEditor;
    using Processor = PikoraSaturationAudioProcessor;
    namespace ed = pikora::editor;

    /** Every picture an editor draws from, with what it is called. */
    std::vector<std::pair<juce::String, juce::Image>> picturesOf (const Editor& editor)
    {
        std::vector<std::pair<juce::String, juce::Image>> pictures {
            { "logo", editor.getLogoImage() }, { "bolt", editor.getBoltImage() },
            { "calm balloon", editor.getSpeechBubbleCalm() }, { "burst balloon", editor.getSpeechBubbleBurst() },
        };

        for (int i = 0; i < ed::numCharacterFrames; ++i)
            pictures.push_back ({ "frame " + juce::String (i + 1), editor.getCharacterFrame (i) });

        return pictures;
    }
}

//==============================================================================
TEST (EditorAssets, OpenEditorsShareThePicturesAndTypefaces)
{
    Processor first, second;
    const Editor a (first), b (second);

    const auto fromA = picturesOf (a), fromB = picturesOf (b);

    for (size_t i = 0; i < fromA.size(); ++i)
    {
        ASSERT_TRUE (fromA[i].second.isValid()) << fromA[i].first;
        EXPECT_EQ (fromA[i].second.getPixelData(), fromB[i].second.getPixelData()) << fromA[i].first;
    }

    EXPECT_EQ (a.pikoraFont (20.0f).getTypefacePtr(), b.pikoraFont (31.0f).getTypefacePtr());
    EXPECT_EQ (a.roundFont (11.0f).getTypefacePtr(), b.roundFont (12.0f).getTypefacePtr());
    EXPECT_EQ (b.pikoraFont (20.0f).getTypefaceName(), "Yusei Magic");
}

TEST (EditorAssets, PicturesAreFreedWithTheLastEditorAndDecodedAfresh)
{
    Processor processor;
    auto a = std::make_unique<Editor> (processor);
    auto b = std::make_unique<Editor> (processor);
    const auto kept = a->getCharacterFrame (5);

    a.reset();
    EXPECT_GT (kept.getReferenceCount(), 1) << "the open editor still holds the frame";

    b.reset();
    EXPECT_EQ (kept.getReferenceCount(), 1) << "only this test holds the frame now";

    // While `kept` lives its pixels cannot be reused: a new window's frame is a new decode.
    const Editor c (processor);
    ASSERT_TRUE (c.getCharacterFrame (5).isValid());
    EXPECT_NE (c.getCharacterFrame (5).getPixelData(), kept.getPixelData());
}

TEST (EditorAssets, OnlyEditorsOnTheSameBytesShare)
{
    // The shipped table, and one like it that lacks the cat and the bolt.
    auto withoutCat = ed::shippedResources();
    withoutCat.characterFrames = {};
    withoutCat.bolt = {};

    Processor processor;
    const Editor shipped (processor), catless (processor, withoutCat), alsoCatless (processor, withoutCat);

    for (int i = 0; i < ed::numCharacterFrames; ++i)
    {
        EXPECT_TRUE (shipped.getCharacterFrame (i).isValid()) << "frame " << i + 1;
        EXPECT_TRUE (catless.getCharacterFrame (i).isNull()) << "frame " << i + 1;
    }

    EXPECT_TRUE (catless.getBoltImage().isNull());

    // The logo's bytes are the same, but the tables are not: each table has its own.
    EXPECT_NE (catless.getLogoImage().getPixelData(), shipped.getLogoImage().getPixelData());
    EXPECT_EQ (catless.getLogoImage().getPixelData(), alsoCatless.getLogoImage().getPixelData());
}
