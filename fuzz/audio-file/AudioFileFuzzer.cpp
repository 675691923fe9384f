// Fuzzes the framework's readers the renderer uses (WAV, AIFF, FLAC, Ogg Vorbis)
// with the bytes as a file: no crash, no hang, and a file that passes the
// renderer's own input checks (its chunks, then what the reader reports) is read
// through its first 65536 frames as the renderer reads it.

#include "InputChecks.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

namespace pikora::fuzz::audiofile
{
    constexpr int framesPerRead = 4096;
    constexpr juce::int64 longestRead = 1 << 16;   // the renderer reads on; the start shows the decoder's health

    struct Fixture final
    {
        Fixture()
        {
            formats.registerBasicFormats();
            buffer.setSize (2, framesPerRead);
        }

        juce::AudioFormatManager formats;
        juce::AudioBuffer<float> buffer;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Fixture)
    };

    void readAsTheRendererDoes (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer)
    {
        const auto channels = (int) reader.numChannels;
        const auto length = juce::jmin (reader.lengthInSamples, longestRead);

        for (juce::int64 position = 0; position < length; position += framesPerRead)
        {
            const auto count = (int) juce::jmin ((juce::int64) framesPerRead, length - position);
            buffer.setSize (channels, count, false, false, true);
            buffer.clear();
            reader.read (&buffer, 0, count, position, true, channels > 1);
        }
    }

    void fuzzOne (Fixture& fixture, const std::uint8_t* data, std::size_t size)
    {
        if (juce::MemoryInputStream probe (data, size, false); pikora::render::whyChunksAreRefused (probe, "input"))
            return;   // the renderer opens no reader for it

        for (int i = 0; i < fixture.formats.getNumKnownFormats(); ++i)
        {
            auto stream = std::make_unique<juce::MemoryInputStream> (data, size, false);
            std::unique_ptr<juce::AudioFormatReader> reader (
                fixture.formats.getKnownFormat (i)->createReaderFor (stream.release(), true));

            if (reader == nullptr)
                continue;

            if (! pikora::render::whyInputIsRefused (*reader, "input").has_value())
                readAsTheRendererDoes (*reader, fixture.buffer);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static pikora::fuzz::audiofile::Fixture fixture;
    pikora::fuzz::audiofile::fuzzOne (fixture, data, size);
    return 0;
}
