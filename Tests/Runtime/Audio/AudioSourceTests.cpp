// Audio sources: loading, roll-off, timing against the DSP clock, one-shots,
// settings, routing through filters, updates, and the clip's channel reuse.
// Renders are offline; levels and frequencies are measured by numpy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Kits/Audio/AudioKitInternal.h"
#include "Runtime/Audio/AudioMessages.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Audio/AudioSourceTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Runtime/Serialize/WWW/FakeWWW.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using namespace AudioKit;

// NaN compares false with everything, itself included, so a clamp handles it only if its
// comparisons are arranged for it. The range tests below use it for that reason.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kHalfDb = -6.020599913279624;  // 20 log10(0.5)

// --- Loading ---

TEST_F(AudioSourceTest, AFreshSourceHasTheDefaultsAndTheCheckFillsTheRolloffCurve)
{
    // This source is attached to no game object, so TearDown does not know it and the test has to
    // destroy it at the end.
    auto* source = static_cast<AudioSource*>(CreateObjectFromCode(AudioSource::kClassId, 0, kMemBaseObject, 0));
    EXPECT_EQ(source->m_Volume, 1.0f);
    EXPECT_EQ(source->m_Pitch, 1.0f);
    EXPECT_EQ(source->m_Priority, 128);
    EXPECT_EQ(source->m_MinDistance, 1.0f);
    EXPECT_EQ(source->m_MaxDistance, 500.0f);
    EXPECT_EQ(source->m_RolloffMode, AudioSource::kRolloffLogarithmic);
    EXPECT_TRUE(source->m_PlayOnAwake);
    EXPECT_EQ(source->m_RolloffCustomCurve.GetKeyCount(), 0);
    EXPECT_NE(source->GetDryGroup(), nullptr) << "made by the constructor's channel settings";
    // Until this call the roll-off curve has no keys at all. The check fills it with a fall from 1
    // to 0 over the normalised distance, while the pan level and spread curves hold a single key,
    // which is read as a constant.
    source->CheckConsistency();
    ASSERT_EQ(source->m_RolloffCustomCurve.GetKeyCount(), 2);
    EXPECT_EQ(source->m_RolloffCustomCurve.GetKey(0).time, 0.0f);
    EXPECT_EQ(source->m_RolloffCustomCurve.GetKey(0).value, 1.0f);
    EXPECT_EQ(source->m_RolloffCustomCurve.GetKey(1).time, 1.0f);
    EXPECT_EQ(source->m_RolloffCustomCurve.GetKey(1).value, 0.0f);
    ASSERT_EQ(source->m_PanLevelCustomCurve.GetKeyCount(), 1);
    EXPECT_EQ(source->m_PanLevelCustomCurve.GetKey(0).value, 1.0f);
    ASSERT_EQ(source->m_SpreadCustomCurve.GetKeyCount(), 1);
    EXPECT_EQ(source->m_SpreadCustomCurve.GetKey(0).value, 0.0f);
    DestroySingleObject(source);
}

// Each row writes an out-of-range value straight into a field, runs the consistency check and
// reads the field back. Values too low or too high go to the nearer limit, and NaN goes to the
// lower one: a NaN pitch becomes -3, not 0 or 1.
TEST_F(AudioSourceTest, TheConsistencyCheckKeepsEveryFieldInItsRangeAndNaNBecomesTheMinimum)
{
    struct Case
    {
        const char* name;
        void (*set)(AudioSource&);
        float (*get)(AudioSource&);
        float expected;
    };
    // The comparisons are exact. A maximum distance below the minimum ends a millionth above it:
    // minimum 1 with maximum 0.5 gives 1.000001, and minimum 2 with a NaN maximum gives 2.000001.
    // The roll-off row can simply add its key, because a fresh source's roll-off curve is empty.
    const Case kCases[] = {
        {"max below min", [](AudioSource& s) { s.m_MinDistance = 1.0f, s.m_MaxDistance = 0.5f; },
         [](AudioSource& s) { return s.m_MaxDistance; }, 1.000001f},
        {"priority 300", [](AudioSource& s) { s.m_Priority = 300; }, [](AudioSource& s) { return float(s.m_Priority); },
         255.0f},
        {"priority -4", [](AudioSource& s) { s.m_Priority = -4; }, [](AudioSource& s) { return float(s.m_Priority); },
         0.0f},
        {"pitch -5", [](AudioSource& s) { s.m_Pitch = -5.0f; }, [](AudioSource& s) { return s.m_Pitch; }, -3.0f},
        {"doppler 9", [](AudioSource& s) { s.m_DopplerLevel = 9.0f; }, [](AudioSource& s) { return s.m_DopplerLevel; },
         5.0f},
        {"volume -1", [](AudioSource& s) { s.m_Volume = -1.0f; }, [](AudioSource& s) { return s.m_Volume; }, 0.0f},
        {"min -2", [](AudioSource& s) { s.m_MinDistance = -2.0f; }, [](AudioSource& s) { return s.m_MinDistance; },
         0.0f},
        {"NaN volume", [](AudioSource& s) { s.m_Volume = kNaN; }, [](AudioSource& s) { return s.m_Volume; }, 0.0f},
        {"NaN pitch", [](AudioSource& s) { s.m_Pitch = kNaN; }, [](AudioSource& s) { return s.m_Pitch; }, -3.0f},
        {"NaN doppler", [](AudioSource& s) { s.m_DopplerLevel = kNaN; },
         [](AudioSource& s) { return s.m_DopplerLevel; }, 0.0f},
        {"NaN min", [](AudioSource& s) { s.m_MinDistance = kNaN; }, [](AudioSource& s) { return s.m_MinDistance; },
         0.0f},
        {"NaN max", [](AudioSource& s) { s.m_MinDistance = 2.0f, s.m_MaxDistance = kNaN; },
         [](AudioSource& s) { return s.m_MaxDistance; }, 2.000001f},
        {"single roll-off key above 1",
         [](AudioSource& s) { s.m_RolloffCustomCurve.AddKey(AnimationCurve::Keyframe(0.3f, 4.0f)); },
         [](AudioSource& s) { return s.m_RolloffCustomCurve.GetKey(0).value; }, 1.0f},
        {"single pan-level key below 0",
         [](AudioSource& s) {
             // RemoveKeys takes a half-open range, so (0, 1) removes just the default key. Without
             // this the added key would be a second one, and the row would no longer test a
             // single-key curve.
             s.m_PanLevelCustomCurve.RemoveKeys(0, 1);
             s.m_PanLevelCustomCurve.AddKey(AnimationCurve::Keyframe(0.0f, -2.0f));
         },
         [](AudioSource& s) { return s.m_PanLevelCustomCurve.GetKey(0).value; }, 0.0f},
        {"single spread key NaN",
         [](AudioSource& s) {
             s.m_SpreadCustomCurve.RemoveKeys(0, 1);
             s.m_SpreadCustomCurve.AddKey(AnimationCurve::Keyframe(0.0f, kNaN));
         },
         [](AudioSource& s) { return s.m_SpreadCustomCurve.GetKey(0).value; }, 0.0f},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // A new source per row keeps one row's bad value from influencing the next, for instance a
        // minimum distance that would shift the expected maximum.
        auto* source = static_cast<AudioSource*>(CreateObjectFromCode(AudioSource::kClassId, 0, kMemBaseObject, 0));
        c.set(*source);
        source->CheckConsistency();
        EXPECT_EQ(c.get(*source), c.expected);
        DestroySingleObject(source);
    }
}

// The setter's rule differs from the consistency check's: it lets the maximum equal the minimum,
// where the check puts a too small maximum slightly above it.
TEST_F(AudioSourceTest, TheMaximumDistanceSetterKeepsItAtLeastTheMinimumOnTheSourceAndItsChannel)
{
    // A script's maxDistance below its minDistance: the setter raises it to
    // the minimum, on the source and on the playing channel alike.
    AudioClip* clip = ToneClip(440.0, 22050, true);
    AddListener(*MakeObject("listener"));
    AudioSource* source = AddSource(*MakeObject("source", Vector3f(0.0f, 0.0f, 5.0f)), clip);
    source->Play();
    // Called after Play so that the channel, not only the source, has to take the new minimum; the
    // loop reads both distances back from the kit.
    source->SetMinDistance(2.0f);
    struct Case
    {
        float set, expected;
    };
    // The rows run on the same source in turn. 1, -3 and NaN all end at the minimum of 2, 2 itself
    // is kept, and 7 at the end shows that earlier clamping does not stop the maximum from rising
    // again.
    for (const Case& c : {Case{1.0f, 2.0f}, Case{-3.0f, 2.0f}, Case{kNaN, 2.0f}, Case{2.0f, 2.0f}, Case{7.0f, 7.0f}})
    {
        SCOPED_TRACE(c.set);
        source->SetMaxDistance(c.set);
        EXPECT_EQ(source->m_MaxDistance, c.expected);
        EXPECT_EQ(source->m_MinDistance, 2.0f);
        float minimum = 0, maximum = 0;
        AudioKit::Channel channel = source->GetMainChannel();
        ASSERT_EQ(channel.Get3DMinMaxDistance(&minimum, &maximum), AudioKit::kOk);
        EXPECT_EQ(minimum, 2.0f);
        EXPECT_EQ(maximum, c.expected);
    }
}

