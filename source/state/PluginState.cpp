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
    if (data == nullptr || sizeInBytes <= 0 || sizeInBytes > maxStateBytes)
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
