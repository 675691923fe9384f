// A small plug-in host with real windows, for driving Pikora Saturation's editor
// with real X pointer events. It loads the VST3 bundle through JUCE's VST3
// hosting, once for each instance named on the command line (one instance as it
// loads when none is named), opens each instance's editor in a top-level window,
// side by side from the screen's top-left corner, plays a sine through every
// instance on an audio thread of its own, and answers commands read line by line
// from standard input:
//
//   report   one JSON line about the first instance: the three parameters
//            (normalised 0 to 1), the gesture begins and ends the host has seen on
//            each, the language stored in the plug-in's saved state (-1 none,
//            0 Japanese, 1 English), how many times the plug-in said its state
//            changed outside its parameters (what the VST3 wrapper reports as
//            "dirty"), and its editor's size
//   hide     takes the first window off the screen (a release made meanwhile is lost)
//   show     puts it back
//   size W H resizes the first editor, as a host does when its window is resized
//   scale S  asks the first editor for a content scale of S, as a host does on a
//            high-resolution screen (the VST3 content-scale call)
//   drive V  sets the first instance's drive to V (normalised 0 to 1), as
//            automation does
//   close    closes the first editor and its window, as a host does when its
//            window is shut; "close N" closes those of instance N (counted from 0)
//   open N   opens the editor of instance N again; answers "ok", the time it
//            took to open and the time until its first whole frame showed on
//            the screen (both from the start of the opening, in milliseconds;
//            -1 if no frame showed within five seconds)
//   openplain N  the same with JUCE's own generic editor for instance N, a plain
//            JUCE editor to compare with
//   memory   "rss" and the process's resident memory, in kilobytes, then how
//            much of it is "anonymous" (the heap and other memory in use) and
//            "mapped" (pages of the program's and its libraries' files)
//   trim     hands the C library's free heap memory back to the system
//            (malloc_trim), then answers as "memory" does: what stays is held
//            by something, not merely kept free by the allocator
//   quit     closes everything and exits
//
// It prints "ready" once the windows are on screen and "ok" after each other
// command.
//
//   PikoraWindowHost [--closed] [--bundle=PATH] [DRIVE:LANGUAGE ...]
//
// Each DRIVE:LANGUAGE loads one instance with its drive at DRIVE percent and its
// saved language set to "ja" or "en" ("-" leaves both as they load: "25:-" is an
// instance as it loads). --closed opens no editor at the start. --bundle loads
// another VST3 bundle than the one built with the host (another build, to compare).

