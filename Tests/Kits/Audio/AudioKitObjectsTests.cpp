// The kit's objects: channel handles that go stale, custom DSP units in the
// graph, result texts and the memory callbacks. Exact comparisons of
// in-memory renders: the mix is deterministic.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <vector>
#include <cstdlib>
#include <functional>
#include <map>

#include "Kits/Audio/AudioKit.h"
#include "Kits/Audio/AudioKitInternal.h"
#include "Tests/Kits/Audio/AudioKitTestSupport.h"

using namespace AudioKit;

namespace
{
// Drives an audio system through its public calls on an offline output, where a test renders an
// exact number of frames and can say which sample changes what. The fixture tests start a system,
// make sine sounds, play them and then compare handle answers, rendered samples or, for the two
// batch tests, the raw channel slots behind the handles. The DSP tests put small callbacks into
// the graph and look for their effect in the output. The result text and memory tests do without
// the fixture, since the memory callbacks must be installed before a system exists.
class AudioKitObjectsTest : public AudioKitRenderTest
{
};

/// Every call on a channel handle, for the stale-handle checks.
void ExpectEveryCallAnswersInvalidHandle(Channel channel, ChannelGroup* group)
{
    // Targets for the getters. They are real objects, not nulls, so that a refusal can be put down
    // to the handle and not to a missing output pointer. Some serve more than one call, as their
    // contents are not looked at.
    bool flag = false;
    float value = 0.0f;
    int number = 0;
    uint32_t position = 0;
    uint64_t clock = 0;
    void* data = nullptr;
    Sound* sound = nullptr;
    ChannelGroup* groupOut = nullptr;
    Vector3 v;
    ChannelReverbProperties reverb;
    // The lambdas capture by reference and run in the loop below, while the locals they point to
    // are still alive. A new call on Channel needs its own row here to be covered by the
    // stale-handle tests.
    const std::pair<const char*, std::function<Result()>> kCalls[] = {
        {"Stop", [&] { return channel.Stop(); }},
        {"SetPaused", [&] { return channel.SetPaused(true); }},
        {"GetPaused", [&] { return channel.GetPaused(&flag); }},
        {"SetVolume", [&] { return channel.SetVolume(0.5f); }},
        {"GetVolume", [&] { return channel.GetVolume(&value); }},
        {"SetFrequency", [&] { return channel.SetFrequency(22050.0f); }},
        {"GetFrequency", [&] { return channel.GetFrequency(&value); }},
        {"SetPan", [&] { return channel.SetPan(0.0f); }},
        {"SetDelay", [&] { return channel.SetDelay(10); }},
        {"GetDelay", [&] { return channel.GetDelay(&clock); }},
        {"SetMute", [&] { return channel.SetMute(true); }},
        {"GetMute", [&] { return channel.GetMute(&flag); }},
        {"SetPriority", [&] { return channel.SetPriority(3); }},
        {"GetPriority", [&] { return channel.GetPriority(&number); }},
        {"SetPosition", [&] { return channel.SetPosition(0, TimeUnit::Pcm); }},
        {"GetPosition", [&] { return channel.GetPosition(&position, TimeUnit::Pcm); }},
        {"SetReverbProperties", [&] { return channel.SetReverbProperties(reverb); }},
        {"GetReverbProperties", [&] { return channel.GetReverbProperties(&reverb); }},
        {"SetChannelGroup", [&] { return channel.SetChannelGroup(group); }},
        {"GetChannelGroup", [&] { return channel.GetChannelGroup(&groupOut); }},
        {"Set3DAttributes", [&] { return channel.Set3DAttributes(&v, &v); }},
        {"Get3DAttributes", [&] { return channel.Get3DAttributes(&v, &v); }},
        {"Set3DMinMaxDistance", [&] { return channel.Set3DMinMaxDistance(1, 2); }},
        {"Get3DMinMaxDistance", [&] { return channel.Get3DMinMaxDistance(&value, &value); }},
        {"Set3DConeSettings", [&] { return channel.Set3DConeSettings(90, 180, 0.5f); }},
        {"Set3DConeOrientation", [&] { return channel.Set3DConeOrientation(&v); }},
        {"Set3DSpread", [&] { return channel.Set3DSpread(90); }},
        {"Set3DPanLevel", [&] { return channel.Set3DPanLevel(0.5f); }},
        {"Set3DDopplerLevel", [&] { return channel.Set3DDopplerLevel(1); }},
        {"IsPlaying", [&] { return channel.IsPlaying(&flag); }},
        {"GetCurrentSound", [&] { return channel.GetCurrentSound(&sound); }},
        {"SetMode", [&] { return channel.SetMode(kModeLoopNormal); }},
        {"GetMode", [&] { return channel.GetMode(&position); }},
        {"SetUserData", [&] { return channel.SetUserData(&flag); }},
        {"GetUserData", [&] { return channel.GetUserData(&data); }},
    };
    // EXPECT lets the loop go on after a failure, so one run names every call that gave a
    // different answer.
    for (const auto& [name, call] : kCalls)
        EXPECT_EQ(call(), kErrInvalidHandle) << name;
}

// A batched write must leave each channel exactly as its values' own calls
// would, refusals included: the calls on a twin channel are the oracle.
TEST_F(AudioKitObjectsTest, BatchedChannelValuesLandAsTheirOwnCallsWould)
{
    Start(OutputType::Offline);
    Sound* sound = MakeSine(440.0, 1000);
    const float nan = std::nanf(""), inf = INFINITY;
    using F = ChannelValues::Field;
    // The mask in fields picks which values of a row count; the rest are filler. The last row has
    // a mask of 0 but non-zero values, so a batch that ignored the mask would differ from its
    // untouched twin.
    const struct
    {
        const char* name;
        uint32_t fields;
        Vector3 position, velocity;
        float panLevel, spread, volume;
    } kCases[] = {
        {"every value in range", F::kPosition | F::kVelocity | F::kPanLevel | F::kSpread | F::kVolume,
         {1, 2, 3}, {4, 5, 6}, 0.25f, 90.0f, 0.5f},
        {"clamped", F::kPanLevel | F::kSpread | F::kVolume, {}, {}, 1.5f, -10.0f, 2.0f},
        {"a NaN position refuses the attributes only", F::kPosition | F::kVelocity | F::kPanLevel,
         {nan, 0, 0}, {7, 7, 7}, 0.3f, 0, 0},
        {"an infinite velocity alone", F::kVelocity, {}, {0, inf, 0}, 0, 0, 0},
        {"position without velocity", F::kPosition, {9, 8, 7}, {}, 0, 0, 0},
        {"NaN spread, infinite volume", F::kSpread | F::kVolume | F::kPanLevel, {}, {}, 0.75f, nan, -inf},
        {"nothing", 0, {5, 5, 5}, {5, 5, 5}, 0.5f, 5.0f, 0.5f},
    };
    std::vector<ChannelValues> batch;
    std::vector<Result> expected;
    std::vector<Channel> twins;
    for (const auto& c : kCases)
    {
        // Both channels play the same sound and start from the same state, so a later difference
        // comes from the way the values were set.
        Channel batched = Play(sound), twin = Play(sound);
        ChannelValues& entry = batch.emplace_back();
        entry.channel = batched;
        entry.fields = c.fields;
        entry.position = c.position;
        entry.velocity = c.velocity;
        entry.panLevel = c.panLevel;
        entry.spread = c.spread;
        entry.volume = c.volume;
        Result result = kOk;
        // Keeps the first refusal but lets the later calls run. In the NaN position row
        // Set3DAttributes refuses and its result stays, while the pan level of 0.3 still lands;
        // the batch entry has to report and do the same.
        const auto keep = [&result](Result r) {
            if (result == kOk)
                result = r;
        };
        // Position and velocity go in one call, with null for the one that is not selected. With
        // both selected, a NaN position therefore holds back the good velocity {7, 7, 7} too.
        if (c.fields & (F::kPosition | F::kVelocity))
            keep(twin.Set3DAttributes(c.fields & F::kPosition ? &c.position : nullptr,
                                      c.fields & F::kVelocity ? &c.velocity : nullptr));
        if (c.fields & F::kPanLevel)
            keep(twin.Set3DPanLevel(c.panLevel));
        if (c.fields & F::kSpread)
            keep(twin.Set3DSpread(c.spread));
        if (c.fields & F::kVolume)
            keep(twin.SetVolume(c.volume));
        expected.push_back(result);
        twins.push_back(twin);
    }
    // A stopped channel and one of another system: nothing set, invalid handle.
    Channel stopped = Play(sound);
    ASSERT_EQ(stopped.Stop(), kOk);
    batch.push_back(ChannelValues{stopped, F::kVolume, {}, {}, 0, 0, 0.5f});
    expected.push_back(kErrInvalidHandle);
    System* other = nullptr;
    ASSERT_EQ(CreateSystem(&other), kOk);
    ASSERT_EQ(other->SetOutput(OutputType::Offline), kOk);
    ASSERT_EQ(other->Init(4, 0, nullptr), kOk);
    // Reuses the handle of the first row with a volume of 0.125, where that row's own entry sets
    // 0.5. Had the other system written through the handle, the volume check near the end would
    // read 0.125.
    batch.push_back(ChannelValues{batch[0].channel, F::kVolume, {}, {}, 0, 0, 0.125f});
    expected.push_back(kErrInvalidHandle);  // the channel is this system's, sent to the other

    // Filled with -1, which is neither kOk nor kErrInvalidHandle, so an entry whose result is not
    // written shows up in the comparison.
    std::vector<Result> results(batch.size(), Result(-1));
    // The batch holds 7 rows, the stopped channel and the foreign one, 9 entries in all. The first
    // 8 go to this system and the last to the other. The call itself answers kOk even though some
    // entries are refused; the refusals are in results.
    EXPECT_EQ(m_System->SetChannelValues(batch.data(), uint32_t(batch.size() - 1), results.data()), kOk);
    EXPECT_EQ(other->SetChannelValues(&batch.back(), 1, &results.back()), kOk);
    EXPECT_EQ(results, expected);

    auto& kit = *static_cast<SystemState*>(m_System);
    // Finds the slot behind a handle by the user data set through it. The caller must first give
    // the channel a marker that no other slot in use carries, or the search may stop at the wrong
    // slot. The const_cast is there because GetUserData is not a const method.
    const auto slotOf = [&kit](const Channel& channel) -> const ChannelSlot& {
        void* marker = nullptr;
        const_cast<Channel&>(channel).GetUserData(&marker);
        for (const ChannelSlot& slot : kit.channels)
            if (slot.inUse && slot.userData == marker)
                return slot;
        return kit.channels[0];
    };
    for (size_t i = 0; i < std::size(kCases); ++i)
    {
        // Tell the slots apart through their user data.
        static int markers[2][16];
        batch[i].channel.SetUserData(&markers[0][i]);
        twins[i].SetUserData(&markers[1][i]);
        const ChannelSlot& a = slotOf(batch[i].channel);
        const ChannelSlot& b = slotOf(twins[i]);
        // Compares bit patterns, not float values: 0.0 and -0.0 count as different, and a NaN
        // stored on both sides would count as equal instead of failing against itself.
        const auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
        for (int axis = 0; axis < 3; ++axis)
        {
            EXPECT_EQ(bits((&a.position3D.x)[axis]), bits((&b.position3D.x)[axis])) << kCases[i].name;
            EXPECT_EQ(bits((&a.velocity3D.x)[axis]), bits((&b.velocity3D.x)[axis])) << kCases[i].name;
        }
        EXPECT_EQ(bits(a.panLevel), bits(b.panLevel)) << kCases[i].name;
        EXPECT_EQ(bits(a.spread), bits(b.spread)) << kCases[i].name;
        EXPECT_EQ(bits(a.volume), bits(b.volume)) << kCases[i].name;
    }
    float volume = 0.0f;
    ASSERT_EQ(batch[0].channel.GetVolume(&volume), kOk);
    EXPECT_EQ(volume, 0.5f) << "the other system set nothing on this one";

    // An empty batch may come with null pointers. With a count of 1 the same null is an invalid
    // parameter.
    EXPECT_EQ(m_System->SetChannelValues(nullptr, 0, nullptr), kOk);
    EXPECT_EQ(m_System->SetChannelValues(nullptr, 1, nullptr), kErrInvalidParam);
    // This test made the second system, so it must release it. A system left alive would also make
    // a later SetMemoryCallbacks in the same process fail.
    EXPECT_EQ(other->Release(), kOk);
}

// The levels-only batch likewise: each entry as its Set3DPanLevel and
// Set3DSpread calls on a twin would leave it, and no other value touched.
TEST_F(AudioKitObjectsTest, BatchedChannelLevelsLandAsTheirOwnCallsWould)
{
    Start(OutputType::Offline);
    Sound* sound = MakeSine(440.0, 1000);
    const float nan = std::nanf(""), inf = INFINITY;
    using F = ChannelValues::Field;
    // Rows for clamping at both ends, for a refusal of one value beside a good one, and for masks
    // with a single bit. The row with the position and volume bits has no values to go with them:
    // the spread of 12 must land and the rest stay as it was.
    const struct
    {
        const char* name;
        uint32_t fields;
        float panLevel, spread;
    } kCases[] = {
        {"both in range", F::kPanLevel | F::kSpread, 0.25f, 90.0f},
        {"both clamped", F::kPanLevel | F::kSpread, 1.5f, -10.0f},
        {"clamped the other way", F::kPanLevel | F::kSpread, -0.5f, 400.0f},
        {"a NaN pan level refuses it alone", F::kPanLevel | F::kSpread, nan, 45.0f},
        {"an infinite spread refuses it alone", F::kPanLevel | F::kSpread, 0.75f, inf},
        {"the pan level only", F::kPanLevel, 0.125f, 33.0f},
        {"the spread only", F::kSpread, 0.875f, 270.0f},
        {"other bits are not read", F::kPosition | F::kVolume | F::kSpread, 0.5f, 12.0f},
        {"nothing", 0, 0.5f, 5.0f},
    };
    std::vector<ChannelLevels> batch;
    std::vector<Result> expected;
    std::vector<Channel> twins;
    for (const auto& c : kCases)
    {
        Channel batched = Play(sound), twin = Play(sound);
        // Values the batch must leave alone, the same on both.
        for (Channel* channel : {&batched, &twin})
        {
            // Set to values that most rows do not ask for, so that a refused or unselected level
            // can be told from a written one. The NaN pan level row must keep 0.5 while its spread
            // goes from 180 to 45.
            const Vector3 position{1, 2, 3}, velocity{4, 5, 6};
            ASSERT_EQ(channel->Set3DAttributes(&position, &velocity), kOk);
            ASSERT_EQ(channel->SetVolume(0.625f), kOk);
            ASSERT_EQ(channel->Set3DPanLevel(0.5f), kOk);
            ASSERT_EQ(channel->Set3DSpread(180.0f), kOk);
        }
        // The mask comes last in this struct, after the two levels, while in ChannelValues it
        // follows the channel.
        batch.push_back(ChannelLevels{batched, c.panLevel, c.spread, c.fields});
        Result result = kOk;
        // The pan level is tried before the spread and the first refusal is kept, so the order of
        // the two calls below decides which result is expected if both fail.
        const auto keep = [&result](Result r) {
            if (result == kOk)
                result = r;
        };
        if (c.fields & F::kPanLevel)
            keep(twin.Set3DPanLevel(c.panLevel));
        if (c.fields & F::kSpread)
            keep(twin.Set3DSpread(c.spread));
        expected.push_back(result);
        twins.push_back(twin);
    }
    // A stopped channel whose slot the next play takes: its old handle sets nothing there.
    Channel stopped = Play(sound);
    ASSERT_EQ(stopped.Stop(), kOk);
    Channel taker = Play(sound);
    // Differs from the 0.5 that the stale entry below carries. If the old handle still reached the
    // slot, the check near the end would find 0.5 instead of 0.375.
    ASSERT_EQ(taker.Set3DPanLevel(0.375f), kOk);
    batch.push_back(ChannelLevels{stopped, 0.5f, 1.0f, F::kPanLevel | F::kSpread});
    expected.push_back(kErrInvalidHandle);
    System* other = nullptr;
    ASSERT_EQ(CreateSystem(&other), kOk);
    ASSERT_EQ(other->SetOutput(OutputType::Offline), kOk);
    ASSERT_EQ(other->Init(4, 0, nullptr), kOk);
    batch.push_back(ChannelLevels{batch[0].channel, 0.0625f, 1.0f, F::kPanLevel | F::kSpread});
    expected.push_back(kErrInvalidHandle);  // the channel is this system's, sent to the other

    std::vector<Result> results(batch.size(), Result(-1));
    // The last entry is held back for the other system, whose result goes to the last element.
    // Together the two calls fill the whole of results.
    EXPECT_EQ(m_System->SetChannelLevels(batch.data(), uint32_t(batch.size() - 1), results.data()), kOk);
    EXPECT_EQ(other->SetChannelLevels(&batch.back(), 1, &results.back()), kOk);
    EXPECT_EQ(results, expected);

    auto& kit = *static_cast<SystemState*>(m_System);
    const auto slotOf = [&kit](const Channel& channel) -> const ChannelSlot& {
        void* marker = nullptr;
        const_cast<Channel&>(channel).GetUserData(&marker);
        for (const ChannelSlot& slot : kit.channels)
            if (slot.inUse && slot.userData == marker)
                return slot;
        return kit.channels[0];
    };
    for (size_t i = 0; i < std::size(kCases); ++i)
    {
        static int markers[2][16];
        batch[i].channel.SetUserData(&markers[0][i]);
        twins[i].SetUserData(&markers[1][i]);
        const ChannelSlot& a = slotOf(batch[i].channel);
        const ChannelSlot& b = slotOf(twins[i]);
        const auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
        EXPECT_EQ(bits(a.panLevel), bits(b.panLevel)) << kCases[i].name;
        EXPECT_EQ(bits(a.spread), bits(b.spread)) << kCases[i].name;
        // Volume, position and velocity are not part of a levels batch. Both channels were given
        // the same ones before it, so equality here means the batch left them alone.
        EXPECT_EQ(bits(a.volume), bits(b.volume)) << kCases[i].name;
        for (int axis = 0; axis < 3; ++axis)
        {
            EXPECT_EQ(bits((&a.position3D.x)[axis]), bits((&b.position3D.x)[axis])) << kCases[i].name;
            EXPECT_EQ(bits((&a.velocity3D.x)[axis]), bits((&b.velocity3D.x)[axis])) << kCases[i].name;
        }
    }
    EXPECT_EQ(slotOf(batch[0].channel).panLevel, 0.25f) << "the other system set nothing on this one";
    // A marker of its own, apart from the array in the loop, so that slotOf cannot mistake one of
    // the compared channels for this one.
    static int takerMarker;
    taker.SetUserData(&takerMarker);
    EXPECT_EQ(slotOf(taker).panLevel, 0.375f) << "the stale handle set nothing on the slot's new channel";

    EXPECT_EQ(m_System->SetChannelLevels(nullptr, 0, nullptr), kOk);
    EXPECT_EQ(m_System->SetChannelLevels(nullptr, 1, nullptr), kErrInvalidParam);
    EXPECT_EQ(other->Release(), kOk);
}

// Plays a sound of 100 frames and renders 99 and then 1. The handle is good up to the last frame
// and stale as soon as that frame is mixed, with no further render or call needed to retire it.
TEST_F(AudioKitObjectsTest, AFinishedChannelAnswersInvalidHandleToEveryCall)
{
    Start(OutputType::Offline);
    Sound* sound = MakeSine(440.0, 100);
    Channel channel = Play(sound);
    bool playing = false;
    EXPECT_EQ(channel.IsPlaying(&playing), kOk);
    EXPECT_TRUE(playing);
    Render(99);
    EXPECT_EQ(channel.IsPlaying(&playing), kOk) << "one frame is left";
    Render(1);
    // SetChannelGroup gets a real group, so that its refusal can come from nothing but the
    // channel.
    ChannelGroup* master = nullptr;
    ASSERT_EQ(m_System->GetMasterChannelGroup(&master), kOk);
    ExpectEveryCallAnswersInvalidHandle(channel, master);
    EXPECT_EQ(Channel().SetVolume(1.0f), kErrInvalidHandle) << "a null handle";
}

// Fills all 100 channels and plays two more. The first takes the place of channel 50, which was
// given priority 200, a higher number meaning less important. The second finds equal priorities
// and takes the oldest, channel 0, while channel 1 lives on. A stolen handle must stay stale
// although its slot is playing again.
TEST_F(AudioKitObjectsTest, AStolenChannelAnswersInvalidHandleAndTheLeastImportantGoesFirst)
{
    Start(OutputType::Offline);
    Sound* sound = MakeSine(440.0, 1000);
    std::vector<Channel> channels;
    for (int i = 0; i < 100; ++i)
        channels.push_back(Play(sound));
    ASSERT_EQ(channels[50].SetPriority(200), kOk);

    // All 100 are taken: the least important (priority 200) is stolen.
    Channel newcomer = Play(sound);
    ChannelGroup* master = nullptr;
    ASSERT_EQ(m_System->GetMasterChannelGroup(&master), kOk);
    ExpectEveryCallAnswersInvalidHandle(channels[50], master);
    float volume = 0.0f;
    EXPECT_EQ(channels[0].GetVolume(&volume), kOk) << "the oldest is still there";
    EXPECT_EQ(newcomer.GetVolume(&volume), kOk);

    // Among equals the oldest goes.
    Play(sound);
    EXPECT_EQ(channels[0].GetVolume(&volume), kErrInvalidHandle);
    EXPECT_EQ(channels[1].GetVolume(&volume), kOk);
    EXPECT_EQ(channels[0].SetVolume(1.0f), kErrInvalidHandle) << "ever after";
}

// A caller that asks about its channel every frame keeps a memo; whatever
// happens to that channel or the others, it must hear what the locked query
// says.
TEST_F(AudioKitObjectsTest, APauseQueryWithAMemoAnswersAsTheLockedOne)
{
    Start(OutputType::Offline);
    Sound* shortSound = MakeSine(440.0, 100);
    Sound* longSound = MakeSine(440.0, 10000);
    Channel ending = Play(shortSound);
    Channel other = Play(longSound);
    Channel watched = Play(longSound);
    // The memos live through the whole test, one to a handle, so each step asks with what was
    // remembered in the step before.
    ChannelPauseMemo endingMemo, watchedMemo, otherMemo;
    // Asks the locked query first and holds the memo's answer against it. The paused flag is
    // compared when the query succeeds; after a refusal the results alone have to agree.
    const auto expectSame = [&](const char* step) {
        SCOPED_TRACE(step);
        for (auto [channel, memo] : {std::pair{&ending, &endingMemo}, std::pair{&watched, &watchedMemo},
                                     std::pair{&other, &otherMemo}})
        {
            bool locked = false, kept = false;
            const Result lockedResult = channel->GetPaused(&locked);
            const Result keptResult = channel->GetPaused(&kept, *memo);
            EXPECT_EQ(keptResult, lockedResult);
            if (lockedResult == kOk)
            {
                EXPECT_EQ(kept, locked);
            }
            // Asked again with nothing changed in between: the same answer.
            bool again = !kept;
            EXPECT_EQ(channel->GetPaused(&again, *memo), lockedResult);
            if (lockedResult == kOk)
            {
                EXPECT_EQ(again, locked);
            }
        }
    };
    expectSame("all playing");
    // The memo belongs to the original handle and sees nothing of this call, so the change has to
    // reach it through the channel's own state.
    Channel copy = watched;
    ASSERT_EQ(copy.SetPaused(true), kOk);
    expectSame("paused through another copy of the handle");
    Render(50);
    expectSame("mixed, nothing ended");
    ASSERT_EQ(copy.SetPaused(false), kOk);
    expectSame("resumed");
    // With the 50 frames before, this makes 110, past the end of the 100-frame sound. The other
    // two have 10000 frames and play on.
    Render(60);
    expectSame("one channel ended while mixing");
    ASSERT_EQ(other.Stop(), kOk);
    expectSame("another stopped");
    // The memo of one handle asked about another: the other's answer.
    ASSERT_EQ(watched.SetPaused(true), kOk);
    {
        bool paused = false;
        // Filled from the paused channel and then handed to one that is playing. An answer taken
        // from the memo without checking which handle it is for would say paused.
        ChannelPauseMemo memo;
        ASSERT_EQ(watched.GetPaused(&paused, memo), kOk);
        Channel fresh = Play(longSound);
        EXPECT_EQ(fresh.GetPaused(&paused, memo), kOk);
        EXPECT_FALSE(paused);
        EXPECT_EQ(Channel().GetPaused(&paused, memo), kErrInvalidHandle) << "a null handle";
    }
    // Two channels are still in use here, the watched one and the fresh one. Of the 100 plays 98
    // find a free slot and the last two must steal, beginning with the watched channel as the
    // oldest.
    std::vector<Channel> filling;
    for (int i = 0; i < 100; ++i)
        filling.push_back(Play(longSound));
    bool paused = false;
    EXPECT_EQ(watched.GetPaused(&paused), kErrInvalidHandle) << "the oldest is stolen first";
    expectSame("every channel taken: the watched one was stolen");
    ASSERT_EQ(m_System->Close(), kOk);
    expectSame("the system closed");
}

// --- Custom DSP units ---

Result Double(DSP*, const float* in, float* out, uint32_t frames, int inChannels, int outChannels)
{
    // Samples are interleaved, so a block holds frames times channels of them. The input is read
    // with the output's channel count and must have at least as many channels.
    for (uint32_t i = 0; i < frames * uint32_t(outChannels); ++i)
        out[i] = 2.0f * in[i];
    return kOk;
}

// Ignores its input, so it works as a source: a unit with this callback can be played on a channel
// without a sound feeding it.
Result Constant(DSP*, const float*, float* out, uint32_t frames, int, int outChannels)
{
    for (uint32_t i = 0; i < frames * uint32_t(outChannels); ++i)
        out[i] = 0.25f;
    return kOk;
}

DSPDescription Description(const char* name, DSPReadCallback read)
{
    DSPDescription description;
    // Cuts a name that is too long for the array and still ends it with a null.
    snprintf(description.name, sizeof description.name, "%s", name);
    description.read = read;
    return description;
}

TEST_F(AudioKitObjectsTest, ADoublingUnitDoublesTheBlockAndPassesItThroughWhenBypassed)
{
    // The same sound rendered without the unit is the reference.
    Start(OutputType::Offline);
    Sound* sound = MakeSine(440.0, 4096, 2);
    Play(sound, [](Channel& c) { c.SetVolume(0.25f); });
    // 2048 frames, enough for both halves of the test: the first 1024 are held against the doubled
    // output, the next 1024 against the bypassed one.
    const std::vector<float> reference = Render(2048);
    m_System->Close();

    Start(OutputType::Offline);
    // Made anew after the Close and Start above, so that this run begins at the sound's first
    // frame, as the reference did.
    sound = MakeSine(440.0, 4096, 2);
    ChannelGroup* group = nullptr;
    ASSERT_EQ(m_System->CreateChannelGroup("effects", &group), kOk);
    const DSPDescription description = Description("double", &Double);
    DSP* unit = nullptr;
    ASSERT_EQ(m_System->CreateDSP(&description, &unit), kOk);
    ASSERT_EQ(group->AddDSP(unit), kOk);
    Play(sound, [&](Channel& c) {
        c.SetVolume(0.25f);
        c.SetChannelGroup(group);
    });
    const std::vector<float> doubled = Render(1024);
    // Exact equality is fair here, as multiplying a float by two changes its exponent and rounds
    // nothing.
    for (size_t i = 0; i < doubled.size(); ++i)
        ASSERT_EQ(doubled[i], 2.0f * reference[i]) << "sample " << i;
    ASSERT_EQ(unit->SetBypass(true), kOk);
    const std::vector<float> passed = Render(1024);
    // The sound kept advancing while the unit was active, so the bypassed block continues at the
    // reference sample where the doubled one ended.
    for (size_t i = 0; i < passed.size(); ++i)
        ASSERT_EQ(passed[i], reference[doubled.size() + i]) << "sample " << i;
}

TEST_F(AudioKitObjectsTest, AUnitPlayedOnAChannelFeedsTheMix)
{
    Start(OutputType::Offline);
    const DSPDescription description = Description("constant", &Constant);
    DSP* unit = nullptr;
    ASSERT_EQ(m_System->CreateDSP(&description, &unit), kOk);
    Channel channel;
    // Started paused, so the first render has to be silent although the unit would write 0.25 to
    // each sample. After the pause is lifted the constant shows unchanged, and with a volume of
    // 0.5 it becomes 0.125, which floats hold exactly.
    ASSERT_EQ(m_System->PlayDSP(-1, unit, true, &channel), kOk);
    std::vector<float> out = Render(256);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), long(out.size())) << "paused";
    ASSERT_EQ(channel.SetPaused(false), kOk);
    out = Render(256);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0.25f), long(out.size()));
    ASSERT_EQ(channel.SetVolume(0.5f), kOk);
    out = Render(16);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0.125f), long(out.size())) << "the channel's volume applies";
}

