// The six audio filter components over the kit's effect units: the classes
// of the module's list, their stored fields, clamps, parameter pushes
// (recorded by the kit's call probe), the reverb presets against OpenAL
// Soft's environments, the low-pass distance curve, the bypass, and a
// listener's filter measured on a render.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Kits/Audio/AudioKit.h"
#include "Runtime/Audio/AudioFilters.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Runtime/Serialize/Transfer/TypeTreeBuildTransfer.h"
#include "Runtime/Audio/AudioMessages.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Tests/Runtime/Audio/AudioSourceTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
/// The module's own class list, not the halving stand-in.
class AudioFilterTest : public AudioSourceTest
{
protected:
    void RegisterFilterClasses() override { RegisterAudioModuleClasses(); }

    template <class T>
    T* Add(Vorna::GameObject& gameObject)
    {
        auto* component = static_cast<T*>(CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, 0));
        component->Reset();
        component->CheckConsistency();
        gameObject.AttachComponent(*component);
        return component;
    }

    /// The parameter sets the kit saw since the trace was cleared, as
    /// "index value".
    static std::vector<std::string> Pushes()
    {
        std::vector<std::string> pushes;
        for (const std::string& entry : TraceStartingWith("DSP::SetParameter("))
        {
            const size_t comma = entry.find(", ");
            pushes.push_back(entry.substr(comma + 2, entry.size() - comma - 3));
        }
        return pushes;
    }
};

std::vector<std::string> StoredFields(Object& object)
{
    TypeTree tree;
    TypeTreeBuildTransfer builder(tree, 0, nullptr, 0);
    builder.BeginNode("Base", object.GetClassName(), &object, 0);
    object.TransferTypeTree(builder);
    builder.EndNode();
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(std::string(child.m_Name.c_str()) + ":" + child.m_Type.c_str());
    return names;
}

// --- Classes and stored fields ---

TEST_F(AudioFilterTest, TheModuleListRegistersTheSixFiltersOverTheFilterBase)
{
    struct Row
    {
        int classId;
        const char* name;
        int dspType;
    };
    const Row rows[] = {{164, "AudioReverbFilter", 17}, {165, "AudioHighPassFilter", 5}, {166, "AudioChorusFilter", 12},
                        {168, "AudioEchoFilter", 6},    {169, "AudioLowPassFilter", 3},  {170, "AudioDistortionFilter", 8}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(IsClassRegistered(row.classId));
        EXPECT_EQ(GetBaseClassId(row.classId), AudioFilter::kClassId);
        Object* object = CreateObjectFromCode(row.classId, 0, kMemBaseObject, 0);
        ASSERT_NE(object, nullptr);
        EXPECT_STREQ(object->GetClassName(), row.name);
        auto* filter = dynamic_cast<AudioFilter*>(object);
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(filter->m_DSPType, row.dspType);
        EXPECT_TRUE(filter->GetEnabled());
        EXPECT_EQ(filter->GetExistingDSP(), nullptr) << "no unit until one is needed";
        DestroySingleObject(object);
    }
    EXPECT_TRUE(IsClassRegistered(167));
}