#include <malloc.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// After JUCE's headers: Xlib's macros (None, Bool, Status ...) must not meet them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    constexpr float sineLevel = 0.5f;   // -6 dBFS
    constexpr float sineHz = 440.0f;
    constexpr int windowSpacing = 880;   // the editor is 860 wide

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

    /** A plug-in's editor in a bare top-level window. */
    class HostWindow final : public juce::Component
    {
    public:
        HostWindow (std::unique_ptr<juce::AudioProcessorEditor> e, const juce::String& name, int x)
            : editor (std::move (e))
        {
            setName (name);
            setOpaque (true);
            addAndMakeVisible (*editor);
            setBounds (x, 0, editor->getWidth(), editor->getHeight());
            addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
            setVisible (true);
        }

        ~HostWindow() override { closeEditor(); }

        void closeEditor() { editor.reset(); }

        juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }

        // The window fits the editor, whichever of the two asked for the new size.
        void childBoundsChanged (juce::Component* child) override
        {
            if (child != nullptr)
                setSize (child->getWidth(), child->getHeight());
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    private:
        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };

    /** When a new window's first whole frame shows on the screen.

        Reads two pixels of the screen, near the top-left and the bottom-right
        corner of the window's area, through an X connection of its own (the
        window's painting goes on meanwhile on the message thread). A window's
        first paint covers it whole and reaches the screen in one go, so its first
        frame is there once both pixels have changed from the black the area is
        given before the window opens, which is also what the host fills its
        windows with.
    */
    class FirstFrameWatch final
    {
    public:
        FirstFrameWatch() : display (XOpenDisplay (nullptr)) {}

        ~FirstFrameWatch()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        /** Blacks out the area on the screen, windows there included (a closed
            editor leaves its picture in the host's window until that is made
            again), and remembers what it shows: call before opening the window.
        */
        void prepare (juce::Rectangle<int> area)
        {
            if (display != nullptr)
            {
                const auto root = DefaultRootWindow (display);
                auto* gc = XCreateGC (display, root, 0, nullptr);
                XSetForeground (display, gc, BlackPixel (display, DefaultScreen (display)));
                XSetSubwindowMode (display, gc, IncludeInferiors);   // over the windows there too
                XFillRectangle (display, root, gc, area.getX(), area.getY(), (unsigned) area.getWidth(), (unsigned) area.getHeight());
                XFreeGC (display, gc);
                XSync (display, False);
            }

            points = { area.getTopLeft() + juce::Point<int> (4, 4), area.getBottomRight() - juce::Point<int> (5, 5) };
            before = { pixelAt (points[0]), pixelAt (points[1]) };
        }

        /** Waits on this thread until the first frame shows (or five seconds pass);
            returns the milliseconds since `started` on the message thread's clock,
            or -1.
        */
        double waitForFirstFrame (double started)
        {
            for (int attempt = 0; attempt < 10000; ++attempt)
            {
                if (changed (0) && changed (1))
                    return juce::Time::getMillisecondCounterHiRes() - started;

                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }

            return -1.0;
        }

    private:
        unsigned long pixelAt (juce::Point<int> p) const
        {
            if (display == nullptr)
                return 0;

            auto* image = XGetImage (display, DefaultRootWindow (display), p.x, p.y, 1, 1, AllPlanes, ZPixmap);

            if (image == nullptr)
                return 0;

            const auto pixel = XGetPixel (image, 0, 0) & 0xffffff;
            XDestroyImage (image);
            return pixel;
        }

        bool changed (size_t i) const
        {
            const auto now = pixelAt (points[i]);
            return now != before[i] && now != 0;
        }

        Display* display;
        std::array<juce::Point<int>, 2> points;
        std::array<unsigned long, 2> before {};
    };

    /** The plug-in's own bytes inside the state JUCE's VST3 host keeps: its
        parameter tree as XML in the framework's binary envelope, base64-encoded in
        the host's XML envelope.
    */
    std::unique_ptr<juce::XmlElement> pluginTree (const juce::XmlElement& hostState)
    {
        juce::MemoryBlock component;
        if (auto* child = hostState.getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());

        return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
    }

    /** Reads the language the plug-in keeps in its saved state, or -1. */
    int storedLanguage (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock hostState;
        plugin.getStateInformation (hostState);

        const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        const auto tree = xml != nullptr ? pluginTree (*xml) : nullptr;
        return tree != nullptr ? tree->getIntAttribute ("uiEnglish", -1) : -2;
    }

    /** Gives the plug-in a saved state with the language set (0 Japanese, 1 English),
        as a host restoring a project does.
    */
    void storeLanguage (juce::AudioPluginInstance& plugin, int english)
    {
        juce::MemoryBlock hostState;
        plugin.getStateInformation (hostState);

        const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        auto tree = xml != nullptr ? pluginTree (*xml) : nullptr;

        if (tree == nullptr)
            return;

        tree->setAttribute ("uiEnglish", english);
        juce::MemoryBlock component;
        juce::AudioProcessor::copyXmlToBinary (*tree, component);
        xml->getChildByName ("IComponent")->deleteAllTextElements();
        xml->getChildByName ("IComponent")->addTextElement (component.toBase64Encoding());

        juce::MemoryBlock changed;
        juce::AudioProcessor::copyXmlToBinary (*xml, changed);
        plugin.setStateInformation (changed.getData(), (int) changed.getSize());
    }

    /** The resident memory of this process, in kilobytes. */
    /** One line of /proc/self/status in kilobytes ("VmRSS:", "RssAnon:", "RssFile:"), -1 if missing. */
    juce::int64 statusKilobytes (const std::string& field)
    {
        std::ifstream status ("/proc/self/status");
        std::string line;

        while (std::getline (status, line))
            if (line.rfind (field, 0) == 0)
                return juce::String (line.substr (field.size())).trim().getLargeIntValue();

        return -1;
    }

    /** One loaded instance: the plug-in, its parameters as the host sees them, the
        gestures seen on each, its audio thread and, while open, its window.
    */
    struct Instance
    {
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        std::map<juce::String, juce::AudioProcessorParameter*> parameters;
        std::map<juce::String, GestureCount> gestures;
        StateChangeCount stateChanges;
        std::unique_ptr<AudioThread> audio;
        std::unique_ptr<HostWindow> window;

        ~Instance()
        {
            audio.reset();
            window.reset();

            for (auto& [id, parameter] : parameters)
                parameter->removeListener (&gestures[id]);

            if (plugin != nullptr)
                plugin->removeListener (&stateChanges);
        }
    };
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
        auto instanceArguments = getCommandLineParameterArray();
        const auto startClosed = instanceArguments.contains ("--closed");
        instanceArguments.removeString ("--closed");

        for (int i = instanceArguments.size(); --i >= 0;)
        {
            if (instanceArguments[i].startsWith ("--bundle="))
            {
                bundle = instanceArguments[i].fromFirstOccurrenceOf ("=", false, false);
                instanceArguments.remove (i);
            }
        }

        if (instanceArguments.isEmpty())
            instanceArguments.add ("-:-");

        for (const auto& argument : instanceArguments)
        {
            auto instance = load (argument);

            if (instance == nullptr)
            {
                setApplicationReturnValue (1);
                quit();
                return;
            }

            instances.push_back (std::move (instance));
        }

        if (! startClosed)
            for (size_t i = 0; i < instances.size(); ++i)
                openEditor (i);

        for (auto& instance : instances)
        {
            instance->audio = std::make_unique<AudioThread> (*instance->plugin);
            instance->audio->startThread (juce::Thread::Priority::high);
        }

        reader = std::make_unique<StdinReader> (*this);
        reader->startThread();

        std::cout << "ready" << std::endl;
    }

    void shutdown() override
    {
        if (reader != nullptr)
            reader->signalThreadShouldExit();

        if (firstFrameWaiter.joinable())
            firstFrameWaiter.join();

        instances.clear();
    }

    void systemRequestedQuit() override { quit(); }

    void handleCommand (const juce::String& line)
    {
        const auto words = juce::StringArray::fromTokens (line, false);
        const auto command = words[0];
        const auto index = (size_t) juce::jmax (0, words[1].getIntValue());
        auto* window = instances.empty() ? nullptr : instances.front()->window.get();

        if (command == "report")
        {
            std::cout << report() << std::endl;
            return;
        }

        if (command == "memory" || command == "trim")
        {
            if (command == "trim")
                malloc_trim (0);

            std::cout << "rss " << statusKilobytes ("VmRSS:") << " anonymous " << statusKilobytes ("RssAnon:")
                      << " mapped " << statusKilobytes ("RssFile:") << std::endl;
            return;
        }

        if ((command == "open" || command == "openplain") && index < instances.size())
        {
            // Where the window will be: the first editor's size, at its place on the screen.
            watch.prepare ({ (int) index * windowSpacing, 0, 860, 620 });

            const auto started = juce::Time::getMillisecondCounterHiRes();
            openEditor (index, command == "openplain");
            const auto opened = juce::Time::getMillisecondCounterHiRes() - started;

            // The message thread goes on to paint the window while this waits for it.
            if (firstFrameWaiter.joinable())
                firstFrameWaiter.join();

            firstFrameWaiter = std::thread ([this, started, opened]
            {
                const auto firstFrame = watch.waitForFirstFrame (started);
                std::cout << "ok " << juce::String (opened, 1) << " " << juce::String (firstFrame, 1) << std::endl;
            });
            return;
        }

        auto* editor = window != nullptr ? window->getEditor() : nullptr;

        if (command == "hide" && window != nullptr)
            window->setVisible (false);
        else if (command == "show" && window != nullptr)
            window->setVisible (true);
        else if (command == "size" && editor != nullptr)
            editor->setSize (words[1].getIntValue(), words[2].getIntValue());
        else if (command == "scale" && editor != nullptr)
            editor->setScaleFactor (words[1].getFloatValue());
        else if (command == "drive" && ! instances.empty() && instances.front()->parameters.count ("drive") != 0)
            instances.front()->parameters["drive"]->setValueNotifyingHost (words[1].getFloatValue());
        else if (command == "close" && index < instances.size())
            instances[index]->window.reset();
        else if (command == "quit")
            quit();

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

    /** Loads and prepares one instance from a DRIVE:LANGUAGE argument; null if it cannot. */
    std::unique_ptr<Instance> load (const juce::String& argument) const
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> descriptions;
        format.findAllTypesForFile (descriptions, bundle);

        auto instance = std::make_unique<Instance>();
        juce::String error;

        if (! descriptions.isEmpty())
            instance->plugin = format.createInstanceFromDescription (*descriptions[0], sampleRate, blockSize, error);

        if (instance->plugin == nullptr)
        {
            std::cout << "error: cannot load " << bundle << ": " << error << std::endl;
            return {};
        }

        auto& plugin = *instance->plugin;
        plugin.addListener (&instance->stateChanges);
        plugin.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        plugin.prepareToPlay (sampleRate, blockSize);

        for (auto* parameter : plugin.getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
                for (const auto* id : parameterIds)
                    if (hosted->getParameterID() == juce::String (juce::VST3ClientExtensions::convertJuceParameterId (id, true)))
                    {
                        instance->parameters[id] = parameter;
                        parameter->addListener (&instance->gestures[id]);
                    }

        const auto drive = argument.upToFirstOccurrenceOf (":", false, false);
        const auto language = argument.fromFirstOccurrenceOf (":", false, false);

        if (drive != "-" && instance->parameters.count ("drive") != 0)
            instance->parameters["drive"]->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, drive.getFloatValue() / 100.0f));

        if (language == "ja" || language == "en")
            storeLanguage (plugin, language == "en" ? 1 : 0);

        return instance;
    }

    void openEditor (size_t index, bool plain = false)
    {
        auto& instance = *instances[index];
        instance.window.reset();

        const auto name = index == 0 ? juce::String ("Pikora Window Test") : "Pikora Window Test " + juce::String (index + 1);
        std::unique_ptr<juce::AudioProcessorEditor> editor;

        if (plain)
        {
            editor = std::make_unique<juce::GenericAudioProcessorEditor> (*instance.plugin);
            editor->setSize (860, 620);
        }
        else
        {
            editor.reset (instance.plugin->createEditorIfNeeded());
        }

        instance.window = std::make_unique<HostWindow> (std::move (editor), name, (int) index * windowSpacing);
    }

    juce::String report()
    {
        auto json = std::make_unique<juce::DynamicObject>();
        auto& first = *instances.front();

        for (const auto* id : parameterIds)
        {
            auto entry = std::make_unique<juce::DynamicObject>();
            const auto found = first.parameters.find (id);
            entry->setProperty ("value", found != first.parameters.end() ? found->second->getValue() : -1.0f);
            entry->setProperty ("begins", first.gestures[id].begins.load());
            entry->setProperty ("ends", first.gestures[id].ends.load());
            json->setProperty (id, juce::var (entry.release()));
        }

        json->setProperty ("language", storedLanguage (*first.plugin));
        json->setProperty ("stateChanges", first.stateChanges.notices.load());

        if (auto* editor = first.window != nullptr ? first.window->getEditor() : nullptr)
        {
            json->setProperty ("width", editor->getWidth());
            json->setProperty ("height", editor->getHeight());
        }

        return juce::JSON::toString (juce::var (json.release()), true);
    }

    juce::String bundle { PIKORA_VST3_BUNDLE };
    std::vector<std::unique_ptr<Instance>> instances;
    std::unique_ptr<StdinReader> reader;
    FirstFrameWatch watch;
    std::thread firstFrameWaiter;
};

START_JUCE_APPLICATION (WindowHostApplication)
