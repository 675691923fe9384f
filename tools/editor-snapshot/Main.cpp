// editor-snapshot: opens Pikora Saturation's editor without a host and writes
// PNG pictures of it, plus the artwork as the editor decoded and cropped it.
//
//   editor-snapshot OUTPUT_FOLDER
//
// Writes:
//   stage-<drive>-<en|ja>.png          the window at 860 x 620 at one drive for each
//                                       of the seven stages, in both languages
//   vector-stage-<drive>-<en|ja>.png    the same with every artwork image missing
//                                       (the vector cat, bolt lettering and balloon)
//   meters-<en|ja>.png                  gauges with levels, peaks and both lamps lit
//   dragging-<knob|balloon>.png         a gain knob and the balloon while dragged
//   showcase-en.png                     60 % drive with the gauges showing music (the README's picture)
//   small-<en|ja>.png                   the window at its smallest, 516 x 372
//   medium-<en|ja>.png                  the window at 688 x 496, between the smallest and full size
//   scale2-<en|ja>.png                  the full-size window on a screen with a desktop scale of 2
//                                       (1720 x 1240 device pixels), painted as a host's window does
//   artwork-*.png                       each cropped artwork image on paper
//   contact-sheet.png                   every window picture above, in one sheet
// Exits non-zero if any picture is missing or cannot be written. Needs no display.

#include "editor/PluginEditor.h"

#include <functional>
#include <iostream>
#include <memory>
#include <vector>

namespace
{
    using Editor = PikoraSaturationAudioProcessorEditor;
    namespace ed = pikora::editor;

    constexpr float stageDrives[] { 0.0f, 0.2f, 0.4f, 0.6f, 0.7f, 0.9f, 1.0f };

    struct Picture
    {
        juce::String name;
        juce::Image image;
    };

    bool writePng (const juce::Image& image, const juce::File& file)
    {
        if (! image.isValid())
        {
            std::cerr << "editor-snapshot: nothing to write for " << file.getFullPathName() << '\n';
            return false;
        }

        file.deleteFile();
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat png;

        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        {
            std::cerr << "editor-snapshot: cannot write " << file.getFullPathName() << '\n';
            return false;
        }

        std::cout << file.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
        return true;
    }

    juce::Image onPaper (const juce::Image& artwork)
    {
        if (! artwork.isValid())
            return {};

        juce::Image flat (juce::Image::RGB, artwork.getWidth(), artwork.getHeight(), false);
        juce::Graphics g (flat);
        g.fillAll (ed::paper);
        g.drawImageAt (artwork, 0, 0);
        return flat;
    }

    // The window at a size, painted through a context scaled by the desktop's scale.
    juce::Image windowOf (Editor& editor, int width, int height, float desktopScale)
    {
        editor.setSize (width, height);

        juce::Image window (juce::Image::RGB, juce::roundToInt ((float) width * desktopScale),
                            juce::roundToInt ((float) height * desktopScale), true);
        juce::Graphics g (window);
        g.addTransform (juce::AffineTransform::scale (desktopScale));
        editor.paintEntireComponent (g, false);
        return window;
    }

    // The shipped fonts and logo, but none of the pictures the cat and balloon are drawn from.
    ed::EditorResources withoutArtwork()
    {
        auto resources = ed::shippedResources();
        resources.characterFrames = {};
        resources.bolt = {};
        resources.balloonCalm = {};
        resources.balloonBurst = {};
        return resources;
    }

    // One window posed at a drive and language, with the rest of the live state
    // given by `pose`; time is set to a moment with the full-power cry mid-cycle.
    Picture posed (PikoraSaturationAudioProcessor& processor, const ed::EditorResources& resources,
                   const juce::String& name, float drive, bool english,
                   const std::function<void (Editor::LiveState&)>& pose = {},
                   int width = ed::designWidth, int height = ed::designHeight, float desktopScale = 1.0f)
    {
        processor.parameterState.getParameter ("drive")->setValueNotifyingHost (drive);
        Editor editor (processor, resources);

        auto state = editor.getLiveState();
        state.displayDrive = drive;
        state.uiEnglish = english;
        state.animTime = 2.0;
        state.frameCounter = 60;

        if (pose)
            pose (state);

        editor.setLiveState (state);
        return { name, windowOf (editor, width, height, desktopScale) };
    }

    juce::String driveName (float drive)
    {
        return juce::String (juce::roundToInt (drive * 100.0f)).paddedLeft ('0', 3);
    }