TEST_F(AudioFilterTest, EachFilterStoresItsFieldsInItsOrder)
{
    Vorna::GameObject* holder = MakeObject("filters");
    const std::vector<std::string> behaviour = {"m_GameObject:PPtr<GameObject>", "m_Enabled:UInt8"};
    struct Row
    {
        Object* object;
        std::vector<std::string> fields;
    };
    const Row rows[] = {
        {Add<AudioChorusFilter>(*holder),
         {"m_DryMix:float", "m_WetMix1:float", "m_WetMix2:float", "m_WetMix3:float", "m_Delay:float", "m_Rate:float",
          "m_Depth:float"}},
        {Add<AudioDistortionFilter>(*holder), {"m_DistortionLevel:float"}},
        // The wet mix is stored before the dry mix.
        {Add<AudioEchoFilter>(*holder),
         {"m_Delay:unsigned int", "m_DecayRatio:float", "m_WetMix:float", "m_DryMix:float"}},
        {Add<AudioHighPassFilter>(*holder), {"m_CutoffFrequency:float", "m_HighpassResonanceQ:float"}},
        {Add<AudioLowPassFilter>(*holder),
         {"m_CutoffFrequency:float", "m_LowpassResonanceQ:float", "lowpassLevelCustomCurve:AnimationCurve"}},
        {Add<AudioReverbFilter>(*holder),
         {"m_DryLevel:float", "m_Room:float", "m_RoomHF:float", "m_RoomRolloff:float", "m_DecayTime:float",
          "m_DecayHFRatio:float", "m_ReflectionsLevel:float", "m_ReverbLevel:float", "m_ReverbDelay:float",
          "m_Diffusion:float", "m_Density:float", "m_HFReference:float", "m_RoomLF:float", "m_LFReference:float",
          "m_ReflectionsDelay:float", "m_ReverbPreset:int"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.object->GetClassName());
        std::vector<std::string> expected = behaviour;
        expected.insert(expected.end(), row.fields.begin(), row.fields.end());
        EXPECT_EQ(StoredFields(*row.object), expected);
    }
}

// --- Clamps ---

TEST_F(AudioFilterTest, TheConsistencyCheckClampsEveryFieldAtBothEndsOfItsRange)
{
    Vorna::GameObject* holder = MakeObject("filters");
    auto* chorus = Add<AudioChorusFilter>(*holder);
    auto* distortion = Add<AudioDistortionFilter>(*holder);
    auto* echo = Add<AudioEchoFilter>(*holder);
    auto* highPass = Add<AudioHighPassFilter>(*holder);
    auto* lowPass = Add<AudioLowPassFilter>(*holder);
    auto* reverb = Add<AudioReverbFilter>(*holder);
    struct Field
    {
        const char* name;
        Behaviour* owner;
        float* value;
        float minimum, maximum;
    };
    const Field fields[] = {
        {"chorus dry", chorus, &chorus->m_DryMix, 0, 1},
        {"chorus wet 1", chorus, &chorus->m_WetMix1, 0, 1},
        {"chorus wet 2", chorus, &chorus->m_WetMix2, 0, 1},
        {"chorus wet 3", chorus, &chorus->m_WetMix3, 0, 1},
        {"chorus delay", chorus, &chorus->m_Delay, 0.1f, 100},
        {"chorus rate", chorus, &chorus->m_Rate, 0, 20},
        {"chorus depth", chorus, &chorus->m_Depth, 0, 1},
        {"distortion", distortion, &distortion->m_DistortionLevel, 0, 1},
        {"echo decay", echo, &echo->m_DecayRatio, 0, 1},
        {"echo wet", echo, &echo->m_WetMix, 0, 1},
        {"echo dry", echo, &echo->m_DryMix, 0, 1},
        {"high-pass cutoff", highPass, &highPass->m_CutoffFrequency, 10, 22000},
        {"high-pass Q", highPass, &highPass->m_HighpassResonanceQ, 1, 10},
        {"low-pass cutoff", lowPass, &lowPass->m_CutoffFrequency, 10, 22000},
        {"low-pass Q", lowPass, &lowPass->m_LowpassResonanceQ, 1, 10},
        {"reverb dry", reverb, &reverb->m_DryLevel, -10000, 0},
        {"reverb room", reverb, &reverb->m_Room, -10000, 0},
        {"reverb room HF", reverb, &reverb->m_RoomHF, -10000, 0},
        {"reverb roll-off", reverb, &reverb->m_RoomRolloff, -10000, 0},
        {"reverb decay", reverb, &reverb->m_DecayTime, 0.1f, 20},
        {"reverb HF ratio", reverb, &reverb->m_DecayHFRatio, 0.1f, 2},
        {"reverb reflections", reverb, &reverb->m_ReflectionsLevel, -10000, 1000},
        {"reverb level", reverb, &reverb->m_ReverbLevel, -10000, 2000},
        {"reverb delay", reverb, &reverb->m_ReverbDelay, 0, 0.1f},
        {"reverb diffusion", reverb, &reverb->m_Diffusion, 0, 100},
        {"reverb density", reverb, &reverb->m_Density, 0, 100},
        {"reverb HF reference", reverb, &reverb->m_HFReference, 20, 20000},
        {"reverb room LF", reverb, &reverb->m_RoomLF, -10000, 0},
        {"reverb LF reference", reverb, &reverb->m_LFReference, 20, 10000},
    };
    for (const Field& field : fields)
    {
        SCOPED_TRACE(field.name);
        const float span = field.maximum - field.minimum;
        for (const auto& [set, expected] : {std::pair{field.minimum - span, field.minimum},
                                            std::pair{field.minimum, field.minimum},
                                            std::pair{field.maximum, field.maximum},
                                            std::pair{field.maximum + span, field.maximum},
                                            std::pair{float(NAN), field.minimum}})
        {
            *field.value = set;
            field.owner->CheckConsistency();
            EXPECT_EQ(*field.value, expected) << "set " << set;
        }
    }
    // Not clamped: the reverb's reflections delay.
    reverb->m_ReflectionsDelay = 7.0f;
    reverb->CheckConsistency();
    EXPECT_EQ(reverb->m_ReflectionsDelay, 7.0f);
}

TEST_F(AudioFilterTest, TheEchoDelayIsClampedAsASignedValueAndReachesTheKitAsAFloat)
{
    Vorna::GameObject* holder = MakeObject("echo");
    auto* echo = Add<AudioEchoFilter>(*holder);
    const struct
    {
        uint32_t set, expected;
        const char* pushed;
    } cases[] = {{3, 10, "0, 10"}, {9000, 5000, "0, 5000"}, {0xFFFFFFFFu, 10, "0, 10"}, {10, 10, "0, 10"},
                 {5000, 5000, "0, 5000"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.set);
        echo->m_Delay = c.set;
        echo->CheckConsistency();
        EXPECT_EQ(echo->m_Delay, c.expected);
        ASSERT_NE(echo->GetDSP(), nullptr);
        AudioTrace().clear();
        echo->Update();
        ASSERT_FALSE(Pushes().empty());
        EXPECT_EQ(Pushes().front(), c.pushed);
        float value = 0.0f;
        echo->GetDSP()->GetParameter(0, &value);
        EXPECT_EQ(value, float(c.expected));
    }
}

// --- Pushes ---

TEST_F(AudioFilterTest, EachFilterPushesItsParameterIndicesInOrder)
{
    Vorna::GameObject* holder = MakeObject("filters");
    struct Row
    {
        AudioFilter* filter;
        std::vector<std::string> pushes;
    };
    auto* reverb = Add<AudioReverbFilter>(*holder);
    const Row rows[] = {
        {Add<AudioChorusFilter>(*holder), {"0, 0.5", "1, 0.5", "2, 0.5", "3, 0.5", "4, 40", "5, 0.8", "6, 0.03"}},
        {Add<AudioDistortionFilter>(*holder), {"0, 0.5"}},
        // Parameter 2 of the echo is never set; dry is 3 and wet 4.
        {Add<AudioEchoFilter>(*holder), {"0, 500", "1, 0.5", "3, 1", "4, 1"}},
        {Add<AudioHighPassFilter>(*holder), {"0, 5000", "1, 1"}},
        {Add<AudioLowPassFilter>(*holder), {"0, 5000", "1, 1"}},
        // The room roll-off (10, clamped to 0) is not among them.
        {reverb,
         {"0, 0", "1, 0", "2, 0", "3, 1", "4, 0.5", "5, -10000", "6, 0", "7, 0", "8, 0.04", "9, 100", "10, 100",
          "11, 5000", "12, 0", "13, 250"}},
    };
    EXPECT_EQ(reverb->m_RoomRolloff, 0.0f) << "the default 10 is clamped to 0";
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.filter->GetClassName());
        ASSERT_NE(row.filter->GetDSP(), nullptr);
        AudioTrace().clear();
        row.filter->Update();
        EXPECT_EQ(Pushes(), row.pushes);
    }
}

