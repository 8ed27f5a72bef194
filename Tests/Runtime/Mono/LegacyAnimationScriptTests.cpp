// Legacy animation over this program's runtime and fixture scripts: curves
// bound to script fields (by behaviour and offset, written into whatever
// instance the behaviour holds), the script class match, and a state's
// managed wrapper losing its pointer when the state goes.
#include <gtest/gtest.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include <vector>

#include "Runtime/Animation/AnimationBinder.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Player/TimeManager.h"
#include "Tests/Runtime/Mono/BehaviourTestSupport.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"

using behaviour_test::AddScript;
using behaviour_test::BehaviourWorld;
using behaviour_test::LifeCycleClass;
using behaviour_test::MakeGameObject;
using behaviour_test::MakeScript;

namespace
{
// Reads a field through the class the instance has at that moment, so it still works after the
// behaviour has changed script. The runtime copies the field's raw bytes into value, so T must
// have the managed field's size: the bool "open" is read as uint8_t. The behaviour must have an
// instance and its class must have the field.
template <class T>
T FieldOf(MonoBehaviour& behaviour, const char* name)
{
    MonoObject* instance = behaviour.GetInstance();
    T value{};
    mono_field_get_value(instance, mono_class_get_field_from_name(mono_object_get_class(instance), name), &value);
    return value;
}

class LegacyAnimationScripts : public testing::Test
{
protected:
    BehaviourWorld world;
    AnimationBinder binder;
};
}  // namespace

TEST_F(LegacyAnimationScripts, ScriptFieldsBindByOffsetAndFollowTheInstance)
{
    Vorna::GameObject* holder = MakeGameObject("holder");
    Transform& root = *holder->GetTransform();
    MonoScript* fields = MakeScript("AnimatedFields");
    MonoScript* unrelated = MakeScript("UnrelatedFields");
    // Added before the behaviour under test, so a binding that took the first script with a
    // "speed" field would land here and not on the script the curve names.
    MonoBehaviour* other = AddScript(*holder, unrelated);
    MonoBehaviour* behaviour = AddScript(*holder, fields);
    ASSERT_NE(behaviour->GetInstance(), nullptr);

    struct Case
    {
        MonoScript* script;
        const char* attribute;
        bool binds;
        uint32_t kind;
    };
    // "speed" exists in both scripts and binds to the one given; with a null script it binds to
    // neither. The kind is 0 in the rows that do not bind, and the loop moves on before comparing
    // it.
    const Case kCases[] = {
        {fields, "speed", true, 5},   {fields, "open", true, 6},    {fields, "count", false, 0},
        {fields, "missing", false, 0}, {unrelated, "speed", true, 5}, {nullptr, "speed", false, 0},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.attribute);
        LegacyBoundCurve bound;
        ASSERT_EQ(binder.BindCurve(CurveID("", 114, c.attribute, c.script), root, bound), c.binds);
        if (!c.binds)
            continue;
        EXPECT_EQ(uint32_t(bound.GetKind()), c.kind);
        EXPECT_EQ(bound.targetPtr, nullptr) << "no address into the managed heap is kept";
        // A managed object starts with its header, so no instance field can sit at offset 0.
        EXPECT_GT(bound.fieldOffset, 0);
        EXPECT_EQ(bound.targetObject, c.script == fields ? behaviour : other);
    }

    // These two curves are bound once and used to the end of the test. Each later write has to
    // find the behaviour's present instance by itself.
    LegacyBoundCurve speed;
    LegacyBoundCurve open;
    ASSERT_TRUE(binder.BindCurve(CurveID("", 114, "speed", fields), root, speed));
    ASSERT_TRUE(binder.BindCurve(CurveID("", 114, "open", fields), root, open));
    EXPECT_TRUE(AnimationBinder::SetFloatValue(speed, 4.5f));
    EXPECT_TRUE(AnimationBinder::SetFloatValue(open, 0.5f));
    EXPECT_EQ(FieldOf<float>(*behaviour, "speed"), 4.5f);
    EXPECT_EQ(FieldOf<uint8_t>(*behaviour, "open"), 1);
    EXPECT_EQ(FieldOf<float>(*other, "speed"), 3.0f);

    // A new instance of the same class (as after the collector moved the
    // old one): the write lands in it.
    MonoObject* before = behaviour->GetInstance();
    behaviour->RebuildManagedInstance();
    ASSERT_NE(behaviour->GetInstance(), before);
    // Back at 1.5, the value a new instance starts with, and not the 4.5 written before. The -2
    // that follows can therefore only come from the old binding writing into the new instance.
    EXPECT_EQ(FieldOf<float>(*behaviour, "speed"), 1.5f);
    EXPECT_TRUE(AnimationBinder::SetFloatValue(speed, -2.0f));
    EXPECT_EQ(FieldOf<float>(*behaviour, "speed"), -2.0f);
    // The conversion to bool is not a plain test against zero: 0.5 wrote 1 above, while 0.0005
    // writes 0 here.
    EXPECT_TRUE(AnimationBinder::SetFloatValue(open, 0.0005f));
    EXPECT_EQ(FieldOf<uint8_t>(*behaviour, "open"), 0);

    // An instance of another class, or none: nothing is written.
    behaviour->SetScript(PPtr<MonoScript>(unrelated));
    // The new class has a "speed" field as well, but the offset was worked out for AnimatedFields.
    // The write has to be refused on the class, and the field keeps its 3.
    EXPECT_FALSE(AnimationBinder::SetFloatValue(speed, 8.0f));
    EXPECT_EQ(FieldOf<float>(*behaviour, "speed"), 3.0f);
    behaviour->ReleaseManagedInstance();
    EXPECT_FALSE(AnimationBinder::SetFloatValue(speed, 8.0f));
}

