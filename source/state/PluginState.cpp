// Saving and restoring the plug-in's settings: the parameter tree as XML inside
// the framework's binary envelope, plus the editor's language choice.

#include "PluginProcessor.h"

#include <charconv>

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

    struct TagEnd
    {
        int next;           // the index just past the tag's '>'
        bool closedItself;  // it ended with "/>"
        bool malformed;     // a '<' inside it, or no '>' at all
    };

    /** Finds the end of a tag that starts at `i`, stepping over quoted attribute
        values. A '<' anywhere inside, even quoted, makes it malformed: the
        framework's writer always escapes it. */
    TagEnd skipTag (const char* text, int size, int i) noexcept
    {
        char quote = 0, previous = 0;

        for (; i < size; ++i)
        {
            const auto c = text[i];

            if (c == '<')               return { i, false, true };
            else if (quote != 0)        { if (c == quote) quote = 0; }
            else if (c == '"' || c == '\'') quote = c;
            else if (c == '>')          return { i + 1, previous == '/', false };

            previous = c;
        }

        return { size, false, true };
    }

    /** True for XML text that can never be a state of ours: elements nested deeper
        than ours ever are, comments, CDATA, document types, or a processing
        instruction anywhere but before the first element, which we never write.
        The framework's parser recurses once per level, so deeply nested text
        could exhaust the host's stack before the root tag is even read; this scan
        runs first and needs no stack of its own. */
    bool isForeignXml (const void* data, int sizeInBytes) noexcept
    {
        const auto* text = static_cast<const char*> (data);
        int depth = 0;
        bool seenDeclaration = false, seenElement = false;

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

            if (next == '?')            // the XML declaration: once, first, and closed by its "?>"
            {
                // The framework's reader searches the rest of the text for the end of
                // every such instruction, so many of them would take it minutes; and
                // one inside an element followed by text sends it round for ever.
                if (seenDeclaration || seenElement)
                    return true;

                for (i += 2; i < sizeInBytes && ! (text[i - 1] == '?' && text[i] == '>'); ++i) {}

                if (i >= sizeInBytes)
                    return true;

                seenDeclaration = true;
                ++i;
                continue;
            }

            // A tag with a '<' inside it can send the framework's reader round in
            // circles for ever; ours never have one.
            const auto [end, closedItself, malformed] = skipTag (text, sizeInBytes, i + 1);

            if (malformed)
                return true;

            i = end;
            seenElement = true;

            if (next == '/')
                depth = juce::jmax (0, depth - 1);
            else if (! closedItself && ++depth > maxStateNesting)
                return true;
        }

        return false;
    }

    /** True when `text` is well-formed UTF-8 up to its end or its first zero byte:
        every lead byte is followed by as many continuation bytes (10xxxxxx) as it
        announces, all inside the text. */
    bool isWellFormedUtf8 (const unsigned char* text, int size) noexcept
    {
        for (int i = 0; i < size;)
        {
            const auto lead = text[i];

            if (lead == 0)
                return true;   // the reader stops here

            const auto continuations = lead < 0x80 ? 0
                                     : (lead >= 0xc2 && lead <= 0xdf) ? 1
                                     : (lead >= 0xe0 && lead <= 0xef) ? 2
                                     : (lead >= 0xf0 && lead <= 0xf4) ? 3
                                     : -1;

            if (continuations < 0 || i + continuations >= size)
                return false;

            for (int k = 1; k <= continuations; ++k)
                if ((text[i + k] & 0xc0) != 0x80)
                    return false;

            i += continuations + 1;
        }

        return true;
    }

    /** True unless the text in the framework's envelope is malformed UTF-8. The
        framework's XML reader steps through multi-byte sequences by their lead
        bytes alone, so a malformed one can carry it past the end of its text; such
        bytes, which are never a state of ours, are refused before it sees them. */
    bool holdsWellFormedText (const void* data, int sizeInBytes) noexcept
    {
        constexpr juce::uint32 envelopeMagic = 0x21324356;   // "VC2!"

        if (sizeInBytes <= envelopeHeaderBytes || juce::ByteOrder::littleEndianInt (data) != envelopeMagic)
            return true;   // the framework parses nothing without its envelope

        const auto declared = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
        const auto length = juce::jmin (sizeInBytes - envelopeHeaderBytes, declared);

        return length <= 0 || isWellFormedUtf8 (static_cast<const unsigned char*> (data) + envelopeHeaderBytes, length);
    }

    const StateParameterSpec* findStateParameterSpec (const juce::String& id) noexcept
    {
        for (const auto& entry : stateParameterSpecs)
            if (id == entry.id)
                return &entry;

        return nullptr;
    }

    /** The number a stored value starts with, read as the framework writes it (a
        point for the decimals, whatever the locale); nothing when it holds none or
        one too large for a double. Leading spaces and a '+' are allowed. */
    std::optional<double> parseStoredNumber (const juce::String& text)
    {
        auto trimmed = text.trimStart();

        if (trimmed.startsWithChar ('+'))
            trimmed = trimmed.substring (1);

        const auto* first = trimmed.toRawUTF8();
        const auto* last = first + trimmed.getNumBytesAsUTF8();
        double value = 0.0;

        if (const auto [end, error] = std::from_chars (first, last, value); error != std::errc() || end == first)
            return std::nullopt;

        return value;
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

            // The framework's own number reader overflows on long exponents, so the
            // stored text is read here.
            auto value = child.hasProperty (valueProperty)
                           ? parseStoredNumber (child.getProperty (valueProperty).toString()).value_or (entry->fallback)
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
