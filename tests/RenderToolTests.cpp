// pikora-render end to end: real files in a scratch folder, the program run as a
// user would run it.

#include "PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
    // The exit code stays at -1 when the program could not be started, which matches none of the
    // codes the tests expect.
    struct Result
    {
        int exitCode = -1;
        juce::String output;
    };

    // Runs the renderer once and waits for it. Standard output and standard error arrive in one
    // string, so the tests can look for a message without knowing which stream carried it.
    Result runTool (const juce::StringArray& arguments)
    {
        juce::StringArray command { PIKORA_RENDER_TOOL };
        command.addArray (arguments);

        juce::ChildProcess process;
        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return {};

        Result result;
        // Reading comes before waiting: it goes on until the program closes its output, whereas a
        // program with a full pipe and no reader would hang until the timeout.
        result.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        result.exitCode = (int) process.getExitCode();
        return result;
    }

    // Returns void because the ASSERT macros need it. A failed one leaves only this helper, so the
    // calling test carries on, though it is marked as failed.
    void writeAudio (juce::AudioFormat&& format, const juce::File& file, const juce::AudioBuffer<float>& audio,
                     double rate, int bits)
    {
        // JUCE opens an existing file for appending, so an old file has to go first or the new
        // header would land behind its contents.
        file.deleteFile();
        // The writer takes over the released stream. Its destructor at the end of this function
        // completes the header and closes the file, so the file is ready to read once the helper
        // returns.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (file.createOutputStream().release(), rate, (unsigned) audio.getNumChannels(), bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    }

    // At the default of 32 bits JUCE writes floating-point samples, so the source survives the
    // trip to disk exactly. Tests that pass 16 bring in quantisation.
    void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits = 32)
    {
        writeAudio (juce::WavAudioFormat(), file, audio, rate, bits);
    }

    struct Wav
    {
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        int bits = 0;
        juce::String formatName;
    };

    /** Reads any file the renderer may write, whatever its extension says. */
    Wav readAudio (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        // Given a stream and no file name, the manager tries each registered format on the
        // contents.
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file.createInputStream()));

        Wav result;
        // An unreadable file gives an empty result with rate 0 and no channels, so the callers'
        // checks fail instead of touching missing samples.
        if (reader == nullptr)
            return result;

        result.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&result.audio, 0, (int) reader->lengthInSamples, 0, true, true);
        result.rate = reader->sampleRate;
        result.bits = (int) reader->bitsPerSample;
        result.formatName = reader->getFormatName();
        return result;
    }

    // Does not check that the file is a WAV; a test that cares about the format has to compare
    // formatName.
    Wav readWav (const juce::File& file)   { return readAudio (file); }

    // The fixed seed makes the signal the same in every run. Channel 0 carries 220 Hz and channel
    // 1 330 Hz, so swapped channels show up as mismatches. The peak stays below 0.4 + 0.025 =
    // 0.425, well short of full scale.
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

    // The test framework builds a new object for each test, so every test gets its own empty
    // folder and none sees another's files.
    class RenderTool : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // This only picks an unused name in the temporary directory; nothing exists until
            // createDirectory runs. If that fails, the fatal check keeps the test body from
            // running.
            folder = juce::File::createTempFile ("pikora-render-test");
            ASSERT_TRUE (folder.createDirectory());
            input = folder.getChildFile ("in.wav");
            output = folder.getChildFile ("out.wav");
        }

        // Runs also when a test stops early at an ASSERT, so no scratch folder stays behind.
        void TearDown() override   { folder.deleteRecursively(); }

        /** Everything in the folder except the input: no partial or temporary files. */
        juce::StringArray leftovers() const
        {
            // Lists what lies directly in the folder, subfolders included but not entered. Links
            // and other files made by the test itself count too, so callers have to include them
            // in the number they expect.
            juce::StringArray names;
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
                if (entry.getFile() != input)
                    names.add (entry.getFile().getFileName());
            return names;
        }

        juce::File folder, input, output;
    };
}

