// What opening and drawing the editor costs: the constructor renders the static
// page once, and each picture of the artwork is decoded when first drawn;
// a paint brings the window's kept picture up to date where something changed
// (the balloon's pulse, the bolt's tremble, the speed lines' flicker, moving
// gauges) and copies it out.
//
// Its own program because the editor needs JUCE's message manager.

#include "editor/PluginEditor.h"

#include <benchmark/benchmark.h>

namespace
{
    using Editor = PikoraSaturationAudioProcessorEditor;

    // The first window in the process: it decodes the logo for the page.
    void editorConstruction (benchmark::State& state)
    {
        PikoraSaturationAudioProcessor processor;

        for (auto _ : state)
        {
            Editor editor (processor);
            benchmark::DoNotOptimize (editor.getWidth());
        }
    }

    // Opening as the musician sees it: the first window in the process and its first
    // paint, which draws the whole page and decodes the pictures it shows.
    void editorConstructionAndFirstPaint (benchmark::State& state)
    {
        PikoraSaturationAudioProcessor processor;
        juce::Image window (juce::Image::RGB, 860, 620, true);

        for (auto _ : state)
        {
            Editor editor (processor);
            juce::Graphics g (window);
            editor.paintEntireComponent (g, false);
            benchmark::DoNotOptimize (window.getPixelAt (430, 310).getARGB());
        }
    }

    // A second window while another instance's is open: the artwork and the fonts
    // are shared, so only the page is rendered.
    void secondEditorConstruction (benchmark::State& state)
    {
        PikoraSaturationAudioProcessor first, second;
        const Editor alreadyOpen (first);

        for (auto _ : state)
        {
            Editor editor (second);
            benchmark::DoNotOptimize (editor.getWidth());
        }
    }

    // Decoding one picture when it is first drawn. Argument: 0 a cat frame (as it
    // is), 1 the bolt (scaled down).
    void decodeOnePicture (benchmark::State& state)
    {
        const auto& resources = pikora::editor::shippedResources();
        const auto bolt = state.range (0) == 1;
        const auto source = bolt ? resources.bolt : resources.characterFrames[0];
        const auto maxHeight = bolt ? pikora::editor::boltMaxHeight : pikora::editor::characterMaxHeight;

        for (auto _ : state)
        {
            const auto image = pikora::editor::loadArtwork (source, maxHeight);
            benchmark::DoNotOptimize (image.getWidth());
        }

        state.SetLabel (bolt ? "bolt" : "frame 1");
    }

