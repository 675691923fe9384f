// What pikora-render asks of an input file, before and after a reader opens it.
// Shared with the audio-file fuzz target, which reads through whatever these accept.

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>
#include <optional>

namespace pikora::render
{
    constexpr double lowestInputRate = 8000.0, highestInputRate = 768000.0;

    /** For a WAV (RIFF) or AIFF (FORM) file: why its list of chunks is refused, or
        nothing. The framework's readers trust the size a chunk states: a cue
        chunk that claims gigabytes in a file of a hundred bytes makes them
        allocate that much and loop over cue entries for minutes. So every chunk
        must end inside the file, except a sound data chunk, which may run past
        the end of a file cut short and then is the last one looked at; and an
        AIFF list of markers or comments must have room for the entries it
        counts. Reads from the stream's start. */
    inline std::optional<juce::String> whyChunksAreRefused (juce::InputStream& in, const juce::String& fileName)
    {
        const auto total = in.getTotalLength();
        char header[12] {};
        std::optional<juce::String> refusal;

        const auto isWav  = in.read (header, 12) == 12 && std::memcmp (header, "RIFF", 4) == 0 && std::memcmp (header + 8, "WAVE", 4) == 0;
        const auto isAiff = std::memcmp (header, "FORM", 4) == 0
                            && (std::memcmp (header + 8, "AIFF", 4) == 0 || std::memcmp (header + 8, "AIFC", 4) == 0);

        // Chunks are looked at up to the end the RIFF or FORM header gives; the
        // readers ignore anything after it.
        const auto formSize = (juce::int64) (juce::uint32) (isWav ? juce::ByteOrder::littleEndianInt (header + 4)
                                                                  : juce::ByteOrder::bigEndianInt (header + 4));
        const auto formEnd = juce::jmin (total, (juce::int64) 8 + formSize);

        while ((isWav || isAiff) && in.getPosition() < formEnd)
        {
            char id[4] {};

            if (in.read (id, 4) != 4)
                break;

            const auto size = (juce::int64) (juce::uint32) (isWav ? in.readInt() : in.readIntBigEndian());
            const auto end = in.getPosition() + size;
            const auto isSoundData = std::memcmp (id, isWav ? "data" : "SSND", 4) == 0;

            juce::String name;   // printable, whatever the bytes
            for (const auto c : id)
                name << (c >= ' ' && c <= '~' ? c : '?');

            if (end > total)
            {
                if (! isSoundData)
                    refusal = "cannot read " + fileName + ": its '" + name + "' chunk claims " + juce::String (size)
                              + " bytes, more than the file holds";

                break;
            }

            // An AIFF marker or comment list gives its count first, and each entry
            // takes at least 8 bytes; the reader loops over the count it is given,
            // up to 65535 entries, even past the chunk's end.
            if (isAiff && (name == "MARK" || name == "COMT"))
            {
                const auto entries = (int) (juce::uint16) in.readShortBigEndian();

                if (2 + 8 * (juce::int64) entries > size)
                {
                    refusal = "cannot read " + fileName + ": its '" + name + "' chunk lists "
                              + juce::String (entries) + " entries, more than it holds";
                    break;
                }
            }

            if (! in.setPosition (end + (end & 1)))
                break;
        }

        return refusal;
    }

    /** Why the renderer cannot take audio from `reader`, or nothing when it can. */
    inline std::optional<juce::String> whyInputIsRefused (const juce::AudioFormatReader& reader,
                                                          const juce::String& fileName)
    {
        if (reader.numChannels < 1 || reader.numChannels > 2)
            return "only mono and stereo files are supported; " + fileName
                   + " has " + juce::String (reader.numChannels) + " channels";

        if (! (reader.sampleRate >= lowestInputRate && reader.sampleRate <= highestInputRate))
            return "unsupported sample rate " + juce::String (reader.sampleRate) + " Hz";

        // The framework's PCM readers divide by the bytes in a frame, and read in
        // steps of whole frames through a buffer of a few kilobytes: fewer than 8
        // bits a sample make frames of zero bytes, and thousands make frames larger
        // than the buffer, so that no step ever moves.
        if (reader.bitsPerSample < 8 || reader.bitsPerSample > 64)
            return "cannot read " + fileName + ": " + juce::String (reader.bitsPerSample)
                   + " bits per sample is not a sample format it supports";

        // A damaged header can announce a length below zero (a frame count read as signed).
        if (reader.lengthInSamples < 0)
            return "cannot read " + fileName + ": its header is damaged (it gives a negative length)";

        return std::nullopt;
    }
}
