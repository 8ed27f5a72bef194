// The legacy Animation component on a small hierarchy (root / child) with
// clips built in code: the play, cross-fade, blend and queue operations, the
// clip list, the network records, the manager's membership, the weights of
// the blend against hand-computed float32 values, the additive pass and the
// rebinding of the clips' curves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/Motion.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/EventList.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Serialize/Transfer/GameObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTreeBuildTransfer.h"
#include "Tests/Runtime/Animation/AnimationClipTestSupport.h"
#include "Tests/Runtime/MeshRenderers/SkinnedMeshTestSupport.h"
#include "Runtime/Serialize/CopyAndBlob/TypeRenaming.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"

#include <nlohmann/json.hpp>

using namespace SkinTesting;

namespace
{
// Passed together to AddClip as the frame range, the two int32 extremes select the whole clip;
// only then, and under the clip's own name, does the list take the clip object itself.
constexpr int kFirst = std::numeric_limits<int32_t>::min();
constexpr int kLast = std::numeric_limits<int32_t>::max();

// Two equal keys instead of one give the curve a span, so a clip built from it has a playable
// range: a length of 2.0 makes a 2 s clip. A single key leaves a range that ends at 0 and gets no
// curve slot.
AnimationCurveVector3 ConstantVector(Vector3f value, float length = 1.0f)
{
    AnimationCurveVector3 curve;
    curve.AddKey(KeyframeTpl<Vector3f>(0.0f, value));
    curve.AddKey(KeyframeTpl<Vector3f>(length, value));
    return curve;
}

// All four slopes are set to the chord, (to - from) / length, which makes the Hermite segment a
// straight line. From x 0 to x 4 over 1 s the slope is 4 and the value at 0.5 is 2, the number the
// additive test relies on.
AnimationCurveVector3 LineVector(Vector3f from, Vector3f to, float length)
{
    AnimationCurveVector3 curve;
    KeyframeTpl<Vector3f> a(0.0f, from), b(length, to);
    const Vector3f slope = (to - from) * (1.0f / length);
    a.inSlope = a.outSlope = b.inSlope = b.outSlope = slope;
    curve.AddKey(a);
    curve.AddKey(b);
    return curve;
}

// The value goes in as given, without normalising, so a test can feed the all-zero quaternion and
// reach the blend's fallback.
AnimationCurveQuaternion ConstantRotation(Quaternionf value)
{
    AnimationCurveQuaternion curve;
    curve.AddKey(KeyframeTpl<Quaternionf>(0.0f, value));
    curve.AddKey(KeyframeTpl<Quaternionf>(1.0f, value));
    return curve;
}

/// A component with two float fields, under a listed id whose real class
/// this program does not link; counts its finish-loads.
class FieldProbe : public Vorna::Component
{
    // The id 82 is the class id the float curves of the field test carry; it is what ties those
    // curves to this component.
    VORNA_STAND_IN_CLASS(AudioSource, 82)
public:
    explicit FieldProbe(int label) : Component(label) {}
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override
    {
        // The strings given here are the names the float curves must use as their attribute, so
        // "m_Volume" in a curve reaches volume.
        TransferComponent(*this, transfer);
        transfer.Transfer(volume, "m_Volume");
        transfer.Transfer(pitch, "m_Pitch");
    }
    void FinishLoad(int mode) override
    {
        // The base class runs first; the mode is recorded afterwards, so the vector lists the
        // calls in order and its size is the number of finish-loads.
        Component::FinishLoad(mode);
        finishLoads.push_back(mode);
    }
    float volume = 0.0f;
    float pitch = 0.0f;
    std::vector<int> finishLoads;
};

// The component sits on root, so the curve path "" addresses root itself and "child" the bone
// below it. Play mode is left to the tests that need it, and clips have to be set before any state
// can be looked up.
class AnimationComponentTest : public SkinnedTest
{
protected:
    void AddClassBindings(std::vector<ClassBinding>& more) override
    {
        // The base fixture's bindings stay in the list; the probe and the animation classes are
        // appended to them, which New needs in order to create these types.
        SkinnedTest::AddClassBindings(more);
        more.push_back(BindClass<FieldProbe>());
        more.insert(more.end(), GetAnimationClassBindings().begin(), GetAnimationClassBindings().end());
    }
    void SetUp() override
    {
        // The base set-up has to come first, since MakeBone and New work on what it prepares.
        SkinnedTest::SetUp();
        // Both bones start at the origin, so a position read back after sampling is what the blend
        // wrote and no offset has to be subtracted.
        root = MakeBone("root", Vector3f(0, 0, 0));
        child = MakeBone("child", Vector3f(0, 0, 0), root);
        animation = New<Animation>();
        animation->SetName("Hero");
        root->GetGameObject()->AttachComponent(*animation);
    }

    AnimationClip* MakeClip(const char* name)
    {
        auto* clip = New<AnimationClip>();
        clip->SetName(name);
        return clip;
    }
    /// A clip that moves path to a constant position.
    AnimationClip* PositionClip(const char* name, const char* path, Vector3f position)
    {
        AnimationClip* clip = MakeClip(name);
        clip->GetPositionCurves().push_back(Vector3Curve{path, ConstantVector(position), 0});
        return clip;
    }
    void SetClips(std::initializer_list<AnimationClip*> clips)
    {
        // The component takes persistent pointers, so the raw ones are wrapped first. The new list
        // replaces the old one as a whole.
        std::vector<PPtr<AnimationClip>> list;
        for (AnimationClip* clip : clips)
            list.emplace_back(clip);
        animation->SetClips(list);
    }
    AnimationState& State(const char* name)
    {
        // The state is looked up afresh on each call, so the result stays right after AddClip has
        // replaced the state of that name or queued clones have come and gone.
        AnimationState* state = animation->GetState(name);
        EXPECT_NE(state, nullptr) << name;
        return *state;
    }
    // Sets the weight at once, without a fade, and leaves the state's time alone. The layer is
    // written as well, so a call without that argument moves the state back to layer 0.
    void Enable(const char* name, float weight, int layer = 0)
    {
        AnimationState& state = State(name);
        state.SetEnabled(true);
        state.SetWeightImmediate(weight, false);
        state.SetLayer(layer);
    }

