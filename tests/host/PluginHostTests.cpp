// Loads the built VST3 bundle the way a DAW does, through JUCE's own VST3
// hosting, and checks the plug-in only through its public face: parameters,
// latency, bypass, saved state and the sound itself.

#include "HostedPlugin.h"

#include <cmath>

namespace
{
    using host_test::findParameter;
    using host_test::loadPlugin;
    using host_test::makeSignal;
    using host_test::run;
    using host_test::setPlain;

    // The level in dBTP that the true-peak test measures against. It allows each case its own
    // tolerance above this and expects the peak to stay within 3 dB below it.
    constexpr float ceilingDb = -0.4f;

    //==============================================================================
    /** True-peak meter: 16x oversampling by a 256-tap Kaiser-windowed sinc. */
    class TruePeakMeter
    {
    public:
        // Fills one row of the kernel for each sixteenth of a sample. measureDb only reads the
        // table, so a single const meter serves all the cases of a test.
        TruePeakMeter()
        {
            for (int phase = 0; phase < phases; ++phase)
                for (int tap = 0; tap < taps; ++tap)
                {
                    // Distance in samples from the interpolated point to the tap. At phase 0 tap
                    // 127 gives t = 0, the sample itself; at phase 8 taps 127 and 128 give -0.5
                    // and 0.5, half way between two samples.
                    const auto t = (double) (tap - taps / 2 + 1) - (double) phase / phases;
                    // The limit of sin(x)/x at zero is 1, but computing it there would divide zero
                    // by zero. This happens at phase 0, tap 127.
                    const auto sinc = std::abs (t) < 1.0e-9 ? 1.0 : std::sin (juce::MathConstants<double>::pi * t)
                                                                   / (juce::MathConstants<double>::pi * t);
                    const auto x = t / (taps / 2);
                    // The strict comparison keeps the square root's argument positive. The last
                    // tap of phase 0 lies exactly on the edge (t = 128, x = 1) and gets weight 0.
                    const auto window = std::abs (x) < 1.0 ? besselI0 (beta * std::sqrt (1.0 - x * x)) / besselI0 (beta) : 0.0;
                    kernel[(size_t) phase][(size_t) tap] = sinc * window;
                }
        }

        /** The largest true peak of all channels, in dBTP. */
        double measureDb (const juce::AudioBuffer<float>& signal) const
        {
            // Evaluates the signal at i + phase / 16 for every sample and phase, and keeps the
            // largest magnitude. Phase 0 is the samples themselves, so the result also covers the
            // plain sample peak.
            double peak = 0.0;

            for (int ch = 0; ch < signal.getNumChannels(); ++ch)
            {
                const auto* x = signal.getReadPointer (ch);
                const auto n = signal.getNumSamples();

                for (int i = 0; i < n; ++i)
                    for (int phase = 0; phase < phases; ++phase)
                    {
                        double sum = 0.0;
                        for (int tap = 0; tap < taps; ++tap)
                        {
                            // Must use the same offset as t in the constructor, so that tap 127
                            // falls on sample i. A different offset here would pair samples with
                            // the wrong weights.
                            const auto index = i + tap - taps / 2 + 1;
                            // Samples outside the buffer count as silence. A signal that stops
                            // abruptly at the buffer's end is therefore measured as a step,
                            // overshoot included.
                            if (index >= 0 && index < n)
                                sum += x[index] * kernel[(size_t) phase][(size_t) tap];
                        }
                        peak = juce::jmax (peak, std::abs (sum));
                    }
            }

            // The floor turns pure silence into -240 dB instead of the logarithm of zero.
            return 20.0 * std::log10 (juce::jmax (peak, 1.0e-12));
        }

    private:
        static constexpr int phases = 16, taps = 256;
        static constexpr double beta = 12.0;