// Two ways to an unchanged signal: drive 0 with the gains left alone, and bypass with settings
// that would otherwise be clearly audible. The second pass also renders over the output of the
// first.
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

        // Here the options follow the file names, while other tests put them in front; both orders
        // have to work.
        args.addArray ({ input.getFullPathName(), output.getFullPathName(), "--block-size", "300" });
        const auto result = runTool (args);
        ASSERT_EQ (result.exitCode, 0) << mode << ": " << result.output;

        const auto rendered = readWav (output);
        EXPECT_EQ (rendered.rate, 48000.0);
        EXPECT_EQ (rendered.bits, 32);
        ASSERT_EQ (rendered.audio.getNumChannels(), 2);
        // The render must be as long as its source: the delay of the engine may neither lengthen
        // the file nor cut its end.
        ASSERT_EQ (rendered.audio.getNumSamples(), source.getNumSamples());

        int mismatches = 0;
        // Exact comparison works because both files hold 32-bit floats. A shift of a single sample
        // would make nearly all of them differ, so this checks the alignment as well.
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

    // All three depths are rendered from the same 16-bit mono source to the same output path, so
    // the depth found must come from the option and not from the input.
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

        // The lower bound rules out a silent or badly attenuated file. The upper one is the
        // engine's ceiling of -0.4 dB, 10^(-0.4 / 20) = 0.95499, rounded up slightly.
        const auto peak = rendered.audio.getMagnitude (0, 0, rendered.audio.getNumSamples());
        EXPECT_GT (peak, 0.3f);
        EXPECT_LE (peak, 0.955f);

        // The largest change of any one sample. The limit of 0.05 is over a thousand 16-bit steps,
        // so rounding alone cannot satisfy it.
        double difference = 0.0;
        for (int i = 0; i < source.getNumSamples(); ++i)
            difference = juce::jmax (difference, (double) std::abs (rendered.audio.getSample (0, i) - source.getSample (0, i)));
        EXPECT_GT (difference, 0.05) << "a fully driven render should differ from its input";
    }

    // Three renders over the same path must leave one file and no temporary ones.
    EXPECT_TRUE (leftovers().contains ("out.wav"));
    EXPECT_EQ (leftovers().size(), 1) << leftovers().joinIntoString (", ");
}

