// AnimationClip in memory: its registration, the time range and its cache,
// events, curve editing with its texts, the change notices and the hook,
// the consistency repair, destruction order, and copying a time range.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Serialize/CopyAndBlob/TypeRenaming.h"
#include "Tests/Runtime/Animation/AnimationClipTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Support/LogCapture.h"

using namespace clip_test;

namespace
{
AnimationEvent EventAt(float time, const char* function = "")
{
    AnimationEvent event;
    event.time = time;
    event.functionName = function;
    return event;
}

}  // namespace

TEST_F(AnimationClipTest, RegisteredFromItsRowWithItsOlderFieldNames)
{
    const ClassInfo* info = ClassIdToRtti(AnimationClip::kClassId);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->name, "AnimationClip");
    EXPECT_FALSE(info->isAbstract);
    ASSERT_NE(info->base, nullptr);
    EXPECT_EQ(info->base->classId, 207);
    Object* made = CreateObjectFromCode(AnimationClip::kClassId, 0, kMemBaseObject, 0);
    ASSERT_NE(dynamic_cast<AnimationClip*>(made), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(made) % 16, 0u);
    // The lookup takes the current field name and gives back the older ones, so data stored under
    // m_UseCompression can be matched to m_Compressed.
    const std::vector<const char*> compressed = FindOldFieldNames("AnimationClip", "m_Compressed");
    ASSERT_EQ(compressed.size(), 1u);
    EXPECT_STREQ(compressed[0], "m_UseCompression");
    const std::vector<const char*> settings = FindOldFieldNames("AnimationClip", "m_AnimationClipSettings");
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_STREQ(settings[0], "m_MuscleClipInfo");
    DestroySingleObject(made);
}

