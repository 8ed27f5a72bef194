// The class and method caches over counting stand-ins of the provider and
// the factory: what each remembers, misses included, the search flags, the
// climb to base classes, and invalidation.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>
#include <mono/metadata/reflection.h>

#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingCaches.h"
#include "Runtime/Mono/ScriptingMethodFactory_Mono.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"

namespace
{
// Tests the caches by counting what gets past them: the provider and the factory pass each call on
// to the real runtime and add one to a counter, so an unchanged counter means the cache answered
// by itself. Class lookups go from ScriptingClassCache to the provider, method lookups from
// ScriptingMethodCache to the factory, once for each class tried on the climb. The fixture gives
// every test new counters and empty caches, and expected classes are fetched through mono_test,
// which leaves the counters alone.
class CountingProvider : public IScriptingTypeProvider
{
public:
    ScriptingClassPtr GetClass(const char* space, const char* name) override
    {
        // Counted before the answer is known, so a lookup that finds nothing counts too.
        ++lookups;
        return mono_test::Manager().GetClass(space, name);
    }
    int lookups = 0;
};

// Adds only the counters; the records come from the real factory, so tests can inspect their
// monoMethod, flags and parameters.
class CountingFactory : public ScriptingMethodFactory_Mono
{
public:
    ScriptingMethod* FindMethod(ScriptingClassPtr klass, const char* name, int flags) override
    {
        ++finds;
        return ScriptingMethodFactory_Mono::FindMethod(klass, name, flags);
    }
    ScriptingMethod* CreateMethod(MonoMethod* method) override
    {
        ++creates;
        return ScriptingMethodFactory_Mono::CreateMethod(method);
    }
    // Counted so that a test can set it against `creates` and see that invalidation gives back
    // every record.
    void ReleaseMethod(ScriptingMethod* method) override
    {
        ++releases;
        ScriptingMethodFactory_Mono::ReleaseMethod(method);
    }
    int finds = 0;
    int creates = 0;
    int releases = 0;
};

class ScriptingCacheTest : public testing::Test
{
protected:
    // The provider and the factory stand before the caches built over them: members are
    // constructed top down and destroyed in reverse, so the caches go first.
    CountingProvider m_Provider;
    CountingFactory m_Factory;
    ScriptingClassCache m_Classes{m_Provider};
    ScriptingMethodCache m_Methods{m_Factory, m_Classes};

    MonoClass* Base() { return mono_test::GameClass("Fixture", "Base"); }
    MonoClass* Derived() { return mono_test::GameClass("Fixture", "Derived"); }
};
}  // namespace

TEST_F(ScriptingCacheTest, AClassIsAskedForOnceMissesIncludedUntilInvalidated)
{
    EXPECT_EQ(m_Classes.GetClass("Fixture", "Nowhere"), nullptr);
    EXPECT_EQ(m_Classes.GetClass("Fixture", "Nowhere"), nullptr);
    EXPECT_EQ(m_Classes.GetClass("Fixture", "Base"), Base());
    EXPECT_EQ(m_Classes.GetClass("Fixture", "Base"), Base());
    // Four lookups, two questions: one for the miss and one for Base.
    EXPECT_EQ(m_Provider.lookups, 2);
    m_Classes.Invalidate();
    EXPECT_EQ(m_Classes.GetClass("Fixture", "Nowhere"), nullptr);
    // The remembered miss is dropped as well, so asking for Nowhere again raises the count from 2
    // to 3.
    EXPECT_EQ(m_Provider.lookups, 3);
}

// The runtime names a generic class with a backtick and its number of type parameters, so Box with
// one parameter is "Box`1".
TEST_F(ScriptingCacheTest, GenericClassesAreFoundByTheirRuntimeNames)
{
    EXPECT_EQ(m_Classes.GetClass("Fixture", "Box`1"), mono_test::GameClass("Fixture", "Box`1"));
    // Needed besides the comparison above, which would also hold if both lookups returned null.
    EXPECT_NE(m_Classes.GetClass("Fixture", "Box`1"), nullptr);
    EXPECT_NE(m_Classes.GetClass("System.Collections.Generic", "List`1"), nullptr);
}