TEST_F(AudioKitObjectsTest, DisconnectingOutputsKeepsTheInputs)
{
    Start(OutputType::Offline);
    ChannelGroup* group = nullptr;
    ASSERT_EQ(m_System->CreateChannelGroup("wet", &group), kOk);
    const DSPDescription description = Description("double", &Double);
    DSP* unit = nullptr;
    ASSERT_EQ(m_System->CreateDSP(&description, &unit), kOk);
    ASSERT_EQ(group->AddDSP(unit), kOk);
    Sound* sound = MakeSine(440.0, 4096);
    Play(sound, [&](Channel& c) { c.SetChannelGroup(group); });
    std::vector<float> out = Render(64);
    // Makes sure sound gets through the unit first; otherwise the silence after the disconnect
    // would prove nothing.
    EXPECT_NE(std::count(out.begin(), out.end(), 0.0f), long(out.size()));

    // The first flag stands for the inputs and the second for the outputs, as the counts below
    // show: one input left, no output.
    ASSERT_EQ(unit->DisconnectAll(false, true), kOk);
    int inputs = -1, outputs = -1;
    ASSERT_EQ(unit->GetNumInputs(&inputs), kOk);
    ASSERT_EQ(unit->GetNumOutputs(&outputs), kOk);
    EXPECT_EQ(inputs, 1) << "the group's head still feeds it";
    EXPECT_EQ(outputs, 0);
    out = Render(64);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), long(out.size())) << "nothing reaches the master";

    // The head's own outputs go the same way (a group cut out of the mix).
    DSP* head = nullptr;
    ASSERT_EQ(group->GetDSPHead(&head), kOk);
    ASSERT_EQ(head->GetNumOutputs(&outputs), kOk);
    EXPECT_EQ(outputs, 1);
    // Removing a unit joins what fed it to what it fed. With its outputs already cut there is
    // nothing to join, so the head goes from one output to none and the group stays out of the
    // mix.
    ASSERT_EQ(unit->Remove(), kOk);
    ASSERT_EQ(head->GetNumOutputs(&outputs), kOk);
    EXPECT_EQ(outputs, 0) << "a removed unit joins its inputs to its outputs: it had none";
}