// Pins the serialized layout of a source: names, order, sizes and alignment all have to stay as
// they are, or existing data would be read into the wrong fields. The second half writes a source
// with changed values and reads it into a fresh one.
TEST_F(AudioSourceTest, TheTransferListsItsFieldsInOrderWithOneByteBoolsAndThreeAlignments)
{
    auto* source = static_cast<AudioSource*>(CreateObjectFromCode(AudioSource::kClassId, 0, kMemBaseObject, 0));
    source->Reset();
    TypeTree tree;
    GenerateTypeTree(*source, tree, 0);
    EXPECT_EQ(tree.m_Type, "AudioSource");
    EXPECT_EQ(tree.m_Version, 3);
    // Alignment follows each run of one-byte bools, before the next wider field: after
    // m_PlayOnAwake alone, after the pair Loop and Mute, and after the three bypass flags. A bool
    // added inside a run must not move the flag away from the run's last member.
    const struct
    {
        const char* name;
        int size;
        bool alignsAfter;
    } kFields[] = {
        {"m_PlayOnAwake", 1, true}, {"m_Volume", 4, false},      {"m_Pitch", 4, false},
        {"Loop", 1, false},         {"Mute", 1, true},           {"Priority", 4, false},
        {"DopplerLevel", 4, false}, {"MinDistance", 4, false},   {"MaxDistance", 4, false},
        {"Pan2D", 4, false},        {"rolloffMode", 4, false},   {"BypassEffects", 1, false},
        {"BypassListenerEffects", 1, false}, {"BypassReverbZones", 1, true},
    };
    // The tree starts with the fields of the base classes. They are skipped by name, so the test
    // depends only on what comes from the clip reference on.
    auto child = tree.m_Children.begin();
    while (child != tree.m_Children.end() && child->m_Name != "m_audioClip")
        ++child;
    ASSERT_NE(child, tree.m_Children.end());
    EXPECT_EQ(child->m_Type, "PPtr<AudioClip>");
    ++child;
    for (const auto& field : kFields)
    {
        SCOPED_TRACE(field.name);
        ASSERT_NE(child, tree.m_Children.end());
        EXPECT_EQ(child->m_Name, field.name);
        EXPECT_EQ(child->m_ByteSize, field.size);
        EXPECT_EQ((child->m_MetaFlag & kMetaAlignBytes) != 0, field.alignsAfter);
        ++child;
    }
    EXPECT_EQ(tree.m_Children.begin()->m_Name.size() > 0, true);
    for (const char* curve : {"rolloffCustomCurve", "panLevelCustomCurve", "spreadCustomCurve"})
    {
        ASSERT_NE(child, tree.m_Children.end());
        EXPECT_EQ(child->m_Name, curve);
        EXPECT_EQ(child->m_Type, "AnimationCurve");
        ++child;
    }
    // Nothing may follow the three curves; a field added at the end fails here.
    EXPECT_EQ(child, tree.m_Children.end());

    // Round trip through the writer: every field comes back.
    source->m_PlayOnAwake = false;
    // The values differ from the defaults checked in the first test, such as volume 0.25 against 1
    // and priority 7 against 128, so a field that is not transferred shows up as a default in the
    // copy.
    source->m_Volume = 0.25f;
    source->m_Pitch = -1.5f;
    source->m_Loop = true;
    source->m_Priority = 7;
    source->m_MaxDistance = 42.0f;
    source->m_Pan = -0.5f;
    source->m_RolloffMode = AudioSource::kRolloffCustom;
    source->m_BypassListenerEffects = true;
    source->m_SpreadCustomCurve.AddKey(AnimationCurve::Keyframe(1.0f, 0.5f));
    const std::vector<uint8_t> bytes = WriteObject(*source);
    auto* copy = static_cast<AudioSource*>(CreateObjectFromCode(AudioSource::kClassId, 0, kMemBaseObject, 0));
    // The reader must consume exactly what the writer produced. A smaller or larger count means
    // that the two disagree about some field's size or alignment.
    EXPECT_EQ(ReadObject(*copy, bytes), bytes.size());
    EXPECT_FALSE(copy->m_PlayOnAwake);
    EXPECT_EQ(copy->m_Volume, 0.25f);
    EXPECT_EQ(copy->m_Pitch, -1.5f);
    EXPECT_TRUE(copy->m_Loop);
    EXPECT_FALSE(copy->m_Mute);
    EXPECT_EQ(copy->m_Priority, 7);
    EXPECT_EQ(copy->m_MaxDistance, 42.0f);
    EXPECT_EQ(copy->m_Pan, -0.5f);
    EXPECT_EQ(copy->m_RolloffMode, AudioSource::kRolloffCustom);
    EXPECT_FALSE(copy->m_BypassEffects);
    EXPECT_TRUE(copy->m_BypassListenerEffects);
    EXPECT_EQ(copy->m_RolloffCustomCurve.GetKeyCount(), 2);
    // One default key plus the key added above.
    EXPECT_EQ(copy->m_SpreadCustomCurve.GetKeyCount(), 2);
    // Writing the copy again compares the complete byte stream, which also covers fields that have
    // no check of their own here, such as the key values of the curves.
    EXPECT_EQ(WriteObject(*copy), bytes);
    DestroySingleObject(copy);
    DestroySingleObject(source);
}

// --- Roll-off ---

TEST_F(AudioSourceTest, RolloffGainsFollowTheMode)
{
    // No listener and no playing channel are needed, because CalculateRolloffGain works from the
    // source's fields, the manager's scale and the distance passed in.
    Vorna::GameObject* object = MakeObject("source");
    AudioSource* source = AddSource(*object);
    struct Case
    {
        const char* name;
        int mode;
        float minimum, maximum, scale, distance, expected;
    };
    // The logarithmic rows follow minimum / (minimum + scale × (distance - minimum)): 1 / (1 + 3)
    // = 0.25 at 4, and 1 / (1 + 2 × 2) = 0.2 at 3 with scale 2. The linear row is (11 - 6) / (11 -
    // 1) = 0.5. The edge rows are those where such a quotient would have a zero divisor or leave
    // the range from 0 to 1; an unknown mode gives full gain.
    const Case kCases[] = {
        {"log at 4", AudioSource::kRolloffLogarithmic, 1, 500, 1, 4, 0.25f},
        {"log inside the minimum", AudioSource::kRolloffLogarithmic, 1, 500, 1, 0.5f, 1.0f},
        {"log scaled", AudioSource::kRolloffLogarithmic, 1, 500, 2, 3, 0.2f},
        {"log at distance 0 with minimum 0", AudioSource::kRolloffLogarithmic, 0, 500, 1, 0, 0.0f},
        {"linear half way", AudioSource::kRolloffLinear, 1, 11, 1, 6, 0.5f},
        {"linear past the maximum", AudioSource::kRolloffLinear, 1, 11, 1, 20, 0.0f},
        {"linear equal distances", AudioSource::kRolloffLinear, 3, 3, 1, 2, 1.0f},
        {"custom at a quarter", AudioSource::kRolloffCustom, 1, 100, 1, 25, 0.84375f},
        {"unknown mode", 7, 1, 500, 1, 30, 1.0f},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        source->m_RolloffMode = c.mode;
        source->m_MinDistance = c.minimum;
        source->m_MaxDistance = c.maximum;
        // The roll-off scale belongs to the manager, not to the source, and so it is written again
        // for every row.
        Manager().m_RolloffScale = c.scale;
        EXPECT_NEAR(source->CalculateRolloffGain(c.distance), c.expected, 1e-6f);
    }
    // The default custom curve (0, 1)-(1, 0) with flat tangents is the
    // smoothstep 1 - 3t² + 2t³, evaluated at distance / maximum: at 0.25, 0.84375.
    EXPECT_EQ(AudioRolloffCallback(Channel(), 5.0f), 0.0f) << "a channel without user data";
}

// Checks the roll-off in the mixed sound, not just in the computed gain. The listener stands at
// the origin, so a source's z is its distance.
TEST_F(AudioSourceTest, ARendered3DSourceFallsBy20Log10OfTheDistance)
{
    AudioClip* clip = ToneClip(440.0, 22050, true);
    AddListener(*MakeObject("listener"));
    for (int mode : {AudioSource::kRolloffLogarithmic, AudioSource::kRolloffLinear})
    {
        SCOPED_TRACE(mode);
        // Amplitude 0.5 (RMS 0.5 / √2), panned to the centre at constant
        // power (cos 45° per side): 20 log10(0.25) at full gain.
        const double reference = 20.0 * std::log10(0.25);
        for (float distance : {1.0f, 2.0f, 4.0f, 8.0f, 16.0f})
        {
            SCOPED_TRACE(distance);
            Vorna::GameObject* object = MakeObject("source", Vector3f(0.0f, 0.0f, distance));
            AudioSource* source = AddSource(*object, clip);
            source->m_RolloffMode = mode;
            source->m_MinDistance = 1.0f;
            // With minimum 1 and maximum 17 the linear gain is (17 - distance) / 16: full at 1 and
            // 1/16 at 16, about -24.1 dB. The logarithmic curve also gives 1/16 there, so the two
            // modes differ only in between.
            source->SetMaxDistance(mode == AudioSource::kRolloffLinear ? 17.0f : 500.0f);
            source->SetLoop(true);
            source->Play();
            Manager().Update();
            const double level = LevelDb(Render(8192));
            const double expected = mode == AudioSource::kRolloffLogarithmic
                                        ? 20.0 * std::log10(1.0 / distance)
                                        : 20.0 * std::log10((17.0 - distance) / 16.0);
            EXPECT_NEAR(level - reference, expected, 0.05);
            // The source loops, so it has to be destroyed here, or it would be mixed into the
            // render of the next distance.
            DestroyObjectHighLevel(object, true);
        }
    }
}