    // The editor's steady cost with its timer running: one tick of the timer and the
    // paint it asks for, as the message thread pays them 30 times a second. The
    // share of one core is reported as a counter. Arguments: the drive in percent
    // (25 as the plug-in opens, 100 for full power, the heaviest stage), and 1 to
    // keep the output over lamp and its lettering lit.
    void tickAndPaint (benchmark::State& state)
    {
        PikoraSaturationAudioProcessor processor;
        processor.parameterState.getParameter ("drive")->setValueNotifyingHost ((float) state.range (0) / 100.0f);
        processor.meterLevels[0] = 0.5f;
        processor.meterLevels[2] = 0.9f;

        Editor editor (processor);
        juce::Image window (juce::Image::RGB, editor.getWidth(), editor.getHeight(), true);

        for (auto _ : state)
        {
            if (state.range (1) != 0) processor.outputOverCount += 1;   // the output lamp stays lit
            editor.advanceOneTick();

            juce::Graphics g (window);
            editor.paintEntireComponent (g, false);
            benchmark::DoNotOptimize (window.getPixelAt (430, 310).getARGB());
        }

        state.counters["coreShareAt30Hz"] = benchmark::Counter ((double) state.iterations() / 30.0,
                                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    // Switching the language renders the static page again (paper texture, frames, lettering).
    void switchLanguage (benchmark::State& state)
    {
        PikoraSaturationAudioProcessor processor;
        Editor editor (processor);
        auto pose = editor.getLiveState();

        for (auto _ : state)
        {
            pose.uiEnglish = ! pose.uiEnglish;
            editor.setLiveState (pose);
            benchmark::DoNotOptimize (editor.getBackgroundCache().getWidth());
        }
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

    // The shipped fonts and logo, without the pictures of the cat, bolt and balloons.
    pikora::editor::EditorResources withoutArtwork()
    {
        auto resources = pikora::editor::shippedResources();
        resources.characterFrames = {};
        resources.bolt = {};
        resources.balloonCalm = {};
        resources.balloonBurst = {};
        return resources;
    }

    // One drive per stage; stage 6 (full power, the pulsing balloon) is the heaviest.
    constexpr float stageDrives[] { 0.0f, 0.2f, 0.4f, 0.6f, 0.7f, 0.9f, 1.0f };

    // Arguments: window width and height, stage (0 to 6), artwork (1) or vector
    // drawings (0), and the desktop's scale in percent (device pixels per pixel of
    // the window; the paint goes through a scaled context, as a host's window does).
    void paintOneFrame (benchmark::State& state)
    {
        const auto width = (int) state.range (0), height = (int) state.range (1);
        const auto stage = (size_t) state.range (2);
        const auto artwork = state.range (3) != 0;
        const auto desktopScale = (float) state.range (4) / 100.0f;

        PikoraSaturationAudioProcessor processor;
        Editor editor (processor, artwork ? pikora::editor::shippedResources() : withoutArtwork());
        editor.setSize (width, height);

        auto pose = editor.getLiveState();
        pose.displayDrive = stageDrives[stage];
        pose.meterLevel = { 0.6f, 0.6f, 0.9f, 0.9f };
        pose.meterPeak = { 0.7f, 0.7f, 0.95f, 0.95f };

        juce::Image window (juce::Image::RGB, juce::roundToInt ((float) width * desktopScale),
                            juce::roundToInt ((float) height * desktopScale), true);

        for (auto _ : state)
        {
            // Time moves on as it does between ticks, so pulses and flicker are paid for.
            pose.animTime += 1.0 / 30.0;
            pose.frameCounter += 1;
            editor.setLiveState (pose);

            juce::Graphics g (window);
            g.addTransform (juce::AffineTransform::scale (desktopScale));
            editor.paintEntireComponent (g, false);
            benchmark::DoNotOptimize (window.getPixelAt (width / 2, height / 2).getARGB());
        }
    }
}

BENCHMARK (editorConstruction)->Unit (benchmark::kMillisecond);
BENCHMARK (editorConstructionAndFirstPaint)->Unit (benchmark::kMillisecond);
BENCHMARK (secondEditorConstruction)->Unit (benchmark::kMillisecond);
BENCHMARK (decodeOnePicture)->ArgName ("bolt")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (tickAndPaint)->ArgNames ({ "drive", "lampLit" })->Args ({ 25, 0 })->Args ({ 100, 0 })->Args ({ 100, 1 })
    ->Unit (benchmark::kMillisecond);
BENCHMARK (switchLanguage)->Unit (benchmark::kMillisecond);
BENCHMARK (loadDisplayTypeface)->Unit (benchmark::kMillisecond);

BENCHMARK (paintOneFrame)
    ->ArgNames ({ "width", "height", "stage", "artwork", "scale" })
    ->ArgsProduct ({ { 860 }, { 620 }, { 0, 1, 2, 3, 4, 5, 6 }, { 1, 0 }, { 100 } })
    ->ArgsProduct ({ { 516 }, { 372 }, { 0, 6 }, { 1 }, { 100, 200 } })
    ->ArgsProduct ({ { 688 }, { 496 }, { 0, 6 }, { 1 }, { 100 } })
    ->ArgsProduct ({ { 860 }, { 620 }, { 0, 6 }, { 1 }, { 200 } })
    ->Args ({ 516, 372, 6, 0, 100 })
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