// --- Result texts ---

TEST(AudioKitResults, EveryCodeHasItsTextAndOthersAreUnknown)
{
    // The space at the end is part of the text, and the comparison is exact.
    EXPECT_STREQ(ErrorString(kErrFormat), "Unsupported file or audio format. ");
    EXPECT_STREQ(ErrorString(kOk), "No errors.");
    for (const Result code : {kErrFileCouldNotSeek, kErrFileEof, kErrInvalidHandle, kErrInvalidParam, kErrNotReady})
        EXPECT_STRNE(ErrorString(code), "Unknown error.") << code;
    // Takes in a negative code, one far above the rest and some in between, so the lookup has to
    // cope with gaps as well as with both ends.
    for (const Result code : {-1, 1, 21, 99, 1000})
        EXPECT_STREQ(ErrorString(code), "Unknown error.") << code;
}

// --- Memory ---

std::atomic<long> s_Blocks{0};
// Counts allocations and reallocations but not frees, so it only grows during a test, while
// s_Blocks goes up and down with the blocks still held.
std::atomic<long> s_Calls{0};
// While set, CountingAlloc returns null and counts nothing, which keeps s_Blocks in balance.
// Reallocations are not refused.
std::atomic<bool> s_Refuse{false};
void* CountingAlloc(uint32_t size)
{
    if (s_Refuse)
        return nullptr;
    ++s_Blocks;
    ++s_Calls;
    return malloc(size);
}
// Leaves s_Blocks as it is, since a resized block is still one block to be freed.
void* CountingRealloc(void* pointer, uint32_t size)
{
    ++s_Calls;
    return realloc(pointer, size);
}
void CountingFree(void* pointer)
{
    --s_Blocks;
    free(pointer);
}

