// pikora-render: renders an audio file through Pikora Saturation, offline.
//
//   pikora-render [options] INPUT OUTPUT
//
// The output is a WAV, AIFF or FLAC file (chosen by its extension) at the
// input's own rate, lined up with the input (the plug-in's latency is trimmed
// and its tail flushed). It is written to a temporary file beside the target and
// renamed into place only when complete, so a failed render never leaves a
// partial file behind, and it is never the input itself.
//
// Exit codes: 0 rendered, 1 could not render, 2 bad command line, 3 rendered,
// but the input file was cut short (only the frames it really holds).

#include "InputChecks.h"
#include "PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/stat.h>

#include <cstdlib>
#include <iostream>
#include <optional>

namespace
{
    // Printed on standard output for --help and on standard error after a UsageError. The defaults
    // it quotes are set in Settings and in the bitDepths lists, and the ranges in parseArguments,
    // so a change to one of those needs the same change here.
    constexpr auto usage =
        "usage: pikora-render [options] INPUT OUTPUT\n"
        "\n"
        "Renders INPUT (WAV, AIFF, FLAC, Ogg Vorbis; mono or stereo) through Pikora\n"
        "Saturation and writes OUTPUT at the input's sample rate, as WAV, AIFF or\n"
        "FLAC according to its extension (.wav, .aif/.aiff, .flac).\n"
        "\n"
        "options:\n"
        "  --drive PERCENT    drive, 0 to 100 (default 25)\n"
        "  --input DB         input gain, -24 to 24 (default 0)\n"
        "  --output DB        output gain, -24 to 24 (default 0)\n"
        "  --bypass           pass the audio through the plug-in's bypass\n"
        "  --block-size N     samples per processing block, 1 to 32768 (default 512)\n"
        "  --bits B           WAV: 32 (float, default), 24 or 16; AIFF and FLAC:\n"
        "                     24 (default) or 16\n"
        "  --version          show the plug-in's version\n"
        "  -h, --help         show this help\n";

    struct Settings
    {
        float drive = 25.0f, inputDb = 0.0f, outputDb = 0.0f;
        bool bypass = false;
        int blockSize = 512;
        std::optional<int> bits;   // the output format's own default when not given
        juce::File input, output;
    };

    // Both are thrown by value and caught only in main, where the type decides the outcome: a
    // UsageError is followed by the usage text and gives exit code 2, a RenderError prints its
    // message alone and gives 1.
    struct UsageError   { juce::String message; };
    struct RenderError  { juce::String message; };

    constexpr int exitRendered = 0, exitFailed = 1, exitUsage = 2, exitInputCutShort = 3;

    /** A file type the renderer writes: its extensions and the bit depths it holds, deepest first. */
    struct OutputFormat
    {
        const char* name;
        juce::StringArray extensions;
        // The order matters: bitDepthFor takes the first entry when --bits is absent, which makes
        // 32 the default for WAV and 24 for AIFF and FLAC.
        juce::Array<int> bitDepths;
        std::function<std::unique_ptr<juce::AudioFormat>()> create;
    };

    // The table is built on the first call and lives until the program ends, so outputFormatFor
    // can hand out references to its entries.
    const std::vector<OutputFormat>& outputFormats()
    {
        static const std::vector<OutputFormat> formats {
            { "WAV",  { ".wav", ".wave" }, { 32, 24, 16 }, [] { return std::make_unique<juce::WavAudioFormat>(); } },
            { "AIFF", { ".aif", ".aiff" }, { 24, 16 },     [] { return std::make_unique<juce::AiffAudioFormat>(); } },
            { "FLAC", { ".flac" },         { 24, 16 },     [] { return std::make_unique<juce::FlacAudioFormat>(); } },
        };
        return formats;
    }

    // Joins numbers for an error message: 32, 24, 16 becomes "32, 24 or 16", and a single number
    // stands alone. The last text is copied before it is removed from the list.
    juce::String listOfNumbers (const juce::Array<int>& numbers)
    {
        juce::StringArray texts;
        for (auto n : numbers)
            texts.add (juce::String (n));

        const auto last = texts[texts.size() - 1];
        texts.remove (texts.size() - 1);
        return texts.isEmpty() ? last : texts.joinIntoString (", ") + " or " + last;
    }

    // Matches the extension with its dot and in lower case, so "Mix.WAV" finds the WAV entry. The
    // extensions passed over on the way are collected, so that the error can list every one that
    // would have been accepted.
    const OutputFormat& outputFormatFor (const juce::File& output)
    {
        const auto extension = output.getFileExtension().toLowerCase();
        juce::StringArray known;

        for (const auto& format : outputFormats())
        {
            if (format.extensions.contains (extension))
                return format;

            known.addArray (format.extensions);
        }

        throw UsageError { "cannot write " + (extension.isEmpty() ? juce::String ("a file without an extension")
                                                                     : extension + " files")
                           + "; OUTPUT must end in " + known.joinIntoString (", ") };
    }

