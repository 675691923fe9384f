// Sixteen instances of the plug-in side by side in one host process, as a busy
// session has them: different drives, gains, bypass states, sample rates and
// block sizes, processed on two threads at once in blocks of varied length while
// their parameters move. Whatever the instances share inside the library (static
// tables, the vector code chosen at load) must not let one hear another: each
// instance must give, bit for bit, what it gives when it plays alone.

#include "HostedPlugin.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace
{
    constexpr int numInstances = 16;
    constexpr int blocksPerSession = 160;

    enum Control { drive, input, output, bypass, numControls };

    /** A control set to a normalised value just before one block, as automation is. */
    struct Move
    {
        size_t block;
        Control control;
        float value;
    };

    /** Everything one instance is given: its rate and largest block, where its
        controls start (normalised), the length of every block, the moves and the
        signal.
    */
    struct Session
    {
        double rate = 44100.0;
        int maxBlock = 512;
        std::array<float, numControls> start {};
        std::vector<int> blockLengths;
        std::vector<Move> moves;
        juce::AudioBuffer<float> signal;

        std::string describe (int index) const
        {
            std::ostringstream text;
            text << "instance " << index << " (" << rate << " Hz, blocks up to " << maxBlock
                 << ", drive " << start[drive] << ", input " << start[input] << ", output " << start[output]
                 << (start[bypass] > 0.5f ? ", bypassed" : "") << ", " << moves.size() << " moves)";
            return text.str();
        }
    };

    Session makeSession (int index)
    {
        // Every rate class the oversampler knows (16x down to 2x), and blocks from
        // a few samples to more than the chunk size of most hosts.
        static constexpr double rates[] { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 22050.0, 384000.0 };
        static constexpr int maxBlocks[] { 32, 480, 128, 1024, 64, 512, 2048, 256 };

        // Seeds far apart: neighbouring seeds start juce::Random off on nearly the same numbers.
        juce::Random random ((juce::int64) (((juce::uint64) index + 1) * 0x2545f4914f6cdd1dull >> 8));
        Session session;
        session.rate = rates[index % 8];
        session.maxBlock = maxBlocks[(index + index / 8) % 8];

        // Drive from 0 to 100 % across the instances, gains anywhere in their
        // ranges, every fourth instance bypassed from the start.
        session.start = { (float) index / (numInstances - 1), random.nextFloat(), random.nextFloat(),
                          index % 4 == 3 ? 1.0f : 0.0f };

        for (size_t block = 0; block < blocksPerSession; ++block)
        {
            // The largest block first, single samples now and then, anything between.
            const auto length = block == 0 ? session.maxBlock
                              : random.nextInt (8) == 0 ? 1
                              : 1 + random.nextInt (session.maxBlock);
            session.blockLengths.push_back (length);

            if (block > 0 && random.nextInt (6) == 0)
            {
                const auto control = (Control) random.nextInt (numControls);
                const auto edge = random.nextInt (4);   // now and then a drive of exactly 0 or 100 %
                const auto value = control == bypass ? (random.nextBool() ? 1.0f : 0.0f)
                                 : edge < 2 ? (float) edge
                                 : random.nextFloat();
                session.moves.push_back ({ block, control, value });
            }
        }

        // A tone with a little noise, different on each channel, hot enough at the
        // louder settings to keep the limiter busy.
        int length = 0;
        for (auto n : session.blockLengths)
            length += n;

        const auto hz = 40.0 + 4000.0 * random.nextDouble();
        const auto level = 0.1f + 0.8f * random.nextFloat();
        session.signal = host_test::makeSignal (length, [&] (int ch, int i)
        {
            const auto phase = juce::MathConstants<double>::twoPi * hz * i / session.rate + ch;
            return level * (float) std::sin (phase) + 0.05f * (random.nextFloat() - 0.5f);
        });

        return session;
    }

    //==============================================================================
    /** One instance playing its session block by block, on whichever thread calls it. */
    class Player final
    {
    public:
        explicit Player (const Session& s)
            : session (s), plugin (host_test::loadPlugin (s.rate, s.maxBlock)),
              output (2, s.signal.getNumSamples()), block (2, s.maxBlock)
        {
            if (plugin == nullptr)
                return;

            controls = { host_test::findParameter (*plugin, "drive"), host_test::findParameter (*plugin, "input"),
                         host_test::findParameter (*plugin, "output"), plugin->getBypassParameter() };

            for (size_t c = 0; c < controls.size(); ++c)
                if (controls[c] != nullptr)
                    controls[c]->setValueNotifyingHost (session.start[c]);

            plugin->reset();
        }

        bool isReady() const
        {
            return plugin != nullptr && std::find (controls.begin(), controls.end(), nullptr) == controls.end();
        }

        bool finished() const noexcept                      { return nextBlock >= session.blockLengths.size(); }
        const juce::AudioBuffer<float>& getOutput() const   { return output; }

        void playNextBlock()
        {
            for (; nextMove < session.moves.size() && session.moves[nextMove].block == nextBlock; ++nextMove)
                controls[(size_t) session.moves[nextMove].control]->setValue (session.moves[nextMove].value);

            const auto length = session.blockLengths[nextBlock++];
            block.setSize (2, length, false, false, true);

            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, session.signal, ch, position, length);

            plugin->processBlock (block, midi);

            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, position, block, ch, 0, length);

            position += length;
        }

    private:
        const Session& session;
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        std::array<juce::AudioProcessorParameter*, numControls> controls {};
        juce::AudioBuffer<float> output, block;
        juce::MidiBuffer midi;
        size_t nextBlock = 0, nextMove = 0;
        int position = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Player)
    };

    /** Holds each of a fixed number of threads until all have arrived. */
    class RoundBarrier final
    {
    public:
        explicit RoundBarrier (int threads) : count (threads) {}

        void arriveAndWait()
        {
            std::unique_lock<std::mutex> lock (mutex);
            const auto round = rounds;

            if (++arrived == count)
            {
                arrived = 0;
                ++rounds;
                allArrived.notify_all();
            }
            else
            {
                allArrived.wait (lock, [&] { return rounds != round; });
            }
        }

    private:
        std::mutex mutex;
        std::condition_variable allArrived;
        const int count;
        int arrived = 0;
        long rounds = 0;
    };

    /** Plays every player's blocks in rounds on two threads. In each round the two
        share out the next block of every unfinished player, whichever is free
        taking the next, so both run at once and an instance moves from thread to
        thread between its blocks, as in a host that spreads its work over cores.
    */
    void playTogether (std::vector<std::unique_ptr<Player>>& players)
    {
        std::atomic<size_t> next { 0 };
        RoundBarrier barrier (2);
        bool allFinished = false;

        const auto work = [&] (bool leader)
        {
            for (;;)
            {
                for (auto i = next++; i < players.size(); i = next++)
                    if (! players[i]->finished())
                        players[i]->playNextBlock();

                barrier.arriveAndWait();

                if (leader)
                {
                    next = 0;
                    allFinished = std::all_of (players.begin(), players.end(), [] (auto& p) { return p->finished(); });
                }

                barrier.arriveAndWait();

                if (allFinished)
                    return;
            }
        };

        std::thread first (work, true), second (work, false);
        first.join();
        second.join();
    }

    /** The first frame at which the two signals' bits differ on either channel, or -1. */
    int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumSamples() != b.getNumSamples() || a.getNumChannels() != b.getNumChannels())
            return 0;

        for (int i = 0; i < a.getNumSamples(); ++i)
            for (int ch = 0; ch < a.getNumChannels(); ++ch)
                if (std::memcmp (a.getReadPointer (ch, i), b.getReadPointer (ch, i), sizeof (float)) != 0)
                    return i;

        return -1;
    }
}

