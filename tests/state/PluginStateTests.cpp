// Saving and restoring settings, the sanitising of damaged states, and the
// editor's language choice.

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    using Processor = PikoraSaturationAudioProcessor;

    // The value in the parameter's own unit, not normalised. The id must name an existing float
    // parameter: the cast is to a reference and throws for another type.
    float valueOf (Processor& processor, const char* id)
    {
        return dynamic_cast<juce::AudioParameterFloat&> (*processor.parameterState.getParameter (id)).get();
    }

    // Takes a value in the parameter's own unit and normalises it, since setValueNotifyingHost
    // expects 0 to 1. That round trip can round, which is why most checks on values set here use
    // EXPECT_FLOAT_EQ.
    void setValue (Processor& processor, const char* id, float value)
    {
        auto* parameter = processor.parameterState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    juce::MemoryBlock saveState (Processor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    // Parses the text and lets the framework write the envelope, so it can take well-formed XML
    // only: parseXML returns null for the rest, and that is dereferenced here. Tests with
    // malformed text build their block with envelope() instead.
    void restoreXml (Processor& processor, const juce::String& xmlText)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    /** The framework's envelope around any bytes of text, written by hand, since the
        framework would have to parse the text to write it. */
    juce::MemoryBlock envelope (const std::string& text)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        // The length counts the closing zero byte as well. A text of 100 bytes gives a length of
        // 101 and a block of 4 + 4 + 100 + 1 = 109 bytes.
        out.writeInt ((int) text.size() + 1);
        out.write (text.data(), text.size());
        out.writeByte (0);
        // The stream may grow the block beyond what was written, and flushing trims it to size.
        // Without this the block's size would include spare bytes and the size checks would
        // measure those too.
        out.flush();
        return block;
    }

    // Null if the saved bytes don't read as XML in the framework's envelope.
    std::unique_ptr<juce::XmlElement> savedXml (Processor& processor)
    {
        const auto block = saveState (processor);
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }
}

TEST (PluginState, RoundTripRestoresParametersAndLanguage)
{
    Processor original;
    setValue (original, "drive", 73.25f);
    setValue (original, "input", -6.5f);
    setValue (original, "output", 12.0f);
    // 0 is a real choice and differs from the -1 of a new processor, so reading it back below
    // shows that it was stored and not just left at its start value.
    original.setUiLanguageMode (0);
    const auto state = saveState (original);

    Processor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());

    EXPECT_FLOAT_EQ (valueOf (restored, "drive"), 73.25f);
    EXPECT_FLOAT_EQ (valueOf (restored, "input"), -6.5f);
    EXPECT_FLOAT_EQ (valueOf (restored, "output"), 12.0f);
    EXPECT_EQ (restored.getUiLanguageMode(), 0);
}

TEST (PluginState, LanguageAttributeFollowsTheChoice)
{
    Processor processor;
    // -1 means that no language was chosen. It is saved by leaving the attribute out, not by
    // writing "-1".
    EXPECT_EQ (processor.getUiLanguageMode(), -1);
    EXPECT_FALSE (savedXml (processor)->hasAttribute ("uiEnglish"));

    processor.setUiLanguageMode (1);
    EXPECT_EQ (savedXml (processor)->getStringAttribute ("uiEnglish"), "1");

    processor.setUiLanguageMode (0);
    EXPECT_EQ (savedXml (processor)->getStringAttribute ("uiEnglish"), "0");

    // Values outside the range are clamped to its nearer end: 5 becomes 1 and -3 becomes -1, which
    // again means no choice.
    processor.setUiLanguageMode (5);
    EXPECT_EQ (processor.getUiLanguageMode(), 1);
    processor.setUiLanguageMode (-3);
    EXPECT_EQ (processor.getUiLanguageMode(), -1);
    EXPECT_FALSE (savedXml (processor)->hasAttribute ("uiEnglish"));

    // A state without a choice clears one made while the plug-in was open.
    processor.setUiLanguageMode (1);
    restoreXml (processor, R"(<PARAMS><PARAM id="drive" value="10"/></PARAMS>)");
    EXPECT_EQ (processor.getUiLanguageMode(), -1);

    restoreXml (processor, R"(<PARAMS uiEnglish="0"><PARAM id="drive" value="10"/></PARAMS>)");
    EXPECT_EQ (processor.getUiLanguageMode(), 0);
    // The attribute is read as a truth value, so "true" counts as 1 as well as the "1" that saving
    // writes.
    restoreXml (processor, R"(<PARAMS uiEnglish="true"><PARAM id="drive" value="10"/></PARAMS>)");
    EXPECT_EQ (processor.getUiLanguageMode(), 1);
}

