// A small plug-in host with a real window, for driving Pikora Saturation's editor
// with real X pointer events. It loads the VST3 bundle through JUCE's VST3
// hosting, opens the plug-in's editor in a top-level window at the screen's
// top-left corner, plays a sine through the plug-in on an audio thread, and
// answers commands read line by line from standard input:
//
//   report   one JSON line: the three parameters (normalised 0 to 1), the gesture
//            begins and ends the host has seen on each, the language stored in
//            the plug-in's saved state (-1 none, 0 Japanese, 1 English), how many
//            times the plug-in said its state changed outside its parameters
//            (what the VST3 wrapper reports as "dirty"), and the editor's size
//   hide     takes the window off the screen (a release made meanwhile is lost)
//   show     puts it back
//   size W H resizes the editor, as a host does when its window is resized
//   scale S  asks the editor for a content scale of S, as a host does on a
//            high-resolution screen (the VST3 content-scale call)
//   drive V  sets the drive parameter to V (normalised 0 to 1), as automation does
//   close    closes the editor, as a host does when its window is shut
//   quit     closes everything and exits
//
// It prints "ready" once the window is on screen and "ok" after each other command.
// An argument, if given, is the VST3 bundle to load instead of the one built with it.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <map>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    constexpr float sineLevel = 0.5f;   // -6 dBFS
    constexpr float sineHz = 440.0f;

    const char* const parameterIds[] { "drive", "input", "output" };

    /** Counts gesture begins and ends on one hosted parameter. */
    struct GestureCount final : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

        std::atomic<int> begins { 0 }, ends { 0 };
    };

    /** Counts the plug-in's notices that its state changed outside its parameters. */
    struct StateChangeCount final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.nonParameterStateChanged)
                ++notices;
        }

        std::atomic<int> notices { 0 };
    };

    /** Feeds the plug-in a sine in real time, one block at a time. */
    class AudioThread final : public juce::Thread
    {
    public:
        explicit AudioThread (juce::AudioPluginInstance& p) : juce::Thread ("audio"), plugin (p) {}
        ~AudioThread() override { stopThread (2000); }

        void run() override
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            double phase = 0.0;

            while (! threadShouldExit())
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto sample = sineLevel * (float) std::sin (phase);
                    phase += juce::MathConstants<double>::twoPi * sineHz / sampleRate;
                    buffer.setSample (0, i, sample);
                    buffer.setSample (1, i, sample);
                }

                plugin.processBlock (buffer, midi);
                wait ((int) (1000.0 * blockSize / sampleRate));
            }
        }

    private:
        juce::AudioPluginInstance& plugin;
    };

    /** The plug-in's editor in a bare top-level window at (0, 0). */
    class HostWindow final : public juce::Component
    {
    public:
        explicit HostWindow (std::unique_ptr<juce::AudioProcessorEditor> e) : editor (std::move (e))
        {
            setName ("Pikora Window Test");
            setOpaque (true);
            addAndMakeVisible (*editor);
            setBounds (0, 0, editor->getWidth(), editor->getHeight());
            addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
            setVisible (true);
        }

        ~HostWindow() override { closeEditor(); }

        void closeEditor() { editor.reset(); }

        juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

        // The window fits the editor, whichever of the two asked for the new size.
        void childBoundsChanged (juce::Component* child) override
        {
            if (child != nullptr)
                setSize (child->getWidth(), child->getHeight());
        }

    private:
        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };

    /** Reads the language the plug-in keeps in its saved state, or -1. */
    int storedLanguage (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock hostState;
        plugin.getStateInformation (hostState);

        // JUCE's VST3 host keeps the plug-in's own bytes base64-encoded in an XML envelope.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

        if (xml == nullptr)
            return -2;

        juce::MemoryBlock component;
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());

        // Inside, the plug-in's own state: its parameter tree as XML, in the same envelope.
        const auto tree = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
        return tree != nullptr ? tree->getIntAttribute ("uiEnglish", -1) : -2;
    }
}

