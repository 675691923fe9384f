// The editor's window as a host opens it: language choice, layout queries, the
// design transform, artwork decoding and cropping, fonts, and the gesture that a
// closing window must end.

#include "EditorTestHelpers.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace
{
    using Editor = PikoraSaturationAudioProcessorEditor;
    using Processor = PikoraSaturationAudioProcessor;
    namespace ed = pikora::editor;
    using editor_test::alphaBounds;
    using editor_test::GestureCounter;
    using editor_test::setPlainValue;

    constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();

    bool isInk (juce::Colour c)
    {
        return c.getBrightness() < 0.35f;
    }
}

//==============================================================================
TEST (EditorLanguage, JapaneseOnlyForJapaneseSystemLanguageCodes)
{
    const struct { const char* code; bool english; } cases[] {
        { "ja", false }, { "JA", false }, { "ja-JP", false }, { "Ja_jp", false },
        { "en-US", true }, { "de", true }, { "", true }, { "j", true }, { "zh-Hant", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ed::prefersEnglish (c.code), c.english) << "language code \"" << c.code << "\"";
}

TEST (EditorLanguage, StoredChoiceOverridesTheSystemLanguage)
{
    const struct { int mode; bool systemEnglish, english; } cases[] {
        { -1, true, true }, { -1, false, false },
        {  0, true, false }, { 0, false, false },
        {  1, true, true },  { 1, false, true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ed::uiLanguageIsEnglish (c.mode, c.systemEnglish), c.english)
            << "mode " << c.mode << ", system English " << c.systemEnglish;

    // The editor reads the processor's stored mode when it opens.
    Processor processor;

    for (const auto mode : { 0, 1 })
    {
        processor.setUiLanguageMode (mode);
        EXPECT_EQ (Editor (processor).isEnglish(), mode == 1) << "stored mode " << mode;
    }

    processor.setUiLanguageMode (-1);
    EXPECT_EQ (Editor (processor).isEnglish(), ed::prefersEnglish (juce::SystemStats::getUserLanguage()));
}

//==============================================================================
TEST (EditorLayout, DriveStagePicksFrameAndBalloon)
{
    Processor processor;
    Editor editor (processor);

    const struct { float drive; int stage, frame; bool burst; } cases[] {
        { 0.0f,             0, 0, false },
        { 0.166f,           0, 0, false },
        { 0.167f,           1, 1, false },
        { 0.666f,           3, 3, false },   // 66.6 %: still calm
        { 0.667f,           4, 4, true },    // 66.7 %: the balloon bursts
        { 0.999f,           5, 5, true },
        { 1.0f,             6, 5, true },    // full drive: stage 6 shows the last frame
        { 1.5f,             6, 5, true },
        { -0.2f,            0, 0, false },
        { notANumber,       0, 0, false },
        { std::numeric_limits<float>::infinity(), 0, 0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "drive " << c.drive);
        EXPECT_EQ (ed::driveStage (c.drive), c.stage);
        EXPECT_EQ (ed::characterFrameIndex (c.drive), c.frame);
        EXPECT_EQ (editor.bubbleBounds (c.drive),
                   c.burst ? juce::Rectangle<float> (270.0f, 124.0f, 282.0f, 170.0f)
                           : juce::Rectangle<float> (288.0f, 140.0f, 262.0f, 158.0f));
    }

    EXPECT_FLOAT_EQ (editor.bubbleRadius (0.0f), 78.0f);
    EXPECT_FLOAT_EQ (editor.bubbleRadius (1.0f), 118.0f);
}

TEST (EditorLayout, DesignTransformScalesUniformlyAndCentres)
{
    const struct { int width, height; float scale, x, y; } cases[] {
        {  860, 620, 1.0f,  0.0f,  0.0f },
        {  516, 372, 0.6f,  0.0f,  0.0f },   // the smallest window
        { 1000, 620, 1.0f, 70.0f,  0.0f },   // too wide: centred horizontally
        {  860, 800, 1.0f,  0.0f, 90.0f },   // too tall: centred vertically
        { 1720, 620, 1.0f, 430.0f, 0.0f },
        {    0,   0, 1.0f / 860.0f, -0.5f, -310.0f / 860.0f },   // an empty window still gets a usable scale
    };

    Processor processor;
    Editor editor (processor);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.width << " x " << c.height);

        for (const auto& t : { ed::designTransformFor (c.width, c.height),
                               (editor.setSize (c.width, c.height), editor.designTransform()) })
        {
            EXPECT_NEAR (t.scale, c.scale, 1.0e-6f);
            EXPECT_NEAR (t.offset.x, c.x, 1.0e-4f);
            EXPECT_NEAR (t.offset.y, c.y, 1.0e-4f);

            const juce::Point<float> designPoint { 658.0f, 228.0f };
            const auto back = t.toDesign (designPoint.transformedBy (t.toComponent()));
            EXPECT_NEAR (back.x, designPoint.x, 1.0e-2f);
            EXPECT_NEAR (back.y, designPoint.y, 1.0e-2f);
        }
    }
}