TEST (PluginState, DamagedValuesTakeTheirFallbacks)
{
    // A number outside the range is replaced by 0, not clamped: a drive of 150 restores as 0, not
    // 100, while both ends of the range are themselves accepted. Leading space, a plus sign and an
    // exponent are read, and text after a number is dropped.
    const struct { const char* id; const char* stored; float restored; } cases[] {
        { "drive",  "150",        0.0f },
        { "drive",  "100",        100.0f },
        { "drive",  "-0.5",       0.0f },
        { "drive",  "nan",        0.0f },
        { "drive",  "inf",        0.0f },
        { "drive",  "banana",     0.0f },
        { "drive",  "12.5volts",  12.5f },
        { "drive",  " +2.5e1",    25.0f },
        { "input",  "1e4294967297", 0.0f },   // an exponent past any int: too large, not 1e1
        { "input",  "24",         24.0f },
        { "input",  "24.5",       0.0f },
        { "output", "-24",        -24.0f },
        { "output", "-30",        0.0f },
    };

    for (const auto& c : cases)
    {
        Processor processor;
        // 7 is none of the expected results and no parameter's default, so a restore that left the
        // live value alone would fail in each row.
        setValue (processor, c.id, 7.0f);
        restoreXml (processor, juce::String ("<PARAMS><PARAM id=\"") + c.id + "\" value=\"" + c.stored + "\"/></PARAMS>");
        EXPECT_FLOAT_EQ (valueOf (processor, c.id), c.restored) << c.id << " stored as " << c.stored;
    }

    // A drive entry without a value restores as off, not as the default of 25 %.
    Processor processor;
    setValue (processor, "drive", 60.0f);
    // The second entry shows that one incomplete entry doesn't stop the others from being
    // restored.
    restoreXml (processor, R"(<PARAMS><PARAM id="drive"/><PARAM id="input" value="3"/></PARAMS>)");
    EXPECT_EQ (valueOf (processor, "drive"), 0.0f);
    EXPECT_FLOAT_EQ (valueOf (processor, "input"), 3.0f);
}

TEST (PluginState, UnknownChildrenAreKeptUntouched)
{
    Processor processor;
    // Ids are case-sensitive, so "Drive" is a stranger's entry and not a damaged "drive". Its 900
    // must neither reach the parameter nor be corrected.
    restoreXml (processor, R"(<PARAMS><PARAM id="drive" value="40"/><PARAM id="Drive" value="900"/><NOTE text="hi"/></PARAMS>)");

    EXPECT_FLOAT_EQ (valueOf (processor, "drive"), 40.0f);
    const auto xml = savedXml (processor);
    ASSERT_NE (xml, nullptr);

    const auto* unknown = xml->getChildByAttribute ("id", "Drive");
    ASSERT_NE (unknown, nullptr);
    // Still 900 after a save: the range check applies to the plug-in's own ids.
    EXPECT_EQ (unknown->getStringAttribute ("value"), "900");
    EXPECT_NE (xml->getChildByName ("NOTE"), nullptr);
}