TEST(AudioKitMemory, EveryAllocationGoesThroughTheInstalledCallbacks)
{
    ASSERT_EQ(SetMemoryCallbacks(&CountingAlloc, &CountingRealloc, &CountingFree), kOk);
    s_Blocks = 0;
    s_Calls = 0;
    System* system = nullptr;
    ASSERT_EQ(CreateSystem(&system), kOk);
    EXPECT_EQ(SetMemoryCallbacks(nullptr, nullptr, nullptr), kErrInvalidParam) << "not while a system lives";
    ASSERT_EQ(system->SetOutput(OutputType::Offline), kOk);
    ASSERT_EQ(system->Init(100, 0, nullptr), kOk);
    const std::vector<float> samples = SineSamples(440.0, 1000);
    CreateSoundInfo info;
    // The length is in bytes: 1000 float samples of 4 bytes make 4000. Raw memory has no header,
    // so channels, rate and format have to be given here too.
    info.length = uint32_t(samples.size() * 4);
    info.channels = 1;
    info.defaultFrequency = kRate;
    info.format = kSoundFormatPcmFloat;
    Sound* sound = nullptr;
    ASSERT_EQ(system->CreateSound(reinterpret_cast<const char*>(samples.data()), kModeOpenMemory | kModeOpenRaw,
                                  &info, &sound),
              kOk);
    Channel channel;
    ASSERT_EQ(system->PlaySound(-1, sound, false, &channel), kOk);
    // 1024 stereo frames, filled with 1.0 so that the silence expected from the refused render
    // must really have been written.
    std::vector<float> out(2048, 1.0f);
    // The first block makes the mix's buffers: refused, it is silence and
    // the clock still moves on.
    s_Refuse = true;
    EXPECT_EQ(system->Render(out.data(), 1024), kErrNotReady);
    s_Refuse = false;
    EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), long(out.size()));
    uint64_t clock = 0;
    ASSERT_EQ(system->GetDSPClock(&clock), kOk);
    EXPECT_EQ(clock, 1024u);
    // The refused block did not spoil the system: the next render asks for its buffers again, gets
    // them and mixes the sound.
    ASSERT_EQ(system->Render(out.data(), 1024), kOk);
    EXPECT_NE(std::count(out.begin(), out.end(), 0.0f), long(out.size())) << "memory back, sound back";
    EXPECT_GT(s_Calls.load(), 100) << "the system, its channels, the sound, the mix buffers";
    // Must come before the last two checks. Blocks are still held until the system goes, and the
    // callbacks cannot be changed while it lives, as the refused call near the top shows.
    system->Release();
    EXPECT_EQ(s_Blocks.load(), 0) << "every block returned";
    EXPECT_EQ(SetMemoryCallbacks(nullptr, nullptr, nullptr), kOk);
}
}  // namespace