TEST_F(LegacyAnimationScripts, AScriptCurveBindsTheFirstScriptOfItsClassOrASubclass)
{
    Vorna::GameObject* holder = MakeGameObject("holder");
    MonoScript* base = MakeScript("AnimatedFields");
    MonoScript* derived = MakeScript("AnimatedFieldsChild");
    AddScript(*holder, MakeScript("UnrelatedFields"));
    MonoBehaviour* child = AddScript(*holder, derived);
    // Comes after the child on the holder. A lookup that asked for exactly the script's class
    // would pass over the child and return this one.
    MonoBehaviour* plain = AddScript(*holder, base);

    LegacyBoundCurve bound;
    ASSERT_TRUE(binder.BindCurve(CurveID("", 114, "speed", base), *holder->GetTransform(), bound));
    EXPECT_EQ(bound.targetObject, child) << "the subclass comes first";
    ASSERT_TRUE(binder.BindCurve(CurveID("", 114, "extra", derived), *holder->GetTransform(), bound));
    EXPECT_EQ(bound.targetObject, child);
    // The fields are the matched behaviour's own.
    ASSERT_TRUE(binder.BindCurve(CurveID("", 114, "extra", base), *holder->GetTransform(), bound));
    EXPECT_EQ(bound.targetObject, child);
    (void)plain;
}

TEST_F(LegacyAnimationScripts, ADestroyedStateClearsItsWrappersPointerAndReleasesTheHandle)
{
    MonoClass* wrapperClass = LifeCycleClass("NativeRecordWrapper");
    ASSERT_NE(wrapperClass, nullptr);
    auto* state = new AnimationState();
    // Only the address of the handle slot is passed in, never the state itself. That m_Ptr then
    // equals the state's address shows that the slot lies at the very start of the state.
    MonoObject* wrapper = ScriptingObjectCache::GetOrCreate(state->GetScriptingHandleSlot(), wrapperClass);
    ASSERT_NE(wrapper, nullptr);
    const ScriptingGCHandle handle = *state->GetScriptingHandleSlot();
    ASSERT_NE(handle, 0u);
    // Our own handle keeps the wrapper for the check.
    const ScriptingGCHandle keep = ScriptingGCHandleNew(wrapper);
    MonoClassField* pointer = mono_class_get_field_from_name(wrapperClass, "m_Ptr");
    void* native = nullptr;
    mono_field_get_value(wrapper, pointer, &native);
    EXPECT_EQ(native, static_cast<void*>(state)) << "the handle is the state's first word";

    delete state;
    // The wrapper is fetched again through the kept handle, since the collector may have moved it
    // and the plain pointer from before would then be stale.
    mono_field_get_value(ScriptingGCHandleGetTarget(keep), pointer, &native);
    EXPECT_EQ(native, nullptr);
    ScriptingGCHandleFree(keep);
}

TEST_F(LegacyAnimationScripts, EnablingAStateCountsFromTheTimeManagersCurrentTime)
{
    // The clock has to be past zero first, or a state that kept a starting time of 0 would pass
    // the comparison below.
    world.RunFrames(3, 0.25);
    TimeManager* time = GetTimeManager();
    ASSERT_NE(time, nullptr);
    const double now = time->GetCurTime();
    ASSERT_GT(now, 0.0);
    AnimationState state;
    state.Init("s", nullptr, 0.0, kWrapLoop, false);
    state.SetEnabled(true);
    EXPECT_EQ(state.GetLastGlobalTime(), now);
    EXPECT_TRUE(state.IsEnabled());
    // Already enabled: the time stays.
    world.RunFrames(1, 0.25);
    // Another frame has run since the first call, so a second enable that took the time again
    // would no longer match now.
    state.SetEnabled(true);
    EXPECT_EQ(state.GetLastGlobalTime(), now);
    state.SetEnabled(false);
    EXPECT_EQ(state.GetLastGlobalTime(), now);
    EXPECT_FALSE(state.IsEnabled());
}
