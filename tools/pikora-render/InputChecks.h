// What pikora-render asks of an input file once a reader has opened it. Shared
// with the audio-file fuzz target, which reads through whatever these accept.

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

namespace pikora::render
{
    constexpr double lowestInputRate = 8000.0, highestInputRate = 768000.0;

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