// The source stands at 50 with a maximum of 100, so the curves are read at t = 0.5. Checking the
// recorded kit calls shows both the evaluation and the unit the kit is given.
TEST_F(AudioSourceTest, PanLevelAndSpreadCurvesReachTheKit)
{
    AudioClip* clip = ToneClip(440.0, 22050, true);
    AddListener(*MakeObject("listener"));
    AudioSource* source = AddSource(*MakeObject("source", Vector3f(0.0f, 0.0f, 50.0f)), clip);
    source->SetMaxDistance(100.0f);
    // Spread: one key read as a constant; pan level: (0, 0) to (1, 1), at t = 0.5.
    source->m_SpreadCustomCurve.RemoveKeys(0, 1);
    // With one key the time does not matter: the value 0.25 holds at t = 0.5 although the key lies
    // at 0.7. The spread is sent in degrees, 0.25 × 360 = 90.
    source->m_SpreadCustomCurve.AddKey(AnimationCurve::Keyframe(0.7f, 0.25f));
    source->m_PanLevelCustomCurve.RemoveKeys(0, 1);
    source->m_PanLevelCustomCurve.AddKey(AnimationCurve::Keyframe(0.0f, 0.0f));
    source->m_PanLevelCustomCurve.AddKey(AnimationCurve::Keyframe(1.0f, 1.0f));
    source->Play();
    // Clears what starting the channel recorded, so the counts below belong to the one update.
    AudioTrace().clear();
    Manager().Update();
    const std::vector<std::string> spread = TraceStartingWith("Channel::Set3DSpread(");
    const std::vector<std::string> panLevel = TraceStartingWith("Channel::Set3DPanLevel(");
    ASSERT_EQ(spread.size(), 1u);
    ASSERT_EQ(panLevel.size(), 1u);
    EXPECT_NE(spread[0].find("90"), std::string::npos) << spread[0];
    EXPECT_NE(panLevel[0].find("0.5"), std::string::npos) << panLevel[0];
}

// A source that stands still sends its 3D values once; the kit must still
// hold what a send every frame would leave, through moves, refused sends and
// a new channel.
TEST_F(AudioSourceTest, UnchangedThreeDValuesAreNotSentAgainAndTheKitKeepsThem)
{
    AudioClip* clip = ToneClip(440.0, 22050, true);
    AddListener(*MakeObject("listener"));
    Vorna::GameObject* object = MakeObject("source", Vector3f(0.0f, 0.0f, 50.0f));
    AudioSource* source = AddSource(*object, clip);
    source->SetMaxDistance(100.0f);
    source->m_PanLevelCustomCurve.RemoveKeys(0, 1);
    source->m_PanLevelCustomCurve.AddKey(AnimationCurve::Keyframe(0.0f, 0.0f));
    source->m_PanLevelCustomCurve.AddKey(AnimationCurve::Keyframe(1.0f, 1.0f));
    source->Play();
    // Counts the sends since the trace was last cleared, in the order attributes, pan level,
    // spread. The expected vectors below use the same order.
    const auto sends = [] {
        return std::vector<size_t>{TraceStartingWith("Channel::Set3DAttributes(").size(),
                                   TraceStartingWith("Channel::Set3DPanLevel(").size(),
                                   TraceStartingWith("Channel::Set3DSpread(").size()};
    };
    // Reads the kit's own channel state rather than the trace, since a value that was not sent
    // again must still be there. The channel is found through its user data, which is the source
    // itself.
    const auto kitHolds = [&](float z, float velocityZ, float t) {
        const AudioKit::SystemState& kit = *static_cast<AudioKit::SystemState*>(Manager().GetSystem());
        const auto slot = std::find_if(kit.channels.begin(), kit.channels.end(), [&](const ChannelSlot& each) {
            return each.inUse && each.userData == source;
        });
        ASSERT_NE(slot, kit.channels.end());
        EXPECT_EQ(slot->position3D.z, z);
        EXPECT_NEAR(slot->velocity3D.z, velocityZ, 1e-3f);
        EXPECT_NEAR(slot->panLevel, source->m_PanLevelCustomCurve.Evaluate(t), 1e-6f);
    };
    const std::vector<size_t> once{1, 1, 1}, none{0, 0, 0};

    // Two times in a row set the frame delta to 0.02 s. The move from 50 to 70 below then gives 20
    // / 0.02 = 1000 units per second.
    Time().SetTime(1.0);
    Time().SetTime(1.02);
    AudioTrace().clear();
    Manager().Update();
    EXPECT_EQ(sends(), once) << "the first update of a new channel";
    AudioTrace().clear();
    Manager().Update();
    EXPECT_EQ(sends(), none) << "nothing moved";
    kitHolds(50.0f, 0.0f, 0.5f);

    // At 70 of 100 the pan level is read at t = 0.7. Position and velocity go out in one
    // attributes call, which is why that count is 1 and not 2.
    object->GetTransform()->SetPosition(Vector3f(0.0f, 0.0f, 70.0f));
    AudioTrace().clear();
    Manager().Update();
    EXPECT_EQ(sends(), (std::vector<size_t>{1, 1, 0})) << "moved: the spread curve is one key";
    kitHolds(70.0f, 1000.0f, 0.7f);
    AudioTrace().clear();
    Manager().Update();
    EXPECT_EQ(sends(), (std::vector<size_t>{1, 0, 0})) << "the velocity fell back to zero";
    kitHolds(70.0f, 0.0f, 0.7f);

    // A refused send is tried again on the next frame.
    m_Probe.failCall = "Channel::Set3DPanLevel";
    // While the pan level call fails, the source must not record the value as sent. If it did, the
    // kit would keep the level for 70 while the source stands at 20.
    object->GetTransform()->SetPosition(Vector3f(0.0f, 0.0f, 20.0f));
    Manager().Update();
    m_Probe.failCall.clear();
    // This update repeats the refused pan level and also brings the velocity back to zero. Only
    // after it is there nothing left to send, which the third update confirms.
    Manager().Update();
    AudioTrace().clear();
    Manager().Update();
    EXPECT_EQ(sends(), none);
    kitHolds(20.0f, 0.0f, 0.2f);

    // A new channel starts with nothing known.
    source->Stop(true);
    // The source has not moved, yet all three values must go out again: whatever is remembered as
    // sent belongs to the old channel and says nothing about the new one.
    source->Play();
    AudioTrace().clear();
    Manager().Update();
    EXPECT_EQ(sends(), once);
    kitHolds(20.0f, 0.0f, 0.2f);
}