TEST_F (RenderTool, RefusesBadInputWithAClearMessageAndLeavesNoFile)
{
    writeWav (input, testSignal (2, 1000, 48000.0), 48000.0);
    // The name says WAV but the contents are text, so the extension alone must not be believed.
    const auto notAudio = folder.getChildFile ("notes.wav");
    notAudio.replaceWithText ("these are not samples");

    juce::AudioBuffer<float> fourChannels (4, 100);
    // A new AudioBuffer holds undefined samples, so it is cleared before being written.
    fourChannels.clear();
    const auto quad = folder.getChildFile ("quad.wav");
    writeWav (quad, fourChannels, 48000.0);

    // Damaged AIFF files: mono, 44.1 kHz, no sound data, maybe more chunks.
    auto writeAiff = [this] (const char* name, juce::uint32 frames, juce::uint16 bits, const juce::MemoryBlock& moreChunks = {})
    {
        juce::MemoryOutputStream aiff;
        aiff.write ("FORM", 4);
        // The size field counts everything after itself: 4 bytes for the form type, 8 for the COMM
        // chunk's header and 18 for its body make 30, plus the extra chunks. The outer size is
        // therefore right, and only the intended field is wrong.
        aiff.writeIntBigEndian (30 + (int) moreChunks.getSize());
        aiff.write ("AIFFCOMM", 8);
        // The body is 2 bytes of channels, 4 of frame count, 2 of bit depth and 10 of sample rate,
        // 18 in all.
        aiff.writeIntBigEndian (18);
        aiff.writeShortBigEndian (1);
        aiff.writeIntBigEndian ((int) frames);
        aiff.writeShortBigEndian ((short) bits);
        // AIFF stores the sample rate as an 80-bit extended float, which C++ has no portable type
        // for, so its ten bytes are written out.
        const unsigned char rate[] { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
        aiff.write (rate, sizeof (rate));
        aiff << moreChunks;

        const auto file = folder.getChildFile (name);
        file.replaceWithData (aiff.getData(), aiff.getDataSize());
        return file.getFullPathName();
    };

    // A comment chunk that counts 65535 comments in 2 bytes.
    const unsigned char comments[] { 'C', 'O', 'M', 'T', 0, 0, 0, 2, 0xff, 0xff };

    // AIFF readers that keep the frame count in a signed 32-bit integer see 0xff000014 as
    // -16777196.
    const auto negativeLength = writeAiff ("negative-length.aiff", 0xff000014, 16);
    const auto sixBits = writeAiff ("six-bits.aiff", 20, 6);
    const auto hugeFrames = writeAiff ("huge-frames.aiff", 20, 0xff10);   // frames larger than the reader's buffer
    const auto manyComments = writeAiff ("comments.aiff", 20, 16, juce::MemoryBlock (comments, sizeof (comments)));

    // A WAV whose cue chunk claims 1.6 GB in a file of 60 bytes.
    juce::MemoryOutputStream wav;
    wav.write ("RIFF", 4);
    wav.writeInt (52);
    wav.write ("WAVEfmt ", 8);
    wav.writeInt (16);
    for (const auto field : { 1, 1 })   // PCM, mono
        wav.writeShort ((short) field);
    wav.writeInt (44100);
    // Bytes per second: 44100 frames of 2 bytes. The format fields agree with each other, so that
    // the cue chunk is the reason for the refusal.
    wav.writeInt (88200);
    wav.writeShort (2);
    wav.writeShort (16);
    wav.write ("cue ", 4);
    // The claimed chunk size, 1635017060 in decimal, which is the figure the expected message has
    // to quote.
    wav.writeInt (0x61746164);
    wav.writeInt (0x7fffffff);   // the number of cue points
    wav.write ("data", 4);
    wav.writeInt (0);
    const auto hugeCue = folder.getChildFile ("huge-cue.wav");
    hugeCue.replaceWithData (wav.getData(), wav.getDataSize());

    const auto in = input.getFullPathName(), out = output.getFullPathName();

    // The exit code tells two kinds of failure apart: 2 for a command line that is wrong in
    // itself, such as a value out of range or an output type that cannot be written, and 1 for
    // trouble with the files it names. Each message is matched as a fragment, so the text around
    // it may change.
    const struct { juce::StringArray args; int exitCode; const char* message; } cases[] {
        { { folder.getChildFile ("missing.wav").getFullPathName(), out }, 1, "not found" },
        { { notAudio.getFullPathName(), out },                           1, "not an audio file" },
        { { quad.getFullPathName(), out },                               1, "mono and stereo" },
        { { negativeLength, out },                                       1, "header is damaged" },
        { { sixBits, out },                                              1, "6 bits per sample is not" },
        { { hugeFrames, out },                                           1, "bits per sample is not a sample format" },
        { { manyComments, out },                                         1, "its 'COMT' chunk lists 65535 entries, more than it holds" },
        { { hugeCue.getFullPathName(), out },                            1, "its 'cue ' chunk claims 1635017060 bytes, more than the file holds" },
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
        { { in, folder.getChildFile ("out.mp3").getFullPathName() },      2, "cannot write .mp3 files; OUTPUT must end in .wav, .wave, .aif, .aiff, .flac" },
        { { in, folder.getChildFile ("out").getFullPathName() },          2, "cannot write a file without an extension" },
        { { "--bits", "32", in, folder.getChildFile ("out.flac").getFullPathName() }, 2, "FLAC files hold 24 or 16 bits, not 32" },
        { { "--bits", "32", in, folder.getChildFile ("out.aiff").getFullPathName() }, 2, "AIFF files hold 24 or 16 bits, not 32" },
    };

    // The checks do not stop the loop, so one run reports every failing case, with its arguments
    // and the program's output.
    for (const auto& c : cases)
    {
        const auto result = runTool (c.args);
        EXPECT_EQ (result.exitCode, c.exitCode) << c.args.joinIntoString (" ") << "\n" << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << c.args.joinIntoString (" ") << "\n" << result.output;
        // Covers only out.wav. Files left under any other name are caught by the count after the
        // loop.
        EXPECT_FALSE (output.exists()) << c.args.joinIntoString (" ");
    }

    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 8);   // in, notes, quad, the four AIFF files and the WAV
}

