// editor-snapshot: opens Pikora Saturation's editor without a host and writes
// PNG pictures of it, plus the artwork as the editor decoded and cropped it.
//
//   editor-snapshot OUTPUT_FOLDER
//
// Writes, in English and Japanese, the window at its full size (860 x 620) and
// at its smallest (516 x 372), and one picture of each cropped artwork image
// laid on the page's paper colour. Exits non-zero if any picture is missing or
// cannot be written. Needs no display.

#include "editor/PluginEditor.h"

#include <iostream>

namespace
{
    using Editor = PikoraSaturationAudioProcessorEditor;

    struct WindowSize
    {
        int width, height;
    };

    constexpr WindowSize windowSizes[] { { 860, 620 }, { 516, 372 } };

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
        g.fillAll (pikora::editor::paper);
        g.drawImageAt (artwork, 0, 0);
        return flat;
    }

    juce::Image snapshotOf (Editor& editor, WindowSize size)
    {
        editor.setSize (size.width, size.height);

        juce::Image window (juce::Image::RGB, size.width, size.height, true);
        juce::Graphics g (window);
        editor.paintEntireComponent (g, false);
        return window;
    }

    bool writeWindows (PikoraSaturationAudioProcessor& processor, bool english, const juce::File& folder)
    {
        processor.setUiLanguageMode (english ? 1 : 0);
        Editor editor (processor);

        auto ok = true;

        for (const auto size : windowSizes)
        {
            const auto name = juce::String ("editor-") + (english ? "en" : "ja") + "-"
                            + juce::String (size.width) + "x" + juce::String (size.height) + ".png";
            ok = writePng (snapshotOf (editor, size), folder.getChildFile (name)) && ok;
        }

        return ok;
    }

    bool writeArtwork (PikoraSaturationAudioProcessor& processor, const juce::File& folder)
    {
        Editor editor (processor);
        auto ok = true;

        for (int i = 0; i < pikora::editor::numCharacterFrames; ++i)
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

    auto ok = writeWindows (processor, true, folder);
    ok = writeWindows (processor, false, folder) && ok;
    ok = writeArtwork (processor, folder) && ok;

    return ok ? 0 : 1;
}