TEST (PluginState, RejectedStatesChangeNothing)
{
    // All three settings differ from those of a new processor, so a rejected state that was partly
    // applied would show in expectUnchanged. The same processor goes through all the attempts, and
    // `what` names the one that failed.
    Processor processor;
    setValue (processor, "drive", 42.0f);
    setValue (processor, "input", 5.0f);
    processor.setUiLanguageMode (1);

    auto expectUnchanged = [&] (const char* what)
    {
        EXPECT_FLOAT_EQ (valueOf (processor, "drive"), 42.0f) << what;
        EXPECT_FLOAT_EQ (valueOf (processor, "input"), 5.0f) << what;
        EXPECT_EQ (processor.getUiLanguageMode(), 1) << what;
    };

    // Saved from a new processor, so it holds a drive of 25. Wherever these bytes were accepted by
    // mistake, 42 would change.
    const auto valid = [] { Processor other; return saveState (other); }();

    processor.setStateInformation (nullptr, (int) valid.getSize());
    expectUnchanged ("null data");
    processor.setStateInformation (valid.getData(), 0);
    expectUnchanged ("no bytes");
    processor.setStateInformation (valid.getData(), -5);
    expectUnchanged ("negative size");

    // One byte more than 1024 * 1024, filled with zeros. A valid state is copied to the front, so
    // it is the size that has to cause the refusal and not unreadable content.
    juce::MemoryBlock huge (1048577, true);
    std::memcpy (huge.getData(), valid.getData(), valid.getSize());
    processor.setStateInformation (huge.getData(), (int) huge.getSize());
    expectUnchanged ("more than 1 MiB");

    const char garbage[] = "this is not a saved state at all";
    processor.setStateInformation (garbage, (int) sizeof (garbage));
    expectUnchanged ("garbage");

    // The entry is one the plug-in knows, which leaves the root tag as the reason to refuse it.
    restoreXml (processor, R"(<OTHER uiEnglish="0"><PARAM id="drive" value="10"/></OTHER>)");
    expectUnchanged ("another root tag");

    auto truncated = valid;
    // The first half keeps the envelope's header, whose length now promises more text than
    // follows.
    truncated.setSize (valid.getSize() / 2);
    processor.setStateInformation (truncated.getData(), (int) truncated.getSize());
    expectUnchanged ("truncated");
}

TEST (PluginState, SavingNeverTouchesLiveValues)
{
    Processor processor;
    setValue (processor, "drive", 55.5f);
    setValue (processor, "output", -24.0f);
    processor.setUiLanguageMode (1);
    // copyState first brings the tree up to date with the parameters, so this snapshot already
    // holds 55.5 and -24. A difference after the save can then come only from the save.
    const auto liveBefore = processor.parameterState.copyState().toXmlString();

    const auto xml = savedXml (processor);
    ASSERT_NE (xml, nullptr);
    // Compared exactly: both numbers have an exact binary form, so the saved text must not round
    // them.
    EXPECT_EQ (xml->getChildByAttribute ("id", "drive")->getDoubleAttribute ("value"), 55.5);
    EXPECT_EQ (xml->getChildByAttribute ("id", "output")->getDoubleAttribute ("value"), -24.0);

    // The live tree neither gains the language attribute nor has its values rewritten.
    EXPECT_EQ (processor.parameterState.copyState().toXmlString(), liveBefore);
    EXPECT_FALSE (processor.parameterState.state.hasProperty ("uiEnglish"));
    EXPECT_FLOAT_EQ (valueOf (processor, "drive"), 55.5f);
}