TEST_F (RenderTool, VersionNamesThePlugInsVersion)
{
    const auto result = runTool ({ "--version" });
    EXPECT_EQ (result.exitCode, 0);
    // The whole text is compared apart from the line ending that trim removes, so this line has to
    // change with each new version number.
    EXPECT_EQ (result.output.trim(), "pikora-render (Pikora Saturation) 1.0.1");
}

// The command is wrong twice, with a drive out of range and an input that does not exist. Either
// may be reported first, so any non-zero code will do; what counts is that the existing file keeps
// its contents.
TEST_F (RenderTool, AFailedRenderKeepsAnOlderOutputIntact)
{
    output.replaceWithText ("an older render");
    const auto result = runTool ({ "--drive", "500", folder.getChildFile ("missing.wav").getFullPathName(), output.getFullPathName() });
    EXPECT_NE (result.exitCode, 0);
    EXPECT_EQ (output.loadFileAsString(), "an older render");
}

TEST_F (RenderTool, TheOutputExtensionChoosesTheFormatAndItsDefaultDepth)
{
    const auto source = testSignal (2, 20000, 44100.0);
    writeWav (input, source, 44100.0);

    // A null bits entry leaves out the option, so that row tests the format's default depth. The
    // tolerances allow a few quantisation steps: one step is about 1.2e-7 at 24 bits and 3.1e-5 at
    // 16. The upper-case name checks that the case of an extension does not matter.
    const struct { const char* name; const char* formatName; const char* bits; int expectedBits; float tolerance; } cases[] {
        { "out.flac", "FLAC file", nullptr, 24, 1.0e-6f },
        { "out.FLAC", "FLAC file", "16",    16, 1.0e-4f },
        { "out.aiff", "AIFF file", nullptr, 24, 1.0e-6f },
        { "out.aif",  "AIFF file", "16",    16, 1.0e-4f },
        { "out.wave", "WAV file",  "24",    24, 1.0e-6f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto target = folder.getChildFile (c.name);
        juce::StringArray args { "--drive", "0", input.getFullPathName(), target.getFullPathName() };
        if (c.bits != nullptr)
            args.addArray ({ "--bits", c.bits });

        const auto result = runTool (args);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto rendered = readAudio (target);
        // The format is recognised from the contents, so a WAV that was merely given another
        // extension fails here.
        EXPECT_EQ (rendered.formatName, c.formatName);
        EXPECT_EQ (rendered.bits, c.expectedBits);
        EXPECT_EQ (rendered.rate, 44100.0);
        ASSERT_EQ (rendered.audio.getNumChannels(), 2);
        ASSERT_EQ (rendered.audio.getNumSamples(), source.getNumSamples());

        // Drive 0 gives back the input: only the format's quantisation differs.
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < source.getNumSamples(); ++i)
                worst = juce::jmax (worst, std::abs (rendered.audio.getSample (ch, i) - source.getSample (ch, i)));

        EXPECT_LE (worst, c.tolerance);
        // Removed so that each row starts without its target, even on a file system that treats
        // out.flac and out.FLAC as one name.
        target.deleteFile();
    }
}

