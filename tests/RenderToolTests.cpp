// pikora-render end to end: real files in a scratch folder, the program run as a
// user would run it.

#include "PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
    struct Result
    {
        int exitCode = -1;
        juce::String output;
    };

    Result runTool (const juce::StringArray& arguments)
    {
        juce::StringArray command { PIKORA_RENDER_TOOL };
        command.addArray (arguments);

        juce::ChildProcess process;
        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return {};

        Result result;
        result.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        result.exitCode = (int) process.getExitCode();
        return result;
    }

    void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits = 32)
    {
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), rate, (unsigned) audio.getNumChannels(), bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    }

    struct Wav
    {
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        int bits = 0;
    };

    Wav readWav (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

        Wav result;
        if (reader == nullptr)
            return result;

        result.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&result.audio, 0, (int) reader->lengthInSamples, 0, true, true);
        result.rate = reader->sampleRate;
        result.bits = (int) reader->bitsPerSample;
        return result;
    }

    juce::AudioBuffer<float> testSignal (int channels, int length, double rate)
    {
        juce::AudioBuffer<float> buffer (channels, length);
        juce::Random random (12);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                buffer.setSample (ch, i, 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * (220.0 + 110 * ch) * i / rate)
                                           + 0.05f * (random.nextFloat() - 0.5f));
        return buffer;
    }

    class RenderTool : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            folder = juce::File::createTempFile ("pikora-render-test");
            ASSERT_TRUE (folder.createDirectory());
            input = folder.getChildFile ("in.wav");
            output = folder.getChildFile ("out.wav");
        }

        void TearDown() override   { folder.deleteRecursively(); }

        /** Everything in the folder except the input: no partial or temporary files. */
        juce::StringArray leftovers() const
        {
            juce::StringArray names;
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
                if (entry.getFile() != input)
                    names.add (entry.getFile().getFileName());
            return names;
        }

        juce::File folder, input, output;
    };
}

TEST_F (RenderTool, DriveZeroAndBypassGiveBackTheInputAlignedAndWhole)
{
    const auto source = testSignal (2, 30000, 48000.0);
    writeWav (input, source, 48000.0);

    for (const auto* mode : { "--drive=0", "--bypass" })
    {
        juce::StringArray args;
        if (juce::String (mode) == "--drive=0")
            args.addArray ({ "--drive", "0" });
        else
            args.addArray ({ "--bypass", "--drive", "80", "--input", "12" });

        args.addArray ({ input.getFullPathName(), output.getFullPathName(), "--block-size", "300" });
        const auto result = runTool (args);
        ASSERT_EQ (result.exitCode, 0) << mode << ": " << result.output;

        const auto rendered = readWav (output);
        EXPECT_EQ (rendered.rate, 48000.0);
        EXPECT_EQ (rendered.bits, 32);
        ASSERT_EQ (rendered.audio.getNumChannels(), 2);
        ASSERT_EQ (rendered.audio.getNumSamples(), source.getNumSamples());

        int mismatches = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < source.getNumSamples(); ++i)
                mismatches += rendered.audio.getSample (ch, i) != source.getSample (ch, i);

        EXPECT_EQ (mismatches, 0) << mode;
    }
}

TEST_F (RenderTool, DriveShapesTheSoundAndHonoursTheBitDepth)
{
    const auto source = testSignal (1, 44100, 44100.0);
    writeWav (input, source, 44100.0, 16);

    for (const auto* bits : { "16", "24", "32" })
    {
        const auto result = runTool ({ "--drive", "100", "--output", "-3", "--bits", bits,
                                       input.getFullPathName(), output.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto rendered = readWav (output);
        EXPECT_EQ (rendered.bits, juce::String (bits).getIntValue());
        EXPECT_EQ (rendered.rate, 44100.0);
        ASSERT_EQ (rendered.audio.getNumChannels(), 1);
        ASSERT_EQ (rendered.audio.getNumSamples(), source.getNumSamples());

        const auto peak = rendered.audio.getMagnitude (0, 0, rendered.audio.getNumSamples());
        EXPECT_GT (peak, 0.3f);
        EXPECT_LE (peak, 0.955f);

        double difference = 0.0;
        for (int i = 0; i < source.getNumSamples(); ++i)
            difference = juce::jmax (difference, (double) std::abs (rendered.audio.getSample (0, i) - source.getSample (0, i)));
        EXPECT_GT (difference, 0.05) << "a fully driven render should differ from its input";
    }

    EXPECT_TRUE (leftovers().contains ("out.wav"));
    EXPECT_EQ (leftovers().size(), 1) << leftovers().joinIntoString (", ");
}

TEST_F (RenderTool, RefusesBadInputWithAClearMessageAndLeavesNoFile)
{
    writeWav (input, testSignal (2, 1000, 48000.0), 48000.0);
    const auto notAudio = folder.getChildFile ("notes.wav");
    notAudio.replaceWithText ("these are not samples");

    juce::AudioBuffer<float> fourChannels (4, 100);
    fourChannels.clear();
    const auto quad = folder.getChildFile ("quad.wav");
    writeWav (quad, fourChannels, 48000.0);

    const auto in = input.getFullPathName(), out = output.getFullPathName();

    const struct { juce::StringArray args; int exitCode; const char* message; } cases[] {
        { { folder.getChildFile ("missing.wav").getFullPathName(), out }, 1, "not found" },
        { { notAudio.getFullPathName(), out },                           1, "not an audio file" },
        { { quad.getFullPathName(), out },                               1, "mono and stereo" },
        { { "--drive", "150", in, out },                                 2, "between 0 and 100" },
        { { "--drive", "-1", in, out },                                  2, "between 0 and 100" },
        { { "--input", "30", in, out },                                  2, "between -24 and 24" },
        { { "--output", "loud", in, out },                               2, "needs a number" },
        { { "--block-size", "0", in, out },                              2, "between 1 and 32768" },
        { { "--block-size", "2.5", in, out },                            2, "whole number" },
        { { "--bits", "12", in, out },                                   2, "16, 24 or 32" },
        { { "--wobble", in, out },                                       2, "unknown option" },
        { { in },                                                        2, "INPUT and an OUTPUT" },
        { { "--drive" },                                                 2, "needs a value" },
        { { in, folder.getChildFile ("no/such/folder/out.wav").getFullPathName() }, 1, "does not exist" },
        { { in, folder.getFullPathName() },                              1, "is a folder" },
    };

    for (const auto& c : cases)
    {
        const auto result = runTool (c.args);
        EXPECT_EQ (result.exitCode, c.exitCode) << c.args.joinIntoString (" ") << "\n" << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << c.args.joinIntoString (" ") << "\n" << result.output;
        EXPECT_FALSE (output.exists()) << c.args.joinIntoString (" ");
    }

    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3);   // in, notes, quad
}

TEST_F (RenderTool, AFailedRenderKeepsAnOlderOutputIntact)
{
    output.replaceWithText ("an older render");
    const auto result = runTool ({ "--drive", "500", folder.getChildFile ("missing.wav").getFullPathName(), output.getFullPathName() });
    EXPECT_NE (result.exitCode, 0);
    EXPECT_EQ (output.loadFileAsString(), "an older render");
}