TEST (EditorLayout, PaintPlacesThePageInsideTheLetterbox)
{
    Processor processor;
    Editor editor (processor);
    editor.setSize (1000, 620);

    juce::Image window (juce::Image::RGB, 1000, 620, true);
    {
        juce::Graphics g (window);
        editor.paintEntireComponent (g, false);
    }

    // The 70-pixel margins are bare paper; the character panel's left frame (design
    // x = 14, give or take the wobble) lands at window x = 84.
    const auto row = 350;
    for (int x = 0; x < 70; ++x)
        ASSERT_EQ (window.getPixelAt (x, row).getARGB(), ed::paper.getARGB()) << "x " << x;

    auto frameColumns = 0;
    for (int x = 70; x < 100; ++x)
        frameColumns += isInk (window.getPixelAt (x, row)) ? 1 : 0;

    EXPECT_GE (frameColumns, 2);
    EXPECT_FALSE (isInk (window.getPixelAt (100, row)));
}

//==============================================================================
TEST (EditorWindow, OpensHostResizableAtTheFixedAspectRatio)
{
    Processor processor;
    setPlainValue (processor, "drive", 70.0f);
    Editor editor (processor);

    EXPECT_EQ (editor.getWidth(), 860);
    EXPECT_EQ (editor.getHeight(), 620);
    EXPECT_TRUE (editor.isOpaque());
    EXPECT_TRUE (editor.isResizable());
    EXPECT_EQ (editor.getNumChildComponents(), 0);   // host-resizable only: no corner resizer
    EXPECT_TRUE (editor.isTimerRunning());
    EXPECT_EQ (editor.getTimerInterval(), 1000 / 30);
    EXPECT_FLOAT_EQ (editor.getDisplayDrive(), 0.7f);

    // A host asking for any size gets one inside the limits, at 860 : 620.
    const struct { int askedWidth, askedHeight, width, height; } cases[] {
        { 2000, 2000, 860, 620 },
        {  100,  100, 516, 372 },
        {  516,  372, 516, 372 },
    };

    for (const auto& c : cases)
    {
        editor.setBoundsConstrained ({ 0, 0, c.askedWidth, c.askedHeight });
        EXPECT_EQ (editor.getWidth(), c.width) << "asked " << c.askedWidth << " x " << c.askedHeight;
        EXPECT_EQ (editor.getHeight(), c.height) << "asked " << c.askedWidth << " x " << c.askedHeight;
    }

    // The page is rendered once, at design size, whatever the window's size.
    EXPECT_EQ (editor.getBackgroundCache().getBounds(), juce::Rectangle<int> (0, 0, 860, 620));
}

TEST (EditorWindow, DisplayDriveOpensAtTheParameterClamped)
{
    const struct { float percent, expected; } cases[] { { 0.0f, 0.0f }, { 25.0f, 0.25f }, { 100.0f, 1.0f } };

    for (const auto& c : cases)
    {
        Processor processor;
        setPlainValue (processor, "drive", c.percent);
        EXPECT_FLOAT_EQ (Editor (processor).getDisplayDrive(), c.expected) << c.percent << " %";
    }

    // A drive that is not a number opens the page at zero.
    Processor processor;
    processor.parameterState.getParameter ("drive")->setValueNotifyingHost (notANumber);
    EXPECT_FLOAT_EQ (Editor (processor).getDisplayDrive(), 0.0f);
}