    Transform* root = nullptr;
    Transform* child = nullptr;
    Animation* animation = nullptr;
};

// Hands the bytes to a separate Python program through a scratch file and parses the JSON it
// prints. This way the stored layout is checked by a reader that shares no code with the writer.
// If the child fails, its error text goes into the test failure and an empty object is returned,
// so broken output is not parsed.
nlohmann::json Decode(const std::vector<uint8_t>& bytes)
{
    ScratchFolder scratch;
    const std::string path = scratch.WriteFile("animation.bin", std::string(bytes.begin(), bytes.end()));
    const ChildRun run = RunChild(VORNA_ANIMATION_PYTHON, {VORNA_ANIMATION_DECODER, path}, scratch.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.exitCode == 0 ? nlohmann::json::parse(run.out) : nlohmann::json::object();
}

TEST_F(AnimationComponentTest, StoredFormAgainstAnIndependentDecoder)
{
    AnimationClip* walk = MakeClip("walk");
    AnimationClip* run = MakeClip("run");
    // The default clip is also the first of the list, so its stored reference must equal entry 0,
    // while the two list entries must differ from one another.
    animation->SetClip(PPtr<AnimationClip>(walk));
    SetClips({walk, run});
    animation->SetWrapMode(kWrapPingPong);
    animation->SetPlayAutomatically(false);
    animation->SetAnimatePhysics(true);
    animation->SetCullingType(kCullingBasedOnRenderers);
    const std::vector<uint8_t> bytes = WriteObject(*animation);
    const nlohmann::json fields = Decode(bytes);
    EXPECT_EQ(fields["m_Enabled"], 1);
    EXPECT_EQ(fields["m_Animations"].size(), 2u);
    EXPECT_EQ(fields["m_Animation"], fields["m_Animations"][0]);
    EXPECT_NE(fields["m_Animations"][0], fields["m_Animations"][1]);
    EXPECT_EQ(fields["m_WrapMode"], kWrapPingPong);
    EXPECT_EQ(fields["m_PlayAutomatically"], false);
    EXPECT_EQ(fields["m_AnimatePhysics"], true);
    EXPECT_EQ(fields["m_CullingType"], 1);

    TypeTree tree;
    GenerateTypeTree(*animation, tree, 0);
    EXPECT_EQ(tree.m_Version, Animation::kSerializedVersion);
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
    {
        names.emplace_back(child.m_Name);
        // Three of the fields must carry the 0x800 meta flag and the other five must not. The
        // comparison of both truth values catches a missing flag as well as an extra one.
        const bool flagged = names.back() == "m_Animation" || names.back() == "m_Animations" ||
                             names.back() == "m_PlayAutomatically";
        EXPECT_EQ((child.m_MetaFlag & 0x800u) != 0, flagged) << names.back();
    }
    // The order matters as much as the names, since fields are stored in this sequence.
    // m_CullingType being last is also what the forged bytes below depend on.
    EXPECT_EQ(names, (std::vector<std::string>{"m_GameObject", "m_Enabled", "m_Animation", "m_Animations",
                                               "m_WrapMode", "m_PlayAutomatically", "m_AnimatePhysics",
                                               "m_CullingType"}));

    // Culling type 3 reads as 1.
    std::vector<uint8_t> forged = bytes;
    const int32_t three = 3;
    // The culling type is the last field, a 32-bit integer, so overwriting the final four bytes
    // changes it alone; the wrap mode and clip count checked afterwards must survive.
    std::memcpy(forged.data() + forged.size() - 4, &three, 4);
    auto* read = New<Animation>();
    ReadObject(*read, forged);
    EXPECT_EQ(read->GetCullingType(), 1);
    EXPECT_EQ(read->GetWrapMode(), kWrapPingPong);
    EXPECT_EQ(read->GetClipCount(), 2);

    // The older names.
    const auto physics = FindOldFieldNames("Animation", "m_AnimatePhysics");
    ASSERT_EQ(physics.size(), 1u);
    EXPECT_STREQ(physics[0], "m_PlayFixedFrameRate");
    // Here the number of older names is checked but not their text.
    EXPECT_EQ(FindOldFieldNames("Animation", "m_AnimateOnlyIfVisible").size(), 1u);
}

// Compares by component with an absolute tolerance of 1e-5, enough for the rounding of a float32
// blend of small values.
void ExpectNear(const Vector3f& actual, const Vector3f& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

TEST_F(AnimationComponentTest, CrossFadeWithoutLengthStopsTheLayerAndModeFourStopsEveryLayer)
{
    SetClips({PositionClip("walk", "", {1, 0, 0}), PositionClip("run", "", {2, 0, 0}),
              PositionClip("wave", "", {3, 0, 0})});
    // walk shares layer 0 with run, and wave sits alone on layer 1, so the two stop modes can be
    // told apart by what happens to wave.
    Enable("walk", 1.0f);
    Enable("wave", 1.0f, 1);
    // With a length of 0 there is nothing to fade: run gets its full weight of 1 at once, and walk
    // is disabled with weight 0 in the same call.
    animation->CrossFade("run", 0.0f, kStopSameLayer);
    EXPECT_TRUE(State("run").IsEnabled());
    EXPECT_EQ(State("run").GetWeight(), 1.0f);
    EXPECT_FALSE(State("walk").IsEnabled());
    EXPECT_EQ(State("walk").GetWeight(), 0.0f);
    EXPECT_TRUE(State("wave").IsEnabled()) << "another layer";

    // Puts a clone in the queue before the stop-all fade, so there is something for that fade to
    // clear. The clone is then marked for removal, not deleted on the spot, which is why the
    // pointer can still be read.
    AnimationState* queued = animation->CrossFadeQueued("wave", 0.0f, 0, kStopSameLayer);
    ASSERT_NE(queued, nullptr);
    EXPECT_EQ(animation->GetQueue().size(), 1u);
    animation->CrossFade("walk", 0.0f, kStopAll);
    EXPECT_FALSE(State("wave").IsEnabled());
    EXPECT_FALSE(State("run").IsEnabled());
    EXPECT_TRUE(animation->GetQueue().empty()) << "mode 4 empties the whole queue";
    EXPECT_TRUE(queued->ShouldRemove());

    // A fade with a length fades the others out instead.
    animation->CrossFade("run", 0.5f, kStopSameLayer);
    EXPECT_TRUE(State("walk").IsFading());
    // The flag makes walk stop by itself when its weight reaches 0. The fade length is also kept
    // on run as its automatic fade-out length.
    EXPECT_TRUE(State("walk").HasFlag(AnimationState::kStopWhenFaded));
    EXPECT_EQ(State("run").GetAutoFadeOutLength(), 0.5f);
}

TEST_F(AnimationComponentTest, MessagesOfMissingAndForeignStates)
{
    SetClips({PositionClip("walk", "", {1, 0, 0})});
    LogCapture log;
    // Play returns true even for an unknown name; the log message is the one sign that nothing was
    // played.
    EXPECT_TRUE(animation->Play("jump", kStopSameLayer));
    EXPECT_TRUE(log.Contains("The animation state jump could not be played because it couldn't be found!\nPlease "
                             "attach an animation clip with the name 'jump' or call this function only for existing "
                             "animations."));
    log.Clear();
    animation->Blend("jump", 1.0f, 0.3f);
    EXPECT_EQ(log.Count("could not be played because it couldn't be found"), 1);
    // The queued form reports a missing state through its null result, so callers must check the
    // pointer.
    EXPECT_EQ(animation->CrossFadeQueued("jump", 0.0f, 0, 0), nullptr);

    AnimationState foreign;
    // This state is set up by hand and belongs to no component. Having a name and a clip is not
    // enough: the component accepts a state only if it is attached to it.
    foreign.Init("stranger", MakeClip("stranger"), 0.0, kWrapLoop, false);
    log.Clear();
    animation->CrossFadeState(foreign, 0.0f, kStopSameLayer, true);
    EXPECT_TRUE(log.Contains("The animation state stranger could not be played because it is not attached to the "
                             "animation component!\nYou have to provide an animation state that is attached to the "
                             "same animation component."));
    log.Clear();
    EXPECT_EQ(animation->QueueCrossFade(foreign, 0.0f, 0, 0), nullptr);
    EXPECT_TRUE(log.Contains("is not attached to the animation component"));
}

TEST_F(AnimationComponentTest, QueuedPlaysMakeClonesThatStopByTheSourceName)
{
    SetClips({PositionClip("walk", "", {1, 0, 0})});
    // Gives the source values that differ from the defaults, to show what a clone inherits: the
    // layer 3 carries over, while speed 2 and blend mode 1 fall back to 1 and 0.
    State("walk").SetSpeed(2.0f);
    State("walk").SetBlendMode(1);
    State("walk").SetLayer(3);
    // With this mode Play queues a clone instead of starting the state, as CrossFadeQueued does on
    // the next line.
    EXPECT_TRUE(animation->Play("walk", kQueuedPlayOlder));
    AnimationState* second = animation->CrossFadeQueued("walk", 0.0f, 0, kStopSameLayer);
    ASSERT_EQ(animation->GetStates().size(), 3u);
    // Clones are appended behind the source state, so index 1 is the clone made by Play and index
    // 2 the one returned by CrossFadeQueued.
    AnimationState* first = animation->GetStates()[1];
    for (AnimationState* clone : {first, second})
    {
        EXPECT_EQ(clone->GetName(), "walk - Queued Clone");
        EXPECT_EQ(clone->GetSourceName(), "walk");
        EXPECT_EQ(clone->GetSpeed(), 1.0f);
        EXPECT_EQ(clone->GetBlendMode(), 0);
        EXPECT_EQ(clone->GetLayer(), 3);
        EXPECT_TRUE(clone->IsClone());
        EXPECT_TRUE(clone->HasFlag(AnimationState::kAutoRemove));
    }
    // Both clones exist but neither is enabled yet, and a waiting clone does not count as playing.
    EXPECT_FALSE(animation->IsPlaying("walk"));
    // Nothing plays: the first starts at once; the second waits for it.
    bool sampled = false;
    animation->UpdateQueuedCrossFades(sampled);
    EXPECT_TRUE(sampled);
    EXPECT_EQ(animation->GetQueue().size(), 1u);
    EXPECT_TRUE(first->IsEnabled());
    EXPECT_FALSE(second->IsEnabled());
    // IsPlaying also matches by source name. The state called walk is still disabled here, as the
    // next check shows; the running clone makes the answer true.
    EXPECT_TRUE(animation->IsPlaying("walk"));
    EXPECT_FALSE(State("walk").IsEnabled());
    second->SetEnabled(true);
    first->Stop();
    EXPECT_TRUE(animation->IsPlaying("walk")) << "the second clone counts too";
    first->SetEnabled(true);
    // Stopping by name reaches both clones through their source name and takes the waiting entry
    // out of the queue too.
    animation->StopNamed("walk");
    EXPECT_FALSE(animation->IsPlaying("walk"));
    EXPECT_TRUE(animation->GetQueue().empty());
    // The clones carry kAutoRemove, so an update after they have stopped drops them and leaves
    // just the source. Pointers to them must not be used past this point.
    animation->UpdateAnimation(0.0);
    EXPECT_EQ(animation->GetStates().size(), 1u) << "stopped clones are removed";
}

TEST_F(AnimationComponentTest, QueueWaitsForTheLongestRemainingTimeOnItsLayer)
{
    AnimationClip* once = PositionClip("once", "", {1, 0, 0});
    // Stretches the clip to 2 s, so the remaining time can be placed on either side of the 0.5 s
    // fade: 2.0 at the start, then 2.0 - 1.6 = 0.4.
    once->GetPositionCurves()[0].curve = ConstantVector({1, 0, 0}, 2.0f);
    AnimationClip* loop = PositionClip("loop", "", {2, 0, 0});
    loop->SetWrapMode(kWrapLoop);
    SetClips({once, loop, PositionClip("next", "", {3, 0, 0})});
    Enable("once", 1.0f);
    animation->CrossFadeQueued("next", 0.5f, 0, kStopSameLayer);
    bool sampled = false;
    animation->UpdateQueuedCrossFades(sampled);
    // The flag is set when a queued fade starts. At time 0 the 2 s that remain exceed the fade
    // length, so the entry has to wait.
    EXPECT_FALSE(sampled) << "2 s remain";
    State("once").SetTime(1.6f);
    animation->UpdateQueuedCrossFades(sampled);
    EXPECT_TRUE(sampled) << "0.4 s remain, below the fade of 0.5 s";
    EXPECT_TRUE(animation->GetQueue().empty());

    // Clears what the first half left running, so the looping state is the one thing the queue can
    // wait for.
    animation->Stop();
    Enable("loop", 1.0f);
    animation->CrossFadeQueued("next", 0.5f, 0, kStopSameLayer);
    // Reset by hand, so the true from the first half cannot pass for a result of the next call.
    sampled = false;
    animation->UpdateQueuedCrossFades(sampled);
    // A loop has no end to count down to, so the entry would wait for good; it starts only once
    // the loop is stopped by name.
    EXPECT_FALSE(sampled) << "a looping state blocks the queue";
    animation->StopNamed("loop");
    animation->UpdateQueuedCrossFades(sampled);
    EXPECT_TRUE(sampled);
}

TEST_F(AnimationComponentTest, AddClipReplacesByNameAndCopiesOtherwise)
{
    AnimationClip* walk = PositionClip("walk", "", {1, 0, 0});
    SetClips({walk});
    ASSERT_NE(animation->GetState("walk"), nullptr);
    // The whole clip under its own name: the clip itself.
    AnimationClip* run = PositionClip("run", "", {2, 0, 0});
    // Name and range both match the clip, so no copy is made, and the list and the state point at
    // run itself.
    animation->AddClip(*run, "run", kFirst, kLast, false);
    ASSERT_EQ(animation->GetClipCount(), 2);
    EXPECT_EQ(animation->GetClips()[1].Dereference(), run);
    EXPECT_EQ(State("run").GetClip(), run);
    // Under an existing name: replaces the entry and the state.
    animation->AddClip(*run, "walk", kFirst, kLast, false);
    ASSERT_EQ(animation->GetClipCount(), 2);
    AnimationClip* copy = animation->GetClips()[0].Dereference();
    ASSERT_NE(copy, nullptr);
    // The requested name differs from the clip's own, so a renamed copy is stored and run keeps
    // its name. The copy takes over index 0, the old place of walk, and the count stays 2.
    EXPECT_NE(copy, run);
    EXPECT_EQ(copy->GetName(), std::string("walk"));
    EXPECT_EQ(copy->GetPositionCurves().size(), 1u);
    EXPECT_EQ(State("walk").GetClip(), copy);
    EXPECT_EQ(animation->GetStates().size(), 2u);
    // The replaced state brings a new clip with curves that are not bound yet, so the component
    // has to be marked for rebinding.
    EXPECT_TRUE(animation->GetDirty() & Animation::kRebindDirty);

    animation->RemoveClipNamed("walk");
    EXPECT_EQ(animation->GetClipCount(), 1);
    EXPECT_EQ(animation->GetState("walk"), nullptr);
    // Removing by clip pointer drops the matching state as well, so list and states end up empty
    // together.
    animation->RemoveClip(*run);
    EXPECT_EQ(animation->GetClipCount(), 0);
    EXPECT_TRUE(animation->GetStates().empty());
}

TEST_F(AnimationComponentTest, NonLegacyClipsAndTheDefaultClip)
{
    AnimationClip* humanoid = PositionClip("pose", "", {1, 0, 0});
    // Type 2 makes the clip non-legacy. It stays in the clip list but gets no state, so two clips
    // give a state count of 1.
    humanoid->SetAnimationType(2);
    AnimationClip* walk = PositionClip("walk", "", {1, 0, 0});
    SetClips({humanoid, walk});
    LogCapture log;
    // The states are built on demand by this call, which is when the message appears; the log
    // capture therefore has to exist before it.
    EXPECT_EQ(animation->GetStateCount(), 1);
    EXPECT_TRUE(log.Contains("The AnimationClip 'pose' used by the Animation component 'root' must be marked as Legacy."));

    EXPECT_FALSE(animation->PlayDefaultAnimation(kStopAll)) << "no default clip, no message";
    // The default clip is now set, but no state was made for it, so playing it fails and logs a
    // message.
    animation->SetClip(PPtr<AnimationClip>(humanoid));
    log.Clear();
    EXPECT_FALSE(animation->PlayDefaultAnimation(kStopAll));
    bool logged = false;
    for (const LogCapture::Entry& entry : log.Entries())
        if (entry.message.find("Default clip could not be found in attached animations list.") != std::string::npos)
        {
            logged = true;
            // The message is a plain log entry, not a warning or an error, so the entries are
            // searched for their type as well as their text.
            EXPECT_EQ(entry.type, LogType_Log);
        }
    EXPECT_TRUE(logged);
    animation->SetClip(PPtr<AnimationClip>(walk));
    EXPECT_TRUE(animation->PlayDefaultAnimation(kStopAll));
    EXPECT_TRUE(State("walk").IsEnabled());
}

TEST_F(AnimationComponentTest, SyncedLayersCullingTypeAndRewind)
{
    // Given out of order and with repeats, the layers must come back sorted and without
    // duplicates.
    for (int layer : {3, 1, 3, 2, 1})
        animation->SyncLayer(layer);
    EXPECT_EQ(animation->GetSyncedLayers(), (std::vector<int>{1, 2, 3}));
    // The values 2 and 3 are stored as 1, while 0 and 1 pass unchanged; the setter thus applies
    // the same folding as the read of a stored 3.
    for (auto [in, stored] : {std::pair{2, 1}, {3, 1}, {1, 1}, {0, 0}})
    {
        animation->SetCullingType(in);
        EXPECT_EQ(animation->GetCullingType(), stored) << in;
    }
    SetClips({PositionClip("walk", "", {1, 0, 0})});
    State("walk").SetTime(0.5f);
    animation->RewindNamed("nothing");  // an unknown name does nothing
    EXPECT_EQ(State("walk").GetTime(), 0.5);
    animation->RewindNamed("walk");
    EXPECT_EQ(State("walk").GetTime(), 0.0);
}

TEST_F(AnimationComponentTest, NetworkRecordsRoundTripWithTheCountClamped)
{
    SetClips({PositionClip("a", "", {1, 0, 0}), PositionClip("b", "", {1, 0, 0})});
    IAnimationStateNetworkProvider* provider = GetAnimationStateNetworkProvider();
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->GetNetworkAnimationStateCount(*animation), 2);
    Enable("b", 0.75f);
    State("b").SetTime(0.25f);
    // A record is 12 bytes: the enabled flag in the first byte, the weight as a float at offset 4
    // and the time as a float at offset 8. Record 1 therefore has its flag at 12, its weight at 16
    // and its time at 20.
    uint8_t records[3 * 12];
    // The fill byte shows where the provider wrote: byte 24, the start of a third record, must
    // keep it, since there are only two states.
    std::memset(records, 0xEE, sizeof(records));
    provider->RetrieveNetworkAnimationState(*animation, records, 3);
    EXPECT_EQ(records[24], 0xEE) << "a count past the states writes no third record";
    EXPECT_EQ(records[0], 0);
    EXPECT_EQ(records[12], 1);
    float weight = 0, time = 0;
    std::memcpy(&weight, records + 16, 4);
    std::memcpy(&time, records + 20, 4);
    EXPECT_EQ(weight, 0.75f);
    EXPECT_EQ(time, 0.25f);

    animation->Stop();
    // The weight is cleared too, so that the 0.75 found afterwards can only have come from the
    // record.
    State("b").SetWeightImmediate(0.0f, false);
    // The buffer holds three records, so a count of 1000 has to be clamped to the two states
    // before anything is read.
    provider->AssignNetworkAnimationState(*animation, records, 1000);
    EXPECT_TRUE(State("b").IsEnabled());
    EXPECT_EQ(State("b").GetWeight(), 0.75f);
    EXPECT_EQ(State("b").GetTime(), 0.25);
    EXPECT_FALSE(State("a").IsEnabled());
}

TEST_F(AnimationComponentTest, ManagerMembershipInPlayMode)
{
    AnimationManager* manager = AnimationManager::Get();
    ASSERT_NE(manager, nullptr);
    SetPlayModeActive(true);
    animation->AddToManager();
    // A component without states has nothing to update, so asking for membership links nothing.
    EXPECT_FALSE(animation->GetManagerNode().IsLinked()) << "no states yet";
    SetClips({PositionClip("walk", "", {1, 0, 0})});
    // Called for its side effect: it builds the states from the clips, and with that the component
    // enters a manager list.
    animation->GetStateCount();
    EXPECT_TRUE(manager->GetList(0).Contains(animation->GetManagerNode()));
    // The component moves from list 0 to list 1, since the manager keeps those animated with
    // physics apart.
    animation->SetAnimatePhysics(true);
    EXPECT_TRUE(manager->GetList(1).Contains(animation->GetManagerNode()));
    // Culling by renderers takes an invisible component out of the manager. Becoming visible puts
    // it back into list 1, as the physics setting still holds.
    animation->SetCullingType(kCullingBasedOnRenderers);
    EXPECT_FALSE(animation->GetManagerNode().IsLinked()) << "culled and invisible";
    animation->SetVisible(true);
    EXPECT_TRUE(manager->GetList(1).Contains(animation->GetManagerNode()));
    animation->SetEnabled(false);
    EXPECT_FALSE(animation->GetManagerNode().IsLinked());
}

TEST_F(AnimationComponentTest, WeightsByLayerAndWithinALayer)
{
    // Higher layers take their weight first and lower ones share what is left. In the second case
    // a gets 0.25 and b the other 0.75, so x is 0.25 * 1 + 0.75 * 3 = 2.5. In the fourth, 0.2 and
    // 0.2 sum to 0.4 and are scaled to one half each, giving 2.
    struct Case
    {
        float weightA, weightB;
        int layerA, layerB;
        float expectedX;  // a at x 1, b at x 3
    };
    const Case cases[] = {
        {1.0f, 1.0f, 2, 1, 1.0f},           // higher layer takes all
        {0.25f, 1.0f, 2, 1, 0.25f + 2.25f},  // 0.25 and 0.75
        {1.0f, 1.0f, 0, 0, 2.0f},            // averaged
        {0.2f, 0.2f, 0, 0, 2.0f},            // normalised
        {0.3f, 0.0f, 0, 0, 1.0f},            // a lone state drives fully
    };
    SetClips({PositionClip("a", "", {1, 0, 0}), PositionClip("b", "", {3, 0, 0})});
    for (const Case& c : cases)
    {
        // States stay enabled between cases, so without this stop the b of an earlier case would
        // still drive the bone in the last one, where it is meant to be off.
        animation->Stop();
        Enable("a", c.weightA, c.layerA);
        if (c.weightB > 0.0f)
            Enable("b", c.weightB, c.layerB);
        animation->Sample();
        EXPECT_NEAR(root->GetLocalPosition().x, c.expectedX, 1e-5f) << c.weightA << " " << c.weightB;
    }
}

TEST_F(AnimationComponentTest, AStateWithoutTheCurveDoesNotSplitTheLayerBucket)
{
    // Sorted: "z" on layer 1, then "y" (layer 0, no root curve), then "x"
    // (layer 0). "x" lands in the bucket of layer 1 for the root.
    AnimationClip* y = PositionClip("y", "child", {5, 0, 0});
    SetClips({PositionClip("z", "", {1, 0, 0}), y, PositionClip("x", "", {3, 0, 0})});
    Enable("z", 0.5f, 1);
    Enable("y", 1.0f, 0);
    Enable("x", 0.5f, 0);
    animation->Sample();
    // The two name checks pin the order the result rests on: y has to stand between z and x. The
    // blend is then 0.5 * 1 + 0.5 * 3 = 2.
    ASSERT_EQ(animation->GetStates()[0]->GetName(), "z");
    ASSERT_EQ(animation->GetStates()[1]->GetName(), "y");
    // One bucket of sum 1: 0.5 and 0.5.
    EXPECT_NEAR(root->GetLocalPosition().x, 2.0f, 1e-5f);
}

TEST_F(AnimationComponentTest, GeneralBlendOfMoreThanThirtyTwoStatesEqualsTheFastOne)
{
    std::vector<AnimationClip*> clips;
    std::vector<PPtr<AnimationClip>> list;
    for (int i = 0; i < 33; ++i)
    {
        // Counting from 100 gives the names s100 to s132, all equally long, so sorting by name
        // would keep the numeric order.
        const std::string name = "s" + std::to_string(100 + i);
        clips.push_back(PositionClip(name.c_str(), "", {float(i), 0, 0}));
        list.emplace_back(clips.back());
    }
    animation->SetClips(list);
    float expected = 0.0f;
    for (int i = 0; i < 33; ++i)
    {
        Enable(("s" + std::to_string(100 + i)).c_str(), 1.0f);
        // The sum of 0 to 32 is 528, so 33 equal weights put the bone at x = 16.
        expected += float(i);
    }
    animation->Sample();
    EXPECT_NEAR(root->GetLocalPosition().x, expected / 33.0f, 1e-4f);
    // 32 states take the fast blend.
    animation->GetState("s100")->Stop();
    animation->Sample();
    EXPECT_NEAR(root->GetLocalPosition().x, (expected - 0.0f) / 32.0f, 1e-4f);
}

TEST_F(AnimationComponentTest, RotationsBlendAcrossHemispheresAndScalesUpdateTheirKind)
{
    // About 0.7071, the sine and cosine of 45 degrees, which are the z and w of a quarter turn
    // about z.
    const float h = std::sqrt(0.5f);
    AnimationClip* a = MakeClip("a");
    a->GetRotationCurves().push_back(QuaternionCurve{"", ConstantRotation(Quaternionf(0, 0, 0, 1)), 0});
    AnimationClip* b = MakeClip("b");
    // The same turn of 90 degrees about z, written in the other hemisphere.
    b->GetRotationCurves().push_back(QuaternionCurve{"", ConstantRotation(Quaternionf(0, 0, -h, -h)), 0});
    // Only b has a scale curve. It is therefore the lone contributor for scale and writes 2 in
    // full, although it shares the rotation with a.
    b->GetScaleCurves().push_back(Vector3Curve{"", ConstantVector({2, 2, 2}), 0});
    SetClips({a, b});
    Enable("a", 1.0f);
    Enable("b", 1.0f);
    animation->Sample();
    const Quaternionf q = root->GetLocalRotation();
    // One of them negated: +-(0, 0, h, 1 + h), normalised; a blend in the
    // wrong hemisphere would give (0, 0, -h, 1 - h).
    const float length = std::sqrt(h * h + (1 + h) * (1 + h));
    // The absolute dot product with the expected unit quaternion is 1 when both stand for the same
    // rotation, whichever sign the blend settled on.
    EXPECT_NEAR(std::fabs(q.z * h + q.w * (1 + h)) / length, 1.0f, 1e-5f);
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
    ExpectNear(root->GetLocalScale(), {2, 2, 2});
    EXPECT_NE(root->GetLocalScaleKind(), 0) << "the scale kind follows the written scale";

    // A sum shorter than 0.00001 writes the identity.
    a->GetRotationCurves()[0].curve = ConstantRotation(Quaternionf(0, 0, 0, 0));
    // With b stopped, the zero quaternion is all that goes into the sum, so there is no direction
    // to normalise and the identity must come out exactly.
    State("b").Stop();
    animation->Sample();
    const Quaternionf r = root->GetLocalRotation();
    EXPECT_EQ(r.w, 1.0f);
    EXPECT_EQ(r.x + r.y + r.z, 0.0f);
}

TEST_F(AnimationComponentTest, AdditiveStatesAddTheirDeltaAtMostOnce)
{
    AnimationClip* base = PositionClip("base", "", {1, 0, 0});
    AnimationClip* add = MakeClip("add");
    add->GetPositionCurves().push_back(Vector3Curve{"", LineVector({0, 0, 0}, {4, 0, 0}, 1.0f), 0});
    SetClips({base, add});
    Enable("base", 1.0f);
    // A weight above 1 shows the clamp: the line is at 2 at time 0.5, so the result is 1 + 1 * 2 =
    // 3, where an unclamped weight would give 1 + 2 * 2 = 5.
    Enable("add", 2.0f);
    State("add").SetBlendMode(1);
    State("add").SetTime(0.5f);
    animation->Sample();
    // Delta from the first key: 2, at a = min(2, 1).
    EXPECT_NEAR(root->GetLocalPosition().x, 3.0f, 1e-4f);
}

TEST_F(AnimationComponentTest, RebindingSharesCurvesAndDropsDestroyedTargets)
{
    AnimationClip* walk = PositionClip("walk", "child", {1, 0, 0});
    AnimationClip* run = PositionClip("run", "child", {3, 0, 0});
    run->GetPositionCurves().push_back(Vector3Curve{"", ConstantVector({7, 0, 0}), 0});
    AnimationClip* still = MakeClip("still");
    AnimationCurveVector3 single;
    // With one key the curve has no span to play, so this clip must leave the root's scale at 1
    // instead of writing 9.
    single.AddKey(KeyframeTpl<Vector3f>(0.0f, Vector3f(9, 9, 9)));
    still->GetScaleCurves().push_back(Vector3Curve{"", single, 0});
    SetClips({walk, run, still});
    Enable("walk", 1.0f);
    Enable("run", 1.0f);
    Enable("still", 1.0f);
    animation->Sample();
    // child and root positions; the root's single-key scale binds a record
    // but no state has a slot for it.
    ASSERT_EQ(animation->GetBoundCurves().size(), 3u);
    EXPECT_EQ(animation->GetTransformChangeMask(), 1u | 8u);
    // walk and run drive the same bound record with equal weights: (1 + 3) / 2 = 2.
    ExpectNear(child->GetLocalPosition(), {2, 0, 0});
    ExpectNear(root->GetLocalScale(), {1, 1, 1});
    // walk has a single curve, so its filled slot 0 must be the child's position, and run fills
    // the same index: both states share the record but hold their own curve.
    for (const char* name : {"walk", "run"})
        EXPECT_NE(State(name).GetCurveSlots()[0], nullptr) << name;
    EXPECT_NE(State("walk").GetCurveSlots()[0], State("run").GetCurveSlots()[0]) << "a slot per state";
    // The root is the one affected subtree.
    EXPECT_EQ(animation->GetAffectedTransforms(), (std::vector<Transform*>{root}));

    // The record of the child points at a transform that is about to go, so the next sample has to
    // rebind before it writes. The root's position and scale records remain.
    DestroyObjectHighLevel(child->GetGameObject());
    animation->Sample();
    EXPECT_EQ(animation->GetBoundCurves().size(), 2u) << "rebound without the child";
}

TEST_F(AnimationComponentTest, DeactivateStopsAndDropsTheBindings)
{
    SetClips({PositionClip("walk", "", {1, 0, 0})});
    Enable("walk", 1.0f);
    animation->Sample();
    ASSERT_FALSE(animation->GetBoundCurves().empty());
    // Besides stopping the states, this drops the bound records and marks the component, so that a
    // later sample binds the targets anew.
    animation->Deactivate(0);
    EXPECT_FALSE(State("walk").IsEnabled());
    EXPECT_TRUE(animation->GetBoundCurves().empty());
    EXPECT_TRUE(animation->GetDirty() & Animation::kRebindDirty);
}
TEST_F(AnimationComponentTest, AStateThatFadedOutLeavesItsLastPoseAndAStoppedOneDoesNot)
{
    AnimationClip* fade = PositionClip("fade", "", {4, 0, 0});
    fade->SetWrapMode(kWrapLoop);
    SetClips({fade});
    Enable("fade", 1.0f);
    // The fade takes 0.5 s and stops the state at its end. The update to 1.0 goes past that end in
    // a single step, yet the pose must still be written once more at x = 4.
    State("fade").FadeTo(0.0f, 0.5f, true);
    animation->UpdateAnimation(1.0);
    EXPECT_FALSE(State("fade").IsEnabled());
    ExpectNear(root->GetLocalPosition(), {4, 0, 0});
    EXPECT_EQ(State("fade").GetWeight(), 0.0f) << "the weight comes back after the last sample";

    // Moves the bone away from the clip's pose, so that a sample written after the stop would show
    // as x = 4.
    root->SetLocalPosition(Vector3f(0, 0, 0));
    Enable("fade", 1.0f);
    State("fade").Stop();
    animation->UpdateAnimation(2.0);
    ExpectNear(root->GetLocalPosition(), {0, 0, 0});
}

TEST_F(AnimationComponentTest, SyncedLayerSharesNormalizedSpeedAndTime)
{
    AnimationClip* shortClip = PositionClip("short", "", {1, 0, 0});
    AnimationClip* longClip = PositionClip("long", "", {1, 0, 0});
    // A range of 2 s against 1 s makes normalized values differ from plain ones: the same time of
    // 0.5 is one half of short but one quarter of long.
    longClip->GetPositionCurves()[0].curve = ConstantVector({1, 0, 0}, 2.0f);
    AnimationClip* empty = MakeClip("empty");
    AnimationCurveVector3 instant;
    instant.AddKey(KeyframeTpl<Vector3f>(0.0f, Vector3f(1, 0, 0)));
    empty->GetPositionCurves().push_back(Vector3Curve{"child", instant, 0});
    SetClips({shortClip, longClip, empty});
    // Pins the premise of the last check: normalizing by a range of 0 would divide by zero and
    // spread a non-finite value over the layer.
    ASSERT_EQ(State("empty").GetRange().second, 0.0f);
    Enable("short", 1.0f);
    Enable("long", 1.0f);
    Enable("empty", 1.0f);
    State("short").SetTime(0.5f);
    State("long").SetTime(0.5f);
    // The layer's mean is turned back into each clip's own scale: the mean speed 0.75 becomes 0.75
    // * 1 and 0.75 * 2, the mean time 0.375 becomes 0.375 and 0.75.
    animation->SyncLayer(0);
    animation->SyncLayerTime(0);
    // Normalized speeds 1 and 0.5, times 0.5 and 0.25: 0.75 and 0.375.
    EXPECT_FLOAT_EQ(State("short").GetEffectiveSpeed(), 0.75f);
    EXPECT_FLOAT_EQ(State("long").GetEffectiveSpeed(), 1.5f);
    EXPECT_FLOAT_EQ(float(State("short").GetTime()), 0.375f);
    EXPECT_FLOAT_EQ(float(State("long").GetTime()), 0.75f);
    EXPECT_EQ(State("short").GetSpeed(), 1.0f) << "the scripts' speed stays";
    EXPECT_TRUE(std::isfinite(State("empty").GetEffectiveSpeed())) << "an empty range takes no part";
}

TEST_F(AnimationComponentTest, AComponentDestroyedWhileListedLeavesItsList)
{
    AnimationManager* manager = AnimationManager::Get();
    ASSERT_NE(manager, nullptr);
    SetPlayModeActive(true);
    SetClips({PositionClip("walk", "", {1, 0, 0})});
    animation->GetStateCount();
    ASSERT_TRUE(manager->GetList(0).Contains(animation->GetManagerNode()));
    {
        // A second component in the same list, so the test can see that destroying one member
        // leaves its neighbour linked.
        Animation* other = New<Animation>();
        child->GetGameObject()->AttachComponent(*other);
        other->SetClips({PPtr<AnimationClip>(PositionClip("run", "", {1, 0, 0}))});
        other->GetStateCount();
        ASSERT_TRUE(manager->GetList(0).Contains(other->GetManagerNode()));
        // Manager passes tolerate the list changing under them.
        manager->Update();
        DestroyObjectHighLevel(other);
        // The pass after the destruction walks the list again and would run into a dead node had
        // the component not unlinked itself.
        manager->Update();
        EXPECT_TRUE(manager->GetList(0).Contains(animation->GetManagerNode()));
    }
}
TEST_F(AnimationComponentTest, CullingRenderersDriveMembershipAndVisibleComponentsCatchUp)
{
    SetPlayModeActive(true);
    MeshRenderer* renderer = MakeRenderer();
    // A renderer counts for culling when it hangs somewhere below the component's object; here it
    // is two levels down, under the animated child.
    Vorna::QueryComponent<Transform>(*renderer->GetGameObject())->SetParent(child);
    SetClips({PositionClip("walk", "child", {6, 0, 0})});
    animation->GetStateCount();
    Enable("walk", 1.0f);
    animation->SetCullingType(kCullingBasedOnRenderers);
    ASSERT_EQ(animation->GetCullingRenderers(), (std::vector<Renderer*>{renderer}));
    EXPECT_FALSE(animation->GetManagerNode().IsLinked()) << "nothing visible";

    renderer->BecameVisible();
    // The component learns of the change through the renderer's event, which is sent by hand here
    // after the renderer's own state has been switched.
    InvokeEvent(*renderer, kEventBecameVisible);
    EXPECT_TRUE(animation->GetManagerNode().IsLinked());
    // No manager update has run since the event, so the pose proves that the handler itself brings
    // a component that was culled up to date.
    ExpectNear(child->GetLocalPosition(), {6, 0, 0});  // updated at once

    renderer->BecameInvisible();
    InvokeEvent(*renderer, kEventBecameInvisible);
    EXPECT_FALSE(animation->GetManagerNode().IsLinked());
    // The list holds plain pointers to the renderers, so the component must drop an entry as soon
    // as its renderer announces its destruction.
    InvokeEvent(*renderer, kEventWillDestroy);
    EXPECT_TRUE(animation->GetCullingRenderers().empty());
}

TEST_F(AnimationComponentTest, PlayAutomaticallyOnAwakeInPlayModeOnly)
{
    struct Case
    {
        int mode;
        bool playMode;
        bool plays;
    };
    // Modes 1, 4 and 8 start the default clip, mode 2 does not, and outside play mode even mode 1
    // leaves it stopped.
    for (const Case& c : {Case{0x1, true, true}, Case{0x4, true, true}, Case{0x8, true, true}, Case{0x2, true, false},
                          Case{0x1, false, false}})
    {
        SetPlayModeActive(c.playMode);
        AnimationClip* walk = PositionClip("walk", "", {1, 0, 0});
        Animation* fresh = New<Animation>();
        child->GetGameObject()->AttachComponent(*fresh);
        fresh->SetClips({PPtr<AnimationClip>(walk)});
        // Playing on load uses the default clip, so being in the list is not enough for walk to
        // start.
        fresh->SetClip(PPtr<AnimationClip>(walk));
        fresh->FinishLoad(c.mode);
        EXPECT_EQ(fresh->IsPlaying("walk"), c.plays) << c.mode << " " << c.playMode;
        // Removes the component again, so that the next case starts with a new one on the same
        // child.
        DestroyObjectHighLevel(fresh);
    }
}

TEST_F(AnimationComponentTest, ClassSetUpInstallsTheClipHookAndTheProvider)
{
    // The test compares against the exact functions, so a hook replaced by another one fails here
    // and not just a hook left empty.
    EXPECT_EQ(GetClipModifiedHook(), &OnLegacyClipModified);
    EXPECT_NE(GetAnimationStateNetworkProvider(), nullptr);
    EXPECT_EQ(GetPlayerLoopCallbacks().LegacyAnimationUpdate, &LegacyAnimationUpdate);
    // A clip change reaches the component as a rebind.
    AnimationClip* walk = PositionClip("walk", "", {1, 0, 0});
    SetClips({walk});
    Enable("walk", 1.0f);
    animation->Sample();
    // Sampling has bound the curves and cleared the flag. Without this premise the final check
    // could pass through a rebind that was pending anyway.
    ASSERT_EQ(animation->GetDirty() & Animation::kRebindDirty, 0u);
    walk->GetPositionCurves().push_back(Vector3Curve{"child", ConstantVector({2, 0, 0}), 0});
    // The curve was pushed straight into the clip's vector, which tells nobody. Calling the hook
    // with the clip's state list is what leads the component to rebind and find the new child
    // curve.
    GetClipModifiedHook()(walk, walk->GetStateList());
    animation->Sample();
    ExpectNear(child->GetLocalPosition(), {2, 0, 0});
}
TEST_F(AnimationComponentTest, FieldWritesFinishLoadOncePerTarget)
{
    auto* probe = New<FieldProbe>();
    root->GetGameObject()->AttachComponent(*probe);
    auto* other = New<FieldProbe>();
    child->GetGameObject()->AttachComponent(*other);
    // Discards whatever attaching recorded, so the vectors hold just the calls made while
    // sampling.
    probe->finishLoads.clear();
    other->finishLoads.clear();
    AnimationClip* clip = MakeClip("fields");
    // Two curves aim at the probe on root and one at the probe on child, which separates one
    // finish-load per written field from one per target.
    for (auto [path, attribute, value] : {std::tuple{"", "m_Volume", 0.5f}, {"", "m_Pitch", 2.0f},
                                          {"child", "m_Volume", 0.25f}})
        clip->GetFloatCurves().push_back(FloatCurve{path, attribute, 82, {}, clip_test::Line({{0, value}, {1, value}}), 0});
    SetClips({clip});
    Enable("fields", 1.0f);
    animation->Sample();
    EXPECT_FLOAT_EQ(probe->volume, 0.5f);
    EXPECT_FLOAT_EQ(probe->pitch, 2.0f);
    EXPECT_FLOAT_EQ(other->volume, 0.25f);
    // Two fields were written on this probe but a single call with mode 0 is expected, so the
    // finish-load has to wait until the target's fields are written.
    EXPECT_EQ(probe->finishLoads, (std::vector<int>{0}));
    EXPECT_EQ(other->finishLoads, (std::vector<int>{0}));
}
}  // namespace