TEST_F(AudioFilterTest, AFilterWithoutAUnitPushesNothing)
{
    // Not on a game object: never registered, so no unit was made.
    auto* chorus = static_cast<AudioChorusFilter*>(CreateObjectFromCode(AudioChorusFilter::kClassId, 0, kMemBaseObject, 0));
    AudioTrace().clear();
    chorus->Update();
    EXPECT_EQ(chorus->GetExistingDSP(), nullptr);
    EXPECT_TRUE(Pushes().empty());
    DestroySingleObject(chorus);
}

// --- Reverb presets ---

TEST_F(AudioFilterTest, APresetOverridesTheEditedFieldsAndTheUserPresetPushesThem)
{
    Vorna::GameObject* holder = MakeObject("reverb");
    auto* reverb = Add<AudioReverbFilter>(*holder);
    ASSERT_NE(reverb->GetDSP(), nullptr);
    reverb->m_Room = -300.0f;
    reverb->m_Density = 20.0f;
    reverb->m_ReverbPreset = 4;
    AudioTrace().clear();
    reverb->Update();
    std::vector<std::string> pushes = Pushes();
    ASSERT_EQ(pushes.size(), 14u);
    EXPECT_EQ(pushes[1], "1, -1000");
    EXPECT_EQ(pushes[10], "10, 60");
    EXPECT_EQ(reverb->m_Room, -1000.0f);

    reverb->m_ReverbPreset = AudioReverbFilter::kUserPreset;
    reverb->m_Room = -300.0f;
    reverb->m_Density = 20.0f;
    AudioTrace().clear();
    reverb->Update();
    pushes = Pushes();
    ASSERT_EQ(pushes.size(), 14u);
    EXPECT_EQ(pushes[1], "1, -300");
    EXPECT_EQ(pushes[10], "10, 20");
}