        // Zeroth-order modified Bessel function of the first kind, summed as a power series. Each
        // term is the previous one times (x / 2k) squared; for arguments up to beta the terms have
        // shrunk to nothing long before k reaches 50.
        static double besselI0 (double x)
        {
            double sum = 1.0, term = 1.0;
            for (int k = 1; k < 50; ++k)
            {
                term *= (x / (2.0 * k)) * (x / (2.0 * k));
                sum += term;
            }
            return sum;
        }

        std::array<std::array<double, taps>, phases> kernel {};
    };

    /** Full-scale noise limited to the audio band (20 kHz), like a dense mix. */
    std::function<float (int, int)> audioBandNoise (double rate, int seed)
    {
        // The returned function outlives this call, so it shares ownership of the buffer, and
        // copies of it read the same noise. The buffer holds two seconds (96000 samples at 48
        // kHz); callers must keep their index below that.
        auto noise = std::make_shared<juce::AudioBuffer<float>> (2, (int) (2.0 * rate));
        juce::Random random (seed);

        for (int ch = 0; ch < 2; ++ch)
        {
            // New filters for each channel, so that the second does not start with the state the
            // first left behind. Four in a row cut much more steeply above 20 kHz than one would.
            std::array<juce::IIRFilter, 4> lowPass;
            for (auto& filter : lowPass)
                filter.setCoefficients (juce::IIRCoefficients::makeLowPass (rate, 20000.0));

            auto* samples = noise->getWritePointer (ch);
            for (int i = 0; i < noise->getNumSamples(); ++i)
                samples[i] = random.nextFloat() * 2.0f - 1.0f;

            for (auto& filter : lowPass)
                filter.processSamples (samples, noise->getNumSamples());
        }

        // One peak taken over both channels sets a common gain: the loudest sample of the two
        // reaches full scale and the balance between them is kept.
        const auto peak = noise->getMagnitude (0, noise->getNumSamples());
        noise->applyGain (1.0f / peak);
        return [noise] (int ch, int i) { return noise->getSample (ch, i); };
    }

    // Measures the left channel alone, from frame `from` to the end, so that a caller can leave
    // out the start. `from` must lie below the buffer's length, or the mean has nothing to divide
    // by.
    double rmsDb (const juce::AudioBuffer<float>& buffer, int from)
    {
        double sum = 0.0;
        for (int i = from; i < buffer.getNumSamples(); ++i)
            sum += juce::square ((double) buffer.getSample (0, i));
        return 10.0 * std::log10 (sum / (buffer.getNumSamples() - from));
    }
}

//==============================================================================
TEST (PluginInHost, LoadsWithItsIdentityAndParameters)
{
    auto plugin = loadPlugin (48000.0, 512);
    ASSERT_NE (plugin, nullptr) << "could not load " << PIKORA_VST3_BUNDLE;

    const auto description = plugin->getPluginDescription();
    EXPECT_EQ (description.name, "Pikora Saturation");
    EXPECT_EQ (description.manufacturerName, "Tamsuko");
    EXPECT_EQ (description.version, "1.0.1");
    EXPECT_TRUE (description.category.contains ("Distortion"));
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_TRUE (plugin->hasEditor());
    EXPECT_NE (plugin->getBypassParameter(), nullptr);

    // The last three columns are the texts shown for the normalised values 0 and 1 and for the
    // default. They pin down the range, the default and the two decimals at once.
    const struct { const char* id; const char* name; const char* label; const char* low; const char* high; const char* byDefault; } expected[] {
        { "drive",  "Drive",  "%",  "0.00",   "100.00", "25.00" },
        { "input",  "Input",  "dB", "-24.00", "24.00",  "0.00" },
        { "output", "Output", "dB", "-24.00", "24.00",  "0.00" },
    };

    for (const auto& e : expected)
    {
        auto* parameter = findParameter (*plugin, e.id);
        ASSERT_NE (parameter, nullptr) << e.id;
        EXPECT_EQ (parameter->getName (32), e.name);
        EXPECT_EQ (parameter->getLabel(), e.label);
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_EQ (parameter->getText (0.0f, 32), e.low);
        EXPECT_EQ (parameter->getText (1.0f, 32), e.high);
        EXPECT_EQ (parameter->getText (parameter->getDefaultValue(), 32), e.byDefault);
        // Nothing has been set on this instance yet, so its current value must read as the
        // default.
        EXPECT_EQ (parameter->getText (parameter->getValue(), 32), e.byDefault);
    }
}