// Hosts may save and restore on their own threads while audio runs. Built with
// -DPIKORA_SANITIZER=thread this test also checks for data races.
TEST (PluginState, SaveAndRestoreWhileAudioRuns)
{
    // Shared by the two threads below: the state thread saves and restores it while this one runs
    // processBlock. It is prepared before that thread starts.
    Processor processor;
    processor.prepareToPlay (48000.0, 256);

    Processor source;
    setValue (source, "drive", 80.0f);
    source.setUiLanguageMode (1);
    // Finished before the thread starts and only read from then on, so it needs no lock.
    const auto state = saveState (source);

    std::atomic<bool> stop { false };
    std::thread stateThread ([&]
    {
        while (! stop.load())
        {
            juce::MemoryBlock block;
            // Saving and restoring alternate without a pause, so that audio blocks meet both at
            // many different moments.
            processor.getStateInformation (block);
            processor.setStateInformation (state.getData(), (int) state.getSize());
        }
    });

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    juce::Random random (7);

    // 400 blocks of 256 samples are about 2.1 seconds of sound at 48 kHz, processed as fast as the
    // loop runs and not in real time.
    for (int block = 0; block < 400; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);

        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }

    stop = true;
    // Joined before the checks below: from here on no restore is under way, and the values read
    // are settled.
    stateThread.join();

    EXPECT_FLOAT_EQ (valueOf (processor, "drive"), 80.0f);
    EXPECT_EQ (processor.getUiLanguageMode(), 1);
}

// The root tag is checked against the constant "PARAMS", never against the live
// tree, which the host's other threads may be replacing at the same moment.
TEST (PluginState, TheRootTagIsJudgedByTheConstantNotByTheLiveTree)
{
    Processor processor;
    // Gives the live tree a foreign type. If the check compared against it, the next state would
    // be accepted and drive would become 10 instead of staying at the default of 25.
    processor.parameterState.replaceState (juce::ValueTree ("SOMETHINGELSE"));

    restoreXml (processor, R"(<SOMETHINGELSE><PARAM id="drive" value="10"/></SOMETHINGELSE>)");
    EXPECT_FLOAT_EQ (valueOf (processor, "drive"), 25.0f);

    restoreXml (processor, R"(<PARAMS><PARAM id="drive" value="10"/></PARAMS>)");
    EXPECT_FLOAT_EQ (valueOf (processor, "drive"), 10.0f);
    // The accepted state replaces the whole tree, so its type is back to "PARAMS" too.
    EXPECT_EQ (processor.parameterState.state.getType().toString(), "PARAMS");
}

// The framework's XML parser recurses once per nesting level, so a state of up to
// 1 MiB that is nested deeply enough would exhaust the stack before its root tag
// is read. Such text, and the comments, CDATA and document types we never write,
// are refused before parsing.
TEST (PluginState, DeeplyNestedOrForeignXmlIsRefusedBeforeParsing)
{
    // Puts all the openings before all the closings, so the depth equals `levels`: 3 gives
    // "<a><a><a></a></a></a>".
    auto nested = [] (int levels, const juce::String& open, const juce::String& close)
    {
        return juce::String::repeatedString (open, levels) + juce::String::repeatedString (close, levels);
    };

    const auto entry = juce::String (R"(<PARAM id="drive" value="10"/>)");
    // Each level costs 3 + 4 = 7 characters, which makes 149760 levels. The 256 bytes held back
    // leave room for the declaration, the root tags, the drive entry and the envelope.
    const auto deepest = (1048576 - 256) / 7;   // "<a>" and "</a>": as deep as 1 MiB allows

    // Each text carries a good drive entry of 10, so a refused one that was read even in part
    // would show. An entry with a child is still taken and twenty extra levels are not, so the
    // depth limit lies between. In the quoted case a scanner that ignored quotes would take "/>"
    // for the end of a tag and count no depth.
    const struct { const char* what; juce::String xml; bool taken; } cases[] {
        { "ours",                        "<PARAMS>" + entry + "</PARAMS>", true },
        { "an entry with a child",       "<PARAMS>" + entry + R"(<PARAM id="x"><NOTE a="1"/></PARAM></PARAMS>)", true },
        { "nested as deep as 1 MiB allows", "<PARAMS>" + entry + nested (deepest, "<a>", "</a>") + "</PARAMS>", false },
        { "nested twenty levels",        "<PARAMS>" + entry + nested (20, "<a>", "</a>") + "</PARAMS>", false },
        { "closings hidden in quotes",   "<PARAMS>" + entry + nested (60000, R"(<a b="/>">)", "</a>") + "</PARAMS>", false },
        { "a comment",                   "<PARAMS>" + entry + "<!-- a note --></PARAMS>", false },
        { "a document type",             R"(<!DOCTYPE PARAMS [<!ENTITY e "x">]><PARAMS>)" + entry + "</PARAMS>", false },
        { "a second instruction",        "<?pi x?><PARAMS>" + entry + "</PARAMS>", false },
        { "a tag with a '<' inside",     "<PARAMS>" + entry + R"(<PARA<?x8"?>M id="output" val)" + "</PARAMS>", false },
        { "an instruction after quotes the reader pairs otherwise",
                                         "<PARAMS>" + entry + R"(<PARAM id=="0"/"<?x?>text"/></PARAMS>)", false },
        { "instructions never closed",   "<PARAMS>" + entry + juce::String::repeatedString ("<?", 200000) + "</PARAMS>", false },
    };

    for (const auto& c : cases)
    {
        Processor processor;
        setValue (processor, "drive", 42.0f);

        // The declaration added here is the one instruction a state may have, which makes "<?pi
        // x?>" in the table the second. The block is built by hand so that these texts reach the
        // plug-in without the framework parsing them first.
        const auto block = envelope ((R"(<?xml version="1.0" encoding="UTF-8"?>)" + c.xml).toStdString());
        // Keeps each case within the size limit, so that a refusal comes from the content and not
        // from the length.
        ASSERT_LE (block.getSize(), 1048576u) << c.what;
        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_FLOAT_EQ (valueOf (processor, "drive"), c.taken ? 10.0f : 42.0f) << c.what;
    }
}