// Standing sources around a moving listener: every pass must leave in the
// kit the pan level and spread a full update gives (the curves evaluated at
// distance / maximum), across segments, clamps, a one-key curve, a repeating
// one, an edit in place and a refused value, with one batched kit call per
// pass that changes anything.
TEST_F(AudioSourceTest, AMovingListenerLeavesTheKitWhatTheCurvesGive)
{
    // The expected values come from evaluating the curves directly for every source after each
    // pass, so a shortcut taken in the update has to match a plain evaluation at each step.
    AudioClip* clip = ToneClip(440.0, 22050, true);
    Vorna::GameObject* listenerObject = MakeObject("listener");
    AddListener(*listenerObject);
    struct Speaker
    {
        AudioSource* source;
        Vector3f position;
    };
    std::vector<Speaker> speakers;
    const auto curve = [](std::initializer_list<std::pair<float, float>> keys) {
        AnimationCurve out;
        for (const auto& [time, value] : keys)
            out.AddKey(AnimationCurve::Keyframe(time, value));
        return out;
    };
    // It repeats outside its keys at 0 and 0.5, but the update holds t inside the key range. At t
    // = 0.9 the expected value is therefore the one at 0.5, which is 0.9, and not a repeated one.
    AnimationCurve repeating = curve({{0.0f, 0.2f}, {0.5f, 0.9f}});
    repeating.SetPreInfinity(2);
    repeating.SetPostInfinity(2);
    const AnimationCurve panCurves[] = {
        curve({{0.0f, 0.0f}, {0.3f, 0.8f}, {0.6f, 0.4f}, {1.0f, 1.0f}}),
        curve({{0.4f, 0.6f}}),
        repeating,
        curve({{0.2f, 1.0f}, {0.7f, 0.0f}}),
    };
    for (size_t i = 0; i < std::size(panCurves); ++i)
    {
        const Vector3f position(float(i) * 3.0f, 0.0f, 20.0f + float(i));
        AudioSource* source = AddSource(*MakeObject("speaker", position), clip);
        source->SetMaxDistance(60.0f);
        source->m_PanLevelCustomCurve = panCurves[i];
        // The spread uses the next curve in the list, and the last source wraps round to the first
        // curve. Each curve is thus tested once as pan level and once as spread, and no source has
        // the same curve for both.
        source->m_SpreadCustomCurve = panCurves[(i + 1) % std::size(panCurves)];
        source->Play();
        speakers.push_back({source, position});
    }
    const auto expectKitHolds = [&](const Vector3f& listener, const char* step) {
        const AudioKit::SystemState& kit = *static_cast<AudioKit::SystemState*>(Manager().GetSystem());
        for (const Speaker& speaker : speakers)
        {
            const auto slot = std::find_if(kit.channels.begin(), kit.channels.end(), [&](const ChannelSlot& each) {
                return each.inUse && each.userData == speaker.source;
            });
            ASSERT_NE(slot, kit.channels.end());
            // 60 is the maximum distance given to every speaker above; the two must change
            // together.
            const float t = Magnitude(speaker.position - listener) / 60.0f;
            // The curve is taken by value, so evaluating it here cannot touch any state in the
            // source's own curve and hide an error in the next update.
            const auto value = [t](AnimationCurve oracle) {
                if (oracle.GetKeyCount() == 1)
                    return oracle.GetKey(0).value;
                // Beyond the first and last key the end values hold. For the curve from (0.2, 1)
                // to (0.7, 0), t = 0.1 is read at 0.2 and gives 1.
                const auto [first, last] = oracle.GetRange();
                return oracle.Evaluate(std::clamp(t, first, last));
            };
            // Compared exactly, not within a tolerance: the batched path must produce the same
            // float as a single evaluation.
            EXPECT_EQ(slot->panLevel, std::clamp(value(speaker.source->m_PanLevelCustomCurve), 0.0f, 1.0f))
                << step << ", t " << t;
            EXPECT_EQ(slot->spread, std::clamp(value(speaker.source->m_SpreadCustomCurve) * 360.0f, 0.0f, 360.0f))
                << step << ", t " << t;
        }
    };
    // The first update sends everything for the new channels. The second lets them settle, so that
    // the steps below begin from standing sources.
    Manager().Update();
    Manager().Update();
    Vector3f listener(0.0f, 0.0f, 0.0f);
    // Small steps within segments, steps across them, out past the maximum
    // distance and onto a source.
    const Vector3f steps[] = {{0.1f, 0, 0}, {0.2f, 0, 0},  {0.35f, 0, 0}, {4, 0, 0},  {9, 0, 0},  {9.5f, 0, 1},
                              {40, 0, 0},  {90, 10, -50}, {0, 0, 20},    {3, 0, 21}, {-20, 0, 0}};
    for (const Vector3f& step : steps)
    {
        listener = step;
        listenerObject->GetTransform()->SetPosition(listener);
        AudioTrace().clear();
        Manager().Update();
        expectKitHolds(listener, "moved");
        // At most one, not exactly one, because a step may leave every value as it was, as a
        // one-key curve does wherever the listener goes.
        EXPECT_LE(TraceStartingWith("System::SetChannelValues(").size(), 1u) << "one call a pass";
        EXPECT_LE(TraceStartingWith("System::SetChannelLevels(").size(), 1u) << "one levels call a pass";
        EXPECT_TRUE(TraceStartingWith("Channel::Set3DPanLevel(").size() <= speakers.size());
    }
    AudioTrace().clear();
    Manager().Update();
    EXPECT_TRUE(TraceStartingWith("System::SetChannelValues(").empty()) << "nothing moved, nothing sent";
    EXPECT_TRUE(TraceStartingWith("System::SetChannelLevels(").empty()) << "nothing moved, no levels sent";

    // An edit in place while the listener moves.
    AnimationCurve& edited = speakers[0].source->m_PanLevelCustomCurve;
    // The edit keeps the number of keys and their times and changes one value from 0.8 to 0.1, so
    // comparing key counts would not reveal it. The new listener position puts the first speaker
    // at t = 0.3005, next to the edited key at 0.3.
    AnimationCurve::KeyArray keys = edited.GetKeys();
    keys[1].value = 0.1f;
    edited.AssignFromStream(std::move(keys), edited.GetPreInfinityInternal(), edited.GetPostInfinityInternal());
    listener = Vector3f(-1.0f, 0.0f, 2.0f);
    listenerObject->GetTransform()->SetPosition(listener);
    Manager().Update();
    expectKitHolds(listener, "curve edited");

    // A value the kit refuses is sent again on the next pass, though nothing moves then.
    listener = Vector3f(-5.0f, 0.0f, 1.0f);
    listenerObject->GetTransform()->SetPosition(listener);
    m_Probe.failCall = "Channel::Set3DSpread";
    // The listener moved and the spread calls fail in this pass. The next pass has no movement to
    // react to, so it must know by itself that a value is still owed.
    Manager().Update();
    m_Probe.failCall.clear();
    Manager().Update();
    expectKitHolds(listener, "after a refusal");
}

// A standing source asks its curves for the same t every frame; an edit in
// place that keeps the key count must still reach the kit.
TEST_F(AudioSourceTest, CurvesEditedInPlaceReachTheKitForAStandingSource)
{
    using Edit = void (*)(AnimationCurve&);
    // Each edit leaves a curve that gives another value at t = 0.4. Most keep two keys, and the
    // slopes row changes neither times nor values, so the update cannot rely on any of those alone
    // to notice a change.
    const struct
    {
        const char* name;
        Edit edit;
    } rows[] = {
        {"a key's value",
         [](AnimationCurve& c) {
             // Removes only the second key, index 1, and puts one back at the same time, so the
             // count is two again.
             c.RemoveKeys(1, 2);
             c.AddKey(AnimationCurve::Keyframe(1.0f, 0.5f));
         }},
        {"a key's time",
         [](AnimationCurve& c) {
             c.RemoveKeys(1, 2);
             c.AddKey(AnimationCurve::Keyframe(0.8f, 1.0f));
         }},
        {"the slopes",
         [](AnimationCurve& c) {
             AnimationCurve::KeyArray keys = c.GetKeys();
             keys[0].outSlope = keys[1].inSlope = 3.0f;
             c.AssignFromStream(keys, c.GetPreInfinityInternal(), c.GetPostInfinityInternal());
         }},
        {"the times scaled", [](AnimationCurve& c) { c.ScaleTime(0.5f); }},
        {"another curve assigned",
         [](AnimationCurve& c) {
             AnimationCurve other;
             other.AddKey(AnimationCurve::Keyframe(0.0f, 0.5f));
             other.AddKey(AnimationCurve::Keyframe(1.0f, 0.5f));
             c = other;
         }},
    };
    AudioClip* clip = ToneClip(440.0, 22050, true);
    AddListener(*MakeObject("listener"));
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // At 40 with a maximum of 100 both curves are read at t = 0.4, before and after the edit.
        AudioSource* source = AddSource(*MakeObject("source", Vector3f(0.0f, 0.0f, 40.0f)), clip);
        source->SetMaxDistance(100.0f);
        for (AnimationCurve* curve : {&source->m_PanLevelCustomCurve, &source->m_SpreadCustomCurve})
        {
            curve->RemoveKeys(0, curve->GetKeyCount());
            curve->AddKey(AnimationCurve::Keyframe(0.0f, 0.0f));
            curve->AddKey(AnimationCurve::Keyframe(1.0f, 1.0f));
        }
        source->Play();
        // Two updates make the source a standing one, whose distance and t no longer change; only
        // the curve can cause the next send.
        Manager().Update();
        Manager().Update();
        const AudioKit::SystemState& kit = *static_cast<AudioKit::SystemState*>(Manager().GetSystem());
        const auto slot = std::find_if(kit.channels.begin(), kit.channels.end(), [&](const ChannelSlot& each) {
            return each.inUse && each.userData == source;
        });
        ASSERT_NE(slot, kit.channels.end());
        const float before = slot->panLevel;
        row.edit(source->m_PanLevelCustomCurve);
        row.edit(source->m_SpreadCustomCurve);
        Manager().Update();
        // Evaluated on a copy, so the check does not depend on anything the live curve may keep
        // from its last evaluation.
        EXPECT_NEAR(slot->panLevel, AnimationCurve(source->m_PanLevelCustomCurve).Evaluate(0.4f), 1e-6f);
        EXPECT_NEAR(slot->spread, AnimationCurve(source->m_SpreadCustomCurve).Evaluate(0.4f) * 360.0f, 1e-4f);
        // Guards the test itself: an edit that happened to leave the value at 0.4 alone would pass
        // even if it never reached the kit.
        EXPECT_GT(std::fabs(slot->panLevel - before), 0.01f) << "the edit changes the value at 0.4";
        source->Stop(true);
    }
}

/// Keys from (0, 0) to (1, end) along a straight line.
AnimationCurve::KeyArray LinearKeys(float end)
{
    // The keys are one time unit apart, so the straight line's slope equals end. With both
    // tangents set to it the cubic becomes the line itself: LinearKeys(0.5) gives 0.2 at t = 0.4.
    AnimationCurve::KeyArray keys = {AnimationCurve::Keyframe(0.0f, 0.0f), AnimationCurve::Keyframe(1.0f, end)};
    for (AnimationCurve::Keyframe& key : keys)
        key.inSlope = key.outSlope = end;
    return keys;
}

