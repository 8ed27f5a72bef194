// Class lookups of MonoManager, the class id <-> managed class tables, and
// the common scripting classes: what the fixture provides, and (through a
// scripting manager whose provider and factory hide chosen entries) what is
// reported when an entry is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoMessages.h"
#include "Runtime/Mono/ScriptingMethodFactory_Mono.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"

namespace
{
using Key = std::pair<std::string, std::string>;

/// The fixture's classes, less the hidden (namespace, name) pairs.
class HidingProvider : public IScriptingTypeProvider
{
public:
    // An empty set hides nothing, and the provider then answers just as the fixture's manager
    // does.
    explicit HidingProvider(std::set<Key> hidden) : m_Hidden(std::move(hidden)) {}
    ScriptingClassPtr GetClass(const char* space, const char* name) override
    {
        // Namespace and name must both match, so hiding {"VornaEngine", "Coroutine"} leaves a
        // Coroutine of another namespace visible. Both arguments are turned into std::string and
        // therefore must not be null.
        return m_Hidden.count({space, name}) ? nullptr : mono_test::Manager().GetClass(space, name);
    }

private:
    std::set<Key> m_Hidden;
};

/// The runtime's methods, less the hidden (class name, method name) pairs.
class HidingFactory : public ScriptingMethodFactory_Mono
{
public:
    // The pairs differ from the provider's: the first half is a class name without its namespace.
    explicit HidingFactory(std::set<Key> hidden) : m_Hidden(std::move(hidden)) {}
    ScriptingMethod* FindMethod(ScriptingClassPtr klass, const char* name, int flags) override
    {
        // A null return is what a lookup of a missing method gives, so the caller takes the
        // ordinary path for a missing entry. The class itself stays visible; only the one method
        // is gone.
        if (m_Hidden.count({mono_class_get_name(klass), name}))
            return nullptr;
        return ScriptingMethodFactory_Mono::FindMethod(klass, name, flags);
    }

private:
    std::set<Key> m_Hidden;
};

/// A plain scripting manager over the hiding pair; slot 5 returns to the
/// fixture's manager when it goes.
class HidingManager : public ScriptingManager
{
public:
    // The factory is handed over to the base, which owns it from then on, while the provider stays
    // a member of this class and is only referred to.
    HidingManager(std::set<Key> hiddenClasses, std::set<Key> hiddenMethods)
        : ScriptingManager(kMemBaseObject, m_Provider, std::make_unique<HidingFactory>(std::move(hiddenMethods))),
          m_Provider(std::move(hiddenClasses))
    {
    }
    // This body runs before m_Provider and the base are destroyed, so the slot already points
    // elsewhere when the parts of this manager go.
    ~HidingManager() override { SetManagerByIndex(kMonoManagerSlot, &mono_test::Manager()); }

private:
    // Constructed after the base, which only keeps its address.
    HidingProvider m_Provider;
};
}  // namespace

// The namespace is part of the question: Spinner is found under the empty namespace and not under
// VornaEngine.
TEST(MonoManagerLookups, GetClassSearchesTheCoreLibraryThenEachAssembly)
{
    MonoManager& manager = mono_test::Manager();
    EXPECT_EQ(manager.GetClass("System", "String"), mono_get_string_class());
    EXPECT_EQ(manager.GetClass("", "Spinner"), mono_test::GameClass("", "Spinner"));
    EXPECT_EQ(manager.GetClass("VornaEngine", "Spinner"), nullptr);
}