//==============================================================================
// Each crop is the artwork's content area plus 8 pixels all round, cut to the
// 1920 x 1080 canvas, then scaled to at most its maximum height:
//   frames: the cats reach the canvas bottom, so the height loses the lower margin,
//           e.g. frame 1: 669 + 16 = 685 wide, 738 + 8 = 746 high (under 860, kept);
//           frame 6 starts 3 px from the top, so both vertical margins are cut: 1080.
//   bolt: 491 x 1021 scaled to 600 high -> 600 * 491 / 1021 = 288.5 -> 289 wide.
//   balloons: 1257 x 759 and 1329 x 802 scaled to 340 high -> 563.1 and 563.4 -> 563.
TEST (EditorArtwork, ShippedArtworkIsCroppedToItsContent)
{
    Processor processor;
    Editor editor (processor);

    const struct { const char* name; juce::Image image; int width, height; } cases[] {
        { "frame 1", editor.getCharacterFrame (0), 685,  746 },
        { "frame 2", editor.getCharacterFrame (1), 621,  812 },
        { "frame 3", editor.getCharacterFrame (2), 658,  792 },
        { "frame 4", editor.getCharacterFrame (3), 646,  792 },
        { "frame 5", editor.getCharacterFrame (4), 646,  778 },
        { "frame 6", editor.getCharacterFrame (5), 964, 1080 },
        { "bolt",    editor.getBoltImage(),         289,  600 },
        { "calm balloon",  editor.getSpeechBubbleCalm(),  563, 340 },
        { "burst balloon", editor.getSpeechBubbleBurst(), 563, 340 },
        { "logo",    editor.getLogoImage(),         600,  600 },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (c.image.isValid()) << c.name;
        EXPECT_EQ (c.image.getWidth(), c.width) << c.name;
        EXPECT_EQ (c.image.getHeight(), c.height) << c.name;
        EXPECT_TRUE (c.image.hasAlphaChannel()) << c.name;
    }

    EXPECT_FALSE (editor.getCharacterFrame (6).isValid());
}

TEST (EditorArtwork, FramesKeepTheMarginAroundTheCat)
{
    Processor processor;
    Editor editor (processor);

    // Where the cat's ink must start inside each crop: 8 px in from the left, right
    // and top (frame 6's aura is 3 px from the canvas top, so only 3 px there); the
    // cats stand on the canvas bottom edge. Allow 3 px for antialiased edges.
    constexpr int tolerance = 3;

    for (int i = 0; i < ed::numCharacterFrames; ++i)
    {
        SCOPED_TRACE (testing::Message() << "frame " << i + 1);
        const auto frame = editor.getCharacterFrame (i);
        const auto ink = alphaBounds (frame);
        const auto expectedTop = i == 5 ? 3 : 8;

        EXPECT_NEAR (ink.getX(), 8, tolerance);
        EXPECT_NEAR (frame.getWidth() - ink.getRight(), 8, tolerance);
        EXPECT_NEAR (ink.getY(), expectedTop, tolerance);
        EXPECT_EQ (ink.getBottom(), frame.getHeight());
    }
}