TEST_F(ScriptingCacheTest, AMethodOfTheBaseIsCachedUnderBothClasses)
{
    ScriptingMethod* found = m_Methods.GetMethod(Derived(), "OnlyInBase");
    ASSERT_NE(found, nullptr);
    // The record is that of the declaring class, although the search began at Derived.
    EXPECT_EQ(mono_method_get_class(found->monoMethod), Base());
    EXPECT_EQ(m_Factory.finds, 2);  // Derived, then Base
    EXPECT_EQ(m_Methods.GetMethod(Derived(), "OnlyInBase"), found);
    EXPECT_EQ(m_Methods.GetMethod(Base(), "OnlyInBase"), found);
    // Neither repeat reached the factory: the climb stored the record under Derived, where the
    // search began, and under Base, where it ended.
    EXPECT_EQ(m_Factory.finds, 2);
}

// The narrow search stores a miss under Derived. The later lookup without flags takes that miss as
// its answer and does not climb to Base, so the order of the two calls decides the result.
TEST_F(ScriptingCacheTest, ThisClassOnlyRemembersTheMissForEveryLaterLookup)
{
    EXPECT_EQ(m_Methods.GetMethod(Derived(), "OnlyInBase", kSearchThisClassOnly), nullptr);
    EXPECT_EQ(m_Methods.GetMethod(Derived(), "OnlyInBase"), nullptr);
    EXPECT_EQ(m_Factory.finds, 1);
}

TEST_F(ScriptingCacheTest, SearchFlagsChooseByKindAndParameterCount)
{
    const struct
    {
        const char* name;
        int flags;
        bool found;
        // The expected parameter count, or -1 where it is not checked.
        int parameters;
    } cases[] = {
        {"Instance", kSearchInstanceOnly, true, -1},
        {"Instance", kSearchStaticOnly, false, -1},
        {"Instance", kSearchNoParameters, true, 0},
        {"Shared", kSearchInstanceOnly, false, -1},
        {"Shared", kSearchStaticOnly | kSearchNoParameters, true, 0},
        {"OnlyInBase", kSearchInstanceOnly, false, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags));
        // New caches for each case, as the same names recur with other flags: a record or miss
        // remembered from one case could answer the next.
        ScriptingClassCache classes(m_Provider);
        ScriptingMethodCache methods(m_Factory, classes);
        ScriptingMethod* method = methods.GetMethod(Base(), c.name, c.flags);
        EXPECT_EQ(method != nullptr, c.found);
        if (method && c.parameters >= 0)
            EXPECT_EQ(GetScriptingMethodParameterCount(*method), c.parameters);
    }
}

// Shared is static, so the cached record does not satisfy kSearchInstanceOnly. Each such lookup
// goes to the factory and its miss is not stored over the record.
TEST_F(ScriptingCacheTest, AHitThatTheFlagsRejectAsksTheFactoryEachTime)
{
    ASSERT_NE(m_Methods.GetMethod(Base(), "Shared"), nullptr);
    const int before = m_Factory.finds;
    // kSearchThisClassOnly keeps the search from climbing, so each lookup costs exactly one find
    // and the total is before + 2.
    EXPECT_EQ(m_Methods.GetMethod(Base(), "Shared", kSearchInstanceOnly | kSearchThisClassOnly), nullptr);
    EXPECT_EQ(m_Methods.GetMethod(Base(), "Shared", kSearchInstanceOnly | kSearchThisClassOnly), nullptr);
    EXPECT_EQ(m_Factory.finds, before + 2);
    // The first answer stays.
    EXPECT_NE(m_Methods.GetMethod(Base(), "Shared"), nullptr);
}