TEST(AudioReverbPresetTable, EachPresetRowHoldsItsStoredValues)
{
    struct Row
    {
        int index;
        int room, roomHF;
        float decay, hfRatio;
        int reflections;
        float reflectionsDelay;
        int reverb;
        float reverbDelay, hfReference, lfReference, diffusion, density;
    };
    const Row rows[] = {
        {0, -10000, -10000, 1.0f, 1.0f, -2602, 0.007f, 200, 0.011f, 5000, 250, 0, 0},
        {1, -1000, -100, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 5000, 250, 100, 100},
        {4, -1000, -1200, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 5000, 250, 100, 60},
        {23, -1000, -4000, 1.49f, 0.1f, -449, 0.007f, 1700, 0.011f, 5000, 250, 100, 100},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.index);
        const AudioKit::ReverbProperties p = AudioKit::GetReverbPreset(row.index);
        EXPECT_EQ(p.room, row.room);
        EXPECT_EQ(p.roomHF, row.roomHF);
        EXPECT_EQ(p.roomLF, 0);
        EXPECT_EQ(p.decayTime, row.decay);
        EXPECT_EQ(p.decayHFRatio, row.hfRatio);
        EXPECT_EQ(p.reflections, row.reflections);
        EXPECT_EQ(p.reflectionsDelay, row.reflectionsDelay);
        EXPECT_EQ(p.reverb, row.reverb);
        EXPECT_EQ(p.reverbDelay, row.reverbDelay);
        EXPECT_EQ(p.hfReference, row.hfReference);
        EXPECT_EQ(p.lfReference, row.lfReference);
        EXPECT_EQ(p.diffusion, row.diffusion);
        EXPECT_EQ(p.density, row.density);
    }
}

TEST(AudioReverbPresetTable, RowsOneToTwentySixMatchOpenALSoftsEnvironments)
{
    struct Environment
    {
        const char* name;
        int room, roomHF;
        float decay, hfRatio;
        int reflections;
        float reflectionsDelay;
        int reverb;
        float reverbDelay, hfReference, lfReference;
    };
    const Environment environments[] = {
#include VORNA_EFX_PRESETS_TABLE
    };
    ASSERT_EQ(std::size(environments), 26u);
    for (int index = 1; index <= 26; ++index)
    {
        const Environment& e = environments[index - 1];
        SCOPED_TRACE(e.name);
        const AudioKit::ReverbProperties p = AudioKit::GetReverbPreset(index);
        // Millibels rounded on both sides: one apart at most.
        EXPECT_NEAR(p.room, e.room, 1);
        EXPECT_NEAR(p.roomHF, e.roomHF, 1);
        EXPECT_NEAR(p.decayTime, e.decay, 0.005);
        EXPECT_NEAR(p.decayHFRatio, e.hfRatio, 0.005);
        EXPECT_NEAR(p.reflections, e.reflections, 1);
        EXPECT_NEAR(p.reflectionsDelay, e.reflectionsDelay, 0.0005);
        EXPECT_NEAR(p.reverb, e.reverb, 1);
        EXPECT_NEAR(p.reverbDelay, e.reverbDelay, 0.0005);
        EXPECT_NEAR(p.hfReference, e.hfReference, 0.5);
        EXPECT_NEAR(p.lfReference, e.lfReference, 0.5);
    }
}

// --- Low-pass distance curve ---

