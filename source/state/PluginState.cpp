// Saving and restoring the plug-in's settings: the parameter tree as XML inside
// the framework's binary envelope, plus the editor's language choice.

#include "PluginProcessor.h"

namespace
{
    const juce::Identifier uiEnglishProperty { "uiEnglish" };
    constexpr const char* stateRootTag = "PARAMS";   // the parameter tree's type

    struct StateParameterSpec
    {
        const char* id;
        double minimum;
        double maximum;
        double fallback;   // written when the stored value is missing or unusable
    };

    // A state whose drive is lost restores with the drive off rather than at its default.
    constexpr StateParameterSpec stateParameterSpecs[] {
        { "drive",    0.0, 100.0, 0.0 },
        { "input",  -24.0,  24.0, 0.0 },
        { "output", -24.0,  24.0, 0.0 },
    };

    constexpr int maxStateBytes = 1 << 20;

    // Our states nest two levels (PARAMS and its PARAM entries); a little room is
    // left for entries that carry children of their own.
    constexpr int maxStateNesting = 8;
    constexpr int envelopeHeaderBytes = 8;   // the framework's magic number and text length

    /** Finds the end of a tag that starts at `i`, stepping over quoted attribute
        values; returns the index just past its '>' and whether it closed itself. */
    std::pair<int, bool> skipTag (const char* text, int size, int i) noexcept
    {
        char quote = 0, previous = 0;

        for (; i < size; ++i)
        {
            const auto c = text[i];

            if (quote != 0)             { if (c == quote) quote = 0; }
            else if (c == '"' || c == '\'') quote = c;
            else if (c == '>')          return { i + 1, previous == '/' };

            previous = c;
        }

        return { size, false };
    }

    /** True for XML text that can never be a state of ours: elements nested deeper
        than ours ever are, or comments, CDATA or document types, which we never
        write. The framework's parser recurses once per level, so deeply nested text
        could exhaust the host's stack before the root tag is even read; this scan
        runs first and needs no stack of its own. */
    bool isForeignXml (const void* data, int sizeInBytes) noexcept
    {
        const auto* text = static_cast<const char*> (data);
        int depth = 0;

        for (int i = envelopeHeaderBytes; i < sizeInBytes;)
        {
            if (text[i] != '<')
            {
                ++i;
                continue;
            }

            const auto next = i + 1 < sizeInBytes ? text[i + 1] : '\0';

            if (next == '!')
                return true;

            if (next == '?')            // the XML declaration: skip to its "?>"
            {
                for (i += 2; i < sizeInBytes && ! (text[i - 1] == '?' && text[i] == '>'); ++i) {}
                ++i;
                continue;
            }

            auto [end, closedItself] = skipTag (text, sizeInBytes, i + 1);
            i = end;

            if (next == '/')
                depth = juce::jmax (0, depth - 1);
            else if (! closedItself && ++depth > maxStateNesting)
                return true;
        }

        return false;
    }

    /** True unless the text in the framework's envelope is malformed UTF-8. The
        framework's XML reader can read past the end of its text on a malformed
        multi-byte sequence, so such bytes, which are never a state of ours, are
        refused before it sees them. */
    bool holdsWellFormedText (const void* data, int sizeInBytes) noexcept
    {
        constexpr juce::uint32 envelopeMagic = 0x21324356;   // "VC2!"

        if (sizeInBytes <= envelopeHeaderBytes || juce::ByteOrder::littleEndianInt (data) != envelopeMagic)
            return true;   // the framework parses nothing without its envelope

        const auto declared = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
        const auto length = juce::jmin (sizeInBytes - envelopeHeaderBytes, declared);

        return length <= 0 || juce::CharPointer_UTF8::isValidString (static_cast<const char*> (data) + envelopeHeaderBytes, length);
    }

    const StateParameterSpec* findStateParameterSpec (const juce::String& id) noexcept
    {
        for (const auto& entry : stateParameterSpecs)
            if (id == entry.id)
                return &entry;

        return nullptr;
    }

    // Puts every known parameter value back inside its range; other children are left alone.
    void sanitiseParameterState (juce::ValueTree& tree)
    {
        static const juce::Identifier idProperty { "id" }, valueProperty { "value" };

        for (int i = 0; i < tree.getNumChildren(); ++i)
        {
            auto child = tree.getChild (i);
            const auto* entry = findStateParameterSpec (child.getProperty (idProperty).toString());

            if (entry == nullptr)
                continue;

            auto value = child.hasProperty (valueProperty)
                           ? child.getProperty (valueProperty).toString().getDoubleValue()
                           : entry->fallback;

            if (! std::isfinite (value) || value < entry->minimum || value > entry->maximum)
                value = entry->fallback;

            child.setProperty (valueProperty, value, nullptr);
        }
    }
}

//==============================================================================
void PikoraSaturationAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameterState.copyState();

    if (! state.isValid())
        return;

    sanitiseParameterState (state);

    if (const auto mode = getUiLanguageMode(); mode < 0)
        state.removeProperty (uiEnglishProperty, nullptr);
    else
        state.setProperty (uiEnglishProperty, mode != 0, nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void PikoraSaturationAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0 || sizeInBytes > maxStateBytes
        || ! holdsWellFormedText (data, sizeInBytes) || isForeignXml (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    // Judged by the constant: the live tree may be replaced by another thread meanwhile.
    if (xml == nullptr || ! xml->hasTagName (stateRootTag))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    if (! tree.isValid())
        return;

    const auto languageMode = tree.hasProperty (uiEnglishProperty)
                                ? ((bool) tree.getProperty (uiEnglishProperty) ? 1 : 0)
                                : -1;

    sanitiseParameterState (tree);
    parameterState.replaceState (tree);
    setUiLanguageMode (languageMode);
}
