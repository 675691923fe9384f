#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The plug-in's window. For now a plain page with the plug-in's name. */
class PikoraSaturationAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    explicit PikoraSaturationAudioProcessorEditor (PikoraSaturationAudioProcessor&);
    ~PikoraSaturationAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;

private:
    PikoraSaturationAudioProcessor& processorRef;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PikoraSaturationAudioProcessorEditor)
};
