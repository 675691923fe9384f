// Our LV2 bundle beside a peer, Debian's Calf Saturator, both loaded through
// JUCE's LV2 hosting in the same program and run on the same stereo noise, in
// blocks of 64, at 44.1 and 96 kHz. Speeds in multiples of real time depend on
// the machine; our speed as a ratio of the peer's, measured in the same run, is
// the figure that travels.
//
// The two plug-ins take turns of a few blocks each inside every iteration, so a
// shared machine's changing load falls on both alike. Its own program: hosting
// needs JUCE's message manager. Without Calf installed it says so and skips.

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
    constexpr int blockSize = 64;
    constexpr int blocksPerTurn = 32;       // each plug-in's share of one iteration
    constexpr double warmUpSeconds = 1.0;   // lets the drive settle before timing
    constexpr std::array<double, 2> rates { 44100.0, 96000.0 };
    constexpr std::array<float, 2> drives { 100.0f, 0.0f };

    const juce::String calfSaturatorUri { "http://calf.sourceforge.net/plugins/Saturator" };

    struct Setting final
    {
        const char* name;   // the parameter's name as the LV2 port gives it
        float value;        // in the port's own units
    };

    /** Calf fully wet with its drive at the top of its range: it saturates hard. */
    constexpr std::array<Setting, 3> calfSettings { { { "Saturation", 10.0f }, { "Blend", 10.0f }, { "Mix", 1.0f } } };

    //==============================================================================
    /** The LV2 format and the two plug-ins it found; lives for the whole run. */
    struct Candidates final
    {
        juce::LV2PluginFormat format;
        juce::PluginDescription ours;
        juce::PluginDescription calf;
    };

    std::optional<juce::PluginDescription> describe (juce::LV2PluginFormat& format, const juce::String& uri)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, uri);

        if (found.isEmpty())
            return std::nullopt;

        return *found[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> instantiate (juce::LV2PluginFormat& format,
                                                            const juce::PluginDescription& description,
                                                            double rate)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, rate, blockSize, error);

        if (instance == nullptr)
        {
            std::fprintf (stderr, "could not open %s: %s\n", description.name.toRawUTF8(), error.toRawUTF8());
            return nullptr;
        }

        instance->setPlayConfigDetails (2, 2, rate, blockSize);
        instance->prepareToPlay (rate, blockSize);
        return instance;
    }

    juce::AudioProcessorParameter* findByName (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (auto* parameter : plugin.getParameters())
            if (parameter->getName (64).equalsIgnoreCase (name))
                return parameter;

        return nullptr;
    }

    /** Sets a parameter to a value in its own units; false when the plug-in has no such parameter. */
    bool setPlain (juce::AudioPluginInstance& plugin, const Setting& setting)
    {
        auto* parameter = findByName (plugin, setting.name);

        if (parameter == nullptr)
            return false;

        parameter->setValueNotifyingHost (parameter->getValueForText (juce::String (setting.value)));
        return true;
    }

    bool applyCalfSettings (juce::AudioPluginInstance& calf)
    {
        for (const auto& setting : calfSettings)
            if (! setPlain (calf, setting))
                return false;

        return true;
    }

    //==============================================================================
    /** Plays a plug-in through stereo noise, a block at a time, walking a long loop of it. */
    class Player final
    {
    public:
        explicit Player (juce::AudioPluginInstance& pluginToPlay) : plugin (pluginToPlay) {}

        void play (int blocks)
        {
            for (int i = 0; i < blocks; ++i)
            {
                for (int ch = 0; ch < 2; ++ch)
                    block.copyFrom (ch, 0, noise(), ch, start, blockSize);

                plugin.processBlock (block, midi);
                benchmark::DoNotOptimize (block.getReadPointer (0));
                start = (start + blockSize) % noiseLength;
            }
        }

    private:
        static constexpr int noiseLength = 1 << 16;

        /** Uniform noise at half of full scale, different on each channel, the same for every player. */
        static const juce::AudioBuffer<float>& noise()
        {
            static const auto buffer = []
            {
                juce::AudioBuffer<float> made (2, noiseLength);
                juce::Random random (19);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < noiseLength; ++i)
                        made.setSample (ch, i, random.nextFloat() - 0.5f);

                return made;
            }();

            return buffer;
        }

        juce::AudioPluginInstance& plugin;
        juce::AudioBuffer<float> block { 2, blockSize };
        juce::MidiBuffer midi;
        int start = 0;
    };

    template <typename Function>
    double secondsFor (Function&& function)
    {
        const auto begin = std::chrono::steady_clock::now();
        function();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - begin).count();
    }

    double median (std::vector<double> values)
    {
        const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
        std::nth_element (values.begin(), middle, values.end());
        return *middle;
    }

    //==============================================================================
    // Counters: oursXRealtime and calfXRealtime, each plug-in's speed in multiples
    // of real time, and oursOverCalf, our speed as a share of Calf's. Each comes from
    // the plug-in's median turn, so turns that another process interrupts, which
    // on a shared machine land on one plug-in or the other at random, do not count.
    void sideBySide (benchmark::State& state, Candidates& candidates, double rate, float drive)
    {
        auto ours = instantiate (candidates.format, candidates.ours, rate);
        auto calf = instantiate (candidates.format, candidates.calf, rate);

        if (ours == nullptr || calf == nullptr || ! setPlain (*ours, { "Drive", drive }) || ! applyCalfSettings (*calf))
        {
            state.SkipWithError ("could not open or set up the plug-ins");
            return;
        }

        Player oursPlayer (*ours), calfPlayer (*calf);
        const auto warmUpBlocks = (int) (warmUpSeconds * rate) / blockSize;
        oursPlayer.play (warmUpBlocks);
        calfPlayer.play (warmUpBlocks);

        std::vector<double> oursTurns, calfTurns;

        for (auto _ : state)
        {
            oursTurns.push_back (secondsFor ([&] { oursPlayer.play (blocksPerTurn); }));
            calfTurns.push_back (secondsFor ([&] { calfPlayer.play (blocksPerTurn); }));
        }

        if (oursTurns.empty())
            return;

        const auto turnSeconds = blocksPerTurn * blockSize / rate;
        const auto oursSeconds = median (std::move (oursTurns));
        const auto calfSeconds = median (std::move (calfTurns));
        state.counters["oursXRealtime"] = turnSeconds / oursSeconds;
        state.counters["calfXRealtime"] = turnSeconds / calfSeconds;
        state.counters["oursOverCalf"] = calfSeconds / oursSeconds;
    }

    //==============================================================================
    /** The usual console table, then the three figures of every case again, plainly formatted. */
    class SummaryReporter final : public benchmark::ConsoleReporter
    {
    public:
        // In colour only on a terminal, so a saved log stays plain text.
        SummaryReporter() : ConsoleReporter (isatty (fileno (stdout)) != 0 ? OO_ColorTabular : OO_Tabular) {}

        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);

            for (const auto& run : runs)
                if (! run.error_occurred && run.counters.count ("oursOverCalf") != 0)
                    rows.push_back ({ run.run_name.function_name + (run.aggregate_name.empty() ? "" : "_" + run.aggregate_name),
                                      run.counters.at ("oursXRealtime").value,
                                      run.counters.at ("calfXRealtime").value,
                                      run.counters.at ("oursOverCalf").value });
        }

        void printSummary() const
        {
            std::printf ("\n%-30s %16s %16s %12s\n", "case", "ours x realtime", "Calf x realtime", "ours / Calf");

            for (const auto& row : rows)
                std::printf ("%-30s %16.1f %16.1f %12.3f\n", row.name.c_str(), row.ours, row.calf, row.ratio);
        }

    private:
        struct Row final
        {
            std::string name;
            double ours, calf, ratio;
        };

        std::vector<Row> rows;
    };

    /** The 2nd to 9th harmonics against the fundamental, in dB, of a 1 kHz sine at half
        of full scale played for a second; measured over the last half second, which
        holds a whole number of cycles, so the plug-in's latency and any fade are past. */
    double harmonicsDb (juce::AudioPluginInstance& plugin, double rate)
    {
        constexpr double frequency = 1000.0;
        const auto length = (int) rate;
        std::vector<float> output;
        output.reserve ((size_t) (length + blockSize));

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (int start = 0; start < length; start += blockSize)
        {
            for (int i = 0; i < blockSize; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    block.setSample (ch, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (start + i) / rate));

            plugin.processBlock (block, midi);
            output.insert (output.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
        }

        const auto powerAt = [&] (double f)
        {
            double re = 0.0, im = 0.0;

            for (int i = length / 2; i < length; ++i)
            {
                const auto angle = juce::MathConstants<double>::twoPi * f * i / rate;
                re += output[(size_t) i] * std::cos (angle);
                im += output[(size_t) i] * std::sin (angle);
            }

            return re * re + im * im;
        };

        double harmonics = 0.0;

        for (int k = 2; k <= 9; ++k)
            harmonics += powerAt (k * frequency);

        return 10.0 * std::log10 (harmonics / powerAt (frequency) + 1.0e-30);
    }

    /** What the run sets, and how much each plug-in distorts a sine at those settings. */
    void printSettings (Candidates& candidates)
    {
        const auto rate = rates[0];
        auto calf = instantiate (candidates.format, candidates.calf, rate);
        auto ours = instantiate (candidates.format, candidates.ours, rate);

        if (calf == nullptr || ours == nullptr)
            return;

        std::printf ("Calf Saturator (%s), everything else at its defaults:\n", calfSaturatorUri.toRawUTF8());

        for (const auto& setting : calfSettings)
        {
            if (auto* parameter = findByName (*calf, setting.name); parameter != nullptr && setPlain (*calf, setting))
                std::printf ("  %s = %s\n", setting.name, parameter->getText (parameter->getValue(), 64).toRawUTF8());
            else
                std::printf ("  %s: no such parameter\n", setting.name);
        }

        setPlain (*ours, { "Drive", drives[0] });
        std::printf ("Harmonics 2 to 9 of a 1 kHz sine at -6 dBFS, against the fundamental: Calf %.1f dB, ours at drive %.0f %% %.1f dB\n\n",
                     harmonicsDb (*calf, rate), (double) drives[0], harmonicsDb (*ours, rate));
    }
}

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    Candidates candidates;

    const auto calf = describe (candidates.format, calfSaturatorUri);

    if (! calf.has_value())
    {
        std::printf ("Calf Saturator (%s) is not installed in %s: skipping the peer benchmark. "
                     "Debian's package calf-plugins provides it (scripts/setup.sh installs it).\n",
                     calfSaturatorUri.toRawUTF8(),
                     candidates.format.getDefaultLocationsToSearch().toStringWithSeparator (", ").toRawUTF8());
        return 0;
    }

    // Our bundle is not installed: its build folder joins the format's search path.
    const juce::File ourBundle { PIKORA_LV2_BUNDLE };
    candidates.format.searchPathsForPlugins (juce::FileSearchPath (ourBundle.getParentDirectory().getFullPathName()), false);
    const auto ours = describe (candidates.format, PIKORA_LV2_URI);

    if (! ours.has_value())
    {
        std::fprintf (stderr, "%s not found in %s\n", PIKORA_LV2_URI, PIKORA_LV2_BUNDLE);
        return 1;
    }

    candidates.calf = *calf;
    candidates.ours = *ours;
    printSettings (candidates);

    for (const auto rate : rates)
        for (const auto drive : drives)
        {
            const auto name = "sideBySide/" + std::to_string ((int) rate) + "Hz/drive" + std::to_string ((int) drive);
            benchmark::RegisterBenchmark (name.c_str(), sideBySide, std::ref (candidates), rate, drive)
                ->MinTime (2.0)
                ->Unit (benchmark::kMillisecond);
        }

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