    std::vector<Picture> windowPictures (PikoraSaturationAudioProcessor& processor)
    {
        std::vector<Picture> pictures;
        const auto& shipped = ed::shippedResources();
        const auto vector = withoutArtwork();

        for (const auto english : { true, false })
        {
            const juce::String language = english ? "en" : "ja";

            for (const auto drive : stageDrives)
                pictures.push_back (posed (processor, shipped, "stage-" + driveName (drive) + "-" + language, drive, english));

            for (const auto drive : stageDrives)
                pictures.push_back (posed (processor, vector, "vector-stage-" + driveName (drive) + "-" + language, drive, english));

            pictures.push_back (posed (processor, shipped, "meters-" + language, 0.5f, english, [] (Editor::LiveState& s)
            {
                s.meterLevel = { 0.55f, 0.62f, 0.93f, 1.0f };
                s.meterPeak = { 0.7f, 0.75f, 0.97f, 1.0f };
                s.inOverLamp = s.outOverLamp = true;
            }));

            pictures.push_back (posed (processor, shipped, "small-" + language, 0.5f, english, {}, ed::minimumWidth, ed::minimumHeight));
            pictures.push_back (posed (processor, shipped, "medium-" + language, 0.5f, english, {}, 688, 496));
            pictures.push_back (posed (processor, shipped, "scale2-" + language, 0.5f, english, {},
                                       ed::designWidth, ed::designHeight, 2.0f));
        }

        // The README's picture: music playing at 60 % drive.
        pictures.push_back (posed (processor, shipped, "showcase-en", 0.6f, true, [] (Editor::LiveState& s)
        {
            s.meterLevel = { 0.62f, 0.58f, 0.81f, 0.77f };
            s.meterPeak = { 0.7f, 0.66f, 0.86f, 0.83f };
        }));

        pictures.push_back (posed (processor, shipped, "dragging-knob", 0.5f, true,
                                   [] (Editor::LiveState& s) { s.dragTarget = Editor::InputKnob; }));
        pictures.push_back (posed (processor, shipped, "dragging-balloon", 0.9f, true,
                                   [] (Editor::LiveState& s) { s.dragTarget = Editor::Bubble; }));
        return pictures;
    }

    // Every picture at half size, four to a row, each with its name underneath.
    juce::Image contactSheet (const std::vector<Picture>& pictures)
    {
        constexpr int columns = 4, cellWidth = ed::designWidth / 2, cellHeight = ed::designHeight / 2, caption = 22, gap = 10;
        const auto rows = ((int) pictures.size() + columns - 1) / columns;

        juce::Image sheet (juce::Image::RGB, columns * (cellWidth + gap) + gap, rows * (cellHeight + caption + gap) + gap, true);
        juce::Graphics g (sheet);
        g.fillAll (juce::Colours::lightgrey);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.setFont (juce::FontOptions (15.0f));

        for (size_t i = 0; i < pictures.size(); ++i)
        {
            const auto x = gap + (int) (i % columns) * (cellWidth + gap);
            const auto y = gap + (int) (i / columns) * (cellHeight + caption + gap);
            const juce::Rectangle<int> cell { x, y, cellWidth, cellHeight };

            g.drawImage (pictures[i].image, cell.toFloat(), juce::RectanglePlacement::centred);
            g.setColour (juce::Colours::black);
            g.drawText (pictures[i].name, x, y + cellHeight, cellWidth, caption, juce::Justification::centredLeft);
        }

        return sheet;
    }

    bool writeArtwork (PikoraSaturationAudioProcessor& processor, const juce::File& folder)
    {
        Editor editor (processor);
        auto ok = true;

        for (int i = 0; i < ed::numCharacterFrames; ++i)
            ok = writePng (onPaper (editor.getCharacterFrame (i)),
                           folder.getChildFile ("artwork-frame" + juce::String (i + 1) + ".png")) && ok;

        ok = writePng (onPaper (editor.getBoltImage()), folder.getChildFile ("artwork-bolt.png")) && ok;
        ok = writePng (onPaper (editor.getSpeechBubbleCalm()), folder.getChildFile ("artwork-balloon-calm.png")) && ok;
        ok = writePng (onPaper (editor.getSpeechBubbleBurst()), folder.getChildFile ("artwork-balloon-burst.png")) && ok;
        ok = writePng (onPaper (editor.getLogoImage()), folder.getChildFile ("artwork-logo.png")) && ok;
        return ok;
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: editor-snapshot OUTPUT_FOLDER\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1]));

    if (! folder.createDirectory())
    {
        std::cerr << "editor-snapshot: cannot create " << folder.getFullPathName() << '\n';
        return 1;
    }

    PikoraSaturationAudioProcessor processor;

    const auto pictures = windowPictures (processor);
    auto ok = true;

    for (const auto& picture : pictures)
        ok = writePng (picture.image, folder.getChildFile (picture.name + ".png")) && ok;

    ok = writePng (contactSheet (pictures), folder.getChildFile ("contact-sheet.png")) && ok;
    ok = writeArtwork (processor, folder) && ok;

    return ok ? 0 : 1;
}