    // Settles the depth once the format is known, which parseArguments cannot do: --bits 32 passes
    // there, but with a .flac output it ends here as "FLAC files hold 24 or 16 bits, not 32".
    int bitDepthFor (const OutputFormat& format, std::optional<int> requested)
    {
        if (! requested.has_value())
            return format.bitDepths.getFirst();

        if (! format.bitDepths.contains (*requested))
            throw UsageError { juce::String (format.name) + " files hold " + listOfNumbers (format.bitDepths)
                               + " bits, not " + juce::String (*requested) };

        return *requested;
    }

    /** True when both paths lead to the same file, through links or not. */
    bool isSameFile (const juce::File& a, const juce::File& b)
    {
        // stat follows symbolic links, and device plus inode number identify a file whatever its
        // path, so hard links match too. An output that does not exist yet makes the second call
        // fail, which correctly counts as a different file.
        struct stat first {}, second {};
        return ::stat (a.getFullPathName().toRawUTF8(), &first) == 0
            && ::stat (b.getFullPathName().toRawUTF8(), &second) == 0
            && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    }

    /** True when the finished file reads back as audio of exactly that many frames. */
    bool holdsFrames (juce::AudioFormatManager& formats, const juce::File& file, juce::int64 frames)
    {
        // Reading the file back catches what the writer's destructor has no way to return, such as
        // a disk that fills up while the last data or the header is written.
        const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file.createInputStream()));
        return reader != nullptr && reader->lengthInSamples == frames;
    }

    /** How many frames of an uncompressed file (WAV, AIFF) really follow its header;
        for other formats, the length the reader reports. */
    juce::int64 framesReallyPresent (juce::AudioFormatManager& formats, const juce::File& file,
                                     const juce::AudioFormatReader& reader)
    {
        for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        {
            auto* format = formats.getKnownFormat (i);

            if (format->getFormatName() != reader.getFormatName())
                continue;

            // Formats that cannot be memory-mapped, such as FLAC and Ogg Vorbis, give null here
            // and fall back to the reader's own length. When a mapped reader exists but mapping
            // fails, the result is 0 frames.
            std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (format->createMemoryMappedReader (file));

            if (mapped == nullptr)
                break;

            // Mapping is limited to the bytes the file has, so the mapped section
            // ends at the last whole frame really there.
            return mapped->mapEntireFile() ? mapped->getMappedSection().getEnd() : 0;
        }

        return reader.lengthInSamples;
    }

    // The whole text must be one finite number, apart from spaces around it. "-6.5" and "1e3"
    // pass; "5dB" leaves characters after the number, "inf" and "nan" are not finite, and "1e999"
    // overflows to infinity, so all of these give nothing.
    std::optional<double> parseNumber (const juce::String& text)
    {
        const auto utf8 = text.trim().toStdString();
        char* end = nullptr;
        const auto value = std::strtod (utf8.c_str(), &end);

        if (utf8.empty() || end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
            return std::nullopt;

        return value;
    }

    // Both limits are included. NaN never reaches the comparisons, where it would slip through as
    // neither too low nor too high, because parseNumber has already refused it.
    double numberOption (const juce::String& name, const juce::String& text, double low, double high)
    {
        const auto value = parseNumber (text);

        if (! value.has_value())
            throw UsageError { name + " needs a number, not '" + text + "'" };

        if (*value < low || *value > high)
            throw UsageError { name + " must be between " + juce::String (low) + " and " + juce::String (high)
                               + ", not " + text };

        return *value;
    }

    // Options and file names may come in any order, and a repeated option overrides the earlier
    // one. A lone "-" counts as a file name.
    Settings parseArguments (const juce::StringArray& args)
    {
        Settings settings;
        juce::StringArray files;

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];

            // Takes the next argument and moves the loop's index past it, so it must be called
            // just once per option. This is why "--input -6" works: the "-6" is consumed here and
            // never tested as an option.
            auto value = [&]() -> juce::String
            {
                if (i + 1 >= args.size())
                    throw UsageError { arg + " needs a value" };
                return args[++i];
            };

            if (arg == "--drive")            settings.drive = (float) numberOption (arg, value(), 0.0, 100.0);
            else if (arg == "--input")       settings.inputDb = (float) numberOption (arg, value(), -24.0, 24.0);
            else if (arg == "--output")      settings.outputDb = (float) numberOption (arg, value(), -24.0, 24.0);
            else if (arg == "--bypass")      settings.bypass = true;
            else if (arg == "--block-size")
            {
                const auto text = value();
                const auto size = numberOption (arg, text, 1.0, 32768.0);
                // Refuses 512.5 instead of quietly rounding it down, while 5e2 is accepted as 500.
                // The range check before it keeps the later cast to int from overflowing.
                if (! juce::exactlyEqual (size, std::floor (size)))
                    throw UsageError { "--block-size must be a whole number, not " + text };
                settings.blockSize = (int) size;
            }
            else if (arg == "--bits")
            {
                const auto text = value();
                if (text != "16" && text != "24" && text != "32")
                    throw UsageError { "--bits must be 16, 24 or 32, not " + text };
                settings.bits = text.getIntValue();   // whether the output format holds it is checked later
            }
            else if (arg.startsWith ("-") && arg.length() > 1)
                throw UsageError { "unknown option " + arg };
            else
                files.add (arg);
        }

        if (files.size() != 2)
            throw UsageError { "expected an INPUT and an OUTPUT file" };

        // A relative path is resolved against the working directory; an absolute one is taken as
        // it is.
        settings.input = juce::File::getCurrentWorkingDirectory().getChildFile (files[0]);
        settings.output = juce::File::getCurrentWorkingDirectory().getChildFile (files[1]);
        return settings;
    }

    // Takes the value in the parameter's own units, such as percent or decibels, and converts it
    // to the 0 to 1 scale that hosts use. The id must exist in the processor: getParameter returns
    // null for an unknown one, and the result is used unchecked.
    void setParameter (PikoraSaturationAudioProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.parameterState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    /** Renders the whole file into the writer; reports progress on long files. */
    void render (const Settings& settings, juce::AudioFormatReader& reader, juce::int64 totalSamples,
                 juce::AudioFormatWriter& writer)
    {
        const auto channels = (int) reader.numChannels;

        PikoraSaturationAudioProcessor processor;
        const auto layout = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        // The layout, the offline mode and the parameters are all set before prepareToPlay, so the
        // processor prepares with its final configuration. The input checks let through only one
        // or two channels, so anything but mono is stereo.
        processor.setBusesLayout ({ { layout }, { layout } });
        processor.setNonRealtime (true);

        setParameter (processor, "drive", settings.drive);
        setParameter (processor, "input", settings.inputDb);
        setParameter (processor, "output", settings.outputDb);
        processor.prepareToPlay (reader.sampleRate, settings.blockSize);

        // Read after prepareToPlay, because a plug-in's latency can depend on the sample rate it
        // is prepared with.
        const auto latency = (juce::int64) processor.getLatencySamples();
        juce::AudioBuffer<float> block (channels, settings.blockSize);
        juce::MidiBuffer midi;

        const auto showProgress = totalSamples > (juce::int64) (reader.sampleRate * 30.0);
        int lastPercent = -1;

        // Feed the file and then `latency` samples of silence; drop the first
        // `latency` samples of output, so the output lines up with the input.
        for (juce::int64 fed = 0, written = 0; written < totalSamples;)
        {
            // With 1000 frames, a latency of 100 and blocks of 512, the passes feed 512, 512 and
            // 76 samples and keep 412, 512 and 76, which makes 1000. The loop runs only while
            // output is still owed, so the length is at least 1.
            const auto length = (int) juce::jmin ((juce::int64) settings.blockSize, totalSamples + latency - fed);
            // The last argument keeps the memory already allocated when the final block is
            // shorter.
            block.setSize (channels, length, false, false, true);
            // The read below fills only the part the file still covers. Without this, the rest of
            // the block would hold the previous pass's output and be fed in again in place of
            // silence.
            block.clear();

            if (fed < totalSamples)
                reader.read (&block, 0, (int) juce::jmin ((juce::int64) length, totalSamples - fed), fed, true, channels > 1);

            if (settings.bypass)
                processor.processBlockBypassed (block, midi);
            else
                processor.processBlock (block, midi);

            // A latency longer than a block is dropped over several passes: with 1000 samples and
            // blocks of 512, the first pass skips 512 and keeps nothing, the second skips 488 and
            // keeps 24.
            const auto skip = (int) juce::jlimit ((juce::int64) 0, (juce::int64) length, latency - fed);
            const auto keep = (int) juce::jmin ((juce::int64) (length - skip), totalSamples - written);

            if (keep > 0 && ! writer.writeFromAudioSampleBuffer (block, skip, keep))
                throw RenderError { "could not write to " + settings.output.getFullPathName() };

            fed += length;
            written += juce::jmax (0, keep);

            // Prints when the tens digit changes. Since -1 / 10 is 0 in integer division, nothing
            // appears below 10 %. An empty input never enters the loop, so the division never
            // meets a zero total.
            if (showProgress)
                if (const auto percent = (int) (100 * written / totalSamples); percent / 10 != lastPercent / 10)
                {
                    lastPercent = percent;
                    std::cerr << "\rrendering: " << percent << " %" << std::flush;
                }
        }

        if (showProgress)
            std::cerr << std::endl;
    }

    /** Renders and returns the number of frames the input's header promised but did not hold. */
    juce::int64 run (const Settings& settings)
    {
        if (! settings.input.existsAsFile())
            throw RenderError { "input file not found: " + settings.input.getFullPathName() };

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        // Must come before createReaderFor, which parses the same chunks while opening the file.
        // If the stream cannot be opened, this check is skipped and the null reader below reports
        // the failure.
        if (const auto stream = settings.input.createInputStream())
            if (const auto refusal = pikora::render::whyChunksAreRefused (*stream, settings.input.getFileName()))
                throw RenderError { *refusal };

        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (settings.input));

        if (reader == nullptr)
            throw RenderError { "cannot read " + settings.input.getFullPathName()
                                + ": not an audio file in a supported format (WAV, AIFF, FLAC, Ogg Vorbis)" };

        if (const auto refusal = pikora::render::whyInputIsRefused (*reader, settings.input.getFileName()))
            throw RenderError { *refusal };

        const auto folder = settings.output.getParentDirectory();
        if (! folder.isDirectory())
            throw RenderError { "output folder does not exist: " + folder.getFullPathName() };

        if (settings.output.isDirectory())
            throw RenderError { "output is a folder: " + settings.output.getFullPathName() };

        // Without this check, the final move would replace the input with its own rendering.
        if (isSameFile (settings.input, settings.output))
            throw RenderError { "the output " + settings.output.getFullPathName()
                                + " is the input file; choose another name so the input is kept" };

        // These two calls can throw a UsageError, so an unsuitable extension or bit depth gives
        // exit code 2 although it is found here, before any output is created.
        const auto& outputFormat = outputFormatFor (settings.output);
        const auto bits = bitDepthFor (outputFormat, settings.bits);
        // A header that promises 48000 frames over data for 30000 gives 30000, and run returns
        // 18000. The upper limit cannot be below zero, since whyInputIsRefused has turned negative
        // lengths away.
        const auto framesPresent = juce::jlimit ((juce::int64) 0, reader->lengthInSamples,
                                                 framesReallyPresent (formats, settings.input, *reader));

        // Its destructor deletes the temporary file, so each throw below cleans up after itself
        // and leaves an existing target as it was.
        juce::TemporaryFile temporary (settings.output, juce::TemporaryFile::useHiddenFile);
        {
            auto stream = temporary.getFile().createOutputStream();

            if (stream == nullptr || stream->failedToOpen())
                throw RenderError { "cannot write to " + folder.getFullPathName() };

            const auto format = outputFormat.create();
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format->createWriterFor (stream.get(), reader->sampleRate, reader->numChannels, bits, {}, 0));

            if (writer == nullptr)
                throw RenderError { "cannot create a " + juce::String (bits) + "-bit " + outputFormat.name + " writer" };

            // Done only after the null check: a failed createWriterFor leaves the stream with the
            // caller, and releasing it earlier would leak it. Not releasing it at all would delete
            // it twice.
            stream.release();   // now owned by the writer
            render (settings, *reader, framesPresent, *writer);

            writer.reset();   // finishes the file: its header and sizes are written now
        }

        // Valid only once the writer is gone, because the header does not hold the final length
        // until then.
        if (! holdsFrames (formats, temporary.getFile(), framesPresent))
            throw RenderError { "could not write to " + settings.output.getFullPathName() };

        if (! temporary.overwriteTargetFileWithTemporary())
            throw RenderError { "could not move the rendered file to " + settings.output.getFullPathName() };

        return reader->lengthInSamples - framesPresent;
    }
}

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Help and version are handled before parsing, so they work without file names and even beside
    // a wrong option.
    if (args.contains ("-h") || args.contains ("--help"))
    {
        std::cout << usage;
        return 0;
    }

    if (args.contains ("--version"))
    {
        std::cout << "pikora-render (" JucePlugin_Name ") " JucePlugin_VersionString "\n";
        return 0;
    }

    // Declared outside the try block so that JUCE stays initialised until the processor made in
    // render is destroyed, also when an exception unwinds the stack.
    juce::ScopedJuceInitialiser_GUI juce;

    try
    {
        const auto settings = parseArguments (args);
        const auto missing = run (settings);
        std::cout << "rendered " << settings.output.getFullPathName() << std::endl;

        if (missing == 0)
            return exitRendered;

        std::cerr << "pikora-render: " << settings.input.getFileName() << " is cut short: " << missing
                  << " frames promised by its header are missing; rendered only the frames it holds" << std::endl;
        return exitInputCutShort;
    }
    catch (const UsageError& e)
    {
        std::cerr << "pikora-render: " << e.message << "\n\n" << usage;
        return exitUsage;
    }
    catch (const RenderError& e)
    {
        std::cerr << "pikora-render: " << e.message << std::endl;
        return exitFailed;
    }
}
