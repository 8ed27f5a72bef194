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
#include "Runtime/Mono/ManagedHeapLiveness.h"
#include "Runtime/Mono/MonoManager.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"

namespace
{
/// "Namespace.Class::method" of every internal-call method of the image.
std::set<std::string> InternalCallsOf(MonoImage* image)
{
    std::set<std::string> names;
    const int rows = mono_image_get_table_rows(image, MONO_TABLE_TYPEDEF);
    for (int row = 1; row <= rows; ++row)
    {
        MonoClass* klass = mono_class_get(image, MONO_TOKEN_TYPE_DEF | uint32_t(row));
        if (!klass)
            continue;
        void* iterator = nullptr;
        while (MonoMethod* method = mono_class_get_methods(klass, &iterator))
        {
            uint32_t implementation = 0;
            mono_method_get_flags(method, &implementation);
            if (!(implementation & MONO_METHOD_IMPL_ATTR_INTERNAL_CALL))
                continue;
            std::string space = mono_class_get_namespace(klass);
            names.insert((space.empty() ? "" : space + ".") + mono_class_get_name(klass) + "::" +
                         mono_method_get_name(method));
        }
    }
    return names;
}

MonoObject* NewWrapper(const char* className, int32_t instanceId, Object* cached)
{
    MonoObject* wrapper = mono_object_new(mono_domain_get(), mono_test::EngineClass(className));
    ScriptingObjectSetInstanceId(wrapper, instanceId);
    ScriptingObjectSetCachedPtr(wrapper, cached);
    return wrapper;
}
}  // namespace

TEST(BindingRegistrar, EveryInternalCallOfTheLoadedAssembliesIsRegisteredOnce)
{
    std::set<std::string> registered;
    for (const InternalCallEntry& entry : GetInternalCallTable())
    {
        EXPECT_TRUE(registered.insert(entry.name).second) << entry.name << " twice";
        EXPECT_NE(entry.handler, nullptr) << entry.name;
    }
    // The liveness walk's report call is registered by the runtime layer itself.
    registered.insert(kLivenessReportInternalCall);
    for (MonoImage* image : mono_test::Manager().GetScriptImages())
    {
        if (!image)
            continue;
        for (const std::string& name : InternalCallsOf(image))
            EXPECT_TRUE(registered.count(name)) << name << " has no registration";
    }
    EXPECT_FALSE(InternalCallsOf(mono_test::Manager().GetScriptImages()[0]).empty());
}

TEST(BindingFrame, AHandlerReachesTheEngineObjectByItsCachedPointerOrItsInstanceId)
{
    auto* gameObject = static_cast<Vorna::GameObject*>(
        CreateObjectFromCode(Vorna::GameObject::kClassId, 0, kMemBaseObject, 0));
    ASSERT_NE(gameObject, nullptr);
    for (Object* cached : {static_cast<Object*>(gameObject), static_cast<Object*>(nullptr)})
    {
        SCOPED_TRACE(cached ? "cached pointer" : "instance id");
        MonoObject* wrapper = NewWrapper("GameObject", gameObject->GetInstanceId(), cached);
        MonoString* name = mono_string_new(mono_domain_get(), cached ? "Deck" : "Bridge");
        void* setArguments[] = {wrapper, name};
        mono_test::CallGame("Fixture", "Calls", "SetNameOf", setArguments);
        EXPECT_STREQ(gameObject->GetName(), cached ? "Deck" : "Bridge");
        void* getArguments[] = {wrapper};
        EXPECT_EQ(mono_test::ToUTF8(mono_test::CallGame("Fixture", "Calls", "NameOf", getArguments)),
                  cached ? "Deck" : "Bridge");
    }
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
    const int32_t id = gameObject->GetInstanceId();
    DestroySingleObject(gameObject);
    MonoObject* wrapper = NewWrapper("GameObject", id, nullptr);
    void* arguments[] = {wrapper};
    MonoMethod* nameOf = mono_class_get_method_from_name(mono_test::GameClass("Fixture", "Calls"), "NameOf", 1);
    MonoObject* exception = nullptr;
    mono_runtime_invoke(nameOf, nullptr, arguments, &exception);
    ASSERT_NE(exception, nullptr);
    EXPECT_STREQ(mono_class_get_name(mono_object_get_class(exception)), "NullReferenceException");
    MonoMethod* getMessage = mono_class_get_method_from_name(mono_get_exception_class(), "get_Message", 0);
    MonoObject* inner = nullptr;
    EXPECT_EQ(mono_test::ToUTF8(mono_runtime_invoke(getMessage, exception, nullptr, &inner)), "");
}