// FindScriptClass takes the name before the namespace, the reverse of GetClass. The assembly is
// binding: Spinner is not found when asked for in VornaEngine.dll, although GameScripts.dll has
// it.
TEST(MonoManagerLookups, FindScriptClassUsesTheListedImageOrAnAssemblyTheRuntimeLoaded)
{
    MonoManager& manager = mono_test::Manager();
    const struct
    {
        const char* name;
        const char* space;
        const char* assembly;
        MonoClass* expected;
    } cases[] = {
        {"Spinner", "", "GameScripts.dll", mono_test::GameClass("", "Spinner")},
        {"Calls", "Fixture", "GameScripts.dll", mono_test::GameClass("Fixture", "Calls")},
        {"Spinner", "", "Skipped.dll", nullptr},  // listed, never loaded
        {"Spinner", "", "VornaEngine.dll", nullptr},
        {"String", "System", "mscorlib", mono_get_string_class()},  // unlisted, loaded by the runtime
        {"String", "System", "NotLoadedAnywhere", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(manager.FindScriptClass(c.name, c.space, c.assembly), c.expected) << c.name << " in " << c.assembly;
}

// The second argument silences the report of a missing class. Spinner exists, but in the game's
// assembly, so it counts as missing here.
TEST(MonoManagerLookups, GetEngineClassLooksOnlyInTheEngineAssembly)
{
    MonoManager& manager = mono_test::Manager();
    LogCapture capture;
    EXPECT_EQ(manager.GetEngineClass("Transform", false), mono_test::EngineClass("Transform"));
    EXPECT_EQ(manager.GetEngineClass("Spinner", true), nullptr);
    // Covers both calls above: the class that was found and the miss that was to stay silent.
    EXPECT_TRUE(capture.Entries().empty());
    EXPECT_EQ(manager.GetEngineClass("Spinner", false), nullptr);
    ASSERT_EQ(capture.Entries().size(), 1u);
    EXPECT_EQ(capture.Entries()[0].message, FormatLogText(kMonoClassNotFound, "Spinner"));
    // Compared with the written-out text too; the check above uses the same constant as the report
    // and would follow any change to it.
    EXPECT_EQ(capture.Entries()[0].message,
              "Mono Class Spinner couldn't be found! This might lead to random crashes later on!");
}

// The way back need not lead to the id it began with: 124 gives Behaviour, and Behaviour gives 8.
// Several ids may share a managed class, but a managed class answers with a single id.
TEST(ScriptingManagerClassIds, AnEngineClassWithoutAManagedClassTakesItsNearestExposedAncestor)
{
    const struct
    {
        int classId;
        const char* managedClass;
        // The id that the managed class maps back to; it differs from classId where an ancestor's
        // class was taken.
        int backToClassId;
    } cases[] = {
        {4, "Transform", 4},
        {8, "Behaviour", 8},
        {124, "Behaviour", 8},  // FlareLayer: the fixture exposes no class of its own
        {92, "GUILayer", 92},
        {116, "Object", 0},     // MonoManager: no managed class up to Object
        {114, "MonoBehaviour", 114},
        {0, "Object", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.classId);
        ScriptingClassPtr klass = GetCommonScriptingClass(c.classId);
        EXPECT_EQ(klass, mono_test::EngineClass(c.managedClass));
        EXPECT_EQ(ScriptingClassToClassID(klass), c.backToClassId);
    }
    // The way back does not climb: a script class gets -1 and not the id of the engine class it
    // derives from.
    EXPECT_EQ(ScriptingClassToClassID(mono_test::GameClass("", "Spinner")), -1);
    EXPECT_EQ(ScriptingClassToClassID(mono_get_string_class()), -1);
}

TEST(ScriptingManagerClassIds, NewObjectForClassIdMakesAnObjectOfTheMappedClass)
{
    MonoObject* transform = NewObjectForClassId(4);
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(mono_object_get_class(transform), mono_test::EngineClass("Transform"));
    // Ids outside the table, below and above it, give null.
    EXPECT_EQ(NewObjectForClassId(-1), nullptr);
    EXPECT_EQ(NewObjectForClassId(100000), nullptr);
}

// The entry point of the scripts' mouse events, which the engine assembly
// does not have yet: reported, and left null. (The fixtures' copy of the
// assembly carries stand-ins for the GUI pass's and the windows' own.)
const std::set<Key> kMethodsNotYetInTheEngineAssembly = {{"SendMouseEvents", "DoSendMouseEvents"}};

// Compares the whole message, so another missing method of the same class is not excused.
bool IsNotYetInTheEngineAssembly(const std::string& message)
{
    for (const Key& missing : kMethodsNotYetInTheEngineAssembly)
        if (message == "Unable to find method " + missing.second + " in " + missing.first)
            return true;
    return false;
}

TEST(CommonScriptingClasses, TheFixtureFillsEveryRequiredEntryAndLeavesTheOptionalOnesSilentlyEmpty)
{
    // The load must report exactly the listed methods. When the engine assembly gains one of them,
    // its pair has to leave kMethodsNotYetInTheEngineAssembly or this test fails.
    std::set<std::string> expected;
    for (const Key& missing : kMethodsNotYetInTheEngineAssembly)
        expected.insert("Unable to find method " + missing.second + " in " + missing.first);
    std::set<std::string> reported;
    for (const LogCapture::Entry& entry : mono_test::LoadEntries())
    {
        // A search from position 0 backwards can match only at the start, so this tests for a
        // prefix.
        if (entry.message.rfind("Unable to find method ", 0) == 0)
            reported.insert(entry.message);
        else
            EXPECT_EQ(entry.message.find("Unable to find"), std::string::npos) << entry.message;
        EXPECT_EQ(entry.message.find("couldn't be found"), std::string::npos) << entry.message;
    }
    EXPECT_EQ(reported, expected);
    const CommonScriptingClasses& common = mono_test::Manager().GetCommonClasses();
    int count = 0;
    // The table that the setup works from, so an entry added to it is checked here without a
    // change to the loop.
    const CommonEntry* entries = GetCommonScriptingEntries(count);
    for (int i = 0; i < count; ++i)
    {
        const CommonEntry& entry = entries[i];
        // An entry names its field by a pointer to member, either of a class or of a method; the
        // one that is set decides which field of the record is read.
        const bool filled = entry.classField ? common.*entry.classField != nullptr : common.*entry.methodField != nullptr;
        const bool optional = entry.kind == CommonEntryKind::OptionalClass || entry.kind == CommonEntryKind::OptionalMethod;
        // The name is tested first, since an entry for a class may have none and a std::string
        // cannot be made from null.
        const bool notYet = entry.methodName && kMethodsNotYetInTheEngineAssembly.count({entry.className, entry.methodName});
        // A required entry must be filled, or be null if its method is listed as not there yet.
        // Optional entries may be either, so the ones that matter are checked by name below.
        if (!optional)
            EXPECT_EQ(filled, !notYet) << entry.className << " " << (entry.methodName ? entry.methodName : "");
    }
    // What the assembly leaves out stays null; what it has is found.
    for (ScriptingClassPtr absent : {common.rpc, common.hostData, common.bitStream, common.networkViewID,
                                     common.adBannerView})
        EXPECT_EQ(absent, nullptr);
    EXPECT_NE(common.raycastHit, nullptr);
    EXPECT_NE(common.mesh, nullptr);
    // The coroutine tests yield web requests.
    EXPECT_NE(common.www, nullptr);
    EXPECT_EQ(common.fireBannerWasClicked, nullptr);
    EXPECT_NE(common.networkPlayer, nullptr);
    EXPECT_NE(common.terrain, nullptr);
    EXPECT_NE(common.iEnumeratorGetCurrent, nullptr);
    EXPECT_NE(common.gcUserProfileData, nullptr);
    // Two fields of the record hold the same class.
    EXPECT_EQ(common.event, common.eventSecond);
    EXPECT_EQ(common.event, mono_test::EngineClass("Event"));
    EXPECT_EQ(common.enumClass, mono_get_enum_class());
    EXPECT_EQ(common.floatArray, mono_array_class_get(mono_get_single_class(), 1));
}

// Each case hides some entries from a manager of its own, fills a new record through it and
// compares the errors. Most required entries are reported as "Unable to find", but HideInInspector
// with the text of GetEngineClass.
TEST(CommonScriptingClasses, AMissingRequiredEntryIsReportedAndAnOptionalOneIsNot)
{
    const struct
    {
        std::set<Key> classes;
        std::set<Key> methods;
        // In the order of reporting, as vectors are compared. Hiding the class SetupCoroutine
        // gives no error for the class itself but one for each of its two methods.
        std::vector<std::string> errors;
    } cases[] = {
        {{{"VornaEngine", "Coroutine"}}, {}, {"Unable to find type VornaEngine.Coroutine"}},
        {{}, {{"SetupCoroutine", "InvokeStatic"}}, {"Unable to find method InvokeStatic in SetupCoroutine"}},
        {{{"VornaEngine", "SetupCoroutine"}},
         {},
         {"Unable to find method InvokeMember in SetupCoroutine", "Unable to find method InvokeStatic in SetupCoroutine"}},
        {{}, {{"IEnumerator", "MoveNext"}}, {"Unable to find method MoveNext in IEnumerator"}},
        {{{"VornaEngine", "HideInInspector"}},
         {},
         {"Mono Class HideInInspector couldn't be found! This might lead to random crashes later on!"}},
        // Silent ones.
        {{{"VornaEngine", "NetworkPlayer"}, {"VornaEngine", "Terrain"}, {"VornaEngine", "Mesh"}}, {}, {}},
        {{{"System", "Int32"}, {"VornaEngine.SocialPlatforms.GameCenter", "GameCenterPlatform"}}, {}, {}},
        {{}, {{"IEnumerator", "get_Current"}, {"IDisposable", "Dispose"}}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.errors.empty() ? "silent" : c.errors.front());
        HidingManager manager(c.classes, c.methods);
        // Value-initialised, so that every field begins as null.
        CommonScriptingClasses record{};
        LogCapture capture;
        SetupCommonScriptingClasses(manager, record);
        std::vector<std::string> errors;
        for (const LogCapture::Entry& entry : capture.Entries())
            if (!IsNotYetInTheEngineAssembly(entry.message))
                errors.push_back(entry.message);
        EXPECT_EQ(errors, c.errors);
    }
    // A missing entry does not stop the setup: Coroutine stays null, while WaitForSeconds is still
    // filled.
    HidingManager manager({{"VornaEngine", "Coroutine"}}, {});
    CommonScriptingClasses record{};
    LogCapture capture;
    SetupCommonScriptingClasses(manager, record);
    EXPECT_EQ(record.coroutine, nullptr);
    EXPECT_NE(record.waitForSeconds, nullptr);
}
