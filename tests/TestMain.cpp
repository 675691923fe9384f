// Runs the tests inside an initialised JUCE application context, as a host would
// provide one: the processor's parameter tree and the editor need the message
// manager.

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