// After a few frames standing still, a source's update is known to change
// nothing and is passed over; every change below must still reach the kit
// on the very next frame.
TEST_F(AudioSourceTest, AStandingSourcePassedOverStillFollowsEveryChange)
{
    // The edits and checks are plain function pointers that capture nothing, so everything they
    // touch is handed over in this struct.
    struct Scene
    {
        Vorna::GameObject* parent;
        Vorna::GameObject* object;
        Vorna::GameObject* listener;
        AudioSource* source;
    };
    using Edit = void (*)(Scene&);
    using Check = void (*)(Scene&, const ChannelSlot&);
    // All rows start at t = 40 / 100 = 0.4 on straight curves, so the pan level equals t: listener
    // at 20 gives 0.2, maximum 50 gives 0.8, maximum 80 gives 0.5. The rows that write a field in
    // place go past the setters, so no setter can wake the source; the update must notice the
    // difference itself.
    const struct
    {
        const char* name;
        Edit edit;
        Check check;
    } rows[] = {
        {"the source moved", [](Scene& s) { s.object->GetTransform()->SetPosition(Vector3f(0.0f, 30.0f, 10.0f)); },
         [](Scene& s, const ChannelSlot& slot) {
             EXPECT_EQ(slot.position3D.y, 30.0f);
             EXPECT_NEAR(slot.panLevel, std::sqrt(30.0f * 30.0f + 10.0f * 10.0f) / 100.0f, 1e-5f);
         }},
        {"its parent moved", [](Scene& s) { s.parent->GetTransform()->SetPosition(Vector3f(5.0f, 0.0f, 0.0f)); },
         [](Scene& s, const ChannelSlot& slot) {
             // The source keeps its local position under the parent, so only x changes in the
             // world: (0, 0, 40) becomes (5, 0, 40).
             EXPECT_EQ(slot.position3D.x, 5.0f);
             EXPECT_EQ(slot.position3D.z, 40.0f);
         }},
        {"the listener moved", [](Scene& s) { s.listener->GetTransform()->SetPosition(Vector3f(0.0f, 0.0f, 20.0f)); },
         [](Scene& s, const ChannelSlot& slot) { EXPECT_NEAR(slot.panLevel, 0.2f, 1e-5f); }},
        {"the maximum distance written in place", [](Scene& s) { s.source->m_MaxDistance = 50.0f; },
         [](Scene& s, const ChannelSlot& slot) { EXPECT_NEAR(slot.panLevel, 0.8f, 1e-5f); }},
        {"the maximum distance set", [](Scene& s) { s.source->SetMaxDistance(80.0f); },
         [](Scene& s, const ChannelSlot& slot) { EXPECT_NEAR(slot.panLevel, 0.5f, 1e-5f); }},
        {"a cone written in place", [](Scene& s) { s.source->m_ConeInsideAngle = 90.0f; },
         [](Scene& s, const ChannelSlot& slot) {
             // No rotation: the axis from its Euler angles has no length.
             EXPECT_EQ(slot.coneOrientation.z, 0.0f);
         }},
        {"the spread curve edited in place",
         [](Scene& s) {
             AnimationCurve& curve = s.source->m_SpreadCustomCurve;
             curve.AssignFromStream(LinearKeys(0.5f), curve.GetPreInfinityInternal(), curve.GetPostInfinityInternal());
         },
         [](Scene& s, const ChannelSlot& slot) { EXPECT_NEAR(slot.spread, 0.4f * 0.5f * 360.0f, 1e-3f); }},
    };
    AudioClip* clip = ToneClip(440.0, 22050, true);
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        Scene scene{};
        // Listener and source are new for each row, because some rows move the listener or the
        // parent and the next row has to start from the same places.
        scene.listener = MakeObject("listener");
        AudioListener* listener = AddListener(*scene.listener);
        scene.parent = MakeObject("parent");
        scene.object = MakeObject("source", Vector3f(0.0f, 0.0f, 40.0f), scene.parent);
        scene.source = AddSource(*scene.object, clip);
        scene.source->SetMaxDistance(100.0f);
        for (AnimationCurve* curve : {&scene.source->m_PanLevelCustomCurve, &scene.source->m_SpreadCustomCurve})
            curve->AssignFromStream(LinearKeys(1.0f), curve->GetPreInfinityInternal(),
                                    curve->GetPostInfinityInternal());
        scene.source->Play();
        // Enough frames without a change for the source to be passed over. With fewer, the edit
        // might meet a source that is still updated in full, and the test would prove nothing.
        for (int frame = 0; frame < 4; ++frame)
            Manager().Update();
        const AudioKit::SystemState& kit = *static_cast<AudioKit::SystemState*>(Manager().GetSystem());
        const auto slot = std::find_if(kit.channels.begin(), kit.channels.end(), [&](const ChannelSlot& each) {
            return each.inUse && each.userData == scene.source;
        });
        ASSERT_NE(slot, kit.channels.end());
        ASSERT_NEAR(slot->panLevel, 0.4f, 1e-5f) << "standing, before the change";
        // Exactly one update follows the edit; a change that arrives a frame later fails the
        // check.
        row.edit(scene);
        Manager().Update();
        row.check(scene, *slot);
        scene.source->Stop(true);
        // The row's listener goes before the next row adds its own, so distances are not measured
        // from one that an earlier row moved.
        DestroyObjectHighLevel(listener, true);
    }
}

// A standing source passed over must still learn that its channel ended,
// whoever ended it.
TEST_F(AudioSourceTest, AStandingSourcePassedOverLearnsThatItsChannelEnded)
{
    AudioClip* clip = ToneClip(440.0, 22050, true);
    AddListener(*MakeObject("listener"));
    AudioSource* source = AddSource(*MakeObject("source", Vector3f(0.0f, 0.0f, 40.0f)), clip);
    source->Play();
    // Brings the source into the state in which its update is skipped, as in the test before.
    for (int frame = 0; frame < 4; ++frame)
        Manager().Update();
    ASSERT_FALSE(source->GetMainChannel().IsNull());
    // Stopping through a copy of the handle goes straight to the kit. The source's own Stop is not
    // involved, so only the next update can find out.
    AudioKit::Channel handle = source->GetMainChannel();
    ASSERT_EQ(handle.Stop(), kOk);
    Manager().Update();
    EXPECT_TRUE(source->GetMainChannel().IsNull()) << "the ended channel is let go";
    EXPECT_TRUE(source->IsInManagerList()) << "until a stop or a release";
}

// Whether a spread is sent depends on the clip reference at the time of the update, not on the
// clip the channel was started with.
TEST_F(AudioSourceTest, TheSpreadFollowsTheClipReferenceFrameByFrame)
{
    AudioClip* clip = ToneClip(440.0, 22050, true);
    AddListener(*MakeObject("listener"));
    Vorna::GameObject* object = MakeObject("source", Vector3f(0.0f, 0.0f, 50.0f));
    AudioSource* source = AddSource(*object, clip);
    source->Play();
    Manager().Update();
    // The source is moved on every call, since a standing one would send nothing anyway and a
    // missing spread would mean nothing. The spread curve set below rises with distance, so every
    // move gives a new value.
    const auto spreadSentAfterAMove = [&](float z) {
        object->GetTransform()->SetPosition(Vector3f(0.0f, 0.0f, z));
        AudioTrace().clear();
        Manager().Update();
        return !TraceStartingWith("Channel::Set3DSpread(").empty();
    };
    source->m_SpreadCustomCurve.RemoveKeys(0, 1);
    source->m_SpreadCustomCurve.AddKey(AnimationCurve::Keyframe(0.0f, 0.0f));
    source->m_SpreadCustomCurve.AddKey(AnimationCurve::Keyframe(1.0f, 1.0f));
    EXPECT_TRUE(spreadSentAfterAMove(60.0f));
    // The channel plays on; without a clip there is no spread to send.
    source->m_AudioClip = PPtr<AudioClip>();
    EXPECT_FALSE(spreadSentAfterAMove(70.0f));
    source->m_AudioClip = PPtr<AudioClip>(clip);
    EXPECT_TRUE(spreadSentAfterAMove(80.0f));
}

// --- Timing ---

TEST_F(AudioSourceTest, ADelayedPlayStartsExactlyItsDelayAfterThePendingStart)
{
    // A cosine, so that the first frame that sounds is the start frame itself.
    AudioClip* clip = ToneClip(440.0, 22050, false, 0.5, M_PI / 2.0);
    // The argument -1.0 asks for a start one second late, which is 44100 frames at the clips'
    // rate.
    AudioSource* source = AddSource(*MakeObject("source"), clip);
    source->Play(-1.0);
    EXPECT_TRUE(source->IsStartPending());
    Render(1000);  // before the update the channel plays undelayed
    // The clock counts mixed frames, so it reads 1000 after the render above. It is copied here
    // and checked at the end.
    uint64_t now = 0;
    Manager().GetSystem()->GetDSPClock(&now);
    source->Stop(false);
    source->Play(-1.0);
    // The update turns the pending start into a delayed one, counted from the clock at that time.
    // Nothing is mixed between it and the render below, so the tone begins at frame 44100 of that
    // render, although the clock itself already stood at 1000.
    Manager().Update();
    EXPECT_FALSE(source->IsStartPending());
    EXPECT_TRUE(source->IsStartDelayed());
    const AudioMeasurement measured = Measure(Render(88200));
    EXPECT_EQ(measured.firstNonzero, 44100);
    EXPECT_EQ(now, 1000u);
}

// The delay has to stand still while everything is paused, even though the system goes on mixing
// and its clock goes on counting.
TEST_F(AudioSourceTest, AGlobalPauseMovesADelayedStartByThePausedInterval)
{
    AudioClip* clip = ToneClip(440.0, 22050, false, 0.5, M_PI / 2.0);
    AudioSource* source = AddSource(*MakeObject("source"), clip);
    source->Play(-1.0);
    Manager().Update();
    // 10000 of the 44100 frames of delay pass before the pause, so 34100 are left when it ends.
    std::vector<float> out = Render(10000);
    Manager().SetPause(true);
    EXPECT_FALSE(source->IsPlaying());
    const std::vector<float> paused = Render(22050);
    Manager().SetPause(false);
    const std::vector<float> after = Render(80000);
    // The three renders are joined so that frame numbers count from the start of the delay. The
    // tone begins at 10000 + 22050 + 34100 = 66150; without the shift it would begin at 44100.
    out.insert(out.end(), paused.begin(), paused.end());
    out.insert(out.end(), after.begin(), after.end());
    EXPECT_EQ(Measure(out).firstNonzero, 44100 + 22050);
}