TEST (EditorArtwork, PicturesDecodeSafelyAndScaleDownOnly)
{
    // A 40 x 80 picture: transparent left half, opaque red right half.
    juce::Image picture (juce::Image::ARGB, 40, 80, true);
    {
        juce::Graphics g (picture);
        g.setColour (juce::Colours::red);
        g.fillRect (20, 0, 20, 80);
    }

    const auto png = editor_test::pngBytes (picture);
    const char garbage[] = "definitely not a PNG file";

    // The same file with one byte of its compressed pixels flipped: its checksum fails.
    auto damaged = png;
    static_cast<char*> (damaged.getData())[damaged.getSize() - 20] ^= 0x5a;

    const auto bytes = [] (const void* data, size_t size) { return ed::EmbeddedResource { data, (int) size }; };

    const struct { const char* name; ed::EmbeddedResource resource; int maxHeight; int width, height; } cases[] {
        { "garbage bytes",   bytes (garbage, sizeof (garbage)),         100,  0,  0 },
        { "truncated PNG",   bytes (png.getData(), png.getSize() / 2),  100,  0,  0 },
        { "no bytes",        bytes (nullptr, 0),                        100,  0,  0 },
        { "bad checksum",    bytes (damaged.getData(), damaged.getSize()), 100, 0, 0 },
        { "no height left",  bytes (png.getData(), png.getSize()),        0,  0,  0 },
        { "scaled to max",   bytes (png.getData(), png.getSize()),       48, 24, 48 },
        { "never scaled up", bytes (png.getData(), png.getSize()),      500, 40, 80 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto image = ed::loadArtwork (c.resource, c.maxHeight);

        if (c.width == 0)
        {
            EXPECT_TRUE (image.isNull());
            continue;
        }

        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
    }

    // The transparency survives the decoding, pixel for pixel.
    const auto image = ed::loadArtwork (bytes (png.getData(), png.getSize()));
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getPixelAt (10, 48).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (19, 48).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (20, 48).getARGB(), juce::Colours::red.getARGB());
    EXPECT_EQ (image.getPixelAt (39, 48).getARGB(), juce::Colours::red.getARGB());
}

TEST (EditorArtwork, EditorOpensWhenEveryResourceIsBroken)
{
    // Bytes that decode as no picture and no font, everywhere.
    const char garbage[] = "not an image, not a font";
    const ed::EmbeddedResource bad { garbage, (int) sizeof (garbage) };

    ed::EditorResources broken;
    broken.logo = bad;
    broken.characterFrames.fill (bad);
    broken.bolt = bad;
    broken.balloonCalm = bad;
    broken.balloonBurst = bad;
    broken.displayFace = bad;
    broken.sansFace = bad;

    Processor processor;
    auto editor = std::make_unique<Editor> (processor, broken);

    for (int i = 0; i < ed::numCharacterFrames; ++i)
        EXPECT_TRUE (editor->getCharacterFrame (i).isNull()) << "frame " << i + 1;

    EXPECT_TRUE (editor->getBoltImage().isNull());
    EXPECT_TRUE (editor->getSpeechBubbleCalm().isNull());
    EXPECT_TRUE (editor->getSpeechBubbleBurst().isNull());
    EXPECT_TRUE (editor->getLogoImage().isNull());

    EXPECT_EQ (editor->getWidth(), 860);
    EXPECT_EQ (editor->getHeight(), 620);
    ASSERT_TRUE (editor->getBackgroundCache().isValid());

    juce::Image window (juce::Image::RGB, 860, 620, true);
    {
        juce::Graphics g (window);
        editor->paintEntireComponent (g, false);
    }
    EXPECT_GT (editor_test::countPixels (window, isInk), 1000);   // the panels are still inked

    EXPECT_NO_THROW (editor.reset());
}

//==============================================================================
TEST (EditorFonts, ShippedFacesAreCreatedOnceAndSized)
{
    Processor processor;
    Editor editor (processor);

    const auto display = editor.pikoraFont (27.0f);
    const auto sans = editor.roundFont (10.5f);

    EXPECT_EQ (display.getTypefaceName(), "Yusei Magic");
    EXPECT_EQ (sans.getTypefaceName(), "Inter");
    EXPECT_FLOAT_EQ (display.getHeight(), 27.0f);
    EXPECT_FLOAT_EQ (sans.getHeight(), 10.5f);

    // Later requests reuse the editor's typeface instead of loading the file again.
    EXPECT_EQ (editor.pikoraFont (50.0f).getTypefacePtr().get(), display.getTypefacePtr().get());
    EXPECT_EQ (editor.roundFont (11.0f).getTypefacePtr().get(), sans.getTypefacePtr().get());
    EXPECT_NE (display.getTypefacePtr().get(), sans.getTypefacePtr().get());
}