TEST (PluginInHost, ImpulseDelayAtDriveZeroEqualsTheReportedLatency)
{
    for (auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto plugin = loadPlugin (rate, 256);
        ASSERT_NE (plugin, nullptr);
        setPlain (*plugin, "drive", 0.0f);
        plugin->reset();

        const auto latency = plugin->getLatencySamples();
        EXPECT_GT (latency, 0) << "rate " << rate;

        // A half-scale impulse at frame 100 stays well below the ceiling. The buffer must be
        // longer than 100 frames plus the latency, or the impulse would not come out within it.
        auto signal = makeSignal (4096, [] (int, int i) { return i == 100 ? 0.5f : 0.0f; });
        run (*plugin, signal, 256);

        // Finds the loudest frame, the earliest one if several are equal. Silent output leaves the
        // index at 0, which gives a delay of -100 and fails the test.
        int peakIndex = 0;
        for (int i = 0; i < signal.getNumSamples(); ++i)
            if (std::abs (signal.getSample (0, i)) > std::abs (signal.getSample (0, peakIndex)))
                peakIndex = i;

        EXPECT_EQ (peakIndex - 100, latency) << "rate " << rate;
        // Compared exactly, without a tolerance: at drive zero the impulse must come through at
        // unity gain and on a whole sample.
        EXPECT_EQ (signal.getSample (0, peakIndex), 0.5f) << "rate " << rate;
        EXPECT_EQ (signal.getSample (1, peakIndex), 0.5f) << "rate " << rate;
    }
}

TEST (PluginInHost, HostBypassCrossfadesToTheDelayedDrySignal)
{
    const auto rate = 48000.0;
    auto plugin = loadPlugin (rate, 256);
    ASSERT_NE (plugin, nullptr);
    setPlain (*plugin, "drive", 70.0f);
    setPlain (*plugin, "input", 6.0f);

    juce::Random random (11);
    const auto input = makeSignal (9600, [&] (int, int) { return random.nextFloat() * 0.6f - 0.3f; });
    const auto latency = plugin->getLatencySamples();

    // This pass leaves the end of the input inside the plug-in's delay. The bypassed pass follows
    // without a reset and plays that remainder out first. run works in place, so each pass gets a
    // copy.
    auto processed = input;
    run (*plugin, processed, 256);

    plugin->getBypassParameter()->setValueNotifyingHost (1.0f);
    auto bypassed = input;
    run (*plugin, bypassed, 256);

    // 6 ms after the switch the output is the raw input, delayed by the latency.
    const auto fade = (int) std::ceil (0.006 * rate) + 256;
    // The comparison starts at frame 544: 288 frames for 6 ms at 48 kHz, plus one block of margin.
    double worst = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int n = fade; n < input.getNumSamples(); ++n)
        {
            // Frames earlier than the latency come from the end of the previous pass, which fed
            // the same input. With a latency of 600, frame 550 would expect input frame 9600 + 550
            // - 600 = 9550.
            const auto dry = n >= latency ? input.getSample (ch, n - latency)
                                          : input.getSample (ch, input.getNumSamples() + n - latency);
            worst = juce::jmax (worst, (double) std::abs (bypassed.getSample (ch, n) - dry));
        }

    EXPECT_LT (worst, 1.0e-6);

    // Switching back returns to the processed sound.
    plugin->getBypassParameter()->setValueNotifyingHost (0.0f);
    auto resumed = input;
    run (*plugin, resumed, 256);

    // The reverse of the check above: one frame that differs clearly from the delayed input is
    // enough to show that the processing is back.
    double difference = 0.0;
    for (int n = fade; n < input.getNumSamples(); ++n)
        difference = juce::jmax (difference, (double) std::abs (resumed.getSample (0, n) - input.getSample (0, n - latency)));

    EXPECT_GT (difference, 0.01);
}