// The framework's XML reader can read past the end of its text on a malformed
// UTF-8 sequence (found by fuzzing under AddressSanitizer), so a state whose text
// is not well-formed UTF-8 is refused as a whole before parsing.
TEST (PluginState, MalformedUtf8TextIsRefusedBeforeParsing)
{
    // The drive entry stands before the bytes under test, so a reader that applied what it had
    // read before meeting them would set drive to 10.
    const std::string head = R"(<?xml version="1.0" encoding="UTF-8"?><PARAMS><PARAM id="drive" value="10"/>)";

    // 0xe3 opens a sequence of three bytes and 0xf2 one of four, 0x82 can only continue one, and
    // 0xff occurs in none. With 0xe3 as the last byte, just the envelope's closing zero follows,
    // and a reader that trusted the lead byte would step over it. The texts are std::string so
    // that the raw bytes stay as written.
    const struct { const char* what; std::string xml; bool taken; } cases[] {
        { "well-formed, with kana",      head + "<PARAM id=\"\xe3\x82\xad\xe3\x82\xbf\"/></PARAMS>", true },
        { "bytes that are never UTF-8",  head + "<PARAM id=\"\xff\xff\xff\"/></PARAMS>", false },
        { "a sequence cut short",        head + "<PARAM id=\"\xe3\x82\"/></PARAMS>", false },
        { "cut short at the very end",   head + "</PARAMS>\xe3", false },
        { "lead bytes where continuations belong", head + "<PARAM id=\"\xf2\xf2\xf2\xf2\xf2\"/></PARAMS>", false },
        { "a lone continuation byte",    head + "<PARAM id=\"\x82\"/></PARAMS>", false },
    };

    for (const auto& c : cases)
    {
        Processor processor;
        setValue (processor, "drive", 42.0f);

        const auto block = envelope (c.xml);
        processor.setStateInformation (block.getData(), (int) block.getSize());
        // 42 is the live value kept after a refusal, 10 the one from `head`.
        EXPECT_FLOAT_EQ (valueOf (processor, "drive"), c.taken ? 10.0f : 42.0f) << c.what;
    }
}
