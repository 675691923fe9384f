/*
 * Shows a window of 860 by 620 with the processor's name centred in dark text on a pale ground,
 * asking the processor for that name at every repaint.
 */
#include "PluginEditor.h"

PikoraSaturationAudioProcessorEditor::PikoraSaturationAudioProcessorEditor (PikoraSaturationAudioProcessor& p)
    : AudioProcessorEditor (p), processorRef (p)
{
    setSize (860, 620);
}

PikoraSaturationAudioProcessorEditor::~PikoraSaturationAudioProcessorEditor() = default;

void PikoraSaturationAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xfff7f2e7));
    g.setColour (juce::Colour (0xff1a1a1a));
    g.setFont (juce::FontOptions (32.0f));
    g.drawText (processorRef.getName(), getLocalBounds(), juce::Justification::centred);
}