TEST_F(AudioFilterTest, AResetLowPassHasOneCurveKeyAndLeavesItsCutoffAtAnyDistance)
{
    Vorna::GameObject* speaker = MakeObject("speaker", Vector3f(0, 0, 300));
    AudioSource* source = AddSource(*speaker, ToneClip(440.0, 44100));
    auto* lowPass = Add<AudioLowPassFilter>(*speaker);
    ASSERT_EQ(lowPass->m_LowpassLevelCustomCurve.GetKeyCount(), 1);
    EXPECT_EQ(lowPass->m_LowpassLevelCustomCurve.GetKey(0).time, 0.0f);
    EXPECT_NEAR(lowPass->m_LowpassLevelCustomCurve.GetKey(0).value, 0.7727272f, 1e-6f);
    Vorna::GameObject* ears = MakeObject("ears");
    AddListener(*ears);
    source->Play();
    Manager().Update();
    Manager().Update();
    EXPECT_EQ(lowPass->m_CutoffFrequency, 5000.0f);
}

TEST_F(AudioFilterTest, ALowPassCurveOfTwoKeysSetsTheCutoffFromTheListenersDistance)
{
    Vorna::GameObject* ears = MakeObject("ears");
    AddListener(*ears);
    for (const auto& [distance, cutoff] : {std::pair{0.0f, 22000.0f}, std::pair{100.0f, 10.0f},
                                           std::pair{150.0f, 10.0f}, std::pair{50.0f, 11005.0f}})
    {
        SCOPED_TRACE(distance);
        Vorna::GameObject* speaker = MakeObject("speaker", Vector3f(distance, 0, 0));
        AudioSource* source = AddSource(*speaker, ToneClip(440.0, 44100));
        source->SetMaxDistance(100.0f);
        auto* lowPass = Add<AudioLowPassFilter>(*speaker);
        AnimationCurve::KeyArray keys = {AnimationCurve::Keyframe(0.0f, 0.0f), AnimationCurve::Keyframe(1.0f, 1.0f)};
        keys[0].inSlope = keys[0].outSlope = keys[1].inSlope = keys[1].outSlope = 1.0f;
        lowPass->m_LowpassLevelCustomCurve.AssignFromStream(keys, kInternalClamp, kInternalClamp);
        source->Play();
        AudioTrace().clear();
        Manager().Update();
        EXPECT_NEAR(lowPass->m_CutoffFrequency, cutoff, 0.5f);
        float pushed = 0.0f;
        ASSERT_NE(lowPass->GetExistingDSP(), nullptr);
        lowPass->GetExistingDSP()->GetParameter(0, &pushed);
        EXPECT_NEAR(pushed, cutoff, 0.5f) << "pushed to the unit";
        source->Stop(true);
    }
}

TEST_F(AudioFilterTest, TheLowPassCurveFollowsTheFiltersThatComeAndGoOnAPlayingSource)
{
    Vorna::GameObject* ears = MakeObject("ears");
    AddListener(*ears);
    Vorna::GameObject* speaker = MakeObject("speaker", Vector3f(50.0f, 0, 0));
    AudioSource* source = AddSource(*speaker, ToneClip(440.0, 44100));
    source->SetMaxDistance(100.0f);
    source->Play();
    Manager().Update();
    auto addLowPass = [this, speaker] {
        auto* lowPass = Add<AudioLowPassFilter>(*speaker);
        AnimationCurve::KeyArray keys = {AnimationCurve::Keyframe(0.0f, 0.0f), AnimationCurve::Keyframe(1.0f, 1.0f)};
        keys[0].inSlope = keys[0].outSlope = keys[1].inSlope = keys[1].outSlope = 1.0f;
        lowPass->m_LowpassLevelCustomCurve.AssignFromStream(keys, kInternalClamp, kInternalClamp);
        return lowPass;
    };
    // Updated first without one, so a game object without a filter has been seen.
    AudioLowPassFilter* first = addLowPass();
    Manager().Update();
    EXPECT_NEAR(first->m_CutoffFrequency, 11005.0f, 0.5f) << "a filter added to a playing source";
    DestroyObjectHighLevel(first, true);
    Manager().Update();
    AudioLowPassFilter* second = addLowPass();
    Manager().Update();
    EXPECT_NEAR(second->m_CutoffFrequency, 11005.0f, 0.5f) << "the one that replaced a destroyed filter";
}