//==============================================================================
TEST (ManyInstances, SixteenOnTwoThreadsSoundAsEachDoesAlone)
{
    std::vector<Session> sessions;
    for (int i = 0; i < numInstances; ++i)
        sessions.push_back (makeSession (i));

    // Each alone: the only instance in the process, on a thread of its own.
    std::vector<juce::AudioBuffer<float>> alone;

    for (const auto& session : sessions)
    {
        Player player (session);
        ASSERT_TRUE (player.isReady()) << "could not load " << PIKORA_VST3_BUNDLE;

        std::thread ([&] { while (! player.finished()) player.playNextBlock(); }).join();
        alone.push_back (player.getOutput());
    }

    // All sixteen at once.
    std::vector<std::unique_ptr<Player>> players;

    for (const auto& session : sessions)
    {
        players.push_back (std::make_unique<Player> (session));
        ASSERT_TRUE (players.back()->isReady());
    }

    playTogether (players);

    for (size_t i = 0; i < sessions.size(); ++i)
    {
        const auto& together = players[i]->getOutput();
        const auto description = sessions[i].describe ((int) i);

        EXPECT_EQ (firstDifference (alone[i], together), -1) << description;

        // Sound came out, not a silence that would match anything.
        EXPECT_GT (together.getMagnitude (0, together.getNumSamples()), 0.01f) << description;
    }
}