// Play has two meanings, depending on the state: on a playing source it starts over with a new
// channel, on a paused one it continues the channel it has.
TEST_F(AudioSourceTest, PlayTwiceRestartsAndPauseThenPlayResumes)
{
    AudioClip* clip = ToneClip(440.0, 22050);
    AudioClip* shot = ToneClip(880.0, 22050);
    AudioSource* source = AddSource(*MakeObject("source"), clip);
    source->Play();
    Manager().Update();
    source->PlayOneShot(shot, 1.0f);
    Render(4000);
    const Channel first = source->GetMainChannel();
    source->Play();
    // Starts at a value that is neither result, so the 0 expected below must really have been
    // written by GetPosition.
    uint32_t position = 99;
    EXPECT_NE(source->GetMainChannel(), first) << "a new main channel";
    Channel(source->GetMainChannel()).GetPosition(&position, TimeUnit::Pcm);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(source->GetOneShotCount(), 1u) << "one-shots go on";
    Manager().Update();

    Render(3000);
    source->Pause();
    EXPECT_FALSE(source->IsPlaying());
    // Mixed while paused: these 2000 frames must not advance the position, which is why 3000 and
    // not 5000 is expected below.
    Render(2000);
    const Channel paused = source->GetMainChannel();
    // The delay argument has no effect on a paused source, because the channel has already
    // started.
    source->Play(-1.0);
    EXPECT_EQ(source->GetMainChannel(), paused) << "resumed, not restarted";
    EXPECT_FALSE(source->IsStartPending()) << "no new delay";
    Channel(source->GetMainChannel()).GetPosition(&position, TimeUnit::Pcm);
    EXPECT_EQ(position, 3000u);
    EXPECT_TRUE(source->IsPlaying());
    EXPECT_TRUE(source->GetPausedFlag()) << "the flag stays; the channel plays";
}

// --- One-shots ---

TEST_F(AudioSourceTest, AOneShotAtHalfScaleIsSixDecibelsDownAndNeverLoops)
{
    // One clip serves both for the looping main channel and for the one-shot, so the level
    // difference comes only from the scale of 0.5.
    AudioClip* clip = ToneClip(440.0, 22050);
    AudioSource* source = AddSource(*MakeObject("source"), clip);
    source->SetLoop(true);
    source->Play();
    Manager().Update();
    const double main = LevelDb(Render(8192));
    // Ends the main channel, or the loop would be heard along with the one-shot in the next
    // render.
    source->Stop(true);
    source->PlayOneShot(clip, 0.5f);
    Manager().Update();
    const std::vector<float> shot = Render(44100);
    // Only the first 8192 frames, 16384 interleaved floats, are compared: the same length as the
    // reference. The whole render is half silence and would measure lower.
    EXPECT_NEAR(Measure(std::vector<float>(shot.begin(), shot.begin() + 2 * 8192)).rmsDb[0] - main, kHalfDb, 0.01);
    const AudioMeasurement whole = Measure(shot);
    // The clip has 22050 frames and the render 44100, so a looping one-shot would still sound in
    // the second half.
    EXPECT_LT(whole.lastNonzero, 22050) << "the source loops; its one-shot does not";
}

// Follows a source through its place in the manager's list: a one-shot that is still playing keeps
// it there after the main channel stops, and it is the next stop that takes it out, not the end of
// the sound.
TEST_F(AudioSourceTest, StopWithoutOneShotsLeavesThemPlayingAndTheSourceFiled)
{
    // 4410 frames are a tenth of a second, short enough to let the one-shot run out below.
    AudioClip* clip = ToneClip(440.0, 4410);
    AudioSource* source = AddSource(*MakeObject("source"), clip);
    source->Play();
    source->PlayOneShot(clip, 1.0f);
    Manager().Update();
    source->Stop(false);
    EXPECT_TRUE(source->GetMainChannel().IsNull());
    ASSERT_EQ(source->GetOneShotCount(), 1u);
    bool playing = false;
    EXPECT_EQ(Channel(source->GetOneShot(0).channel).IsPlaying(&playing), kOk);
    EXPECT_TRUE(playing);
    EXPECT_TRUE(source->IsInManagerList());
    Render(8820);  // past the one-shot's end
    // The update drops the one-shot that has ended but leaves the list alone.
    Manager().Update();
    EXPECT_EQ(source->GetOneShotCount(), 0u);
    EXPECT_TRUE(source->IsInManagerList()) << "until a stop or release runs";
    source->Stop(false);
    EXPECT_FALSE(source->IsInManagerList());
}

// All channels of a source share one last position. The one-shot is updated first and uses up the
// move, so the main channel finds no distance left to turn into a velocity, though it still gets
// the new position.
TEST_F(AudioSourceTest, WithAOneShotPlayingTheMainChannelsVelocityIsZero)
{
    AudioClip* clip = ToneClip(440.0, 22050, true);
    Vorna::GameObject* object = MakeObject("source");
    AudioSource* source = AddSource(*object, clip);
    source->Play();
    source->PlayOneShot(clip, 1.0f);
    // A frame delta of 0.02 s: the move of 2 units below becomes 2 / 0.02 = 100 units per second.
    Time().SetTime(1.0);
    Time().SetTime(1.02);
    object->GetTransform()->SetPosition(Vector3f(2.0f, 0.0f, 0.0f));
    Manager().Update();
    Vector3 position, velocity;
    Channel(source->GetOneShot(0).channel).Get3DAttributes(&position, &velocity);
    EXPECT_NEAR(velocity.x, 100.0f, 1e-3f) << "the one-shot moved first";
    Channel main = source->GetMainChannel();
    main.Get3DAttributes(&position, &velocity);
    EXPECT_EQ(position.x, 2.0f);
    EXPECT_EQ(velocity.x, 0.0f);
}

// --- Settings ---

TEST_F(AudioSourceTest, PitchMovesThePeakAndInvalidPitchesChangeNothing)
{
    // Pitch scales the playback rate, so 440 Hz at 1.5 peaks at 660 Hz, and the channel's
    // frequency becomes 44100 × 1.5 = 66150.
    AudioClip* clip = ToneClip(440.0, 22050);
    AudioSource* source = AddSource(*MakeObject("source"), clip);
    source->SetLoop(true);
    source->SetPitch(1.5f);
    source->Play();
    Manager().Update();
    EXPECT_NEAR(Measure(Render(44100)).peakHz[0], 660.0, 0.5);

    LogCapture log;
    // Both values are refused with a message of their own rather than clamped. The source and its
    // channel keep 1.5, and the log capture begins only here, so it holds just these two messages
    // in this order.
    source->SetPitch(std::numeric_limits<float>::infinity());
    source->SetPitch(kNaN);
    EXPECT_EQ(source->GetPitch(), 1.5f);
    const std::vector<LogCapture::Entry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, kAudioSourcePitchInfinite);
    EXPECT_EQ(entries[1].message, kAudioSourcePitchNaN);
    float frequency = 0.0f;
    Channel(source->GetMainChannel()).GetFrequency(&frequency);
    EXPECT_EQ(frequency, 66150.0f);
}

// An ordinary source allows pitches down to -3. With a clip from a web request the lower limit is
// 0, so -2 becomes 0, while the upper limit stays at 3.
TEST_F(AudioSourceTest, AWebClipKeepsPitchInZeroToThree)
{
    AudioClip* clip = ToneClip();
    FakeWWW* request = new FakeWWW("http://example.invalid/tone.wav");
    ASSERT_TRUE(clip->InitFromWebRequest(request, false, 20));
    request->Release();
    AudioSource* source = AddSource(*MakeObject("source"), clip);
    source->SetPitch(-2.0f);
    EXPECT_EQ(source->GetPitch(), 0.0f);
    source->SetPitch(5.0f);
    EXPECT_EQ(source->GetPitch(), 3.0f);
}

// Three reasons for Play to do nothing new or nothing at all: the clip is set already, the source
// is disabled, or audio is switched off in the manager.
TEST_F(AudioSourceTest, PlayRefusalsAndTheSameClipAgain)
{
    AudioClip* clip = ToneClip();
    AudioSource* source = AddSource(*MakeObject("source"), clip);
    source->Play();
    const Channel channel = source->GetMainChannel();
    source->SetClip(clip);
    EXPECT_EQ(source->GetMainChannel(), channel) << "the same clip stops nothing";
    EXPECT_TRUE(source->IsPlaying());

    source->SetEnabled(false);
    EXPECT_FALSE(source->IsPlaying()) << "unregistering stops";
    {
        // Play and PlayOneShot each log the message once, which makes two. The scope ends the
        // capture before the next case.
        LogCapture log;
        source->Play();
        source->PlayOneShot(clip, 1.0f);
        EXPECT_EQ(log.Count(kAudioSourceDisabled), 2);
        EXPECT_TRUE(source->GetMainChannel().IsNull());
    }
    // Enabled again first, so the refusal below comes from the manager's switch and not from the
    // source. That refusal is silent, unlike the one for a disabled source.
    source->SetEnabled(true);
    Manager().m_DisableAudio = true;
    {
        LogCapture log;
        source->Play();
        source->PlayOneShot(clip, 1.0f);
        EXPECT_TRUE(log.Entries().empty());
        EXPECT_TRUE(source->GetMainChannel().IsNull());
        EXPECT_EQ(source->GetOneShotCount(), 0u);
    }
}

// Attaching to an active object is enough to start a play-on-awake source, with no Play or Update
// in between, but only while play mode is on.
TEST_F(AudioSourceTest, PlayOnAwakeStartsARegisteredSourceInPlayMode)
{
    AudioClip* clip = ToneClip();
    AudioSource* awake = AddSource(*MakeObject("awake"), clip, true);
    EXPECT_TRUE(awake->IsPlaying());
    SetPlayModeActive(false);
    AudioSource* outside = AddSource(*MakeObject("outside"), clip, true);
    EXPECT_FALSE(outside->IsPlaying());
    // Puts back the state SetUp established.
    SetPlayModeActive(true);
}

