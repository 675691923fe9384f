// What opening and drawing the editor costs: the constructor decodes nine
// 1920 x 1080 artwork canvases and crops them, and renders the static page once;
// a paint blits that page (and, as the page grows, draws the live parts over it).
//
// Its own program because the editor needs JUCE's message manager.

#include "editor/PluginEditor.h"

#include <benchmark/benchmark.h>

namespace
{
    using Editor = PikoraSaturationAudioProcessorEditor;

    void editorConstruction (benchmark::State& state)
    {
        PikoraSaturationAudioProcessor processor;

        for (auto _ : state)
        {
            Editor editor (processor);
            benchmark::DoNotOptimize (editor.getCharacterFrame (5).getWidth());
        }
    }

    // The parts of construction. Argument: 0 a cat frame (copied), 1 the bolt (scaled down).
    void cropOneCanvas (benchmark::State& state)
    {
        const auto& resources = pikora::editor::shippedResources();
        const auto bolt = state.range (0) == 1;
        const auto source = bolt ? resources.bolt : resources.characterFrames[0];
        const auto crop = bolt ? pikora::editor::boltCrop : pikora::editor::characterContentBounds[0];
        const auto maxHeight = bolt ? pikora::editor::boltMaxHeight : pikora::editor::characterMaxHeight;

        for (auto _ : state)
        {
            const auto image = pikora::editor::loadCroppedArtwork (source.data, (size_t) source.size, crop, maxHeight);
            benchmark::DoNotOptimize (image.getWidth());
        }

        state.SetLabel (bolt ? "bolt" : "frame 1");
    }

    void loadDisplayTypeface (benchmark::State& state)
    {
        for (auto _ : state)
        {
            juce::Typeface::Ptr typeface;
            const auto font = pikora::editor::fontFromEmbeddedFace (typeface, pikora::editor::shippedResources().displayFace,
                                                                    20.0f, juce::Font::bold);
            benchmark::DoNotOptimize (font.getHeight());
        }
    }

    // Arguments: window width and height.
    void paintOneFrame (benchmark::State& state)
    {
        const auto width = (int) state.range (0), height = (int) state.range (1);

        PikoraSaturationAudioProcessor processor;
        Editor editor (processor);
        editor.setSize (width, height);

        juce::Image window (juce::Image::RGB, width, height, true);

        for (auto _ : state)
        {
            juce::Graphics g (window);
            editor.paintEntireComponent (g, false);
            benchmark::DoNotOptimize (window.getPixelAt (width / 2, height / 2).getARGB());
        }
    }
}

BENCHMARK (editorConstruction)->Unit (benchmark::kMillisecond);
BENCHMARK (cropOneCanvas)->ArgName ("bolt")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (loadDisplayTypeface)->Unit (benchmark::kMillisecond);

BENCHMARK (paintOneFrame)
    ->ArgNames ({ "width", "height" })
    ->Args ({ 860, 620 })
    ->Args ({ 516, 372 })
    ->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