TEST (PluginInHost, StateTravelsBetweenInstancesAndGarbageChangesNothing)
{
    auto first = loadPlugin (48000.0, 512);
    ASSERT_NE (first, nullptr);
    // All three values differ from the defaults, so a state that failed to arrive would show up in
    // the comparison below.
    setPlain (*first, "drive", 61.5f);
    setPlain (*first, "input", -3.25f);
    setPlain (*first, "output", 7.0f);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = loadPlugin (48000.0, 512);
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());

    // Compares the displayed texts, so the values must agree to the two decimals shown. It also
    // establishes the 61.50 that the garbage must leave in place.
    for (const auto* id : { "drive", "input", "output" })
        EXPECT_EQ (findParameter (*second, id)->getText (findParameter (*second, id)->getValue(), 32),
                   findParameter (*first, id)->getText (findParameter (*first, id)->getValue(), 32)) << id;

    // Garbage where the plug-in's own state should be, wrapped the way the host stores it.
    const char garbage[] = "<PARAMS><PARAM id=\"drive\" value=\"5\"/></PARAMS> but not in an envelope";
    // The outer layers are well formed, so the bytes get as far as the plug-in's own state. Had
    // the drive of 5 inside them been accepted, the last check would not read 61.50.
    juce::XmlElement hostState ("VST3PluginState");
    hostState.createNewChildElement ("IComponent")->addTextElement (juce::MemoryBlock (garbage, sizeof (garbage)).toBase64Encoding());
    juce::MemoryBlock garbageState;
    juce::AudioProcessor::copyXmlToBinary (hostState, garbageState);
    second->setStateInformation (garbageState.getData(), (int) garbageState.getSize());
    EXPECT_EQ (findParameter (*second, "drive")->getText (findParameter (*second, "drive")->getValue(), 32), "61.50");
}