// A source that has stood still for a while is passed over by the per-frame
// update; a low-pass filter, made whole and then attached, must still be
// found on the next frame.
TEST_F(AudioFilterTest, ALowPassAttachedToAStandingSourceTakesItsCutoffOnTheNextFrame)
{
    AddListener(*MakeObject("ears"));
    Vorna::GameObject* speaker = MakeObject("speaker", Vector3f(50.0f, 0, 0));
    AudioSource* source = AddSource(*speaker, ToneClip(440.0, 44100));
    source->SetMaxDistance(100.0f);
    source->Play();
    auto* lowPass = static_cast<AudioLowPassFilter*>(
        CreateObjectFromCode(AudioLowPassFilter::kClassId, 0, kMemBaseObject, 0));
    lowPass->Reset();
    AnimationCurve::KeyArray keys = {AnimationCurve::Keyframe(0.0f, 0.0f), AnimationCurve::Keyframe(1.0f, 1.0f)};
    keys[0].inSlope = keys[0].outSlope = keys[1].inSlope = keys[1].outSlope = 1.0f;
    lowPass->m_LowpassLevelCustomCurve.AssignFromStream(keys, kInternalClamp, kInternalClamp);
    lowPass->CheckConsistency();
    for (int frame = 0; frame < 4; ++frame)
        Manager().Update();
    speaker->AttachComponent(*lowPass);
    Manager().Update();
    EXPECT_NEAR(lowPass->m_CutoffFrequency, 11005.0f, 0.5f);
}

// --- Enable and bypass ---

TEST_F(AudioFilterTest, DisablingBypassesTheUnitInTheChainAndEnablingPushesAgain)
{
    Vorna::GameObject* speaker = MakeObject("speaker");
    AudioSource* source = AddSource(*speaker, ToneClip(440.0, 44100));
    auto* echo = Add<AudioEchoFilter>(*speaker);
    echo->FinishLoad(0);
    source->Play();
    AudioKit::DSP* unit = echo->GetExistingDSP();
    ASSERT_NE(unit, nullptr);
    int outputs = 0;
    bool bypass = true;
    unit->GetBypass(&bypass);
    EXPECT_FALSE(bypass);

    echo->SetEnabled(false);
    EXPECT_EQ(echo->GetExistingDSP(), unit);
    unit->GetBypass(&bypass);
    EXPECT_TRUE(bypass);
    unit->GetNumOutputs(&outputs);
    EXPECT_EQ(outputs, 1) << "still in the chain";

    echo->m_DecayRatio = 0.25f;
    AudioTrace().clear();
    echo->SetEnabled(true);
    unit->GetBypass(&bypass);
    EXPECT_FALSE(bypass);
    const std::vector<std::string> pushes = Pushes();
    EXPECT_EQ(pushes, (std::vector<std::string>{"0, 500", "1, 0.25", "3, 1", "4, 1"}));
}

TEST_F(AudioFilterTest, AListenerLowPassFiltersEverySourceThatDoesNotBypassListenerEffects)
{
    Vorna::GameObject* ears = MakeObject("ears");
    AddListener(*ears);
    auto* lowPass = Add<AudioLowPassFilter>(*ears);
    lowPass->m_CutoffFrequency = 500.0f;
    lowPass->FinishLoad(0);
    for (bool bypassListener : {false, true})
    {
        SCOPED_TRACE(bypassListener);
        Vorna::GameObject* speaker = MakeObject("speaker");
        AudioSource* source = AddSource(*speaker, ToneClip(5000.0, 44100, false, 0.5));
        source->m_BypassListenerEffects = bypassListener;
        source->Play();
        Manager().Update();
        const double level = LevelDb(Render(22050));
        source->Stop(true);
        // A 5 kHz tone of 0.5 at the centre is −12 dB per side; an octave
        // pair over 500 Hz takes some 40 dB off.
        if (bypassListener)
            EXPECT_NEAR(level, -12.04, 0.5);
        else
            EXPECT_LT(level, -40.0);
    }
}
TEST_F(AudioFilterTest, AClipLessSourceWhoseFirstUnitIsAnAudioFiltersWarnsWithTheObjectsName)
{
    Vorna::GameObject* speaker = MakeObject("Loudspeaker");
    AudioSource* source = AddSource(*speaker);
    Add<AudioEchoFilter>(*speaker);
    LogCapture log;
    source->Play();
    EXPECT_TRUE(source->GetMainChannel().IsNull());
    EXPECT_FALSE(source->IsPlaying());
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message,
              "Only custom filters can be played. Please add a custom filter or an audioclip to the audiosource "
              "(Loudspeaker).");
}
}  // namespace