TEST_F(ScriptingCacheTest, ARuntimeMethodHasOneRecordUntilInvalidated)
{
    MonoMethod* runtime = mono_class_get_method_from_name(Base(), "Shared", 0);
    ScriptingMethod* first = m_Methods.GetMethod(runtime);
    EXPECT_EQ(m_Methods.GetMethod(runtime), first);
    // A name lookup of the same method hands out the same record.
    EXPECT_EQ(m_Methods.GetMethod(Base(), "Shared"), first);
    // One record, although it was reached both by its runtime method and by its name.
    EXPECT_EQ(m_Methods.GetRecordCount(), 1u);
    // Releases the records, so `first` must not be used from here on.
    m_Methods.Invalidate();
    EXPECT_EQ(m_Factory.releases, m_Factory.creates);
    EXPECT_EQ(m_Methods.GetRecordCount(), 0u);
    const int creates = m_Factory.creates;
    m_Methods.GetMethod(runtime);
    // The record is gone, so the same runtime method has to be wrapped anew.
    EXPECT_EQ(m_Factory.creates, creates + 1);
}

TEST_F(ScriptingCacheTest, AllMethodsInListsTheClassBeforeItsBases)
{
    std::vector<ScriptingMethod*> own;
    m_Methods.AllMethodsIn(Derived(), own, kSearchThisClassOnly);
    ASSERT_EQ(own.size(), 1u);  // its constructor
    EXPECT_STREQ(GetScriptingMethodName(*own[0]), ".ctor");

    std::vector<ScriptingMethod*> statics;
    m_Methods.AllMethodsIn(Derived(), statics, kSearchStaticOnly);
    std::vector<std::string> names;
    // The climb goes on past Base to System.Object, which has static methods of its own; only
    // those of Base are compared.
    for (ScriptingMethod* method : statics)
        if (mono_method_get_class(method->monoMethod) == Base())
            names.push_back(GetScriptingMethodName(*method));
    EXPECT_EQ(names, (std::vector<std::string>{"OnlyInBase", "Shared"}));
}

TEST_F(ScriptingCacheTest, TypeQueries)
{
    MonoClass* spinner = mono_test::GameClass("", "Spinner");
    EXPECT_TRUE(IsScriptingSubclassOf(spinner, mono_test::EngineClass("MonoBehaviour")));
    // A class counts as its own subclass.
    EXPECT_TRUE(IsScriptingSubclassOf(spinner, spinner));
    EXPECT_FALSE(IsScriptingSubclassOf(mono_test::EngineClass("MonoBehaviour"), spinner));
    MonoClass* list = mono_class_from_name(mono_get_corlib(), "System.Collections", "IList");
    // Interfaces count as well: an int array implements IList.
    EXPECT_TRUE(IsScriptingSubclassOf(mono_array_class_get(mono_get_int32_class(), 1), list));
    EXPECT_EQ(GetScriptingClassParent(Derived()), Base());
    EXPECT_EQ(GetScriptingClassParent(mono_get_object_class()), nullptr);
    EXPECT_EQ(GetScriptingTypeForSystemType(nullptr, m_Classes), nullptr);
    // The managed System.Type object of Spinner, the form in which a script hands over a type.
    MonoObject* type = reinterpret_cast<MonoObject*>(mono_type_get_object(mono_domain_get(), mono_class_get_type(spinner)));
    EXPECT_EQ(GetScriptingTypeForSystemType(type, m_Classes), spinner);
    ScriptingMethod* add = m_Methods.GetMethod(mono_test::GameClass("Fixture", "Calls"), "Add");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(GetScriptingMethodReturnClass(*add), mono_get_int32_class());
    EXPECT_EQ(GetScriptingMethodFirstParameterClass(*add, m_Classes), mono_get_int32_class());
    EXPECT_FALSE(IsScriptingMethodInstance(*add));
}