//==============================================================================
class WindowHostApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override       { return "Pikora Window Host"; }
    const juce::String getApplicationVersion() override    { return "1.0"; }
    bool moreThanOneInstanceAllowed() override             { return true; }

    void initialise (const juce::String&) override
    {
        const auto arguments = getCommandLineParameterArray();
        const auto bundle = arguments.isEmpty() ? juce::String (PIKORA_VST3_BUNDLE) : arguments[0];

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> descriptions;
        format.findAllTypesForFile (descriptions, bundle);

        juce::String error;
        if (! descriptions.isEmpty())
            plugin = format.createInstanceFromDescription (*descriptions[0], sampleRate, blockSize, error);

        if (plugin == nullptr)
        {
            std::cout << "error: cannot load " << bundle << ": " << error << std::endl;
            setApplicationReturnValue (1);
            quit();
            return;
        }

        plugin->addListener (&stateChanges);
        plugin->setPlayConfigDetails (2, 2, sampleRate, blockSize);
        plugin->prepareToPlay (sampleRate, blockSize);

        for (auto* parameter : plugin->getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
                for (const auto* id : parameterIds)
                    if (hosted->getParameterID() == juce::String (juce::VST3ClientExtensions::convertJuceParameterId (id, true)))
                    {
                        parameters[id] = parameter;
                        parameter->addListener (&gestures[id]);
                    }

        window = std::make_unique<HostWindow> (std::unique_ptr<juce::AudioProcessorEditor> (plugin->createEditorIfNeeded()));
        audio = std::make_unique<AudioThread> (*plugin);
        audio->startThread (juce::Thread::Priority::high);

        reader = std::make_unique<StdinReader> (*this);
        reader->startThread();

        std::cout << "ready" << std::endl;
    }

    void shutdown() override
    {
        if (reader != nullptr)
            reader->signalThreadShouldExit();

        audio.reset();
        window.reset();

        for (auto& [id, parameter] : parameters)
            parameter->removeListener (&gestures[id]);

        if (plugin != nullptr)
            plugin->removeListener (&stateChanges);

        plugin.reset();
    }

    void systemRequestedQuit() override { quit(); }

    void handleCommand (const juce::String& command)
    {
        const auto words = juce::StringArray::fromTokens (command, false);
        auto* editor = window != nullptr ? window->getEditor() : nullptr;

        if (command == "report")
            std::cout << report() << std::endl;
        else if (command == "hide" && window != nullptr)
            window->setVisible (false);
        else if (command == "show" && window != nullptr)
            window->setVisible (true);
        else if (words[0] == "size" && editor != nullptr)
            editor->setSize (words[1].getIntValue(), words[2].getIntValue());
        else if (words[0] == "scale" && editor != nullptr)
            editor->setScaleFactor (words[1].getFloatValue());
        else if (words[0] == "drive" && parameters.count ("drive") != 0)
            parameters["drive"]->setValueNotifyingHost (words[1].getFloatValue());
        else if (command == "close" && window != nullptr)
            window->closeEditor();
        else if (command == "quit")
            quit();

        if (command != "report")
            std::cout << "ok" << std::endl;
    }

private:
    class StdinReader final : public juce::Thread
    {
    public:
        explicit StdinReader (WindowHostApplication& a) : juce::Thread ("stdin"), app (a) {}

        void run() override
        {
            std::string line;

            while (! threadShouldExit() && std::getline (std::cin, line))
            {
                const auto command = juce::String (line).trim();
                juce::MessageManager::callAsync ([this, command] { app.handleCommand (command); });
            }

            juce::MessageManager::callAsync ([this] { app.quit(); });
        }

    private:
        WindowHostApplication& app;
    };

    juce::String report()
    {
        auto json = std::make_unique<juce::DynamicObject>();

        for (const auto* id : parameterIds)
        {
            auto entry = std::make_unique<juce::DynamicObject>();
            const auto found = parameters.find (id);
            entry->setProperty ("value", found != parameters.end() ? found->second->getValue() : -1.0f);
            entry->setProperty ("begins", gestures[id].begins.load());
            entry->setProperty ("ends", gestures[id].ends.load());
            json->setProperty (id, juce::var (entry.release()));
        }

        json->setProperty ("language", storedLanguage (*plugin));
        json->setProperty ("stateChanges", stateChanges.notices.load());

        if (auto* editor = window != nullptr ? window->getEditor() : nullptr)
        {
            json->setProperty ("width", editor->getWidth());
            json->setProperty ("height", editor->getHeight());
        }

        return juce::JSON::toString (juce::var (json.release()), true);
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::map<juce::String, juce::AudioProcessorParameter*> parameters;
    std::map<juce::String, GestureCount> gestures;
    StateChangeCount stateChanges;
    std::unique_ptr<HostWindow> window;
    std::unique_ptr<AudioThread> audio;
    std::unique_ptr<StdinReader> reader;
};

START_JUCE_APPLICATION (WindowHostApplication)