TEST_F(AnimationClipTest, DefaultsOfANewClip)
{
    AnimationClip* clip = MakeClip();
    EXPECT_EQ(clip->GetSampleRate(), 60.0f);
    EXPECT_FALSE(clip->IsCompressed());
    EXPECT_TRUE(clip->GetUseHighQualityCurve());
    EXPECT_EQ(clip->GetWrapMode(), 0);
    EXPECT_EQ(clip->GetAnimationType(), 1);
    EXPECT_FALSE(clip->IsAnimatorMotion());
    EXPECT_EQ(clip->GetClipConstant(), nullptr);
    // A null constant and a size of 0 go together. Other tests here set a size and then write the
    // clip, which is what gives it a constant.
    EXPECT_EQ(clip->GetMuscleClipSize(), 0u);
    // Until its first change notice or its finish-load step.
    EXPECT_EQ(clip->GetCachedRange(), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(clip->GetClipAllocator().GetBlockSize(), 4096u);
}

TEST_F(AnimationClipTest, IsAnimatorMotionForGenericAndHumanoid)
{
    AnimationClip* clip = MakeClip();
    // Types 2 and 3 count as animator motion. 0 and 4 sit just outside the range 1 to 3 and must
    // give false, like type 1.
    const std::pair<int, bool> kCases[] = {{1, false}, {2, true}, {3, true}, {0, false}, {4, false}};
    for (auto [type, animator] : kCases)
    {
        clip->SetAnimationType(type);
        EXPECT_EQ(clip->IsAnimatorMotion(), animator) << type;
    }
}

TEST_F(AnimationClipTest, RangeOfCurvesObjectReferencesAndEvents)
{
    // The float keys are pairs of time and value, while reference keys and events are times alone.
    // The last field is the expected start and end of the range.
    struct Case
    {
        const char* name;
        float sampleRate;
        std::vector<std::pair<float, float>> floatKeys;
        std::vector<float> referenceKeys;
        std::vector<float> events;
        std::pair<float, float> range;
    };
    // A reference key lasts one frame, so a key at 2 s with 10 frames per second ends at 2 + 1/10
    // = 2.1. Events add no frame: one at 2.5 alone gives 2.5 to 2.5. With nothing at all the range
    // is 0 to 1. A rate of 1e-40 is above 0, but its frame of 1e40 s overflows a float to
    // infinity, so it falls back to 1/60 like 0 and -5.
    const Case kCases[] = {
        {"nothing", 60, {}, {}, {}, {0.0f, 1.0f}},
        {"one reference key at 2 s, 10 per second", 10, {}, {2.0f}, {}, {2.0f, 2.1f}},
        {"events widen the curves", 60, {{1, 0}, {2, 1}}, {}, {0.5f, 3.0f}, {0.5f, 3.0f}},
        {"events inside the curves", 60, {{0, 0}, {4, 1}}, {}, {1.0f}, {0.0f, 4.0f}},
        {"a key-less float curve adds nothing", 60, {}, {}, {2.5f}, {2.5f, 2.5f}},
        {"a rate of 0 frames at 60", 0, {}, {1.0f}, {}, {1.0f, 1.0f + 1.0f / 60.0f}},
        {"a negative rate frames at 60", -5, {}, {1.0f}, {}, {1.0f, 1.0f + 1.0f / 60.0f}},
        {"a rate without a finite frame frames at 60", 1e-40f, {}, {1.0f}, {}, {1.0f, 1.0f + 1.0f / 60.0f}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        AnimationClip* clip = MakeClip();
        clip->SetSampleRate(c.sampleRate);
        // An empty key list normally means no curve, so the one case that wants a curve without
        // keys is picked by its name. If that case is renamed without "key-less", the curve is no
        // longer added and the case stops testing it.
        if (!c.floatKeys.empty() || std::string(c.name).find("key-less") != std::string::npos)
        {
            AnimationCurve curve = Line(c.floatKeys);
            clip->SetCurve("", 23, PPtr<MonoScript>(), "m_Enabled", &curve);
        }
        if (!c.referenceKeys.empty())
        {
            clip->GetPPtrCurves().emplace_back();
            for (float t : c.referenceKeys)
                clip->GetPPtrCurves().back().curve.push_back(PPtrKeyframe{t, PPtr<Object>()});
        }
        for (float t : c.events)
            clip->AddEvent(EventAt(t));
        // Reference keys are pushed straight into the clip's vector, which tells the clip nothing.
        // This call drops the cached range, so that GetRange works it out from the present
        // content.
        clip->ClipWasModified();
        const std::pair<float, float> range = clip->GetRange();
        EXPECT_FLOAT_EQ(range.first, c.range.first);
        EXPECT_FLOAT_EQ(range.second, c.range.second);
        EXPECT_EQ(clip->GetSampleRate(), c.sampleRate) << "the stored rate stays";
        DestroySingleObject(clip);
    }
}

TEST_F(AnimationClipTest, CachedRangeSurvivesRateChangesAndContinuityUntilTheNextNotice)
{
    AnimationClip* clip = MakeClip();
    clip->GetPPtrCurves().emplace_back();
    clip->GetPPtrCurves().back().curve.push_back(PPtrKeyframe{2.0f, PPtr<Object>()});
    clip->ClipWasModified();
    ASSERT_FLOAT_EQ(clip->GetRange().second, 2.0f + 1.0f / 60.0f);

    // The new rate alone does not drop the cache. The end stays at 2 + 1/60, although a frame is
    // now 1/10 s long.
    clip->SetSampleRate(10.0f);
    EXPECT_FLOAT_EQ(clip->GetRange().second, 2.0f + 1.0f / 60.0f);
    // Earlier calls have left hook entries, so the journal is emptied to see what the continuity
    // step alone adds.
    Journal().clear();
    clip->EnsureQuaternionContinuity();
    EXPECT_FLOAT_EQ(clip->GetRange().second, 2.0f + 1.0f / 60.0f);
    // The hook only: no notice.
    EXPECT_EQ(Journal(), std::vector<std::string>{"hook " + std::to_string(clip->GetInstanceId()) + " 0"});

    // Passing false drops the cached range as well, so the end is worked out again with the rate
    // of 10: 2 + 1/10 = 2.1.
    clip->ClipWasModified(false);
    EXPECT_FLOAT_EQ(clip->GetRange().second, 2.1f);
}

TEST_F(AnimationClipTest, EnsureQuaternionContinuityFlipsKeysAndKeepsTheConstant)
{
    AnimationClip* clip = MakeClip();
    clip->GetRotationCurves().emplace_back();
    AnimationCurveQuaternion& curve = clip->GetRotationCurves().back().curve;
    // The two keys hold the same rotation with opposite signs, which is the case where blending
    // the raw components would go wrong.
    curve.AddKey(KeyframeTpl<Quaternionf>(0.0f, Quaternionf(0, 0, 0, 1)));
    curve.AddKey(KeyframeTpl<Quaternionf>(1.0f, Quaternionf(0, 0, 0, -1)));
    // The write below creates a constant for a clip with a muscle clip size, so the size has to be
    // set first.
    clip->SetMuscleClipSize(8);
    std::vector<uint8_t> bytes = WriteObject(*clip);  // gives the clip a constant
    ASSERT_NE(clip->GetClipConstant(), nullptr);
    kelvora::clip::ClipMuscleConstant* constant = clip->GetClipConstant();

    // Key 0 (w = 1) against the last key (w = -1) has a negative dot product, so key 0 turns to
    // -1. Key 1 then agrees with key 0 and stays. Had the pass started from key 0 as it is, both
    // would end at +1, so the signs below tell the two ways apart.
    clip->EnsureQuaternionContinuity();
    // The first key is compared with the last one.
    EXPECT_EQ(curve.GetKey(0).value.w, -1.0f);
    EXPECT_EQ(curve.GetKey(1).value.w, -1.0f);
    // The same pointer shows that this step keeps the constant, unlike SetCurve, ClearCurves and
    // AddEvent, which discard it.
    EXPECT_EQ(clip->GetClipConstant(), constant);
}

// Events stay sorted by time, and a new one goes in before those of equal time. "new" is added
// after "old" at 1.0 and still comes out ahead of it, so adding several events at one time
// reverses their order.
TEST_F(AnimationClipTest, AnEventAtAnExistingTimeGoesFirst)
{
    AnimationClip* clip = MakeClip();
    clip->AddEvent(EventAt(1.0f, "old"));
    clip->AddEvent(EventAt(0.5f, "early"));
    clip->AddEvent(EventAt(1.0f, "new"));
    clip->AddEvent(EventAt(2.0f, "late"));
    std::vector<std::string> order;
    for (const AnimationEvent& e : clip->GetEvents())
        order.push_back(e.functionName);
    EXPECT_EQ(order, (std::vector<std::string>{"early", "new", "old", "late"}));
    EXPECT_TRUE(clip->HasEvents());
}

TEST_F(AnimationClipTest, EventsInASweep)
{
    // The fired times are listed in firing order, which differs from time order when the sweep
    // wraps.
    struct Case
    {
        const char* name;
        std::vector<float> events;
        float from, to;
        std::vector<float> fired;
    };
    // A forward sweep takes the times above from and up to and including to, so an event at 0.25
    // does not fire again when the next sweep starts there. A start of exactly 0 also takes an
    // event at 0, which nothing else would fire on the first pass. With from above to, as in 0.9
    // to 0.1, the times after 0.9 come first, then those from 0 on that are below 0.1, so the
    // event at 0.1 itself stays out.
    const Case kCases[] = {
        {"from 0 fires an event at 0", {0.0f, 0.5f}, 0.0f, 0.5f, {0.0f, 0.5f}},
        {"from above 0 leaves the start out", {0.0f, 0.5f}, 0.2f, 0.5f, {0.5f}},
        {"wrapped: the end, then the start, not the end time", {0.0f, 0.05f, 0.1f, 0.95f}, 0.9f, 0.1f,
         {0.95f, 0.0f, 0.05f}},
        {"equal times fire nothing", {0.0f, 0.5f}, 0.5f, 0.5f, {}},
        {"equal times at 0 fire nothing", {0.0f}, 0.0f, 0.0f, {}},
        {"an event at from is not fired again", {0.25f, 0.5f}, 0.25f, 1.0f, {0.5f}},
        {"no events", {}, 0.0f, 1.0f, {}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        AnimationClip* clip = MakeClip();
        for (float t : c.events)
            clip->AddEvent(EventAt(t));
        std::vector<size_t> indices;
        clip->EventsInSweep(c.from, c.to, indices);
        std::vector<float> fired;
        // The sweep gives indices into the clip's event list, which are turned back into times
        // here. The times were stored from the same literals, so exact comparison works.
        for (size_t i : indices)
            fired.push_back(clip->GetEvents()[i].time);
        EXPECT_EQ(fired, c.fired);
        DestroySingleObject(clip);
    }
}

TEST_F(AnimationClipTest, SetCurveOnTransformsAndItsTexts)
{
    // The four counts are the curves of each kind expected after the call. The last field tells
    // whether the call must leave something in the journal.
    struct Case
    {
        const char* name;
        int classID;
        const char* attribute;
        bool remove;
        const char* error;  // "" for none
        size_t rotations, positions, scales, floats;
        bool notice;
    };
    // With class 4 the attribute picks the curve list: rotation, position and scale go to their
    // own lists, and another property such as m_Father becomes a float curve. Position has no w,
    // yet its entry is appended before the letter is checked, hence one position curve together
    // with an error and no notice. Removal works on a whole transform curve, so naming one
    // component gives an error. Removing a curve that does not exist is silent and sends no
    // notice.
    const Case kCases[] = {
        {"not a component", -1, "m_LocalPosition.x", false,
         "Can't assign curve because the type does not inherit from Component.", 0, 0, 0, 0, false},
        {"rotation w", 4, "localRotation.w", false, "", 1, 0, 0, 0, true},
        {"position w", 4, "m_LocalPosition.w", false,
         "Can't assign curve because m_LocalPosition.w is not a valid Transform property.", 0, 1, 0, 0, false},
        {"scale y", 4, "m_LocalScale.y", false, "", 0, 0, 1, 0, true},
        {"other transform property", 4, "m_Father", false, "", 0, 0, 0, 1, true},
        {"one scale component removed", 4, "m_LocalScale.x", true,
         "Can't remove individual scale animation curve m_LocalScale.x you must remove the entire animation curve "
         "with m_LocalScale.",
         0, 0, 0, 0, false},
        {"one rotation component removed", 4, "localRotation.x", true,
         "Can't remove individual animation rotation curve localRotation.x you must remove the entire animation "
         "curve with m_LocalRotation.",
         0, 0, 0, 0, false},
        {"one position component removed", 4, "m_LocalPosition.z", true,
         "Can't remove individual position animation curve m_LocalPosition.z you must remove the entire animation "
         "curve with m_LocalPosition.",
         0, 0, 0, 0, false},
        {"removing a missing scale", 4, "m_LocalScale", true, "", 0, 0, 0, 0, false},
        {"removing a missing float curve", 23, "m_Enabled", true, "", 0, 0, 0, 0, false},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        AnimationClip* clip = MakeClip();
        ClipUser* user = Make<ClipUser>();
        clip->AddObjectUser(user->users);
        AnimationCurve curve = Line({{0, 1}, {1, 2}});
        // Emptied after the clip, the user and their link are set up, so that entries found later
        // come from SetCurve.
        Journal().clear();
        LogCapture log;
        LogContextCapture contexts;
        // A null curve is the request to remove; any other pointer sets the curve.
        clip->SetCurve("hips/knee", c.classID, PPtr<MonoScript>(), c.attribute, c.remove ? nullptr : &curve);
        const std::vector<LogCapture::Entry> entries = log.Entries();
        // The other branch reads entries[0] just when its check fails, since gtest evaluates the
        // streamed message only then. An empty list is therefore not indexed.
        if (*c.error)
        {
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].message, c.error);
            EXPECT_EQ(entries[0].type, LogType_Error);
            ASSERT_EQ(contexts.Entries().size(), 1u);
            EXPECT_EQ(contexts.Entries()[0].context, 0);
        }
        else
            EXPECT_TRUE(entries.empty()) << entries[0].message;
        EXPECT_EQ(clip->GetRotationCurves().size(), c.rotations);
        EXPECT_EQ(clip->GetPositionCurves().size(), c.positions);
        EXPECT_EQ(clip->GetScaleCurves().size(), c.scales);
        EXPECT_EQ(clip->GetFloatCurves().size(), c.floats);
        // The user's notice and the hook both write to the journal, so an empty one means that
        // neither ran.
        EXPECT_EQ(!Journal().empty(), c.notice);
        if (c.positions)
        {
            // The curve appended for a bad letter stays, empty.
            EXPECT_EQ(clip->GetPositionCurves()[0].path, "hips/knee");
            EXPECT_EQ(clip->GetPositionCurves()[0].curve.GetKeyCount(), 0);
        }
        if (c.rotations)
        {
            // The curve values are 1 and 2, and the attribute named w, so key 1 has w = 2 while x,
            // which was not set, stays 0.
            const AnimationCurveQuaternion& rotation = clip->GetRotationCurves()[0].curve;
            ASSERT_EQ(rotation.GetKeyCount(), 2);
            EXPECT_EQ(rotation.GetKey(1).value.w, 2.0f);
            EXPECT_EQ(rotation.GetKey(1).value.x, 0.0f);
        }
        if (c.scales)
            EXPECT_EQ(clip->GetScaleCurves()[0].curve.GetKey(0).value.y, 1.0f);
        DestroySingleObject(clip);
        DestroySingleObject(user);
    }
}

TEST_F(AnimationClipTest, RemovingWholeTransformCurvesErasesThePathOnly)
{
    AnimationClip* clip = MakeClip();
    AnimationCurve curve = Line({{0, 1}, {1, 2}});
    clip->SetCurve("a", 4, PPtr<MonoScript>(), "m_LocalScale.x", &curve);
    // The spellings with and without the m_ prefix reach the same list: "b" is set as localScale.z
    // and later removed as localScale.
    clip->SetCurve("b", 4, PPtr<MonoScript>(), "localScale.z", &curve);
    clip->SetCurve("a", 4, PPtr<MonoScript>(), "m_LocalRotation.x", &curve);
    ASSERT_EQ(clip->GetScaleCurves().size(), 2u);
    // The name without a component removes the whole curve, but just for this path and kind. "b"
    // keeps its scale and "a" keeps its rotation, which is checked at the end.
    clip->SetCurve("a", 4, PPtr<MonoScript>(), "m_LocalScale", nullptr);
    ASSERT_EQ(clip->GetScaleCurves().size(), 1u);
    EXPECT_EQ(clip->GetScaleCurves()[0].path, "b");
    clip->SetCurve("b", 4, PPtr<MonoScript>(), "localScale", nullptr);
    EXPECT_TRUE(clip->GetScaleCurves().empty());
    EXPECT_EQ(clip->GetRotationCurves().size(), 1u);
}

TEST_F(AnimationClipTest, FloatCurvesAreKeyedByClassPathAttributeAndScript)
{
    AnimationClip* clip = MakeClip();
    AnimationCurve one = Line({{0, 1}});
    AnimationCurve two = Line({{0, 2}, {3, 4}});
    // A mode set on the second curve alone shows that replacing takes over the infinity mode as
    // well as the keys.
    two.SetPostInfinity(2);
    // No script is created for id 77. The test needs just the id held by the pointer, to tell one
    // curve from another.
    const PPtr<MonoScript> script = PPtr<MonoScript>::FromInstanceId(77);
    // The next three calls differ from this one in class and script, in path, and in attribute, so
    // each adds a curve instead of replacing one.
    clip->SetCurve("p", 23, PPtr<MonoScript>(), "m_Enabled", &one);
    clip->SetCurve("p", 114, script, "m_Enabled", &one);
    clip->SetCurve("q", 23, PPtr<MonoScript>(), "m_Enabled", &one);
    clip->SetCurve("p", 23, PPtr<MonoScript>(), "m_Other", &one);
    ASSERT_EQ(clip->GetFloatCurves().size(), 4u);
    // All four parts of the key match the second curve, so it is overwritten in place. The count
    // stays 4 and the curve keeps index 1.
    clip->SetCurve("p", 114, script, "m_Enabled", &two);  // replaces
    ASSERT_EQ(clip->GetFloatCurves().size(), 4u);
    const FloatCurve& replaced = clip->GetFloatCurves()[1];
    EXPECT_EQ(replaced.script.GetInstanceId(), 77);
    EXPECT_EQ(replaced.classID, 114);
    EXPECT_EQ(replaced.curve.GetKeyCount(), 2);
    EXPECT_EQ(replaced.curve.GetPostInfinity(), 2);
    clip->SetCurve("p", 114, PPtr<MonoScript>(), "m_Enabled", nullptr);  // another script: not found
    EXPECT_EQ(clip->GetFloatCurves().size(), 4u);
    // With the right script the curve at index 1 is erased and the later ones move down, which
    // brings "q" from index 2 to index 1.
    clip->SetCurve("p", 114, script, "m_Enabled", nullptr);
    ASSERT_EQ(clip->GetFloatCurves().size(), 3u);
    EXPECT_EQ(clip->GetFloatCurves()[1].path, "q");
}

TEST_F(AnimationClipTest, EditsDiscardTheAnimatorDataAndTellTheUsersAndTheHook)
{
    AnimationClip* clip = MakeClip();
    ClipUser* user = Make<ClipUser>();
    clip->AddObjectUser(user->users);
    // One linked state makes the hook report a count of 1 for each edit.
    ClipStateNode node;
    clip->GetStateList().Append(node);
    const std::string clipId = std::to_string(clip->GetInstanceId());
    const std::string notice = "notice " + std::to_string(user->GetInstanceId());

    AnimationCurve curve = Line({{0, 1}, {2, 3}});
    const auto edits = std::vector<std::pair<const char*, std::function<void()>>>{
        {"SetCurve", [&] { clip->SetCurve("", 23, PPtr<MonoScript>(), "m_Enabled", &curve); }},
        {"ClearCurves", [&] { clip->ClearCurves(); }},
        {"AddEvent", [&] { clip->AddEvent(EventAt(0.5f)); }},
    };
    for (const auto& [name, edit] : edits)
    {
        SCOPED_TRACE(name);
        // Each edit throws the animator data away, so type, size, constant and bindings are set up
        // again on every pass. The size must come before the write, which creates the constant
        // from it.
        clip->SetAnimationType(2);
        clip->SetMuscleClipSize(32);
        WriteObject(*clip);  // the constant a write creates
        clip->GetBindingConstant().genericBindings.resize(2);
        clip->GetBindingConstant().pptrCurveMapping.resize(1);
        ASSERT_NE(clip->GetClipConstant(), nullptr);
        Journal().clear();
        edit();
        EXPECT_EQ(clip->GetClipConstant(), nullptr);
        EXPECT_EQ(clip->GetHeldClipConstant(), nullptr);
        EXPECT_EQ(clip->GetMuscleClipSize(), 0u);
        // The allocator must have no block left: dropping the constant also gives back the memory
        // it was held in.
        EXPECT_EQ(clip->GetClipAllocator().GetFirstBlock(), nullptr);
        EXPECT_EQ(clip->GetBindingConstant().genericBindings.size(), 0u);
        EXPECT_EQ(clip->GetBindingConstant().pptrCurveMapping.size(), 0u);
        // The users hear of an edit before the hook does. Destroying a clip has the opposite
        // order.
        EXPECT_EQ(Journal(), (std::vector<std::string>{notice, "hook " + clipId + " 1"}));
        // A start of +infinity and an end of -infinity mark the cache as empty. Any real time is
        // below the one and above the other, so GetRange can widen from there.
        EXPECT_EQ(clip->GetCachedRange(), std::make_pair(float(INFINITY), float(-INFINITY)));
    }
    EXPECT_FALSE(clip->GetEvents().empty()) << "ClearCurves keeps the events";
    // The node lives on the stack while the clip is not destroyed in this test, so the node leaves
    // the list before it goes out of scope.
    node.Unlink();
}

TEST_F(AnimationClipTest, CheckConsistencyRepairsTheAnimationTypeSilently)
{
    // Types 1 to 3 stay as they are, and anything else becomes 1.
    const std::pair<int, int> kCases[] = {{0, 1}, {4, 1}, {-7, 1}, {1, 1}, {2, 2}, {3, 3}};
    for (auto [stored, repaired] : kCases)
    {
        SCOPED_TRACE(stored);
        AnimationClip* clip = MakeClip();
        clip->SetMuscleClipSize(16);
        WriteObject(*clip);
        clip->GetBindingConstant().genericBindings.resize(1);
        // The type is set after the constant and the binding exist, so the check below has data to
        // drop or to keep.
        clip->SetAnimationType(stored);
        Journal().clear();
        LogCapture log;
        clip->CheckConsistency();
        EXPECT_EQ(clip->GetAnimationType(), repaired);
        // A repaired type costs the clip its animator data. Stored -7 becomes 1 with no constant
        // and no bindings, while stored 2 stays 2 and keeps its constant and its one binding.
        const bool kept = stored == repaired;
        EXPECT_EQ(clip->GetClipConstant() != nullptr, kept);
        EXPECT_EQ(clip->GetBindingConstant().genericBindings.size(), kept ? 1u : 0u);
        // The repair changes the type without a hook call, so code that follows the clip through
        // the hook does not hear of it.
        EXPECT_TRUE(Journal().empty());
        EXPECT_TRUE(log.Entries().empty());
        DestroySingleObject(clip);
    }
}

TEST_F(AnimationClipTest, DestructionDetachesStatesThenTellsUsersThenReleases)
{
    AnimationClip* clip = MakeClip();
    ClipUser* user = Make<ClipUser>();
    clip->AddObjectUser(user->users);
    ClipStateNode first, second;
    clip->GetStateList().Append(first);
    clip->GetStateList().Append(second);
    // A state's handler detaches on the null call.
    SetClipModifiedHook([](AnimationClip* c, ClipStateList& states) {
        // This hook just counts and leaves the nodes linked. That both are unlinked after the
        // destruction is therefore the work of the clip.
        int count = 0;
        for (ClipStateNode* node = states.First(); node; node = states.Next(*node))
            ++count;
        Journal().push_back("hook " + std::to_string(c ? c->GetInstanceId() : 0) + " " + std::to_string(count));
    });
    Journal().clear();
    DestroySingleObject(clip);
    // The hook runs first, with a null clip and both states still in the list, and the user is
    // told after it.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"hook 0 2", "notice " + std::to_string(user->GetInstanceId())}));
    EXPECT_FALSE(first.IsLinked());
    EXPECT_FALSE(second.IsLinked());
    // The link between clip and user is removed on the user's side too, so no entry for the
    // destroyed clip remains.
    EXPECT_EQ(user->users.GetEntryCount(), 0);
}

TEST_F(AnimationClipTest, FinishLoadKeepsTheConstantAndResetsTheRange)
{
    AnimationClip* clip = MakeClip();
    clip->SetMuscleClipSize(16);
    WriteObject(*clip);
    Journal().clear();
    // Finishing a load resets the cached range and calls the hook, but keeps the constant, which
    // an edit would discard. No user is registered here, so the journal can show just the hook.
    clip->FinishLoad(kFinishLoadLoaded);
    EXPECT_NE(clip->GetClipConstant(), nullptr);
    EXPECT_EQ(clip->GetCachedRange(), std::make_pair(float(INFINITY), float(-INFINITY)));
    EXPECT_EQ(Journal(), std::vector<std::string>{"hook " + std::to_string(clip->GetInstanceId()) + " 0"});
    // The clip has no curves or events, so working out the range from the emptied cache gives the
    // default of 0 to 1.
    EXPECT_EQ(clip->GetRange(), std::make_pair(0.0f, 1.0f));
}

TEST_F(AnimationClipTest, CopyClipRangeCopiesCurvesWithALoopFrame)
{
    AnimationClip* source = MakeClip("source");
    // A new clip has 60 frames per second, so 30 makes the source's rate visible in the length of
    // the loop frame.
    source->SetSampleRate(30.0f);
    AnimationCurve curve = Line({{0, 0}, {1, 1}, {2, 4}});
    // The two modes differ from each other and from the 8 expected in the copy, so a mode merely
    // carried over would show.
    curve.SetPreInfinity(2);
    curve.SetPostInfinity(4);
    source->SetCurve("arm", 4, PPtr<MonoScript>(), "m_LocalPosition.x", &curve);
    source->SetCurve("arm", 4, PPtr<MonoScript>(), "m_LocalRotation.w", &curve);
    source->SetCurve("arm", 4, PPtr<MonoScript>(), "m_LocalScale.y", &curve);
    source->SetCurve("body", 114, PPtr<MonoScript>::FromInstanceId(9), "m_Speed", &curve);
    // A different hash for each kind of curve shows that each copy takes the hash of its own
    // source curve.
    source->GetPositionCurves()[0].hash = 11;
    source->GetRotationCurves()[0].hash = 12;
    source->GetScaleCurves()[0].hash = 13;
    source->GetFloatCurves()[0].hash = 14;
    AnimationCurve shortCurve = Line({{0, 0}});
    source->SetCurve("tip", 23, PPtr<MonoScript>(), "m_Enabled", &shortCurve);  // one key: not copied
    source->GetPPtrCurves().emplace_back();
    // This key and the event below lie at 1.0, inside the copied range. Their absence from the
    // destination thus shows that neither kind is copied, not that the range left them out.
    source->GetPPtrCurves().back().curve.push_back(PPtrKeyframe{1.0f, PPtr<Object>()});
    source->AddEvent(EventAt(1.0f));

    AnimationClip* destination = MakeClip("destination");
    // The start is given after the end on purpose: the result still covers 0.5 to 1.5, so the
    // order of the two times does not matter.
    CopyClipRange(*source, *destination, 1.5f, 0.5f, true);
    ASSERT_EQ(destination->GetPositionCurves().size(), 1u);
    ASSERT_EQ(destination->GetRotationCurves().size(), 1u);
    ASSERT_EQ(destination->GetScaleCurves().size(), 1u);
    ASSERT_EQ(destination->GetFloatCurves().size(), 1u);
    EXPECT_TRUE(destination->GetPPtrCurves().empty());
    EXPECT_TRUE(destination->GetEvents().empty());

    const Vector3Curve& position = destination->GetPositionCurves()[0];
    EXPECT_EQ(position.path, "arm");
    EXPECT_EQ(position.hash, 11u);
    EXPECT_EQ(destination->GetRotationCurves()[0].hash, 12u);
    EXPECT_EQ(destination->GetScaleCurves()[0].hash, 13u);
    const FloatCurve& speed = destination->GetFloatCurves()[0];
    EXPECT_EQ(speed.path, "body");
    EXPECT_EQ(speed.attribute, "m_Speed");
    EXPECT_EQ(speed.classID, 114);
    EXPECT_EQ(speed.script.GetInstanceId(), 9);
    EXPECT_EQ(speed.hash, 14u);
    EXPECT_EQ(speed.curve.GetPreInfinity(), 8);
    EXPECT_EQ(speed.curve.GetPostInfinity(), 8);
    EXPECT_EQ(position.curve.GetPreInfinity(), 8);
    // 0.5 (split), 1 (key), 1.5 (split), shifted to 0; the loop key at 1 + 1/30.
    ASSERT_EQ(speed.curve.GetKeyCount(), 4);
    EXPECT_FLOAT_EQ(speed.curve.GetKey(0).time, 0.0f);
    EXPECT_FLOAT_EQ(speed.curve.GetKey(1).time, 0.5f);
    EXPECT_FLOAT_EQ(speed.curve.GetKey(2).time, 1.0f);
    EXPECT_FLOAT_EQ(speed.curve.GetKey(3).time, 1.0f + 1.0f / 30.0f);
    // The loop key repeats the first value one source frame after the end, so the copy ends on the
    // value it starts with.
    EXPECT_FLOAT_EQ(speed.curve.GetKey(3).value, speed.curve.GetKey(0).value);
    EXPECT_FLOAT_EQ(position.curve.GetKey(3).time, 1.0f + 1.0f / 30.0f);
}