// --- Routing ---

TEST_F(AudioSourceTest, TheSourcesFilterHalvesItUnlessItBypassesEffects)
{
    // The reference is the same clip on an object without a filter, measured first and then
    // stopped, so that only the filtered source is heard afterwards.
    AudioClip* clip = ToneClip(440.0, 22050);
    AudioSource* plain = AddSource(*MakeObject("plain"), clip);
    plain->SetLoop(true);
    plain->Play();
    Manager().Update();
    const double reference = LevelDb(Render(8192));
    plain->Stop(true);

    Vorna::GameObject* object = MakeObject("filtered");
    AudioSource* source = AddSource(*object, clip);
    AddFilter(*object);
    source->SetLoop(true);
    source->Play();
    Manager().Update();
    EXPECT_NEAR(LevelDb(Render(8192)) - reference, kHalfDb, 0.01);

    // The field alone changes nothing in the kit; ApplyRouting moves the source's channels at
    // once, without an update.
    source->m_BypassEffects = true;
    source->ApplyRouting();
    EXPECT_NEAR(LevelDb(Render(8192)) - reference, 0.0, 0.01);
}

// The listener comes only after the reference has been measured, so the difference is due to its
// filter. The filter sits on the listener's object, not the source's, and still affects the
// source.
TEST_F(AudioSourceTest, TheListenersFilterHalvesEverySourceButThoseBypassingIt)
{
    AudioClip* clip = ToneClip(440.0, 22050);
    AudioSource* source = AddSource(*MakeObject("source"), clip);
    // Needed here: three renders of 8192 frames are 24576, more than the clip's 22050. The loop
    // has no seam, as the clip holds exactly 220 periods of 440 Hz.
    source->SetLoop(true);
    source->Play();
    Manager().Update();
    const double reference = LevelDb(Render(8192));

    Vorna::GameObject* ears = MakeObject("listener");
    AddListener(*ears);
    AddFilter(*ears);  // joins FX_IgnoreVol at once
    EXPECT_NEAR(LevelDb(Render(8192)) - reference, kHalfDb, 0.01);

    source->m_BypassListenerEffects = true;
    source->ApplyRouting();
    EXPECT_NEAR(LevelDb(Render(8192)) - reference, 0.0, 0.01);
}

// There is no Update between adding the filter and rendering, and none after disabling it, so both
// changes have to reach the running chain on their own.
TEST_F(AudioSourceTest, AFilterAddedWhilePlayingJoinsTheChainAtOnce)
{
    AudioClip* clip = ToneClip(440.0, 22050);
    Vorna::GameObject* object = MakeObject("source");
    AudioSource* source = AddSource(*object, clip);
    source->SetLoop(true);
    source->Play();
    Manager().Update();
    const double reference = LevelDb(Render(8192));
    TestHalvingFilter* filter = AddFilter(*object);
    EXPECT_NEAR(LevelDb(Render(8192)) - reference, kHalfDb, 0.01);
    filter->SetEnabled(false);
    EXPECT_NEAR(LevelDb(Render(8192)) - reference, 0.0, 0.01) << "bypassed while disabled";
}

// The setting applies to the main channel and to each one-shot separately, so one of each is
// started. The flag is set while they are playing, as it would be in a running scene.
TEST_F(AudioSourceTest, BypassingReverbZonesSilencesEveryChannelsSend)
{
    AudioClip* clip = ToneClip();
    AudioSource* source = AddSource(*MakeObject("source"), clip);
    source->Play();
    source->PlayOneShot(clip, 1.0f);
    source->m_BypassReverbZones = true;
    source->ApplyRouting();
    ChannelReverbProperties reverb;
    Channel(source->GetMainChannel()).GetReverbProperties(&reverb);
    EXPECT_EQ(reverb.room, -10000);
    Channel(source->GetOneShot(0).channel).GetReverbProperties(&reverb);
    EXPECT_EQ(reverb.room, -10000);
    source->m_BypassReverbZones = false;
    // Clearing the flag takes effect through the channel settings: the main channel's room level
    // returns from -10000 to 0.
    source->ApplyChannelSettings();
    Channel(source->GetMainChannel()).GetReverbProperties(&reverb);
    EXPECT_EQ(reverb.room, 0);
}

// --- Updates ---

TEST_F(AudioSourceTest, TheUpdateModeIsComputedOnceAndARigidBodyOnAParentMovesItToTheFixedStep)
{
    // Mode 1 updates in FixedUpdate and mode 2 in Update. The carried source gets mode 1 because
    // an object above it has a body; the loose one has none.
    AudioClip* clip = ToneClip(440.0, 22050, true);
    Vorna::GameObject* parent = MakeObject("parent");
    // Attached before the first update, since that is when the mode is settled.
    parent->AttachComponent(*static_cast<TestRigidbody*>(
        CreateObjectFromCode(TestRigidbody::kClassId, 0, kMemBaseObject, 0)));
    Vorna::GameObject* child = MakeObject("child", Vector3f(0, 0, 0), parent);
    AudioSource* carried = AddSource(*child, clip);
    carried->Play();
    Vorna::GameObject* loose = MakeObject("loose");
    AudioSource* free = AddSource(*loose, clip);
    free->Play();

    Time().SetTime(1.0);
    Time().SetTime(1.02);
    // The move is made once, then both passes run in turn: the last position stays at 0 after
    // Update and becomes 1 only after FixedUpdate. The velocity is 1 / 0.02 = 50.
    child->GetTransform()->SetPosition(Vector3f(1.0f, 0.0f, 0.0f));
    Manager().Update();
    EXPECT_EQ(carried->GetUpdateMode(), 1);
    EXPECT_EQ(free->GetUpdateMode(), 2);
    EXPECT_EQ(carried->GetLastPosition().x, 0.0f) << "not in the per-frame pass";
    Manager().FixedUpdate();
    EXPECT_EQ(carried->GetLastPosition().x, 1.0f);
    Vector3 position, velocity;
    Channel(carried->GetMainChannel()).Get3DAttributes(&position, &velocity);
    EXPECT_NEAR(velocity.x, 50.0f, 1e-3f) << "from the move, at the active step's inverse delta";

    // A listener under the same parent updates in the fixed step only.
    AudioListener* ears = AddListener(*MakeObject("ears", Vector3f(0, 0, 0), parent));
    // A first update settles the listener's mode before it is moved.
    Manager().Update();
    EXPECT_EQ(ears->GetUpdateMode(), 1);
    ears->GetGameObject()->GetTransform()->SetPosition(Vector3f(0.0f, 3.0f, 0.0f));
    Manager().Update();
    EXPECT_EQ(ears->GetLastPosition().y, 0.0f);
    Manager().FixedUpdate();
    EXPECT_EQ(ears->GetLastPosition().y, 3.0f);

    // Computed once: a body added later changes nothing.
    loose->AttachComponent(*static_cast<TestRigidbody*>(
        CreateObjectFromCode(TestRigidbody::kClassId, 0, kMemBaseObject, 0)));
    // The loose source has its mode from the first update and keeps it, even though the body now
    // sits on its own object.
    Manager().Update();
    EXPECT_EQ(free->GetUpdateMode(), 2);
}

TEST_F(AudioSourceTest, ASourceApproachingTheListenerIsShiftedUpByTheDopplerRatio)
{
    AudioClip* clip = ToneClip(440.0, 22050, true);
    AddListener(*MakeObject("listener"));
    Vorna::GameObject* object = MakeObject("source", Vector3f(0.0f, 0.0f, 10.0f));
    AudioSource* source = AddSource(*object, clip);
    // At the raised pitch the render uses about 49000 frames of the clip, which has only 22050, so
    // without the loop the tone would end early.
    source->SetLoop(true);
    source->Play();
    Time().SetTime(1.0);
    Time().SetTime(1.1);
    object->GetTransform()->SetPosition(Vector3f(0.0f, 0.0f, 6.6f));  // 34 units per second towards it
    Manager().Update();
    EXPECT_NEAR(Measure(Render(44100)).peakHz[0], 440.0 * 340.0 / 306.0, 0.5);
}

// --- Listener ---

