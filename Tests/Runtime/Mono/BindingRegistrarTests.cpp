// The registrar's table against the loaded assemblies, and the handler frame:
// the conversion of `this`, and the exception raised for a missing object.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/attrdefs.h>
#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/metadata.h>
#include <mono/metadata/object.h>
#include <mono/metadata/tokentype.h>

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingRegistrar.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Mono/MonoManager.h"
#include "Tests/Runtime/Mono/InternalCallNames.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"

namespace
{
// Builds the managed half by hand: mono_object_new only allocates, so no constructor runs and no
// native object is made. With a null cached pointer, the id is the one link to the native object.
MonoObject* NewWrapper(const char* className, int32_t instanceId, Object* cached)
{
    MonoObject* wrapper = mono_object_new(mono_domain_get(), mono_test::EngineClass(className));
    ScriptingObjectSetInstanceId(wrapper, instanceId);
    ScriptingObjectSetCachedPtr(wrapper, cached);
    return wrapper;
}
}  // namespace

TEST(BindingRegistrar, AProgramRegistersTheTablesOfTheLibrariesItLinksAndOnlyDeclaredCalls)
{
    // This program hands over the GUI's tables besides the bindings' own,
    // and links neither the shader nor the device bindings.
    std::set<std::string> registered;
    for (const InternalCallTable* table : GetInternalCallTables())
    {
        // rfind with position 0 can match only at the start of the name, which makes it a prefix
        // test.
        const std::string name = table->name;
        EXPECT_TRUE(name.rfind("Runtime/Bindings/Tables/", 0) == 0 || name.rfind("Runtime/IMGUI/ScriptBindings/", 0) == 0)
            << name;
        for (const InternalCallEntry& entry : table->entries)
        {
            // insert reports false for a name already in the set, so a call listed twice, in one
            // table or in two, fails here.
            EXPECT_TRUE(registered.insert(entry.name).second) << entry.name << " twice";
            EXPECT_NE(entry.handler, nullptr) << entry.name;
        }
    }
    EXPECT_TRUE(registered.count("VornaEngine.GUIStyle::Init"));
    EXPECT_FALSE(registered.count("VornaEngine.Material::GetFloat"));
    std::set<std::string> declared;
    for (MonoImage* image : mono_test::Manager().GetScriptImages())
        if (image)
            declared.merge(mono_test::InternalCallsOf(image));
    // The check goes one way: a handler needs a declaration, while a declared call without a
    // handler passes, as this program does not link every binding.
    for (const std::string& name : registered)
        EXPECT_TRUE(declared.count(name)) << name << " has a handler but no managed declaration";
    // Shows that the scan itself finds declarations in the first image.
    EXPECT_FALSE(mono_test::InternalCallsOf(mono_test::Manager().GetScriptImages()[0]).empty());
}

TEST(BindingFrame, AHandlerReachesTheEngineObjectByItsCachedPointerOrItsInstanceId)
{
    auto* gameObject = static_cast<Vorna::GameObject*>(
        CreateObjectFromCode(Vorna::GameObject::kClassId, 0, kMemBaseObject, 0));
    ASSERT_NE(gameObject, nullptr);
    // The first round offers the pointer, the second only the id. Each round uses its own name, so
    // the second cannot pass on the "Deck" left by the first.
    for (Object* cached : {static_cast<Object*>(gameObject), static_cast<Object*>(nullptr)})
    {
        SCOPED_TRACE(cached ? "cached pointer" : "instance id");
        MonoObject* wrapper = NewWrapper("GameObject", gameObject->GetInstanceId(), cached);
        MonoString* name = mono_string_new(mono_domain_get(), cached ? "Deck" : "Bridge");
        // Reference-type arguments are handed to Mono as the object pointers themselves, not as
        // their addresses.
        void* setArguments[] = {wrapper, name};
        mono_test::CallGame("Fixture", "Calls", "SetNameOf", setArguments);
        EXPECT_STREQ(gameObject->GetName(), cached ? "Deck" : "Bridge");
        void* getArguments[] = {wrapper};
        EXPECT_EQ(mono_test::ToUTF8(mono_test::CallGame("Fixture", "Calls", "NameOf", getArguments)),
                  cached ? "Deck" : "Bridge");
    }
    // No BehaviourWorld cleans up in this test, so the object is destroyed by hand.
    DestroySingleObject(gameObject);
}

TEST(BindingFrame, AMissingObjectRaisesNullReferenceExceptionWithAnEmptyMessage)
{
    // Each call raises from a handler; under the address sanitizer any text
    // the handler held and did not free would be reported as a leak.
    for (const char* method : {"NameOfUnbound", "SetNameOfUnbound"})
        EXPECT_EQ(mono_test::ToUTF8(mono_test::CallGame("Fixture", "Calls", method, nullptr)), "NullReferenceException:")
            << method;

    auto* gameObject = static_cast<Vorna::GameObject*>(
        CreateObjectFromCode(Vorna::GameObject::kClassId, 0, kMemBaseObject, 0));
    // The id must be read before the object goes. The wrapper then carries an id that no longer
    // leads to an object and has no cached pointer to fall back on.
    const int32_t id = gameObject->GetInstanceId();
    DestroySingleObject(gameObject);
    MonoObject* wrapper = NewWrapper("GameObject", id, nullptr);
    void* arguments[] = {wrapper};
    MonoMethod* nameOf = mono_class_get_method_from_name(mono_test::GameClass("Fixture", "Calls"), "NameOf", 1);
    MonoObject* exception = nullptr;
    // Invoked directly rather than through CallGame, because the test needs the exception object
    // itself to check its class and message.
    mono_runtime_invoke(nameOf, nullptr, arguments, &exception);
    ASSERT_NE(exception, nullptr);
    EXPECT_STREQ(mono_class_get_name(mono_object_get_class(exception)), "NullReferenceException");
    // mono_runtime_invoke does no virtual dispatch, so this runs the getter of System.Exception
    // itself.
    MonoMethod* getMessage = mono_class_get_method_from_name(mono_get_exception_class(), "get_Message", 0);
    MonoObject* inner = nullptr;
    EXPECT_EQ(mono_test::ToUTF8(mono_runtime_invoke(getMessage, exception, nullptr, &inner)), "");
}
