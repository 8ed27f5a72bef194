// A scriptable object made by a script with `new`: the warning, then an
// engine side like that of a loaded one, bound to the managed object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/ScriptingManager.h"
#include "Runtime/Mono/ScriptingObjectServices.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Tests/Runtime/Mono/BehaviourTestSupport.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"
#include "Tests/Support/LogCapture.h"

using behaviour_test::BehaviourWorld;
using behaviour_test::LifeCycleClass;
using behaviour_test::MakeScript;
using behaviour_test::ReportsOf;

TEST(ScriptableObjectCreationTest, NewOnAScriptableObjectClassWarnsAndMakesALiveObject)
{
    SetPlayModeActive(true);
    BehaviourWorld world;
    MonoClass* klass = LifeCycleClass("Settings");
    ASSERT_NE(klass, nullptr);
    MonoScript* script = MakeScript("Settings");
    ASSERT_NE(script, nullptr);
    // The scripts a build made are the scripting manager's run-time scripts.
    GetScriptingManager()->RegisterRuntimeScript(*script);

    MonoObject* managed = mono_object_new(mono_domain_get(), klass);
    LogCapture log;
    CreateScriptableObjectFromNew(managed);
    const int id = ScriptingObjectGetInstanceId(managed);
    ASSERT_NE(id, 0) << log.ConsoleText();
    EXPECT_EQ(log.Count("must be instantiated using the ScriptableObject.CreateInstance method instead of new Settings."), 1);

    auto* behaviour = dynamic_cast<MonoBehaviour*>(FindLoadedObject(id));
    ASSERT_NE(behaviour, nullptr);
    EXPECT_EQ(behaviour->GetClassId(), MonoBehaviour::kClassId);
    EXPECT_EQ(behaviour->GetGameObject(), nullptr);
    EXPECT_EQ(behaviour->GetInstance(), managed) << "the managed object is its instance";
    EXPECT_EQ(ReportsOf(id), (std::vector<std::string>{"Awake", "OnEnable"}));

    // A second call finds the engine side and does nothing.
    CreateScriptableObjectFromNew(managed);
    EXPECT_EQ(ScriptingObjectGetInstanceId(managed), id);
    EXPECT_EQ(log.Count("must be instantiated using"), 1);
}