TEST_F (RenderTool, NeverOverwritesItsInputEvenThroughALink)
{
    writeWav (input, testSignal (2, 5000, 48000.0), 48000.0);
    const auto original = input.loadFileAsString();

    const auto symbolic = folder.getChildFile ("symbolic.wav");
    ASSERT_TRUE (input.createSymbolicLink (symbolic, false));
    const auto hard = folder.getChildFile ("hard.wav");
    // A hard link has no target to follow: it is a second name for the same data on disk.
    // Comparing paths, even resolved ones, cannot reveal that it is the input.
    ASSERT_EQ (::link (input.getFullPathName().toRawUTF8(), hard.getFullPathName().toRawUTF8()), 0);

    // Four spellings of one file: its plain path, the symbolic link, the hard link and a path with
    // a redundant "./" in it.
    for (const auto& target : { input.getFullPathName(), symbolic.getFullPathName(), hard.getFullPathName(),
                                folder.getFullPathName() + "/./in.wav" })
    {
        const auto result = runTool ({ "--drive", "90", input.getFullPathName(), target });
        EXPECT_EQ (result.exitCode, 1) << target << "\n" << result.output;
        EXPECT_TRUE (result.output.contains ("is the input file")) << target << "\n" << result.output;
        EXPECT_EQ (input.loadFileAsString(), original) << target;
        // A program that replaced the link with a new file would leave the input intact and pass
        // the check above, but fail this one.
        EXPECT_TRUE (symbolic.isSymbolicLink());
    }

    EXPECT_EQ (leftovers().size(), 2) << leftovers().joinIntoString (", ");   // the two links, nothing else
}

// A file cut short (a copy that stopped early, a full disk) keeps a header that
// promises more frames than follow it: only the frames really there are rendered,
// the missing ones are counted on standard error and the exit code is 3.
TEST_F (RenderTool, AnInputCutShortRendersOnlyWhatItHoldsAndSaysSo)
{
    constexpr int frames = 20000, bytesPerFrame = 2 * 2;   // stereo, 16 bits
    const auto source = testSignal (2, frames, 44100.0);

    // bytesCut is taken off the end of the file and present is the number of whole frames left. In
    // the first row 20003 bytes go, which is 5000 frames and 3 bytes of one more; the broken frame
    // does not count, so 20000 - 5001 = 14999 remain.
    const struct { const char* name; bool aiff; juce::int64 bytesCut; int present; } cases[] {
        { "cut.wav",   false, 5000 * bytesPerFrame + 3, frames - 5001 },   // ends inside a frame
        { "cut.aiff",  true,  1234 * bytesPerFrame,     frames - 1234 },
        { "empty.wav", false, frames * bytesPerFrame,   0 },              // the header alone
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto cut = folder.getChildFile (c.name);

        if (c.aiff)
            writeAudio (juce::AiffAudioFormat(), cut, source, 44100.0, 16);
        else
            writeAudio (juce::WavAudioFormat(), cut, source, 44100.0, 16);

        // Only the file's length changes; the header keeps the old frame count. The arithmetic in
        // the table relies on the sound data being the last thing in the file.
        ASSERT_EQ (::truncate (cut.getFullPathName().toRawUTF8(), cut.getSize() - c.bytesCut), 0);

        const auto result = runTool ({ "--drive", "0", cut.getFullPathName(), output.getFullPathName() });
        // Code 3 is neither success nor refusal: the output is still written, and it is read back
        // below.
        EXPECT_EQ (result.exitCode, 3) << result.output;
        EXPECT_TRUE (result.output.contains ("is cut short: " + juce::String (frames - c.present) + " frames"))
            << result.output;

        const auto rendered = readWav (output);
        // For the header-only file this is the real check, as the loops below then compare
        // nothing. It is fatal because they index up to present.
        ASSERT_EQ (rendered.audio.getNumSamples(), c.present);

        int mismatches = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.present; ++i)
                mismatches += std::abs (rendered.audio.getSample (ch, i) - source.getSample (ch, i)) > 1.0f / 32768.0f;

        EXPECT_EQ (mismatches, 0);
    }

    // A whole file still exits 0.
    writeWav (input, source, 44100.0, 16);
    // Also the plainest call of all, with two file names and no options.
    EXPECT_EQ (runTool ({ input.getFullPathName(), output.getFullPathName() }).exitCode, 0);
}