TEST_F(AudioSourceTest, TheListenerSendsItsVelocityAndOrientation)
{
    // Starts away from the origin, so the check that follows can tell a recorded position from a
    // zero default. Without that record the first update would see a jump from the origin and
    // report too high a velocity.
    Vorna::GameObject* object = MakeObject("listener", Vector3f(1.0f, 0.0f, 0.0f));
    AudioListener* listener = AddListener(*object);
    EXPECT_EQ(listener->GetLastPosition().x, 1.0f) << "recorded at registration";
    Time().SetTime(1.0);
    Time().SetTime(1.02);
    object->GetTransform()->SetPosition(Vector3f(3.0f, 0.0f, 0.0f));
    // Up along world z: a quarter turn about x.
    object->GetTransform()->SetRotation(
        Quaternionf(float(std::sin(M_PI / 4.0)), 0.0f, 0.0f, float(std::cos(M_PI / 4.0))));
    // The move from 1 to 3 in 0.02 s gives 100 along x. The quarter turn takes up from y to z and
    // forward from z to -y.
    Manager().Update();
    const AudioKit::SystemState& kit = *static_cast<AudioKit::SystemState*>(Manager().GetSystem());
    EXPECT_EQ(listener->GetLastPosition().x, 3.0f);
    EXPECT_NEAR(kit.listenerPosition.x, 3.0f, 1e-6f);
    EXPECT_NEAR(kit.listenerVelocity.x, 100.0f, 1e-3f);
    EXPECT_NEAR(kit.listenerVelocity.y, 0.0f, 1e-6f);
    EXPECT_NEAR(kit.listenerVelocity.z, 0.0f, 1e-6f);
    EXPECT_NEAR(kit.listenerUp.x, 0.0f, 1e-6f);
    EXPECT_NEAR(kit.listenerUp.y, 0.0f, 1e-6f);
    EXPECT_NEAR(kit.listenerUp.z, 1.0f, 1e-6f);
    EXPECT_NEAR(kit.listenerForward.x, 0.0f, 1e-6f);
    EXPECT_NEAR(kit.listenerForward.y, -1.0f, 1e-6f);
    EXPECT_NEAR(kit.listenerForward.z, 0.0f, 1e-6f);

    // A static listener reports no velocity after its update.
    Time().SetTime(1.04);
    // The time goes on but the position does not, so the velocity must be sent as zero; otherwise
    // the kit would keep the 100 from the frame before.
    Manager().Update();
    EXPECT_EQ(kit.listenerVelocity.x, 0.0f);
}

// With several listeners the one enabled last counts, both for the kit's listener and for the
// distances the curves are read at. Disabling and enabling the first makes it the newest again.
TEST_F(AudioSourceTest, TheListenerEnabledLastSetsTheKitsListenerAndTheCurveDistances)
{
    AudioListener* first = AddListener(*MakeObject("first", Vector3f(0.0f, 0.0f, 0.0f)));
    AudioListener* second = AddListener(*MakeObject("second", Vector3f(0.0f, 0.0f, 90.0f)));
    EXPECT_EQ(Manager().GetListener(), second);
    first->SetEnabled(false);
    first->SetEnabled(true);
    EXPECT_EQ(Manager().GetListener(), first);
    AudioClip* clip = ToneClip(440.0, 22050, true);
    // The source is 100 away from the first listener and 10 from the second. With a maximum of 100
    // the pan level is read at t = 1 for the first and at t = 0.1 for the second, so the value
    // sent shows which one was used.
    AudioSource* source = AddSource(*MakeObject("source", Vector3f(0.0f, 0.0f, 100.0f)), clip);
    source->SetMaxDistance(100.0f);
    source->m_PanLevelCustomCurve.RemoveKeys(0, 1);
    source->m_PanLevelCustomCurve.AddKey(AnimationCurve::Keyframe(0.0f, 0.0f));
    source->m_PanLevelCustomCurve.AddKey(AnimationCurve::Keyframe(1.0f, 1.0f));
    source->Play();
    AudioTrace().clear();
    Manager().Update();
    const AudioKit::SystemState& kit = *static_cast<AudioKit::SystemState*>(Manager().GetSystem());
    EXPECT_EQ(kit.listenerPosition.z, 0.0f) << "the newest listener is sent last and stays";
    const std::vector<std::string> panLevel = TraceStartingWith("Channel::Set3DPanLevel(");
    ASSERT_FALSE(panLevel.empty());
    EXPECT_NE(panLevel.back().find(", 1)"), std::string::npos) << "distance 100 from the newest: " << panLevel.back();
}

// --- The clip's channel pool ---

TEST_F(AudioSourceTest, AStreamsThirdPlayTellsTheOldOwnerBeforeReusingItsSound)
{
    // Raw 16-bit PCM kept compressed in memory plays as a stream: one kit
    // sound per channel playing at once.
    AudioClip* clip = NewObject<AudioClip>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*clip);
    m_Clips.push_back(clip);
    clip->m_Type = 16;
    clip->m_Format = 2;
    clip->m_Channels = 1;
    clip->m_Frequency = 44100;
    clip->m_Stream = AudioClip::kCompressedInMemory;
    clip->m_3D = false;
    // Low byte 0x00 and high byte 0x10 make every little-endian sample 0x1000. The 4410 bytes are
    // 2205 frames, a twentieth of a second.
    for (uint32_t i = 0; i < 2205 * 2; ++i)
        clip->m_AudioData.PushBack(uint8_t(i % 2 ? 0x10 : 0x00));
    ASSERT_TRUE(clip->LoadSound());
    ASSERT_TRUE(clip->IsStreamed());

    AudioSource* first = AddSource(*MakeObject("first"), clip);
    AudioSource* second = AddSource(*MakeObject("second"), clip);
    first->Play();
    second->Play();
    EXPECT_EQ(clip->GetStreamInstanceCount(), 2u);
    // Twice the clip's length, and no manager update follows. Both channels have ended in the kit
    // while their sources still refer to them, which is the state the third play has to deal with.
    Render(4410);  // both end
    EXPECT_TRUE(first->IsInManagerList()) << "not yet told";
    AudioSource* third = AddSource(*MakeObject("third"), clip);
    // Takes over one of the two idle sounds instead of making a third. The owner of that sound is
    // told first, so it cannot go on using a channel that now plays for someone else.
    third->Play();
    EXPECT_EQ(clip->GetStreamInstanceCount(), 2u) << "an idle sound is reused";
    EXPECT_TRUE(first->GetMainChannel().IsNull()) << "the old owner forgot the channel";
    EXPECT_FALSE(first->IsInManagerList());
    EXPECT_FALSE(second->GetMainChannel().IsNull()) << "the other sound was not reused";
    EXPECT_TRUE(third->IsPlaying());

    // An owner destroyed since is skipped: its link is an id, not a pointer.
    DestroyObjectHighLevel(second->GetGameObject(), true);
    // Now both sounds are idle: one was last used by the destroyed source, the other by the third.
    third->Stop(true);
    AudioSource* fourth = AddSource(*MakeObject("fourth"), clip);
    fourth->Play();
    AudioSource* fifth = AddSource(*MakeObject("fifth"), clip);
    // Two sources playing together need both sounds, so the one whose last owner is gone has to be
    // reused as well. The count staying at 2 shows that neither play made a new one.
    fifth->Play();
    EXPECT_EQ(clip->GetStreamInstanceCount(), 2u);
    EXPECT_TRUE(fourth->IsPlaying());
    EXPECT_TRUE(fifth->IsPlaying());
}
}  // namespace

namespace
{
// --- Restart ---

TEST_F(AudioSourceTest, ARestartRebuildsTheChainsOfSourcesAndListeners)
{
    // A clip made in code reloads from its bytes, which only a stream keeps.
    AudioClip* clip = NewObject<AudioClip>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*clip);
    m_Clips.push_back(clip);
    clip->m_Type = 16;
    clip->m_Format = 2;
    clip->m_Channels = 1;
    clip->m_Frequency = 44100;
    clip->m_Stream = AudioClip::kCompressedInMemory;
    clip->m_3D = false;
    for (uint32_t n = 0; n < 22050; ++n)
    {
        // The cast to uint16_t before splitting keeps negative samples right: -2 is 0xFFFE and is
        // stored as FE, then FF.
        const int16_t sample = int16_t(std::lround(16000.0 * std::sin(2.0 * M_PI * 441.0 * n / 44100.0)));
        clip->m_AudioData.PushBack(uint8_t(uint16_t(sample) & 0xFF));
        clip->m_AudioData.PushBack(uint8_t(uint16_t(sample) >> 8));
    }
    ASSERT_TRUE(clip->LoadSound());
    Vorna::GameObject* object = MakeObject("source");
    AudioSource* source = AddSource(*object, clip);
    TestHalvingFilter* sourceFilter = AddFilter(*object);
    Vorna::GameObject* ears = MakeObject("listener");
    AddListener(*ears);
    TestHalvingFilter* listenerFilter = AddFilter(*ears);
    // An object with neither source nor listener, so nothing applies this filter again after the
    // restart.
    Vorna::GameObject* elsewhere = MakeObject("elsewhere");
    TestHalvingFilter* loose = AddFilter(*elsewhere);
    // Makes sure this filter has a unit before the restart; without one, the check after it would
    // pass for no reason.
    ASSERT_NE(loose->GetDSP(), nullptr);
    source->SetLoop(true);
    source->Play();
    Manager().Update();
    // Measured through the source's filter and the listener's, so it lies two halvings below the
    // plain tone.
    const double before = LevelDb(Render(8192));

    // The shutdown frees every kit object: no filter may keep its unit.
    Manager().RestartAudioSystem();
    EXPECT_EQ(loose->GetExistingDSP(), nullptr);
    EXPECT_TRUE(source->GetMainChannel().IsNull());
    EXPECT_NE(source->GetDryGroup(), nullptr) << "made again by the source's awake";
    EXPECT_NE(listenerFilter->GetExistingDSP(), nullptr) << "the listener's filters are applied again";
    // The restart drops the main channel and does not start it again, so the test has to play
    // before it can compare levels.
    source->Play();
    Manager().Update();
    EXPECT_NE(sourceFilter->GetExistingDSP(), nullptr);
    EXPECT_NEAR(LevelDb(Render(8192)) - before, 0.0, 0.01) << "both halvings again";
    source->m_BypassEffects = true;
    source->m_BypassListenerEffects = true;
    source->ApplyRouting();
    // Bypassing both filters undoes two halvings. kHalfDb is negative, so -2 × kHalfDb is a rise
    // of about 12.04 dB, which shows that both filters really were in the chain after the restart.
    EXPECT_NEAR(LevelDb(Render(8192)) - before, -2.0 * kHalfDb, 0.01);
}
}  // namespace