TEST (EditorFonts, UnreadableFaceFallsBackToDefaultSansAndRetries)
{
    const char garbage[] = "this is not a TrueType file";
    const ed::EmbeddedResource bad { garbage, (int) sizeof (garbage) };
    const ed::EmbeddedResource none {};

    const struct { ed::EmbeddedResource face; int style; bool bold; } cases[] {
        { bad,  juce::Font::bold,  true },
        { bad,  juce::Font::plain, false },
        { none, juce::Font::bold,  true },
    };

    for (const auto& c : cases)
    {
        juce::Typeface::Ptr typeface;
        const auto font = ed::fontFromEmbeddedFace (typeface, c.face, 33.0f, c.style);

        EXPECT_EQ (typeface, nullptr);
        EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
        EXPECT_EQ (font.isBold(), c.bold);
        EXPECT_FLOAT_EQ (font.getHeight(), 33.0f);

        // The next request tries again: with readable bytes it now gets the face.
        const auto retried = ed::fontFromEmbeddedFace (typeface, ed::shippedResources().sansFace, 20.0f, c.style);
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (retried.getTypefaceName(), "Inter");
    }
}

//==============================================================================
TEST (EditorGestures, ClosingTheWindowDuringADragEndsTheGesture)
{
    const struct { Editor::Target target; const char* id; juce::Point<float> press; } cases[] {
        { Editor::Bubble,     "drive",  { 400.0f, 200.0f } },
        { Editor::Character,  "drive",  { 300.0f, 450.0f } },
        { Editor::InputKnob,  "input",  { 658.0f, 228.0f } },
        { Editor::OutputKnob, "output", { 658.0f, 486.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        Processor processor;
        auto& parameter = *processor.parameterState.getParameter (c.id);
        GestureCounter gestures (parameter);
        const auto startValue = parameter.getValue();

        auto editor = std::make_unique<Editor> (processor);
        editor->startParameterGesture (c.target, c.press);
        EXPECT_EQ (gestures.begins, 1);

        // Drag up 30 design units (the window is at design size).
        editor->mouseDrag (editor_test::mouseAt (*editor, c.press.translated (0.0f, -30.0f)));
        EXPECT_GT (parameter.getValue(), startValue);
        EXPECT_EQ (gestures.ends, 0);

        editor.reset();
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
    }
}

TEST (EditorGestures, EachGestureEndsExactlyOnce)
{
    Processor processor;
    auto& input = *processor.parameterState.getParameter ("input");
    GestureCounter gestures (input);

    {
        Editor editor (processor);
        editor.startParameterGesture (Editor::InputKnob, { 658.0f, 228.0f });
        editor.mouseUp (editor_test::mouseAt (editor, { 658.0f, 228.0f }));
        EXPECT_EQ (editor.getDragTarget(), Editor::NoTarget);

        editor.finishParameterGesture();   // nothing open: no second end
    }

    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);

    {
        Editor idle (processor);   // opened and closed without a drag
    }

    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
}

TEST (EditorGestures, DragTravelIsMeasuredFromThePress)
{
    const struct { Editor::Target target; const char* id; float startNormalised, rise; bool shift; float expected; } cases[] {
        { Editor::InputKnob, "input", 0.5f,   75.0f, false, 1.0f },   // 150 units sweep the knob
        { Editor::InputKnob, "input", 0.5f,   75.0f, true,  0.6f },   // Shift: five times finer
        { Editor::Bubble,    "drive", 0.5f, -110.0f, false, 0.0f },   // 220 units sweep the drive
        { Editor::Bubble,    "drive", 0.5f, -300.0f, false, 0.0f },   // held at the end
        { Editor::Character, "drive", 0.25f,  22.0f, false, 0.35f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.id << ", rise " << c.rise << (c.shift ? " with Shift" : ""));
        Processor processor;
        auto& parameter = *processor.parameterState.getParameter (c.id);
        parameter.setValueNotifyingHost (c.startNormalised);

        // A half-size window: the drag is measured in design units.
        Editor editor (processor);
        editor.setSize (430, 310);
        const juce::Point<float> press { 400.0f, 300.0f };
        editor.startParameterGesture (c.target, press);

        const auto to = press.translated (0.0f, -c.rise).transformedBy (editor.designTransform().toComponent());
        editor.mouseDrag (editor_test::mouseAt (editor, to, c.shift));
        EXPECT_NEAR (parameter.getValue(), c.expected, 1.0e-4f);
        editor.mouseUp (editor_test::mouseAt (editor, to, c.shift));
    }
}