TEST (PluginInHost, TruePeakStaysUnderTheCeilingForHostileInput)
{
    const auto rate = 48000.0;
    const TruePeakMeter meter;
    // The limiter finds inter-sample peaks by 8x interpolation with a 64-tap
    // kernel, which under-reads content close to Nyquist. How close to the
    // ceiling the output stays therefore depends on how much such content there
    // is: little for tones and audio-band material, more once heavy drive adds
    // harmonics up to Nyquist, most for synthetic full-band white noise.
    constexpr double tonal = 0.1, driven = 0.4, fullBand = 0.6;   // dB over the ceiling

    // drive is in percent and inputDb in decibels, as setPlain expects; tolerance is in dB above
    // the ceiling.
    struct Case { const char* name; float drive, inputDb; double tolerance; std::function<float (int, int)> signal; };
    // The white-noise case captures this generator by reference, so it must outlive the table of
    // cases.
    juce::Random random (5);

    // The 1 kHz square flips every 24 frames, a period of 48 at 48 kHz. The fs/4 sine is sampled
    // at 45, 135, 225 and 315 degrees, so its samples reach only 0.707 while the wave between them
    // reaches 1.0, about 3 dB higher.
    const Case cases[] {
        { "full-scale square 1 kHz", 100.0f, 0.0f, tonal, [] (int, int i) { return (i / 24) % 2 == 0 ? 1.0f : -1.0f; } },
        { "full-scale square 5 kHz", 60.0f, 0.0f, tonal, [] (int ch, int i) { return ((i + ch) / 5) % 2 == 0 ? 1.0f : -1.0f; } },
        { "audio-band noise at +24 dB input", 25.0f, 24.0f, driven, audioBandNoise (rate, 1) },
        { "audio-band noise at +24 dB, full drive", 100.0f, 24.0f, driven, audioBandNoise (rate, 2) },
        { "audio-band noise at +24 dB, no drive", 0.0f, 24.0f, tonal, audioBandNoise (rate, 3) },
        { "white noise at +24 dB", 25.0f, 24.0f, fullBand, [&] (int, int) { return random.nextFloat() * 2.0f - 1.0f; } },
        { "sine sweep 20 Hz to 20 kHz", 90.0f, 6.0f, tonal, [rate] (int, int i)
          {
              const auto t = i / rate, duration = 2.0;
              // The phase is the integral of a frequency that grows exponentially: 20 Hz at the
              // start, about 632 Hz after one second and 20 kHz after two, a factor of 1000 in
              // all.
              const auto phase = juce::MathConstants<double>::twoPi * 20.0 * duration / std::log (1000.0)
                                 * (std::exp (t / duration * std::log (1000.0)) - 1.0);
              return (float) std::sin (phase);
          } },
        { "fs/4 sine with inter-sample peaks", 0.0f, 0.0f, tonal, [] (int, int i)
          { return (float) std::sin (juce::MathConstants<double>::halfPi * i + juce::MathConstants<double>::pi / 4.0) * 1.0f; } },
    };

    for (const auto& c : cases)
    {
        // A new instance for each case, so that no gain reduction or delayed signal carries over
        // from the one before.
        auto plugin = loadPlugin (rate, 512);
        ASSERT_NE (plugin, nullptr);
        setPlain (*plugin, "drive", c.drive);
        setPlain (*plugin, "input", c.inputDb);
        plugin->reset();

        // The input is followed by silence for longer than the plug-in's latency,
        // so that the output measured is whole: the plug-in itself plays out
        // the end of the input (an abrupt one), where the meter would otherwise
        // see the buffer cut off mid-tone.
        const auto length = (int) (2.0 * rate);
        // The case's function is called only below `length`, which keeps the noise cases within
        // their two-second buffers.
        auto signal = makeSignal (length + 4096, [&] (int ch, int i) { return i < length ? c.signal (ch, i) : 0.0f; });
        run (*plugin, signal, 512);

        const auto peakDb = meter.measureDb (signal);
        // With the ceiling at -0.4 dB the limits are -0.3 dBTP for tonal cases, 0.0 for driven
        // ones and +0.2 for full-band noise.
        EXPECT_LE (peakDb, ceilingDb + c.tolerance) << c.name;
        EXPECT_GT (peakDb, ceilingDb - 3.0) << c.name << ": the limiter should be working, not muting";
        std::cout << "[ figures  ] " << c.name << ": " << juce::String (peakDb, 3) << " dBTP" << std::endl;
    }
}

TEST (PluginInHost, LoudnessRisesWithTheDrive)
{
    const auto rate = 48000.0;

    for (auto drive : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
    {
        auto plugin = loadPlugin (rate, 512);
        ASSERT_NE (plugin, nullptr);
        setPlain (*plugin, "drive", drive * 100.0f);
        plugin->reset();

        // A sine peaking at -18 dBFS, which leaves room below the ceiling for the rise of up to 8
        // dB expected here.
        const auto input = makeSignal ((int) rate, [rate] (int, int i)
        {
            return 0.125892535f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate);
        });

        auto output = input;
        run (*plugin, output, 512);

        // Both levels are taken over the second half, after the latency and any settling. Those
        // 24000 frames hold 500 whole periods of 1 kHz, so the delay between input and output does
        // not affect the result.
        const auto riseDb = rmsDb (output, (int) rate / 2) - rmsDb (input, (int) rate / 2);
        // The expected rise in dB is 8 times drive to the power 1.5: 0 at no drive, 1.0 at 0.25,
        // 2.83 at 0.5, 5.20 at 0.75 and 8 at full drive.
        EXPECT_NEAR (riseDb, 8.0 * std::pow (drive, 1.5), 0.5) << "drive " << drive;
        std::cout << "[ figures  ] drive " << drive << ": " << juce::String (riseDb, 2) << " dB" << std::endl;
    }
}
